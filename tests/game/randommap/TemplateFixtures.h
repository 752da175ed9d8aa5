#pragma once

// Small templates and bitmaps for the template tests and the template fuzzer:
// 24-bit BMP files painted by a function, written below a folder.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zovm/base/Random.h"
#include "zovm/base/Types.h"

namespace template_fixtures {

// The colours of the fixture templates (0xRRGGBB).
inline constexpr u32 SEA = 0x0000FF;
inline constexpr u32 LAND = 0x00FF00;
inline constexpr u32 PLAYER = 0xFF0000;
inline constexpr u32 INDEPENDENT = 0xFFFF00;
inline constexpr u32 VILLAGE = 0xFF00FF;
inline constexpr u32 MOUNTAIN = 0x804000;

// The bytes of a bottom-up 24-bit BMP.
inline std::string Bmp24(i32 width, i32 height, const std::function<u32(i32 x, i32 y)>& paint) {
  const u32 row = (static_cast<u32>(width) * 3 + 3) & ~3u;
  const u32 size = 54 + row * static_cast<u32>(height);
  std::string b(size, '\0');
  auto put = [&](u32 at, u32 v, u32 n) {
    for (u32 i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<u32>(width), 4);
  put(22, static_cast<u32>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, row * static_cast<u32>(height), 4);
  for (i32 y = 0; y < height; ++y) {
    const u32 base = 54 + row * static_cast<u32>(height - 1 - y);
    for (i32 x = 0; x < width; ++x) {
      const u32 c = paint(x, y);
      b[base + 3 * x] = static_cast<char>(c & 0xFF);
      b[base + 3 * x + 1] = static_cast<char>((c >> 8) & 0xFF);
      b[base + 3 * x + 2] = static_cast<char>((c >> 16) & 0xFF);
    }
  }
  return b;
}

inline std::string ColourCode(const char* meaning, u32 c) {
  char text[160];
  std::snprintf(text, sizeof text, "  <color-code meaning=\"%s\" red=\"%u\" green=\"%u\" blue=\"%u\"/>\n", meaning,
                (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  return text;
}

// A template with all six colours, the bitmap path and the given
// transform and distortion elements.
inline std::string TemplateXml(const std::string& bitmap, const std::string& extra = "") {
  return "<random-map>\n  <bitmap file=\"" + bitmap + "\"/>\n" + extra + ColourCode("sea", SEA) +
         ColourCode("land", LAND) + ColourCode("player-stronghold", PLAYER) +
         ColourCode("ind-stronghold", INDEPENDENT) + ColourCode("village", VILLAGE) +
         ColourCode("mountain", MOUNTAIN) + "</random-map>\n";
}

// A generator that answers the values it was given, then numbers of a small
// linear congruential sequence; it counts its draws.
class CScriptedRandom : public CRandom {
 public:
  explicit CScriptedRandom(std::vector<i32> answers = {}) : values(std::move(answers)) {}
  void Seed(u32 n) override { seed = n; }
  i32 Range(i32 low, i32 high) override {
    ++draws;
    if (next < values.size()) {
      const i32 v = values[next++];
      return v < low ? low : (v > high ? high : v);
    }
    state = state * 1103515245u + 12345u;
    return low + static_cast<i32>((state >> 8) % static_cast<u32>(high - low + 1));
  }
  u32 draws = 0;

 private:
  std::vector<i32> values;
  size_t next = 0;
  u32 state = 1;
};

}  // namespace template_fixtures
