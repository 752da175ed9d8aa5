#pragma once

#include <algorithm>

#include "engine/world/CVXMap.h"
#include "engine/world/Geometry.h"
#include "engine/world/Heights.h"
#include "engine/world/TerrainGrids.h"

// The largest brush radius in cells: the reach of the distance table.
inline constexpr i32 BRUSH_MAX_RADIUS = 10;

// Visits the cells of a round brush of the given radius (in cells, held to
// the distance table's reach) around a centre cell: offsets (i, j) with
// |i|, |j| <= radius whose table distance is at most the radius, i outer
// and j inner when columnMajor, else rows top to bottom. visit(i, j) is
// called for every offset; the caller keeps the cells inside its grid.
enum class TBrushOrder { ROWS, COLUMNS };

template <class TVisit>
void ForBrushOffsets(i32 radius, TBrushOrder order, TVisit&& visit) {
  const i32 r = std::clamp(radius, 0, BRUSH_MAX_RADIUS);
  for (i32 a = -r; a <= r; ++a) {
    for (i32 b = -r; b <= r; ++b) {
      const i32 i = order == TBrushOrder::COLUMNS ? a : b;
      const i32 j = order == TBrushOrder::COLUMNS ? b : a;
      if (DistanceTable(i, j) <= r) visit(i, j);
    }
  }
}

// The smallest rectangle holding both; an empty side takes the other.
inline TRect UnionRect(const TRect& a, const TRect& b) {
  if (b.IsEmpty()) return a;
  if (a.IsEmpty()) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Whether a map point lies inside the terrain grid's extent.
inline bool IsInsideTerrain(CVXMap& map, TPoint p) {
  const CVXTerrainGrids& t = map.GetTerrain();
  return p.x >= 0 && p.y >= 0 && static_cast<u32>(p.x) < t.GetWidth() && static_cast<u32>(p.y) < t.GetHeightUnits();
}
