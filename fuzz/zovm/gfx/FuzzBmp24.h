#pragma once

// The bytes of a bottom-up 24-bit BMP file of width x height pixels whose rows
// need no padding (width a multiple of 4), for targets that draw pictures
// their readers take: the header written, the pixels left to the caller.
#include <string>

#include "zovm/base/Types.h"

inline std::string FuzzBmp24(u32 width, u32 height) {
  std::string bmp(54 + static_cast<size_t>(width) * height * 3, '\0');
  const u32 fields[] = {static_cast<u32>(bmp.size()), 0, 54, 40, width, height};
  bmp[0] = 'B';
  bmp[1] = 'M';
  for (u32 i = 0; i < 6; ++i) {
    for (u32 b = 0; b < 4; ++b) bmp[2 + 4 * i + b] = static_cast<char>(fields[i] >> (8 * b));
  }
  bmp[26] = 1;
  bmp[28] = 24;
  return bmp;
}
