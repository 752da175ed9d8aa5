#pragma once

#include "zovm/base/Types.h"

// A point of the window system, in 16-bit coordinates.
struct TWinPoint {
  i16 x = 0;
  i16 y = 0;

  // The point relative to p, wrapping in 16 bits as the window system does.
  TWinPoint Minus(TWinPoint p) const {
    return {static_cast<i16>(static_cast<u16>(x) - static_cast<u16>(p.x)),
            static_cast<i16>(static_cast<u16>(y) - static_cast<u16>(p.y))};
  }
  bool operator==(const TWinPoint&) const = default;
};

// A rectangle of the window system: signed 16-bit edges, both inclusive. It is
// empty when right < left or bottom < top; the canonical empty rectangle is
// (1, 1, 0, 0). Drawing surfaces use it for clip and bounds, windows for their
// places on the desktop.
struct TWinRect {
  i16 left = 1;
  i16 top = 1;
  i16 right = 0;
  i16 bottom = 0;

  // Stores the four edges, each cut to its low 16 bits.
  TWinRect& Set(i32 l, i32 t, i32 r, i32 b) {
    left = static_cast<i16>(l), top = static_cast<i16>(t), right = static_cast<i16>(r), bottom = static_cast<i16>(b);
    return *this;
  }
  bool IsEmpty() const { return right < left || bottom < top; }
  // Inclusive pixel counts; 0 or less when empty.
  i32 Width() const { return i32{right} - left + 1; }
  i32 Height() const { return i32{bottom} - top + 1; }
  bool Contains(i32 x, i32 y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  // Moves the rectangle, keeping its size, so that its centre is p. The
  // centre is (left + right) / 2 truncated: 0..9 centred on 100 runs 96..105.
  TWinRect& CenterOn(TWinPoint p) { return MoveBy(p.x - Mid(left, right), p.y - Mid(top, bottom)); }
  // The same with the centre of another rectangle, taken the same way.
  TWinRect& CenterOnRect(const TWinRect& o) {
    return MoveBy(Mid(o.left, o.right) - Mid(left, right), Mid(o.top, o.bottom) - Mid(top, bottom));
  }
  bool operator==(const TWinRect&) const = default;

 private:
  static i32 Mid(i16 a, i16 b) { return (i32{a} + b) / 2; }
  TWinRect& MoveBy(i32 dx, i32 dy) { return Set(left + dx, top + dy, right + dx, bottom + dy); }
};
