#pragma once

#include <algorithm>

#include "zovm/base/Types.h"
#include "zovm/gfx/TWinRect.h"

struct TRect;

// A point of the game world (map units) or of the map view (screen pixels).
// Divisions truncate toward zero.
struct TPoint {
  i32 x = 0;
  i32 y = 0;

  TPoint Add(TPoint p) const { return {x + p.x, y + p.y}; }
  TPoint Scale(i32 k) const { return {x * k, y * k}; }
  // k must not be 0.
  TPoint Divide(i32 k) const { return {x / k, y / k}; }
  inline bool IsInRect(const TRect& r) const;
  // Moves the point into r, x first; true when it was inside already.
  inline bool ClampToRect(const TRect& r);
  void FromWinPoint(TWinPoint p) { x = p.x, y = p.y; }
  bool operator==(const TPoint&) const = default;
};

// A rectangle whose right and bottom edges belong to it: one point has
// left == right and top == bottom. Empty when right < left or bottom < top;
// no operation normalises an empty rectangle. Sizes are right - left + 1 and
// bottom - top + 1.
struct TRect {
  i32 left = 0;
  i32 top = 0;
  i32 right = -1;
  i32 bottom = -1;

  void Set(i32 l, i32 t, i32 r, i32 b) { left = l, top = t, right = r, bottom = b; }
  void FromWinRect(const TWinRect& r) { Set(r.left, r.top, r.right, r.bottom); }
  TPoint GetCenter() const { return {(left + right) / 2, (top + bottom) / 2}; }
  void Offset(i32 dx, i32 dy) { left += dx, right += dx, top += dy, bottom += dy; }
  // The rectangle in coordinates relative to p.
  TRect Minus(TPoint p) const { return {left - p.x, top - p.y, right - p.x, bottom - p.y}; }
  // The rectangle moved by p.
  TRect AddPoint(TPoint p) const { return {left + p.x, top + p.y, right + p.x, bottom + p.y}; }
  // Negative values shrink.
  void Inflate(i32 a, i32 b, i32 c, i32 d) { left -= a, top -= b, right += c, bottom += d; }
  // The common part; may come out empty, which callers test with IsEmpty.
  void Intersect(const TRect& r) {
    left = std::max(left, r.left), top = std::max(top, r.top);
    right = std::min(right, r.right), bottom = std::min(bottom, r.bottom);
  }
  // True when the two share a point, a common edge included.
  bool Overlaps(const TRect& r) const {
    return !(left > r.right || right < r.left || top > r.bottom || bottom < r.top);
  }
  // True when this lies wholly inside r, equal edges allowed.
  bool IsInside(const TRect& r) const {
    return r.left <= left && right <= r.right && r.top <= top && bottom <= r.bottom;
  }
  bool IsEmpty() const { return right < left || bottom < top; }
  bool operator==(const TRect&) const = default;
};

inline bool TPoint::IsInRect(const TRect& r) const {
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

inline bool TPoint::ClampToRect(const TRect& r) {
  const TPoint old = *this;
  x = std::min(std::max(x, r.left), r.right);
  y = std::min(std::max(y, r.top), r.bottom);
  return old == *this;
}
