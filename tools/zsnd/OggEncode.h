#pragma once

#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

ZV_ERROR_WORD(ERR_OGGENCODE, "OGGENCODE");  // the encoder refused the format or failed

// What the encoder makes of the samples.
struct TOggEncodeParams {
  u16 channels = 2;
  u32 rate = 44100;
  float quality = 0.4f;  // variable bit rate quality, -0.1 to 1.0
  u32 serial = 0x5A56;   // the Ogg stream's serial number: fixed, so the output is reproducible
};

// Encodes interleaved signed 16-bit samples (frameCount x channels of them)
// into a complete Ogg Vorbis file in out (replaced). Same input, same bytes.
// ERR_OGGENCODE for zero channels or rate, or a format the encoder refuses.
[[nodiscard]] TErrorId OggEncodePcm16(const i16* samples, u32 frameCount, const TOggEncodeParams& params,
                                      std::vector<u8>& out);
