#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/zfont/FontRaster.h"
#include "zovm/gfx/CFont.h"
#include "zovm/gfx/CSFont.h"

// Coverage 0-255 to the eight levels of anti-aliased glyph runs.
inline u32 CoverageLevel(u8 coverage) { return (u32{coverage} * 7 + 127) / 255; }
// Coverage at or above this is ink in one-colour fonts.
inline constexpr u8 INK_THRESHOLD = 112;

// The "ABCF" file of the font: one face keyed (size, weight, 0), one range per
// run of consecutive codes, kerning pairs in the first code's range, glyph
// boxes from (0, top) relative to the left of the black box and the top of
// the line. Metrics: 0 ascent, 1 line gap, 2 pixel size, 3 largest advance,
// 4 descent, the rest 0.
std::vector<u8> WriteAbcfFont(const TRasterFont& font, u32 defaultChar);

// One-colour fonts of the codes 0-255 (Latin-1): the run-length font and the
// bitmap font (palette index 0 background, 1 ink; glyph 0 is blank so that
// pixel (0, 0) is the background). Each character is as wide as its advance.
// Null, with the reason in problem, when the font does not fit the format:
// glyph offsets of the run-length font are signed 16-bit, the glyph bitmap of
// the bitmap font at most 32767 rows and 255 glyphs.
std::unique_ptr<CSFont> MakeRunLengthFont(const TRasterFont& font, std::string& problem);
std::unique_ptr<CBMPFont> MakeBitmapFont(const TRasterFont& font, std::string& problem);
