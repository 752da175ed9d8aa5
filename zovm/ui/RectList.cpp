/*
 * Does the rectangle arithmetic behind clipping, visible regions and paint regions. The list
 * functions build on the single-rectangle ones: subtraction splits each overlapped rectangle into
 * up to four pieces, and adding runs that subtraction in the free tail of the list. Normalizing
 * works apart from both, sweeping the rows from top to bottom. No state is shared between calls,
 * and where room runs out the count still tells how many entries are valid.
 */
#include "zovm/ui/RectList.h"

#include <algorithm>
#include <limits>

namespace {

// Edges are computed in 32 bits: b.top - 1 and friends leave the 16-bit range
// at the extremes. A non-empty result lies inside an input, so it fits.
TWinRect MakeRect(i32 left, i32 top, i32 right, i32 bottom) {
  if (right < left || bottom < top) return TWinRect{};
  return TWinRect{static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(right),
                  static_cast<i16>(bottom)};
}

// Saturates instead of wrapping. Each edge is clamped on its own, so columns 32760..32766 moved by
// 10 become 32767..32767.
i16 ClampEdge(i32 v) {
  return static_cast<i16>(std::clamp<i32>(v, std::numeric_limits<i16>::min(),
                                          std::numeric_limits<i16>::max()));
}

}  // namespace

TWinRect WinRectIntersect(const TWinRect& a, const TWinRect& b) {
  return MakeRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
}

bool WinRectOverlaps(const TWinRect& a, const TWinRect& b) {
  // The edge tests alone would pass some empty rectangles: (1, 1, 0, 0) against (0, 0, 9, 9)
  // satisfies all four.
  if (a.IsEmpty() || b.IsEmpty()) return false;
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// An empty input is not skipped: (1, 1, 0, 0) with (5, 5, 9, 9) would give (1, 1, 9, 9).
TWinRect WinRectBounds(const TWinRect& a, const TWinRect& b) {
  return TWinRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

TWinRect WinRectOffset(const TWinRect& r, i32 dx, i32 dy) {
  return TWinRect{ClampEdge(r.left + dx), ClampEdge(r.top + dy), ClampEdge(r.right + dx),
                  ClampEdge(r.bottom + dy)};
}

i64 WinRectArea(const TWinRect& r) {
  if (r.IsEmpty()) return 0;
  // Widened before multiplying, as a full 16-bit square has 2^32 pixels.
  return static_cast<i64>(r.Width()) * r.Height();
}

void WinRectSplitBy(const TWinRect& a, const TWinRect& b, TWinRect* left, TWinRect* above,
                    TWinRect* right, TWinRect* below) {
  // The pieces above and below take the full width of a, so left and right are limited to the
  // shared rows. Cutting (3, 3, 5, 5) from (0, 0, 9, 9) gives above (0, 0, 9, 2), below (0, 6, 9,
  // 9), left (0, 3, 2, 5) and right (6, 3, 9, 5).
  const i32 rowTop = std::max(a.top, b.top);
  const i32 rowBottom = std::min(a.bottom, b.bottom);
  *above = MakeRect(a.left, a.top, a.right, std::min<i32>(a.bottom, b.top - 1));
  *below = MakeRect(a.left, std::max<i32>(a.top, b.bottom + 1), a.right, a.bottom);
  *left = MakeRect(a.left, rowTop, std::min<i32>(b.left - 1, a.right), rowBottom);
  *right = MakeRect(std::max<i32>(a.left, b.right + 1), rowTop, a.right, rowBottom);
}

// Compares edges without testing for emptiness, so the answer for an empty a depends on where its
// edges lie.
i32 WinRectIsInside(const TWinRect& a, const TWinRect& b) {
  return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}

i32 WinRectMoveInside(TWinRect* r, const TWinRect& bound) {
  // Each correction sees the shift of the one before on the same axis.
  i32 dx = 0;
  i32 dy = 0;
  bool moved = false;
  if (r->left < bound.left) {
    dx = bound.left - r->left;
    moved = true;
  }
  // Replaces dx rather than adding to it. Columns 0..20 in bound 5..10 first get dx 5, then 10 -
  // 20 = -10, ending at -10..10.
  if (r->right + dx > bound.right) {
    dx = bound.right - r->right;
    moved = true;
  }
  if (r->top < bound.top) {
    dy = bound.top - r->top;
    moved = true;
  }
  if (r->bottom + dy > bound.bottom) {
    dy = bound.bottom - r->bottom;
    moved = true;
  }
  if (!moved) return 1;
  *r = WinRectOffset(*r, dx, dy);
  return 0;
}

void RectListClip(TWinRect* list, i16* count, const TWinRect& bound) {
  i16 kept = 0;
  for (i16 i = 0; i < *count; ++i) {
    TWinRect clipped = WinRectIntersect(list[i], bound);
    // kept never passes i, so writing in place cannot overwrite an unread rectangle.
    if (!clipped.IsEmpty()) list[kept++] = clipped;
  }
  *count = kept;
}

TErrorId RectListSubtract(TWinRect* work, i16* count, i32 room, const TWinRect* items,
                          i16 itemCount) {
  if (*count < 0 || room < *count) return ERR_BUFFERTOOSMALL;
  i32 n = *count;
  // Each item cuts what the items before it left over, so n can grow or shrink from round to
  // round.
  for (i32 item = itemCount - 1; item >= 0; --item) {
    const TWinRect& cut = items[item];
    // Park the current rectangles at the end of the area and read them back
    // from there, writing the results from the start.
    const i32 readStart = room - n;
    // copy_backward because source and destination may overlap with the destination further on.
    // With room 4 and one rectangle, it is parked at place 3 and its four pieces just fit in
    // places 0..3.
    std::copy_backward(work, work + n, work + room);
    i32 written = 0;
    for (i32 read = readStart; read < room; ++read) {
      // Copied out, since the last piece written may land on this very place.
      const TWinRect rect = work[read];
      if (!WinRectOverlaps(rect, cut)) {
        work[written++] = rect;
        continue;
      }
      TWinRect pieces[4];
      WinRectSplitBy(rect, cut, &pieces[0], &pieces[1], &pieces[2], &pieces[3]);
      for (const TWinRect& piece : pieces) {
        if (piece.IsEmpty()) continue;
        // Places after the one just read still hold rectangles to be read.
        if (written > read) {
          *count = static_cast<i16>(written);
          return ERR_BUFFERTOOSMALL;
        }
        work[written++] = piece;
      }
    }
    n = written;
  }
  *count = static_cast<i16>(n);
  return nullptr;
}

TErrorId RectListAddDisjoint(TWinRect* list, i16* count, i32 capacity, const TWinRect* rects,
                             i16 rectCount) {
  for (i16 i = 0; i < rectCount; ++i) {
    if (rects[i].IsEmpty()) continue;
    if (*count >= capacity) return ERR_BUFFERTOOSMALL;
    // The new rectangle, minus everything listed, in the free places.
    list[*count] = rects[i];
    i16 pieces = 1;
    // The listed rectangles are the items and the free tail is the work area, so the two never
    // overlap. With (0, 0, 9, 9) listed, adding (5, 0, 14, 9) appends only (10, 0, 14, 9). On
    // failure *count is not raised, so leftovers in the tail do not count as listed.
    if (TErrorId err = RectListSubtract(list + *count, &pieces, capacity - *count, list, *count)) {
      return err;
    }
    *count = static_cast<i16>(*count + pieces);
  }
  return nullptr;
}

// Sweeps down band by band and rereads the input for each, so out must not overlap in. For (0, 0,
// 4, 9) and (5, 5, 9, 14) the bands are rows 0..4 with columns 0..4, rows 5..9 with columns 0..9,
// and rows 10..14 with columns 5..9.
TErrorId RectListNormalize(const TWinRect* in, i16 count, TWinRect* out, i16* outCount) {
  const i32 capacity = *outCount;
  i32 made = 0;
  auto finish = [&](TErrorId err) {
    *outCount = static_cast<i16>(made);
    return err;
  };
  // The first row with anything in it.
  i64 y = std::numeric_limits<i64>::max();
  for (i16 i = 0; i < count; ++i) {
    if (!in[i].IsEmpty()) y = std::min<i64>(y, in[i].top);
  }
  while (y != std::numeric_limits<i64>::max()) {
    // A band: rows y..bandEnd in which the same rectangles are active.
    i64 bandEnd = std::numeric_limits<i64>::max();
    i64 nextTop = std::numeric_limits<i64>::max();
    bool anyActive = false;
    for (i16 i = 0; i < count; ++i) {
      const TWinRect& r = in[i];
      if (r.IsEmpty()) continue;
      if (r.top <= y && r.bottom >= y) {
        anyActive = true;
        bandEnd = std::min<i64>(bandEnd, r.bottom);
      } else if (r.top > y) {
        nextTop = std::min<i64>(nextTop, r.top);
      }
    }
    if (!anyActive) {
      // A gap between rectangles: jump to the next top, or to the maximum, which ends the loop
      // when nothing lies below.
      y = nextTop;
      continue;
    }
    // A rectangle starting inside the band changes the active set, so the band stops one row above
    // it.
    bandEnd = std::min(bandEnd, nextTop - 1);
    // The active column intervals in order of (left, index), merged where
    // they overlap or touch.
    i32 prevLeft = std::numeric_limits<i32>::min();
    i32 prevIndex = -1;
    bool open = false;
    i32 runLeft = 0;
    i32 runRight = 0;
    auto emit = [&]() -> bool {
      // Continue a rectangle of the band just above with the same columns.
      for (i32 k = 0; k < made; ++k) {
        // Rectangles of the current band end at bandEnd, not y - 1, so they cannot match here.
        if (out[k].bottom == y - 1 && out[k].left == runLeft && out[k].right == runRight) {
          out[k].bottom = static_cast<i16>(bandEnd);
          return true;
        }
      }
      if (made >= capacity) return false;
      out[made++] = MakeRect(runLeft, static_cast<i32>(y), runRight, static_cast<i32>(bandEnd));
      return true;
    };
    for (;;) {
      i32 best = -1;
      for (i16 i = 0; i < count; ++i) {
        const TWinRect& r = in[i];
        if (r.IsEmpty() || r.top > y || r.bottom < y) continue;
        // Picks the next interval by repeated search instead of sorting, which would need storage.
        // The index breaks ties, so equal left edges are each visited once.
        const bool after = r.left > prevLeft || (r.left == prevLeft && i > prevIndex);
        if (!after) continue;
        if (best < 0 || r.left < in[best].left) best = i;
      }
      if (best < 0) break;
      prevLeft = in[best].left;
      prevIndex = best;
      // The + 1 joins touching columns: 0..4 and 5..9 become 0..9.
      if (open && in[best].left <= runRight + 1) {
        runRight = std::max<i32>(runRight, in[best].right);
        continue;
      }
      if (open && !emit()) return finish(ERR_BUFFERTOOSMALL);
      open = true;
      runLeft = in[best].left;
      runRight = in[best].right;
    }
    // The last run has no later interval to close it.
    if (open && !emit()) return finish(ERR_BUFFERTOOSMALL);
    y = bandEnd + 1;
  }
  return finish(nullptr);
}

i32 MulDiv64(i32 a, i32 b, i32 c) {
  if (c == 0) return 0;
  // The product of two 32-bit values fits in 64 bits, and only the quotient can leave the 32-bit
  // range: -2147483648 * 1 / -1 is clamped to 2147483647.
  const i64 q = static_cast<i64>(a) * b / c;
  return static_cast<i32>(std::clamp<i64>(q, std::numeric_limits<i32>::min(),
                                          std::numeric_limits<i32>::max()));
}
