#pragma once

#include "zovm/gfx/TWinRect.h"

class CBitmap;

// Area-averaging scaling of a 5-5-5 bitmap region into another 5-5-5 bitmap:
// each destination pixel is the average of the source area it covers, every
// source pixel weighted by the part of it inside that area. Rects have
// inclusive edges. Nothing happens when either bitmap is not 5-5-5, when a
// rect is empty, when the source rect reaches outside the source bitmap, or
// when the destination rect clipped to the clip rect and to the destination
// bitmap is empty. The two bitmaps may not be the same one.
void ImageScaleRect(CBitmap& destination, const TWinRect& destRect, const CBitmap& source, const TWinRect& sourceRect,
                    const TWinRect& clip);
