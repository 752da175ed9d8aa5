#pragma once

#include "zovm/base/CObject.h"
#include "zovm/gfx/TWinRect.h"

// Rectangle algebra of the window system: clipping, visible regions, dirty
// areas and paint regions are caller-owned arrays of TWinRect with a count and
// a capacity. All edges are inclusive. Nothing here allocates.

// The intersection; empty (1, 1, 0, 0) when the two do not meet.
TWinRect WinRectIntersect(const TWinRect& a, const TWinRect& b);
// True when both are non-empty and share a pixel.
bool WinRectOverlaps(const TWinRect& a, const TWinRect& b);
// The bounding box of two non-empty rectangles.
TWinRect WinRectBounds(const TWinRect& a, const TWinRect& b);
TWinRect WinRectOffset(const TWinRect& r, i32 dx, i32 dy);
// (right - left + 1) * (bottom - top + 1); 0 for an empty rectangle.
i64 WinRectArea(const TWinRect& r);

// The four parts of a that b does not cover; each may come out empty (then it
// is (1, 1, 0, 0)). When a and b overlap the pieces are disjoint and together
// with a ∩ b make up a.
void WinRectSplitBy(const TWinRect& a, const TWinRect& b, TWinRect* left, TWinRect* above,
                    TWinRect* right, TWinRect* below);
// True when a lies entirely inside b.
i32 WinRectIsInside(const TWinRect& a, const TWinRect& b);
// Shifts r, keeping its size, into bound: left, then right, then top, then
// bottom, so a rectangle larger than bound ends on its right and bottom
// edges. True when no shift was needed.
i32 WinRectMoveInside(TWinRect* r, const TWinRect& bound);

// Intersects every rectangle with bound and drops the empty ones, keeping the
// order.
void RectListClip(TWinRect* list, i16* count, const TWinRect& bound);
// Replaces the first *count rectangles of an area of room rectangles by their
// area minus every item. "BUFFERTOOSMALL" when the pieces do not fit; the list
// then holds the pieces made so far.
[[nodiscard]] TErrorId RectListSubtract(TWinRect* work, i16* count, i32 room, const TWinRect* items,
                                        i16 itemCount);
// Appends the parts of each new rectangle that the list does not cover yet, so
// a disjoint list stays disjoint. "BUFFERTOOSMALL" when the list is full; the
// rectangles added before stay.
[[nodiscard]] TErrorId RectListAddDisjoint(TWinRect* list, i16* count, i32 capacity,
                                           const TWinRect* rects, i16 rectCount);
// Writes disjoint rectangles in horizontal bands that cover the union of the
// input. *outCount is the output's capacity on entry and the number written
// on return; "BUFFERTOOSMALL" when they do not fit (the output holds what was
// made).
[[nodiscard]] TErrorId RectListNormalize(const TWinRect* in, i16 count, TWinRect* out,
                                         i16* outCount);

// a * b / c with a 64-bit intermediate, truncated toward zero. A zero divisor
// answers 0 and a quotient beyond the 32-bit range is clamped to it.
i32 MulDiv64(i32 a, i32 b, i32 c);
