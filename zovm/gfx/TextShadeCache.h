#pragma once

#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/gfx/CBitmap.h"

// Shade tables of anti-aliased text: for a text colour and a surface pixel
// type, what a pixel becomes when text of coverage level L (0-7) is drawn over
// it. Level 0 keeps the pixel, level 7 is the text colour, levels between mix
// in sevenths. Layouts by type:
//   8-bit: u8 [index * 8 + L] (nearest palette index of the mix);
//   5-5-5: u16 red [red5 * 8 + L] (mixed red << 10), then u16 green-blue
//          [(pixel & 0x3FF) * 8 + L];
//   5-6-5: as 5-5-5 with red << 11 and green-blue [(pixel & 0x7FF) * 8 + L];
//   24/32-bit (one table): u8 red [L * 256 + value], then green, then blue.
// The cache keeps 16 tables and reuses the least recently used one. The
// palette is not part of the key: an 8-bit table stays built for the palette
// it was first made with.
class TextShadeCache {
 public:
  static constexpr u32 ENTRY_COUNT = 16;

  // Table sizes in bytes by pixel type (0 for types without tables).
  static u32 TableSize(TPixelType type);

  // The table of the colour (blue, green, red) and pixel type, built when
  // missing; null for other pixel types or an 8-bit type without palette
  // entries.
  const void* Get(const u8* colour, TPixelType type, CPalette* palette);
  // Frees every table.
  void Clear();

  // For tests: the use stamp of the table of a colour and type, 0 when the
  // cache does not hold it.
  u32 GetStamp(const u8* colour, TPixelType type) const;

 private:
  struct TEntry {
    u32 colour = 0;  // 0x00RRGGBB
    TPixelType type = PIXEL_NONE;
    u32 stamp = 0;
    std::vector<u16> table;  // u16 storage keeps 16-bit tables aligned
  };

  TEntry entries[ENTRY_COUNT];
  u32 counter = 0;
  TEntry* last = nullptr;
};

// The process-wide cache, made at start-up and freed at shutdown.
extern TextShadeCache* g_TextShadeCache;
void CreateTextShadeCache();
void DestroyTextShadeCache();

// Mixes channel value v towards t at level (0-7) with the rounding of 16-bit
// channels: (16 v + trunc(16 (t - v) level / 7) + 8) / 16.
constexpr i32 MixChannel(i32 v, i32 t, i32 level) { return (16 * v + 16 * (t - v) * level / 7 + 8) / 16; }
