/*
 * Presents a compressed sound as the bytes of a WAV file, decoding only what is asked for. The
 * constructor opens the file, checks its format and builds the header from the total frame count;
 * Read then serves bytes from the header, from a kept frame or straight from the decoder.
 * `position` counts bytes of the image while the decoder keeps its own place in frames, so Read
 * and SeekLocked have to move the two together. Public methods that touch this state take `lock`,
 * which is not recursive: the private helpers run with it held and must not take it.
 */
#include "zovm/audio/COggStream.h"

#include <cstring>

#include <vorbis/vorbisfile.h>

#include "zovm/audio/AudioStreamCommon.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/file/CFile.h"
#include "zovm/os/DebugOutput.h"

namespace {

// The decoder reads the file through these.
size_t OggReadCallback(void* buffer, size_t size, size_t count, void* source) {
  // A zero size would divide by zero in the return below.
  if (size == 0 || count == 0) return 0;
  auto* file = static_cast<CFileStream*>(source);
  const size_t wanted = size * count;
  const u32 length = wanted > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<u32>(wanted);
  u32 done = 0;
  // A short read at the end of the file is not an error for the decoder: it
  // counts what arrived.
  (void)file->Read(buffer, length, &done);
  return done / size;
}

// 0 on success, -1 when the target lies outside the file (this decoder takes
// anything but 0 for a failure).
int OggSeekCallback(void* source, ogg_int64_t offset, int whence) {
  auto* file = static_cast<CFileStream*>(source);
  const i64 size = file->GetSize();
  i64 base = 0;
  if (whence == SEEK_CUR) base = file->GetPosition();
  else if (whence == SEEK_END) base = size;
  else if (whence != SEEK_SET) return -1;
  const i64 target = base + offset;
  if (target < 0 || target > size) return -1;
  const u32 reached = file->Seek(static_cast<i32>(target), SEEK_FROM_START);
  return reached == target ? 0 : -1;
}

long OggTellCallback(void* source) { return static_cast<long>(static_cast<CFileStream*>(source)->GetPosition()); }

// The file stays owned by the stream; closing is the stream's business.
int OggCloseCallback(void* source) { return 0; }

void AudioDebugTrace(const char* text) { OsDebugOutput(text); }

}  // namespace

COggStream::COggStream(const char* streamPath, u16 mode) : path(streamPath ? streamPath : ""), openMode(mode) {
  std::lock_guard<std::mutex> guard(lock);
  file = std::make_unique<CFileStream>();
  if (!file->Open(path.c_str(), openMode)) {
    file.reset();
    return;
  }
  vorbis = std::make_unique<OggVorbis_File>();
  const ov_callbacks callbacks = {OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};
  if (ov_open_callbacks(file.get(), vorbis.get(), nullptr, 0, callbacks) != 0) {
    // A refused file leaves nothing in the decoder to clear.
    vorbis.reset();
    file.reset();
    return;
  }
  const vorbis_info* info = ov_info(vorbis.get(), -1);
  // With -1 this is the sum over all links. A negative total means the length cannot be told, and
  // the header needs it.
  const ogg_int64_t total = ov_pcm_total(vorbis.get(), -1);
  bool usable = info && total >= 0 && info->channels > 0 && info->rate > 0;
  // Every link of a chained file must have the format the header announces.
  const long links = usable ? ov_streams(vorbis.get()) : 0;
  for (long i = 0; usable && i < links; ++i) {
    const vorbis_info* link = ov_info(vorbis.get(), static_cast<int>(i));
    usable = link && link->channels == info->channels && link->rate == info->rate;
  }
  if (usable) {
    // Two bytes for each channel's sample. For stereo that is 4, and the limit below comes to
    // (4294967295 - 44) / 4 = 1073741812 frames.
    blockAlign = static_cast<u32>(info->channels) * 2;
    // The image's size is a 32-bit word: a longer sound cannot be shown.
    usable = blockAlign <= 0xFFFF && static_cast<u64>(total) <= (0xFFFFFFFFull - OGG_WAV_HEADER_SIZE) / blockAlign;
  }
  // The decoder may stand in a later link of a chained file after opening:
  // the image starts with the first.
  if (!usable || (links > 1 && ov_pcm_seek(vorbis.get(), 0) != 0)) {
    Close();
    return;
  }
  frameCount = static_cast<u32>(total);
  position = 0;
  const u32 dataSize = frameCount * blockAlign;
  const u32 rate = static_cast<u32>(info->rate);
  std::memcpy(header + 0, "RIFF", 4);
  // Counts what follows this word: the 36 header bytes after the first 8, then the samples.
  little_endian::PutU32(header + 4, dataSize + 36);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  little_endian::PutU32(header + 16, 16);
  little_endian::PutU16(header + 20, 1);
  little_endian::PutU16(header + 22, static_cast<u16>(info->channels));
  little_endian::PutU32(header + 24, rate);
  little_endian::PutU32(header + 28, rate * blockAlign);
  little_endian::PutU16(header + 32, static_cast<u16>(blockAlign));
  little_endian::PutU16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  little_endian::PutU32(header + 40, dataSize);
}

COggStream::~COggStream() {
  std::lock_guard<std::mutex> guard(lock);
  Close();
}

// Runs with `lock` held. The decoder goes first because ov_clear still calls the close callback
// with the file. A null `file` is what marks the stream closed; a second call does nothing.
void COggStream::Close() {
  if (vorbis) ov_clear(vorbis.get());
  vorbis.reset();
  file.reset();
}

TStreamResult COggStream::QueryInterface(TInterfaceId iid, IByteStream** out) {
  return AudioStreamQueryInterface(*this, iid, out);
}

// A new stream starts with no references, so its creator must call AddRef before any Release: a
// Release at 0 would wrap the count and not delete the stream.
u32 COggStream::AddRef() {
  std::lock_guard<std::mutex> guard(lock);
  return ++refCount;
}

u32 COggStream::Release() {
  u32 count = 0;
  {
    // Unlocked before the delete below: the destructor locks the same mutex and then destroys it.
    std::lock_guard<std::mutex> guard(lock);
    count = --refCount;
  }
  // The last reference is gone: nobody else can reach the stream any more.
  if (count == 0) delete this;
  return count;
}

TStreamResult COggStream::Read(void* buffer, u32 length, u32* done) {
  std::lock_guard<std::mutex> guard(lock);
  if (done) *done = 0;
  if (!file) {
    AudioDebugTrace("Bug\n");
    return E_FAIL;
  }
  const u32 size = frameCount * blockAlign + OGG_WAV_HEADER_SIZE;
  if (position >= size) return E_FAIL;
  auto* out = static_cast<u8*>(buffer);
  u32 count = 0;
  // A read may cross from the header into the samples: 12 bytes from position 40 take 4 here and 8
  // from the loop. This relies on the decoder standing at frame 0 while the position is inside the
  // header, which SeekLocked sees to.
  if (position < OGG_WAV_HEADER_SIZE) {
    const u32 inHeader = OGG_WAV_HEADER_SIZE - position;
    if (length <= inHeader) {
      std::memcpy(out, header + position, length);
      position += length;
      if (done) *done = length;
      return S_OK;
    }
    std::memcpy(out, header + position, inHeader);
    count = inHeader;
    position = OGG_WAV_HEADER_SIZE;
  }
  while (count < length) {
    const u32 rest = length - count;
    if (partialAt < partial.size()) {
      const u32 kept = static_cast<u32>(partial.size()) - partialAt;
      const u32 take = rest < kept ? rest : kept;
      std::memcpy(out + count, partial.data() + partialAt, take);
      partialAt += take;
      count += take;
      position += take;
      continue;
    }
    // With 4-byte frames a read of 10 bytes takes at most 8 from ov_read; the last 2 come from a
    // frame decoded into `partial`, whose other 2 wait for the next read.
    if (rest < blockAlign) {
      // Less than a frame wanted: decode one and keep what is left of it.
      if (!DecodePartialFrame()) break;
      continue;
    }
    const int chunk = rest > (1u << 30) ? (1 << 30) : static_cast<int>(rest);
    int section = 0;
    // Little-endian, 2 bytes, signed, as the header announces. It may return less than asked,
    // hence the loop; 0 is the end and a negative value an error.
    const long got = ov_read(vorbis.get(), reinterpret_cast<char*>(out + count), chunk, 0, 2, 1, &section);
    if (got < 1) break;
    count += static_cast<u32>(got);
    position += static_cast<u32>(got);
  }
  // A short read still reports the bytes it copied and has moved `position` past them, even though
  // it answers E_FAIL.
  if (done) *done = count;
  if (count < length) {
    // A read that runs into the image's end is short, not broken: only a
    // decoder that gives out before the end is worth the word.
    if (position < frameCount * blockAlign + OGG_WAV_HEADER_SIZE) AudioDebugTrace("BUg\n");
    return E_FAIL;
  }
  return S_OK;
}

TStreamResult COggStream::Seek(i64 move, u32 origin, u64* newPosition) {
  std::lock_guard<std::mutex> guard(lock);
  if (!file) {
    AudioDebugTrace("Bug\n");
    return E_FAIL;
  }
  const i64 offset = static_cast<i32>(static_cast<u32>(move));
  i64 target = 0;
  switch (origin) {
    case STREAM_SEEK_SET: target = offset; break;
    case STREAM_SEEK_CUR: target = i64{position} + offset; break;
    case STREAM_SEEK_END: target = i64{frameCount} * blockAlign + OGG_WAV_HEADER_SIZE + offset; break;
    default: return E_FAIL;
  }
  const TStreamResult result = SeekLocked(target);
  if (result == S_OK && newPosition) *newPosition = position;
  return result;
}

// Runs with `lock` held on an open stream. With 4-byte frames, target 50 is byte 6 of the samples:
// frame 1, skip 2. The decoder goes to frame 1, decodes it into `partial` and stands at frame 2,
// while the 2 bytes from `partialAt` on go out first.
TStreamResult COggStream::SeekLocked(i64 target) {
  if (target < 0) return E_FAIL;
  if (target < OGG_WAV_HEADER_SIZE) {
    // Read goes from the header straight on to the decoder, so the decoder has to wait at the
    // first frame, with no kept bytes in front of it.
    if (ov_pcm_seek(vorbis.get(), 0) != 0) return E_FAIL;
    partialAt = static_cast<u32>(partial.size());
    position = static_cast<u32>(target);
    return S_OK;
  }
  const i64 bytes = target - OGG_WAV_HEADER_SIZE;
  const i64 frame = bytes / blockAlign;
  const u32 skip = static_cast<u32>(bytes % blockAlign);
  if (frame > frameCount || (frame == frameCount && skip > 0)) return E_FAIL;
  // At the very end the decoder and `partialAt` stay as they are: Read refuses that position
  // before it looks at either, and a seek back sets both.
  if (frame < frameCount) {
    if (ov_pcm_seek(vorbis.get(), frame) != 0) return E_FAIL;
    partialAt = static_cast<u32>(partial.size());
    // A target inside a frame: keep that frame and deliver it from the target on.
    if (skip > 0) {
      if (!DecodePartialFrame()) return E_FAIL;
      partialAt = skip;
    }
  }
  position = static_cast<u32>(target);
  return S_OK;
}

bool COggStream::DecodePartialFrame() {
  partial.resize(blockAlign);
  // Counts as nothing kept, so a failed decode leaves no stale bytes for Read to deliver.
  partialAt = blockAlign;
  int section = 0;
  const long got = ov_read(vorbis.get(), reinterpret_cast<char*>(partial.data()), static_cast<int>(blockAlign), 0, 2, 1, &section);
  if (got != static_cast<long>(blockAlign)) return false;
  partialAt = 0;
  return true;
}

TStreamResult COggStream::Write(const void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  return E_FAIL;
}

TStreamResult COggStream::SetSize(u64 size) { return E_FAIL; }

TStreamResult COggStream::CopyTo(IByteStream* target, u64 count, u64* read, u64* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  return E_FAIL;
}

TStreamResult COggStream::Commit(u32 flags) { return E_FAIL; }
TStreamResult COggStream::Revert() { return E_FAIL; }
TStreamResult COggStream::LockRegion(u64 offset, u64 length, u32 lockType) { return E_FAIL; }
TStreamResult COggStream::UnlockRegion(u64 offset, u64 length, u32 lockType) { return E_FAIL; }

TStreamResult COggStream::Stat(TStreamStat* stat, u32 flag) {
  std::lock_guard<std::mutex> guard(lock);
  return AudioStreamStat(stat, flag, path, frameCount * blockAlign + OGG_WAV_HEADER_SIZE);
}

TStreamResult COggStream::Clone(IByteStream** out) {
  std::lock_guard<std::mutex> guard(lock);
  if (!out) return E_FAIL;
  *out = nullptr;
  if (!file) return E_FAIL;
  // Opens the file a second time, so the clone has its own decoder, file position and lock. It has
  // no references yet, which is why a failure deletes it directly and only a success calls AddRef,
  // for the caller.
  auto* clone = new COggStream(path.c_str(), openMode);
  u64 reached = 0;
  if (!clone->IsOpen() || clone->Seek(position, STREAM_SEEK_SET, &reached) != S_OK) {
    delete clone;
    return E_FAIL;
  }
  clone->AddRef();
  *out = clone;
  return S_OK;
}

u32 COggStream::GetSize() {
  std::lock_guard<std::mutex> guard(lock);
  return frameCount * blockAlign + OGG_WAV_HEADER_SIZE;
}

bool COggStream::IsOpen() {
  std::lock_guard<std::mutex> guard(lock);
  return file != nullptr;
}

u32 COggStream::GetPosition() {
  std::lock_guard<std::mutex> guard(lock);
  return position;
}

u32 COggStream::GetFrameCount() {
  std::lock_guard<std::mutex> guard(lock);
  return frameCount;
}

u32 COggStream::GetBlockAlign() {
  std::lock_guard<std::mutex> guard(lock);
  return blockAlign;
}
