/*
 * Draws mountain ridges into the terrain's height grid as chains of overlapping cones, and
 * separately blurs heights with a box mean. ApplyMountainRidges copies the heights before the
 * first stroke, since rock marking finds the mountains by comparing the grid with that copy, and
 * recomputes the light last, once heights and types are final. Strokes take their jitter from the
 * generator passed in, so the order of draws and of ridges decides the result. Smoothing keeps no
 * state between calls.
 */
#include "game/randommap/HeightStrokes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/core/ISqrt.h"
#include "engine/world/Heights.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/base/Random.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The squares are summed in 64 bits, but the root takes 32, so the distance must stay below 65536
// units.
u32 StrokeLength(i32 dx, i32 dy) {
  return ISqrt(static_cast<u32>(static_cast<i64>(dx) * dx + static_cast<i64>(dy) * dy));
}

}  // namespace

void RaiseHeightCone(CVXTerrainGrids& terrain, i32 x, i32 y, i32 h) {
  const i32 width = static_cast<i32>(terrain.GetWidth());
  const i32 height = static_cast<i32>(terrain.GetHeightUnits());
  const i32 right = std::min(x + 384, width);
  const i32 bottom = std::min(y + 384, height);
  for (i32 sy = std::max(y - 384, 0); sy < bottom; sy += 32) {
    for (i32 sx = std::max(x - 384, 0); sx < right; sx += 32) {
      // The distance is cut to whole 32-unit steps before the slope applies: with h 255, a cell
      // 384 units away along one axis is 12 steps off and gets 255 - 240 = 15. Towards the corners
      // of the square the level falls below 0 and the cell is skipped.
      const i32 level = h - ((std::abs(x - sx) + std::abs(y - sy)) / 32) * 20;
      if (level < 0) continue;
      const u32 nx = static_cast<u32>(sx) / 32;
      const u32 ny = static_cast<u32>(sy) / 32;
      // Raising only lower cells makes overlapping cones merge into their maximum, whatever order
      // they come in.
      if (static_cast<i32>(terrain.GetHeight(nx, ny)) < level) terrain.SetHeight(nx, ny, static_cast<u32>(std::min(level, 255)));
    }
  }
}

void MountainStroke(CVXTerrainGrids& terrain, CRandom& random, i32 x1, i32 y1, i32 h1, i32 x2, i32 y2, i32 h2) {
  const i32 length = static_cast<i32>(StrokeLength(x2 - x1, y2 - y1));
  if (length == 0) return;  // coinciding ends: nothing to draw
  // Steps are cut to integers: from (0, 0) to (600, 300) the length is about 670, so a step is
  // (134, 67) and 4 steps are made. The last cone is centred, before jitter, at (402, 201), short
  // of the end.
  const i32 dx = (x2 - x1) * 150 / length;
  const i32 dy = (y2 - y1) * 150 / length;
  const i32 dh = (h2 - h1) * 150 / length;
  i32 x = x1, y = y1, h = h1;
  for (i32 step = 0; step < length / 150; ++step) {
    // Separate statements fix the draw order, y before x; swapping them changes the mountains a
    // given seed yields.
    const i32 jy = random.Range(-80, 80);
    const i32 jx = random.Range(-80, 80);
    RaiseHeightCone(terrain, x + jx, y + jy, h);
    for (i32 k = 0; k < 8; ++k) {
      const i32 oy = random.Range(-350, 350);
      const i32 ox = random.Range(-350, 350);
      const i32 r = static_cast<i32>(StrokeLength(ox, oy));
      // Side cones get lower with their distance from the stroke: h 255 at r 350 gives 255 - 127 =
      // 128.
      RaiseHeightCone(terrain, x + ox, y + oy, h - h * r / 700);
    }
    x += dx;
    y += dy;
    h += dh;
  }
}

// The stride is multiplied by 4 because the copy is indexed by single bytes.
CHeightSnapshot::CHeightSnapshot(const CVXTerrainGrids& terrain)
    : heights(terrain.heights.GetData(), terrain.heights.GetData() + terrain.heights.GetDataSize()),
      stride(terrain.heights.GetRowStride() * 4) {}

void CHeightSnapshot::MarkChangedHeightsRock(CVXTerrainGrids& terrain) const {
  const u32 columns = terrain.GetWidth() / 64;
  const u32 rows = terrain.GetHeightUnits() / 64;
  for (u32 row = 0; row < rows; ++row) {
    for (u32 column = 0; column < columns; ++column) {
      const u32 nx = column * 2;
      const u32 ny = row * 2;
      // One type cell covers two by two height cells. The snapshot must come from a grid of the
      // same size, as its own stride is used for the lookup.
      if (terrain.GetHeight(nx, ny) != heights[ny * stride + nx] ||
          terrain.GetHeight(nx + 1, ny + 1) != heights[(ny + 1) * stride + nx + 1]) {
        terrain.SetType(column, row, TERRAIN_ROCK);
      }
    }
  }
}

void FinishMountains(CVXTerrainGrids& terrain, const CHeightSnapshot& snapshot) {
  snapshot.MarkChangedHeightsRock(terrain);
  TRect all;
  // The rectangle names its last unit, hence the - 1 on both sides.
  all.right = static_cast<i32>(terrain.GetWidth()) - 1;
  all.bottom = static_cast<i32>(terrain.GetHeightUnits()) - 1;
  ComputeLightRect(terrain, all);
}

void ApplyMountainRidges(CVXTerrainGrids& terrain, CRandom& random, const std::vector<TRidgeSegment>& ridges,
                         const std::vector<TPoint>& keepOff) {
  const CHeightSnapshot snapshot(terrain);
  const auto near = [&](i32 x, i32 y) {
    return std::any_of(keepOff.begin(), keepOff.end(), [&](const TPoint& p) {
      return static_cast<i32>(StrokeLength(x - p.x, y - p.y)) < MOUNTAIN_KEEP_OFF;
    });
  };
  for (const TRidgeSegment& s : ridges) {
    // A skipped ridge makes no draws, so a change to the kept-off points also changes the jitter
    // of the ridges after it.
    if (near(s.x1, s.y1) || near(s.x2, s.y2)) continue;
    MountainStroke(terrain, random, s.x1, s.y1, 255, s.x2, s.y2, 255);
  }
  FinishMountains(terrain, snapshot);
}

void SmoothHeightsRect(CVXTerrainGrids& terrain, const TRect& cells, i32 r) {
  if (r < 1) return;
  const i32 lastColumn = static_cast<i32>(terrain.GetWidth() / 32) - 1;
  const i32 lastRow = static_cast<i32>(terrain.GetHeightUnits() / 32) - 1;
  // A window wider than the grid takes the whole grid: a larger radius
  // changes nothing, and stays clear of overflow in the bounds below.
  r = std::min(r, std::max(lastColumn, lastRow) + 1);
  const i32 left = std::max(cells.left, 0), top = std::max(cells.top, 0);
  const i32 right = std::min(cells.right, lastColumn), bottom = std::min(cells.bottom, lastRow);
  if (left > right || top > bottom) return;
  const auto height = [&](i32 x, i32 y) {
    return static_cast<i32>(terrain.GetHeight(static_cast<u32>(x), static_cast<u32>(y)));
  };
  // Running sums over the heights as they stand: `columns` holds, for every
  // column a window can reach, the sum of the rows within r of the current
  // row; `window` the sum of those columns within r of the current cell. A
  // cell written is taken into both at once, so later cells see it as the
  // plain window sum would.
  const i32 firstUsed = std::max(left - r, 0), lastUsed = std::min(right + r, lastColumn);
  // Only the columns that some window can reach are kept, so indexes are shifted by firstUsed.
  std::vector<i32> columns(static_cast<size_t>(lastUsed - firstUsed + 1), 0);
  const auto column = [&](i32 x) -> i32& { return columns[static_cast<size_t>(x - firstUsed)]; };
  for (i32 v = std::max(top - r, 0); v <= std::min(top + r, lastRow); ++v) {
    for (i32 u = firstUsed; u <= lastUsed; ++u) column(u) += height(u, v);
  }
  for (i32 y = top; y <= bottom; ++y) {
    if (y > top) {
      // Moving down one row drops the row that left the window and adds the one that entered. The
      // dropped row may already be smoothed; the sums hold its new heights too, so the subtraction
      // matches.
      if (y - r - 1 >= 0) {
        for (i32 u = firstUsed; u <= lastUsed; ++u) column(u) -= height(u, y - r - 1);
      }
      if (y + r <= lastRow) {
        for (i32 u = firstUsed; u <= lastUsed; ++u) column(u) += height(u, y + r);
      }
    }
    const i32 rows = std::min(y + r, lastRow) - std::max(y - r, 0) + 1;
    i32 window = 0;
    for (i32 u = std::max(left - r, 0); u <= std::min(left + r, lastColumn); ++u) window += column(u);
    for (i32 x = left; x <= right; ++x) {
      // Windows are cut at the grid's edges and leave out the cell itself: with r 1 an inner cell
      // has 3 * 3 - 1 = 8 neighbours, a corner 2 * 2 - 1 = 3. The count is 0 on a grid of one
      // cell, which stays as it is.
      const i32 count = rows * (std::min(x + r, lastColumn) - std::max(x - r, 0) + 1) - 1;
      if (count > 0) {
        const i32 old = height(x, y);
        const i32 mean = (window - old) / count;
        terrain.SetHeight(static_cast<u32>(x), static_cast<u32>(y), static_cast<u32>(mean));
        column(x) += mean - old;
        window += mean - old;
      }
      // Sliding on after the last cell could index past the end of the column sums.
      if (x == right) break;
      if (x + r + 1 <= lastColumn) window += column(x + r + 1);
      if (x - r >= 0) window -= column(x - r);
    }
  }
}

void SmoothHeights(CVXTerrainGrids& terrain, i32 r) {
  TRect all;
  // Larger than the last column and row of the grid; SmoothHeightsRect clamps it.
  all.right = 60000;
  all.bottom = 60000;
  SmoothHeightsRect(terrain, all, r);
}

