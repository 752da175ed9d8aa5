#pragma once

#include "zovm/base/Types.h"

// A point of the window system, in 16-bit coordinates.
struct TWinPoint {
  i16 x = 0;
  i16 y = 0;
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

  bool IsEmpty() const { return right < left || bottom < top; }
  // Inclusive pixel counts; 0 or less when empty.
  i32 Width() const { return i32{right} - left + 1; }
  i32 Height() const { return i32{bottom} - top + 1; }
  bool Contains(i32 x, i32 y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool operator==(const TWinRect&) const = default;
};
