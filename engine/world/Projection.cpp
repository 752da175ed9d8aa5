#include "engine/world/Projection.h"

#include "engine/world/CVXMap.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr i32 ROW_STEP = 32;
// Rows below the map have height 0, so a walk ends within a few rows of its
// start; the bound only stops a broken height grid from walking far.
constexpr u32 MAX_ROWS = 4096;

i32 ProjectY(const CVXMap* map, i32 x, i32 y) { return FlatScreenY(y) - (map ? map->GetHeightAt({x, y}) : 0); }

}  // namespace

TPoint MapToScreen(const CVXMap* map, TPoint p) { return {p.x, ProjectY(map, p.x, p.y)}; }

TPoint ScreenToMap(const CVXMap* map, TPoint s) {
  i32 b = FlatMapY(s.y) & ~(ROW_STEP - 1);
  i32 prev = -10000;
  i32 d = 0;
  for (u32 rows = 0; rows <= MAX_ROWS; ++rows) {
    d = ProjectY(map, s.x, b);
    if (s.y < d) break;
    prev = d;
    b += ROW_STEP;
  }
  if (prev == -10000) prev = ProjectY(map, s.x, b - ROW_STEP);
  // Equal or reversed rows cannot be interpolated (the division would be by
  // zero or leave the two rows): take the upper row.
  if (d <= prev) return {s.x, b - ROW_STEP};
  return {s.x, b + ((s.y - prev) << 5) / (d - prev) - ROW_STEP};
}

TPoint ScreenToMapNear(const CVXMap* map, TPoint s, i32 startY) {
  i32 c = startY & ~(ROW_STEP - 1);
  i32 e = ProjectY(map, s.x, c);
  i32 f = e;
  if (s.y < e) {
    for (u32 rows = 0; rows <= MAX_ROWS; ++rows) {
      c -= ROW_STEP;
      f = ProjectY(map, s.x, c);
      if (s.y >= f) break;
      e = f;
    }
  } else {
    for (u32 rows = 0; rows <= MAX_ROWS; ++rows) {
      e = ProjectY(map, s.x, c + ROW_STEP);
      if (e > s.y) break;
      c += ROW_STEP;
      f = e;
    }
  }
  if (e <= f) return {s.x, c};
  return {s.x, c + ((s.y - f) << 5) / (e - f)};
}
