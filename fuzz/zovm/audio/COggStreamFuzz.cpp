// Opens the input as an Ogg Vorbis stream and reads and seeks it at positions
// taken from the input's first 16 bytes (the rest is the file), clones it
// once, and parses its WAV image; then plays it as music does, streamed
// through the mixer (looping when the first byte is odd) for a bounded time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/zovm/audio/FuzzSoundFile.h"
#include "zovm/audio/AudioMixer.h"
#include "zovm/audio/CMixerStream.h"
#include "zovm/audio/COggStream.h"
#include "zovm/audio/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t OPS = 16;
  if (size < OPS || size > (1u << 20)) return 0;
  CFuzzSoundService& service = FuzzSoundService();
  service.data = data + OPS;
  service.size = static_cast<u32>(size - OPS);
  auto* stream = new COggStream(FUZZ_SOUND_PATH, AUDIO_OGG_OPEN_MODE);
  stream->AddRef();
  const u32 imageSize = stream->GetSize();
  std::vector<u8> buffer(4096);
  for (size_t i = 0; i + 1 < OPS; i += 2) {
    const u8 op = data[i];
    const u8 at = data[i + 1];
    // A position spread over the image, and a few bytes either side of it.
    const i64 target = i64{imageSize} * at / 255 + static_cast<i8>(op & 0xF8) / 8;
    u64 reached = 0;
    const TStreamResult seek = stream->Seek(target, op & 3, &reached);
    if (seek == S_OK && reached > imageSize + stream->GetBlockAlign()) std::abort();
    u32 done = 0;
    const u32 length = (op & 4) ? at * 13u + 1 : at % 7 + 1;
    (void)stream->Read(buffer.data(), length, &done);
    if (done > length) std::abort();
  }
  IByteStream* clone = nullptr;
  if (stream->Clone(&clone) == S_OK) {
    u32 done = 0;
    (void)clone->Read(buffer.data(), 100, &done);
    clone->Release();
  }
  if (stream->IsOpen()) {
    TWaveSound sound;
    (void)ParseWave(*stream, sound);
  }
  stream->Release();

  TMixerStreamPtr music;
  if (CMixerStream::Open(FUZZ_SOUND_PATH, music) != nullptr || music->Start(44100) != nullptr) return 0;
  CAudioMixer mixer(44100);
  u32 path = 0;
  u32 voice = 0;
  if (mixer.CreatePath(CAudioMixer::PATH_STEREO_REVERB, path) != nullptr) std::abort();
  if (mixer.PlayStream(path, music, 1, data[0] & 1 ? 3 : 0, true, voice) != nullptr) std::abort();
  std::vector<float> out(2 * 2048);
  for (int i = 0; i < 64 && mixer.IsPlaying(voice); ++i) {
    mixer.Render(out.data(), 2048);
    if (music->GetBufferedFrames() > CMixerStream::BLOCK_FRAMES * CMixerStream::RING_BLOCKS) std::abort();
  }
  return 0;
}
