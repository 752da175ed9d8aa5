#pragma once

#include <algorithm>
#include <array>

#include "zovm/base/Types.h"

// Terrain light: a level 0..31 brightens or darkens a colour channel by 5 %
// a step around the neutral level 16.
inline constexpr u32 LIGHT_LEVEL_COUNT = 32;
inline constexpr i32 LIGHT_LEVEL_NEUTRAL = 16;

// A channel value 0..max lit at a level: c + c * (level - 16) / 20, clamped.
constexpr i32 LightChannel(i32 c, i32 level, i32 max) {
  return std::clamp(c + c * (level - LIGHT_LEVEL_NEUTRAL) / 20, 0, max);
}

// The 5-5-5 light tables: red by its 5 bits, green and blue together by
// their 10, one row per level.
struct TVXLightTables {
  TVXLightTables() {
    for (u32 l = 0; l < LIGHT_LEVEL_COUNT; ++l) {
      u16 lit[32];
      for (i32 c = 0; c < 32; ++c) {
        lit[c] = static_cast<u16>(LightChannel(c, static_cast<i32>(l), 31));
        red[l][static_cast<u32>(c)] = static_cast<u16>(lit[c] << 10);
      }
      for (u32 v = 0; v < 1024; ++v) greenBlue[l][v] = static_cast<u16>(lit[v >> 5] << 5 | lit[v & 31]);
    }
  }
  // A 5-5-5 pixel lit at a level 0..31.
  u16 Lit(u16 pixel, u32 level) const { return static_cast<u16>(red[level][pixel >> 10 & 31] | greenBlue[level][pixel & 0x3ff]); }

  std::array<std::array<u16, 32>, LIGHT_LEVEL_COUNT> red{};
  std::array<std::array<u16, 1024>, LIGHT_LEVEL_COUNT> greenBlue{};
};
