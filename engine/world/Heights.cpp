#include "engine/world/Heights.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/base/SyncGuard.h"

void ComputeLightRect(CVXTerrainGrids& t, const TRect& rect) {
  const i32 width = static_cast<i32>(t.GetWidth()), height = static_cast<i32>(t.GetHeightUnits());
  TRect r = rect;
  r.Intersect({0, 0, width - 1, height - 1});
  for (i32 y = r.top & ~31; y <= r.bottom; y += 32) {
    for (i32 x = r.left & ~31; x <= r.right; x += 32) {
      const u32 nx = static_cast<u32>(x) / 32, ny = static_cast<u32>(y) / 32;
      i32 light = LIGHT_FLAT;
      if (x + 32 < width && y + 32 < height) {
        const i32 h = static_cast<i32>(t.GetHeight(nx, ny));
        light = 16 + h - (static_cast<i32>(t.GetHeight(nx + 1, ny)) + static_cast<i32>(t.GetHeight(nx, ny + 1))) / 2;
        light = std::clamp(light, 0, 21);
      }
      t.SetLight(nx, ny, static_cast<u32>(light));
    }
  }
}

u8 DistanceTable(i32 i, i32 j) {
  const i32 sq = i * i + j * j;
  u8 n = 0;
  while (n * n < sq) ++n;
  return n;
}

namespace {

// Visits the terrain cells within distance 4 of the point's cell (centre
// excluded) whose corner lies inside the map; visit answers false to stop.
template <class TVisit>
bool ForNearCells(CVXMap& map, TPoint p, TVisit&& visit) {
  const TRect& bounds = map.GetBounds();
  for (i32 j = -4; j <= 4; ++j) {
    for (i32 i = -4; i <= 4; ++i) {
      if ((i == 0 && j == 0) || DistanceTable(i, j) > 4) continue;
      const TPoint c{p.x + 64 * i, p.y + 64 * j};
      if (!c.IsInRect(bounds)) continue;
      if (!visit(map.GetTerrain().GetTypeAt(c.x, c.y))) return false;
    }
  }
  return true;
}

}  // namespace

bool IsDeepWaterArea(CVXMap& map, TPoint p) {
  return ForNearCells(map, p, [](u32 type) { return type == TERRAIN_MEDIUM_WATER || type == TERRAIN_DEEP_WATER; });
}

bool IsNearDeepWater(CVXMap& map, TPoint p) {
  if (map.GetTerrain().GetTypeAt(p.x, p.y) == TERRAIN_DEEP_WATER) return !IsDeepWaterArea(map, p);
  return !ForNearCells(map, p, [](u32 type) { return type != TERRAIN_DEEP_WATER; });
}

CHeightWorkspace::CHeightWorkspace()
    : heights(std::make_unique<u8[]>(WORK_NODES * WORK_NODES)),
      marks(std::make_unique<u8[]>(WORK_NODES * WORK_NODES)),
      counts(std::make_unique<u8[]>(WORK_NODES * WORK_NODES)) {}

void CHeightWorkspace::LoadWorkHeights(CVXMap& map) {
  CVXTerrainGrids& t = map.GetTerrain();
  for (u32 ny = 0; ny < t.GetHeightUnits() / 32; ++ny) {
    for (u32 nx = 0; nx < t.GetWidth() / 32; ++nx) Height(nx, ny) = static_cast<u8>(t.GetHeight(nx, ny));
  }
  std::memset(marks.get(), 0, WORK_NODES * WORK_NODES);
}

void CHeightWorkspace::SetHeightRect(CVXMap& map, const TRect& rect, u8 height, TRect& changed) {
  changed = rect;
  LoadWorkHeights(map);
  TRect r = rect;
  r.Intersect(map.GetBounds());
  for (i32 ny = r.top / 32; ny <= r.bottom / 32; ++ny) {
    for (i32 nx = r.left / 32; nx <= r.right / 32; ++nx) {
      Height(static_cast<u32>(nx), static_cast<u32>(ny)) = height;
      Mark(static_cast<u32>(nx), static_cast<u32>(ny)) = WORK_FIXED;
    }
  }
  LimitSlopesRect(map, changed);
  changed.Intersect(map.GetBounds());
  StoreWorkHeightsRect(map, changed, true);
  changed.Intersect(map.GetBounds());
  ComputeLightRect(map.GetTerrain(), changed);
}

void CHeightWorkspace::LimitSlopesRect(CVXMap& map, TRect& rect) {
  rect.Inflate(160, 160, 160, 160);
  rect.Intersect(map.GetBounds());
  queue.clear();
  for (i32 y = rect.top & ~31; y <= rect.bottom; y += 32) {
    for (i32 x = rect.left & ~31; x <= rect.right; x += 32) Queue(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32);
  }
  RelaxHeights(map, rect);
}

void CHeightWorkspace::RelaxHeights(CVXMap& map, TRect& rect) {
  const u32 lastX = map.GetWidth() / 32 - 1, lastY = map.GetHeight() / 32 - 1;
  while (!queue.empty()) {
    const u32 n = queue.back();
    queue.pop_back();
    const u32 nx = n % WORK_NODES, ny = n / WORK_NODES;
    const i32 a = heights[n];
    const bool fixed = marks[n] == WORK_FIXED;
    bool moved = false;
    const auto limit = [&](u32 m) {
      const i32 e = heights[m];
      return static_cast<u8>(e > a ? a + SLOPE_LIMIT : a - SLOPE_LIMIT);
    };
    const auto visit = [&](u32 mx, u32 my, bool right) {
      const u32 m = my * WORK_NODES + mx;
      if (right && marks[m] == WORK_FIXED) return;
      if (std::abs(heights[m] - a) <= SLOPE_LIMIT) return;
      if (right || !(marks[m] == WORK_FIXED && !fixed)) {
        heights[m] = limit(m);
        marks[m] = WORK_CHANGED;
        const i32 x = static_cast<i32>(mx) * 32, y = static_cast<i32>(my) * 32;
        rect.left = std::min(rect.left, x), rect.right = std::max(rect.right, x);
        rect.top = std::min(rect.top, y), rect.bottom = std::max(rect.bottom, y);
      }
      queue.push_front(m);
      moved = true;
    };
    if (ny >= 1) visit(nx, ny - 1, false);
    if (ny < lastY) visit(nx, ny + 1, false);
    if (nx >= 1) visit(nx - 1, ny, false);
    if (nx < lastX) visit(nx + 1, ny, true);
    if (!moved) continue;
    queue.push_front(n);
    if (fixed && counts[n]++ >= 32) marks[n] = WORK_CHANGED;
  }
  for (i32 y = std::max(rect.top, 0) & ~31; y <= rect.bottom; y += 32) {
    for (i32 x = std::max(rect.left, 0) & ~31; x <= rect.right; x += 32) {
      counts[static_cast<u32>(y / 32) * WORK_NODES + static_cast<u32>(x / 32)] = 0;
    }
  }
}

void CHeightWorkspace::StoreWorkHeightsRect(CVXMap& map, TRect& rect, bool waterFix) {
  CVXTerrainGrids& t = map.GetTerrain();
  const TRect area = rect;
  for (i32 y = area.top & ~31; y <= area.bottom; y += 32) {
    for (i32 x = area.left & ~31; x <= area.right; x += 32) {
      t.SetHeight(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32, Height(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32));
    }
  }
  if (!waterFix) return;
  const TRect& bounds = map.GetBounds();
  for (i32 y = area.top & ~31; y <= area.bottom; y += 32) {
    for (i32 x = area.left & ~31; x <= area.right; x += 32) {
      if (Height(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32) == 0) continue;
      // Even nodes touch the terrain cell at their coordinate, odd ones the two beside them.
      const bool oddX = (x / 32) % 2 != 0, oddY = (y / 32) % 2 != 0;
      for (i32 cy : {oddY ? y - 32 : y, oddY ? y + 32 : y}) {
        for (i32 cx : {oddX ? x - 32 : x, oddX ? x + 32 : x}) {
          if (!TPoint{cx, cy}.IsInRect(bounds)) continue;
          const u32 type = t.GetTypeAt(cx, cy);
          if (type != TERRAIN_MEDIUM_WATER && type != TERRAIN_DEEP_WATER) continue;
          t.SetType(static_cast<u32>(cx) / 64, static_cast<u32>(cy) / 64, TERRAIN_SHALLOW_WATER);
          rect.left = std::min(rect.left, cx & ~63), rect.right = std::max(rect.right, (cx & ~63) + 63);
          rect.top = std::min(rect.top, cy & ~63), rect.bottom = std::max(rect.bottom, (cy & ~63) + 63);
          for (i32 j = -4; j <= 4; ++j) {
            for (i32 i = -4; i <= 4; ++i) {
              const TPoint c{cx + 64 * i, cy + 64 * j};
              if (!c.IsInRect(bounds) || t.GetTypeAt(c.x, c.y) != TERRAIN_DEEP_WATER) continue;
              if (!IsDeepWaterArea(map, c)) t.SetType(static_cast<u32>(c.x) / 64, static_cast<u32>(c.y) / 64, TERRAIN_MEDIUM_WATER);
            }
          }
        }
      }
    }
  }
  rect.Intersect(bounds);
}
