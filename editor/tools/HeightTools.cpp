/*
 * Edits ground heights with a brush in a private copy of the map's height nodes and writes the map
 * only when a step is stored. Kernels change the work heights and grow a changed rectangle;
 * LimitSlopes and then Store take that rectangle on to the map, its light and its passability. A
 * second array, the stroke heights, is the base that raise/lower adds to. Per-node marks, cleared
 * by BeginStroke and advanced by AgeMarks, decide when raise/lower may touch a node again.
 */
#include "editor/tools/HeightTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editor/tools/BrushCells.h"
#include "editor/tools/TerrainPainter.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Heights.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"

i32 HeightBrushRadius(i32 sizeStep) { return 2 * std::clamp(sizeStep, 0, HEIGHT_SIZE_STEPS - 1) + 1; }

// Integer division truncates twice: level 50 gives 38400 / 201 = 191, then 95 - 64 = 31. The clamp
// bounds levels outside the range.
i32 RaiseLowerDelta(i32 level) {
  const i32 v = ((level + 100) * 256) / 201;
  return std::clamp(v / 2 - 64, -64, 64);
}

i32 SetHeightOfLevel(i32 level) { return (level * 256) / 101; }

// Truncates like SetHeightOfLevel, so a round trip can come back one lower: level 50 sets height
// 126, which reads as 49.
i32 LevelOfHeight(i32 height) { return (height * 101) >> 8; }

i32 HeightLevelMinimum(THeightMode mode) { return mode == THeightMode::SET ? 0 : -HEIGHT_LEVEL_MAXIMUM; }

CHeightStroke::CHeightStroke(CVXMap& newMap, THeightMode newMode)
    : map(newMap),
      mode(newMode),
      smoothing(newMode == THeightMode::SMOOTH),
      work(std::make_unique<CHeightWorkspace>()),
      strokeHeights(std::make_unique<u8[]>(WORK_NODES * WORK_NODES)) {
  // The work heights must be loaded first, since BeginStroke copies the stroke heights from them.
  work->LoadWorkHeights(map);
  BeginStroke();
}

CHeightStroke::~CHeightStroke() = default;

// Both arrays have rows of WORK_NODES, so a larger map is cut to that many nodes.
i32 CHeightStroke::NodesX() const { return std::min<i32>(static_cast<i32>(map.GetWidth() / 32), WORK_NODES); }
i32 CHeightStroke::NodesY() const { return std::min<i32>(static_cast<i32>(map.GetHeight() / 32), WORK_NODES); }

u8 CHeightStroke::GetStrokeHeight(i32 nx, i32 ny) const {
  return strokeHeights[static_cast<u32>(ny) * WORK_NODES + static_cast<u32>(nx)];
}

void CHeightStroke::BeginStroke() {
  for (i32 ny = 0; ny < NodesY(); ++ny) {
    for (i32 nx = 0; nx < NodesX(); ++nx) {
      work->Mark(static_cast<u32>(nx), static_cast<u32>(ny)) = 0;
      strokeHeights[static_cast<u32>(ny) * WORK_NODES + static_cast<u32>(nx)] =
          work->Height(static_cast<u32>(nx), static_cast<u32>(ny));
    }
  }
}

// Writes in place, so a node visited later averages heights already smoothed. Neighbours off the
// grid are left out of the count: a corner divides by 3.
void CHeightStroke::SmoothNode(i32 nx, i32 ny) {
  if (!smoothing) return;
  i32 sum = work->Height(static_cast<u32>(nx), static_cast<u32>(ny));
  i32 count = 1;
  static constexpr i32 NEIGHBOURS[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& n : NEIGHBOURS) {
    const i32 x = nx + n[0], y = ny + n[1];
    if (x < 0 || y < 0 || x >= NodesX() || y >= NodesY()) continue;
    sum += work->Height(static_cast<u32>(x), static_cast<u32>(y));
    ++count;
  }
  work->Height(static_cast<u32>(nx), static_cast<u32>(ny)) = static_cast<u8>(sum / count);
}

void CHeightStroke::RaiseLowerNode(i32 nx, i32 ny, i32 delta) {
  const u32 x = static_cast<u32>(nx), y = static_cast<u32>(ny);
  const u8 mark = work->Mark(x, y);
  // Marks 1 to 8 hold the node, so overlapping brushes of one drag step raise it once. Pinned at
  // 1, it opens again after eight calls of AgeMarks.
  if (mark != 0 && mark <= HEIGHT_MARK_AGED) return;
  u8& stroke = strokeHeights[y * WORK_NODES + x];
  work->Height(x, y) = static_cast<u8>(std::clamp(stroke + delta, 0, 255));
  work->Mark(x, y) = HEIGHT_MARK_PINNED;
  SmoothNode(nx, ny);
  // The smoothed result becomes the next base: with delta 31 and no smoothing, 100 goes to 131 and
  // then 162.
  stroke = work->Height(x, y);
}

void CHeightStroke::SmoothKernelNode(i32 nx, i32 ny) {
  i32 sum = 0, count = 0;
  static constexpr i32 NEIGHBOURS[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& n : NEIGHBOURS) {
    const i32 x = nx + n[0], y = ny + n[1];
    if (x < 0 || y < 0 || x >= NodesX() || y >= NodesY()) continue;
    sum += work->Height(static_cast<u32>(x), static_cast<u32>(y));
    ++count;
  }
  u8& h = work->Height(static_cast<u32>(nx), static_cast<u32>(ny));
  // With four neighbours the divisor is 168: a node of 200 among neighbours of 100 becomes 23200 /
  // 168 = 138.
  h = static_cast<u8>((64 * h + 26 * sum) / (64 + 26 * count));
  work->Mark(static_cast<u32>(nx), static_cast<u32>(ny)) = HEIGHT_MARK_SMOOTHED;
}

void CHeightStroke::ApplyKernel(TPoint node, i32 radius, i32 level, TRect& changed) {
  const i32 delta = RaiseLowerDelta(level);
  // Computed in every mode, so the clamp also covers the negative levels of raise/lower.
  const i32 setTo = std::clamp(SetHeightOfLevel(level), 0, 255);
  // The smooth kernel reads neighbours it has already smoothed: columns
  // left to right, each top to bottom.
  ForBrushOffsets(radius, TBrushOrder::COLUMNS, [&](i32 i, i32 j) {
    const i32 nx = node.x + i, ny = node.y + j;
    if (nx < 0 || ny < 0 || nx >= NodesX() || ny >= NodesY()) return;
    // Grows even for a node whose mark makes RaiseLowerNode skip it.
    changed.left = std::min(changed.left, nx * 32), changed.right = std::max(changed.right, nx * 32);
    changed.top = std::min(changed.top, ny * 32), changed.bottom = std::max(changed.bottom, ny * 32);
    switch (mode) {
      case THeightMode::RAISE_LOWER:
        RaiseLowerNode(nx, ny, delta);
        break;
      case THeightMode::SET:
        work->Height(static_cast<u32>(nx), static_cast<u32>(ny)) = static_cast<u8>(setTo);
        work->Mark(static_cast<u32>(nx), static_cast<u32>(ny)) = HEIGHT_MARK_PINNED;
        SmoothNode(nx, ny);
        break;
      case THeightMode::SMOOTH:
        SmoothKernelNode(nx, ny);
        break;
    }
  });
}

void CHeightStroke::ApplyAlong(TPoint from, TPoint to, i32 radius, i32 level, TRect& changed) {
  const i32 dx = to.x - from.x, dy = to.y - from.y;
  const i32 n = std::max(std::abs(dx), std::abs(dy));
  // A zero length would divide by zero below.
  if (n == 0) {
    ApplyKernel(to, radius, level, changed);
    return;
  }
  const bool alongX = std::abs(dx) >= std::abs(dy);
  const double minorStep = static_cast<double>(alongX ? dy : dx) / n;
  const i32 majorStep = (alongX ? dx : dy) > 0 ? 1 : -1;
  for (i32 k = 0; k <= n; ++k) {
    const i32 major = (alongX ? from.x : from.y) + k * majorStep;
    // The cast drops the fraction: from (0, 0) to (4, 2) the minor values are 0, 0, 1, 1, 2.
    const i32 minor = static_cast<i32>((alongX ? from.y : from.x) + minorStep * k);
    ApplyKernel(alongX ? TPoint{major, minor} : TPoint{minor, major}, radius, level, changed);
  }
}

void CHeightStroke::AgeMarks() {
  if (mode == THeightMode::SMOOTH) return;
  for (i32 ny = 0; ny < NodesY(); ++ny) {
    for (i32 nx = 0; nx < NodesX(); ++nx) {
      u8& mark = work->Mark(static_cast<u32>(nx), static_cast<u32>(ny));
      // Ageing stops at 9, so a mark cannot wrap round to 0.
      if (mode == THeightMode::RAISE_LOWER && mark >= 1 && mark <= HEIGHT_MARK_AGED) {
        ++mark;
      } else if (mode == THeightMode::SET && mark == HEIGHT_MARK_PINNED) {
        mark = HEIGHT_MARK_SET_AGED;
      }
    }
  }
}

TRect CHeightStroke::LimitSlopes(const TRect& changed) {
  TRect r = changed;
  r.Intersect(map.GetBounds());
  if (r.IsEmpty()) return r;
  work->LimitSlopesRect(map, r);
  r.Intersect(map.GetBounds());
  return r;
}

// The order matters: light is computed from the map's grids, so the heights go in first. The
// margins add up, 96 and then 32, with the shipyard widening between them, and each result is
// clipped to the map.
TRect CHeightStroke::Store(const TRect& limited) {
  if (limited.IsEmpty()) return limited;
  TRect r = limited;
  work->StoreWorkHeightsRect(map, r, true);
  r.Inflate(96, 96, 96, 96);
  r.Intersect(map.GetBounds());
  ComputeLightRect(map.GetTerrain(), r);
  r = WidenRectForShipyards(map, r);
  r.Inflate(32, 32, 32, 32);
  r.Intersect(map.GetBounds());
  RecalcPassabilityRect(map, r);
  return r;
}

void CHeightStroke::Reload(const TRect& rect) {
  TRect r = rect;
  r.Intersect(map.GetBounds());
  if (r.IsEmpty()) return;
  CVXTerrainGrids& t = map.GetTerrain();
  // Rounds down to the node at or before the edge: a top of 40 starts at 32, node 1.
  for (i32 y = r.top & ~31; y <= r.bottom; y += 32) {
    for (i32 x = r.left & ~31; x <= r.right; x += 32) {
      const u32 nx = static_cast<u32>(x) / 32, ny = static_cast<u32>(y) / 32;
      if (static_cast<i32>(nx) >= NodesX() || static_cast<i32>(ny) >= NodesY()) continue;
      work->Height(nx, ny) = static_cast<u8>(t.GetHeight(nx, ny));
      // Without this the next raise/lower would add to the height from before the undo.
      strokeHeights[ny * WORK_NODES + nx] = work->Height(nx, ny);
    }
  }
}
