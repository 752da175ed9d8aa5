#pragma once

#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

class IByteStream;

// Why a sound file was refused.
ZV_ERROR_WORD(ERR_SOUNDTRUNCATED, "SOUNDTRUNCATED");      // a chunk or the RIFF runs past the end
ZV_ERROR_WORD(ERR_INVALIDSOUND, "INVALIDSOUND");          // not RIFF WAVE, no format or data, zero channels or rate
ZV_ERROR_WORD(ERR_UNSUPPORTEDSOUND, "UNSUPPORTEDSOUND");  // compressed data, other than 8 or 16 bits, rate or channels out of range

// A PCM sound as the mixer takes it.
struct TWaveSound {
  u16 channels = 0;
  u32 rate = 0;
  u16 bits = 0;  // 8 (unsigned samples) or 16 (signed little-endian)
  // Whole frames of interleaved samples; a partial frame at the end is dropped.
  std::vector<u8> pcm;

  u32 BlockAlign() const { return u32{channels} * (bits / 8u); }
  u32 FrameCount() const { return BlockAlign() ? static_cast<u32>(pcm.size() / BlockAlign()) : 0; }
};

// Bounds of what the parser accepts. Below the lowest rate a file is not a
// sound anyone recorded, and converting it to the device's rate would
// multiply its size by tens of thousands.
inline constexpr u16 WAVE_MAX_CHANNELS = 8;
inline constexpr u32 WAVE_MIN_RATE = 2000;
inline constexpr u32 WAVE_MAX_RATE = 384000;

// Reads a RIFF WAVE file from the stream's start: the "fmt " chunk (PCM, or
// the extensible format with a PCM sub-format), 8- or 16-bit samples, 1 to 8
// channels, a rate within the bounds above, and the "data" chunk. Chunk sizes are checked against the
// stream's size before anything is read. On failure sound is left empty.
[[nodiscard]] TErrorId ParseWave(IByteStream& stream, TWaveSound& sound);
