// Parses the input as a WAV file read through the file stream, and checks
// that what the parser accepts is whole frames held by the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/zovm/audio/FuzzSoundFile.h"
#include "zovm/audio/CAudioFileStream.h"
#include "zovm/audio/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CFuzzSoundService& service = FuzzSoundService();
  service.data = data;
  service.size = static_cast<u32>(size);
  auto* stream = new CAudioFileStream(FUZZ_SOUND_PATH, AUDIO_WAV_OPEN_MODE);
  stream->AddRef();
  TWaveSound sound;
  if (!ParseWave(*stream, sound)) {
    const bool sane = (sound.bits == 8 || sound.bits == 16) && sound.channels > 0 && sound.rate > 0 &&
                      sound.pcm.size() % sound.BlockAlign() == 0 && sound.pcm.size() <= size;
    if (!sane) std::abort();
  }
  stream->Release();
  return 0;
}
