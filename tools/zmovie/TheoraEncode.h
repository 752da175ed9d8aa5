#pragma once

#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

ZV_ERROR_WORD(ERR_THEORAENCODE, "THEORAENCODE");  // the encoder refused the format or failed

// Pictures of one size, each width x height RGB triples, top row first.
struct TMovieFrames {
  u32 width = 0;
  u32 height = 0;
  std::vector<std::vector<u8>> rgb;
};

// What the encoder makes of them.
struct TMovieEncodeParams {
  u32 framesPerSecond = 15;
  i32 quality = 40;  // Theora quality, 0 to 63
  // Optional sound: interleaved 16-bit samples, encoded as Vorbis in the
  // same file. No channels: no sound stream.
  const i16* samples = nullptr;
  u32 sampleFrames = 0;
  u32 channels = 0;
  u32 rate = 0;
  float soundQuality = 0.3f;
  u32 serial = 0x5A4D;  // the video stream's serial (the sound's is one more): fixed, so output is reproducible
};

// Encodes the frames (4:2:0, BT.601) and the sound into a complete Ogg file
// in out (replaced), pages of both streams in time order. Same input, same
// bytes. ERR_THEORAENCODE for no frames, a zero or odd-sized picture, frames
// of the wrong size, or a format an encoder refuses.
[[nodiscard]] TErrorId TheoraEncodeClip(const TMovieFrames& frames, const TMovieEncodeParams& params,
                                        std::vector<u8>& out);
