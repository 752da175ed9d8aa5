/*
 * Reads an uncompressed WAV file into a sample buffer and its format. ParseWave clears the result
 * and hands over to ParseChunks, which walks the chunks in file order, has ParseFormat check the
 * format and stops at the first data chunk. The format has to come first, since the frame size
 * used to cut the data depends on it.
 */
#include "zovm/audio/WaveFile.h"

#include <cstring>

#include "zovm/base/LittleEndian.h"
#include "zovm/os/ByteStream.h"

namespace {

constexpr u16 WAVE_FORMAT_PCM = 1;
constexpr u16 WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Reads exactly length bytes at the stream's position.
bool ReadExact(IByteStream& stream, void* buffer, u32 length) {
  u32 done = 0;
  return stream.Read(buffer, length, &done) == S_OK && done == length;
}

bool SkipTo(IByteStream& stream, u64 offset) {
  u64 reached = 0;
  return stream.Seek(static_cast<i64>(offset), STREAM_SEEK_SET, &reached) == S_OK && reached == offset;
}

// `size` is the length the chunk declares, which may exceed the 40 bytes `fmt` holds. Passing
// these checks leaves 8 or 16 bits and at least one channel, so BlockAlign is not 0 when
// ParseChunks divides by it.
TErrorId ParseFormat(const u8* fmt, u32 size, TWaveSound& sound) {
  if (size < 16) return ERR_INVALIDSOUND;
  u16 tag = little_endian::GetU16(fmt + 0);
  sound.channels = little_endian::GetU16(fmt + 2);
  sound.rate = little_endian::GetU32(fmt + 4);
  sound.bits = little_endian::GetU16(fmt + 14);
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // The sub-format's first two bytes are the format tag it stands for.
    if (size < 40) return ERR_INVALIDSOUND;
    tag = little_endian::GetU16(fmt + 24);
  }
  if (sound.channels == 0 || sound.rate == 0) return ERR_INVALIDSOUND;
  if (tag != WAVE_FORMAT_PCM) return ERR_UNSUPPORTEDSOUND;
  if (sound.bits != 8 && sound.bits != 16) return ERR_UNSUPPORTEDSOUND;
  if (sound.channels > WAVE_MAX_CHANNELS || sound.rate < WAVE_MIN_RATE || sound.rate > WAVE_MAX_RATE) {
    return ERR_UNSUPPORTEDSOUND;
  }
  return nullptr;
}

TErrorId ParseChunks(IByteStream& stream, TWaveSound& sound) {
  TStreamStat stat;
  if (stream.Stat(&stat, STREAM_STAT_NONAME) != S_OK) return ERR_INVALIDSOUND;
  const u64 size = stat.size;
  if (!SkipTo(stream, 0)) return ERR_SOUNDTRUNCATED;
  u8 riff[12];
  if (size < sizeof(riff) || !ReadExact(stream, riff, sizeof(riff))) return ERR_SOUNDTRUNCATED;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return ERR_INVALIDSOUND;
  // The RIFF chunk bounds every chunk inside it; it must lie within the stream.
  const u64 end = u64{little_endian::GetU32(riff + 4)} + 8;
  if (end > size) return ERR_SOUNDTRUNCATED;
  bool haveFormat = false;
  u64 at = sizeof(riff);
  // Fewer than 8 bytes left cannot hold a chunk header and are ignored. The sums are 64-bit, so a
  // chunk size near 4 GiB cannot wrap past the check against `end`.
  while (at + 8 <= end) {
    u8 chunk[8];
    if (!SkipTo(stream, at) || !ReadExact(stream, chunk, sizeof(chunk))) return ERR_SOUNDTRUNCATED;
    const u32 chunkSize = little_endian::GetU32(chunk + 4);
    const u64 body = at + 8;
    if (body + chunkSize > end) return ERR_SOUNDTRUNCATED;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      u8 fmt[40] = {};
      const u32 length = chunkSize < sizeof(fmt) ? chunkSize : static_cast<u32>(sizeof(fmt));
      if (!ReadExact(stream, fmt, length)) return ERR_SOUNDTRUNCATED;
      if (TErrorId err = ParseFormat(fmt, chunkSize, sound)) return err;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return ERR_INVALIDSOUND;
      // Whole frames only.
      const u32 length = chunkSize - chunkSize % sound.BlockAlign();
      // With 4-byte frames a chunk of 10 bytes gives 8. The size was checked against the stream's,
      // which bounds this allocation.
      sound.pcm.resize(length);
      if (!ReadExact(stream, sound.pcm.data(), length)) return ERR_SOUNDTRUNCATED;
      return nullptr;
    }
    // Chunks are padded to even sizes.
    at = body + chunkSize + (chunkSize & 1);
  }
  return ERR_INVALIDSOUND;
}

}  // namespace

TErrorId ParseWave(IByteStream& stream, TWaveSound& sound) {
  sound = TWaveSound{};
  TErrorId err = ParseChunks(stream, sound);
  // An error may come after the format was filled in, so the result is cleared again.
  if (err) sound = TWaveSound{};
  return err;
}
