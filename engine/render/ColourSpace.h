#pragma once

#include <memory>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/gfx/ColorTools.h"

class CBitmap;
class CPalette;

// A distinct colour of a picture (0x00RRGGBB) and how often it occurs.
struct TColourCount {
  u32 colour = 0;
  u32 count = 0;
};
// A box of the colour cube the quantiser made, with its members' weighted
// mean colour.
struct TColourBox {
  u32 first = 0;  // into the colour list
  u32 length = 0;
  u32 weight = 0;
  u32 colour = 0;  // 0x00RRGGBB
};

// The distinct colours of a 24-bit (or 32-bit) or a 15-bit bitmap, with
// their counts, sorted by colour; 15-bit colours are widened (channel << 3).
// Empty for another pixel type or a bitmap that cannot be locked.
std::vector<TColourCount> ColourHistogram24(const CBitmap& bitmap);
std::vector<TColourCount> ColourHistogram15(const CBitmap& bitmap);
// Median cut: splits the colours (reordered in place) into at most wanted
// boxes, the box with the widest channel range split at its weighted median
// first; boxes come out in the order they were made.
std::vector<TColourBox> QuantiseColours(std::vector<TColourCount>& colours, u32 wanted);
// A palette of the boxes' colours, in order. ALLOCFAIL or the palette's words.
[[nodiscard]] TErrorId PaletteFromBoxes(std::unique_ptr<CPalette>& palette, const std::vector<TColourBox>& boxes);

// The 8 x 8 ordered dither matrix (a Bayer matrix, entries 0..63), each
// entry e scaled to (strength x (e - 32) + 32) >> 6.
void BuildDitherMatrix(i8* matrix, i32 strength);
// 24-bit pixels (bytes blue, green, red) to 5-5-5 with the matrix entry and
// half a 5-bit step added to each channel before truncation; BADPARAMS for an
// empty size or no matrix.
[[nodiscard]] TErrorId DitherTo15Bit(const u8* source, u16* target, i32 sourcePitch, i32 targetPitch, i32 width,
                                     i32 height, const i8* matrix);
