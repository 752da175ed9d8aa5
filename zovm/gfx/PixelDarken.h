#pragma once

#include "zovm/gfx/TWinRect.h"

class CDC;

// The darkening of faded panels: each 5-bit channel of a 5-5-5 pixel times
// alpha / 256, truncated; the top bit stays. alpha is clamped to 0..256 and
// 256 leaves the pixels as they are.
inline constexpr i32 DARKEN_FULL = 256;
void DarkenPixels555(u16* pixels, i32 count, i32 alpha);

// The same over the pixels of a 16-bit surface inside area (in the DC's
// coordinates, limited to its clip rectangle and bounds), rows from the
// bottom up. Nothing on other surfaces.
void DarkenArea555(CDC* dc, const TWinRect& area, i32 alpha);
