// Opens the input as an Ogg Theora clip and decodes every frame, converting
// each, then once more from the start without converting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zovm/movie/CTheoraClip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CTheoraClip clip;
  if (clip.OpenBytes(data, static_cast<u32>(size))) return 0;
  if (clip.GetWidth() == 0 || clip.GetWidth() > CTheoraClip::MAX_SIDE || clip.GetHeight() > CTheoraClip::MAX_SIDE) {
    std::abort();
  }
  u32 frames = 0;
  while (clip.DecodeNext(true)) ++frames;
  if (frames > clip.GetFrameCount()) std::abort();
  clip.Rewind();
  while (clip.DecodeNext(false)) {
  }
  const TClipSound& sound = clip.GetSound();
  if (sound.channels && sound.samples.size() % sound.channels) std::abort();
  return 0;
}
