#pragma once

#include <string>
#include <vector>

#include "zovm/base/Types.h"

// One glyph as FreeType rendered it: 8-bit coverage rows, placed relative to
// the pen (left) and to the top of the line (top = ascent - bitmap top).
struct TRasterGlyph {
  u32 code = 0;
  i32 advance = 0;  // whole pixels
  i32 left = 0;
  i32 top = 0;
  i32 width = 0;
  i32 rows = 0;
  std::vector<u8> coverage;  // width * rows, 0-255
};

struct TKerningPair {
  u32 first = 0;
  u32 second = 0;
  i32 amount = 0;
};

struct TRasterFont {
  std::string family;
  std::string style;
  i32 size = 0;
  i32 ascent = 0;
  i32 descent = 0;
  i32 lineGap = 0;
  i32 maxAdvance = 0;
  i32 weight = 400;
  std::vector<TRasterGlyph> glyphs;   // ascending codes
  std::vector<TKerningPair> kerning;  // sorted by first, then second
};

struct TCodeRange {
  u32 first = 0;
  u32 last = 0;
};

// Renders the codes of the ranges that the font has, hinted, at the pixel
// size; bold thickens outlines. Codes the font lacks are left out. Returns an
// empty message on success.
std::string RasterizeFont(const char* path, i32 size, bool bold, const std::vector<TCodeRange>& ranges,
                          TRasterFont& out);
