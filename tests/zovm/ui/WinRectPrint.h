#pragma once

#include <ostream>

#include "zovm/gfx/TWinRect.h"

// Readable rectangles and points in test failure messages.
inline std::ostream& operator<<(std::ostream& out, const TWinRect& r) {
  return out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
inline std::ostream& operator<<(std::ostream& out, const TWinPoint& p) {
  return out << "(" << p.x << "," << p.y << ")";
}
