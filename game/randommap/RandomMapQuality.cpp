#include "game/randommap/RandomMapQuality.h"

#include <cstdlib>

#include "engine/world/CVXMap.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr i32 QUALITY_CELL = 16;
constexpr i32 QUALITY_SEARCH = 1024 / QUALITY_CELL;

// The open cell nearest the point (rings of growing Chebyshev distance, row
// by row within a ring); false when none lies within the search.
bool NearestOpenCell(CVXMap& map, TPoint p, i32 columns, i32 rows, i32& outColumn, i32& outRow) {
  const i32 cx = p.x / QUALITY_CELL, cy = p.y / QUALITY_CELL;
  for (i32 r = 0; r <= QUALITY_SEARCH; ++r) {
    for (i32 y = cy - r; y <= cy + r; ++y) {
      for (i32 x = cx - r; x <= cx + r; ++x) {
        if (std::abs(x - cx) != r && std::abs(y - cy) != r) continue;
        if (x < 0 || y < 0 || x >= columns || y >= rows) continue;
        if (!map.IsPassBlocked(x * QUALITY_CELL, y * QUALITY_CELL)) {
          outColumn = x;
          outRow = y;
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

u32 CountUnreachablePoints(CVXMap& map, const std::vector<TPoint>& points) {
  if (points.size() < 2) return 0;
  const i32 columns = static_cast<i32>(map.GetWidth()) / QUALITY_CELL;
  const i32 rows = static_cast<i32>(map.GetHeight()) / QUALITY_CELL;
  i32 column = 0, row = 0;
  if (!NearestOpenCell(map, points[0], columns, rows, column, row)) return static_cast<u32>(points.size() - 1);
  std::vector<u8> reached(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
  std::vector<i32> queue{row * columns + column};
  reached[static_cast<size_t>(queue[0])] = 1;
  for (size_t head = 0; head < queue.size(); ++head) {
    const i32 x = queue[head] % columns, y = queue[head] / columns;
    const i32 steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& s : steps) {
      const i32 nx = x + s[0], ny = y + s[1];
      if (nx < 0 || ny < 0 || nx >= columns || ny >= rows) continue;
      const size_t at = static_cast<size_t>(ny) * static_cast<size_t>(columns) + static_cast<size_t>(nx);
      if (reached[at] || map.IsPassBlocked(nx * QUALITY_CELL, ny * QUALITY_CELL)) continue;
      reached[at] = 1;
      queue.push_back(ny * columns + nx);
    }
  }
  u32 unreached = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    if (!NearestOpenCell(map, points[i], columns, rows, column, row) ||
        !reached[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)]) {
      ++unreached;
    }
  }
  return unreached;
}
