/*
 * Turns noise layers into terrain types, one per 64-unit cell. PaintRandomMapTerrain runs the
 * passes in order: deep water from the base layer, a mix by people for the cells still unpainted,
 * shore and medium water along the edges of the deep water, and last the rules that replace types
 * lying next to each other. The first two passes fill only unpainted cells, so ClearTerrainTypes
 * has to come before them on a grid that is already painted.
 */
#include "game/randommap/TerrainPainting.h"

#include <algorithm>
#include <vector>

#include "engine/world/TerrainGrids.h"
#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXPerlinMap.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Columns and rows of the terrain grid: the grid is square on its width,
// kept inside the cells that exist.
void PaintGridCells(const CVXTerrainGrids& terrain, u32& columns, u32& rows) {
  columns = terrain.GetWidth() / 64;
  rows = std::min(columns, terrain.GetHeightUnits() / 64);
}

// A mix level: 1000 v truncated, 0 below 1 and 998 above 997 (NaN too is 0).
i32 PaintMixLevel(float v) {
  const float scaled = 1000.0f * v;
  // The negated comparison is also true for NaN, which must not reach the cast. As an example,
  // 0.4567 gives 456.
  if (!(scaled >= 1.0f)) return 0;
  if (scaled >= 998.0f) return 998;
  return static_cast<i32>(scaled);
}

// A cell of type becomes newType when one of its eight neighbours is first, second or third.
struct TNeighbourRule {
  u32 type, newType, first, second, third;
};

// The rules run from first to last and each sees what the earlier ones changed. The first two
// produce types 16 and 17, which the fourth looks for. A 9 that touches both a 3 and a 0 becomes
// 16, because the first rule gets to it before the second.
constexpr TNeighbourRule kNeighbourRules[] = {
    {9, 16, 3, 4, 18}, {9, 17, 0, 1, 2}, {1, 0, 3, 4, 18}, {1, 2, 9, 16, 17}, {3, 0, 1, 2, 17}, {4, 0, 1, 2, 17},
};

}  // namespace

void ClearTerrainTypes(CVXTerrainGrids& terrain) {
  const u32 columns = terrain.GetWidth() / 64;
  const u32 rows = terrain.GetHeightUnits() / 64;
  for (u32 row = 0; row < rows; ++row) {
    for (u32 column = 0; column < columns; ++column) terrain.SetType(column, row, TERRAIN_UNPAINTED);
  }
}

void PaintTerrainByLevel(CVXTerrainGrids& terrain, const CVXPerlinMap& layer, u32 base, i32 levels, float low,
                         float high, bool flatOnly) {
  if (levels < 1) return;
  const u32 n = layer.GetSize();
  const u32 columns = terrain.GetWidth() / 64;
  const u32 rows = terrain.GetHeightUnits() / 64;
  const float factor = static_cast<float>(levels) / (high - low);
  for (u32 i = 0; i < n; ++i) {
    for (u32 j = 0; j < n; ++j) {
      // The layer has two samples per terrain cell on each axis, so samples 6 and 7 both belong to
      // cell 3.
      if (j / 2 >= columns || i / 2 >= rows) continue;
      // Up to four samples try for a cell and the first that passes the tests paints it. The later
      // ones find it painted and skip it.
      if (terrain.GetType(j / 2, i / 2) != TERRAIN_UNPAINTED) continue;
      const float v = *layer.At(j, i);
      if (!(low <= v && v <= high)) continue;
      if (flatOnly) {
        const u32 h = terrain.GetHeight(j, i);
        // Flat means the same height as the samples to the left and above; the first column and
        // row have no such neighbour to compare.
        if (j > 0 && terrain.GetHeight(j - 1, i) != h) continue;
        if (i > 0 && terrain.GetHeight(j, i - 1) != h) continue;
      }
      // A band of no width (low == high) gives NaN here: band 0.
      const float band = factor * (v - low);
      // With 4 levels from 0 to 1, a value of 0.6 gives 2.4 and so band 2. A value of 1 gives 4,
      // which the clamp below brings back to band 3. The upper limit is applied before the cast,
      // as a float too large for an i32 must not be converted.
      i32 q = band >= 0.0f ? static_cast<i32>(std::min(band, static_cast<float>(levels))) : 0;
      q = std::clamp(q, 0, levels - 1);
      terrain.SetType(j / 2, i / 2, base + static_cast<u32>(q));
    }
  }
}

TErrorId ApplyTerrainMix(CVXTerrainGrids& terrain, const CVXPerlinMap& layer, const CRaceGrid& races,
                         const TTerrainMix& mix) {
  // The people grid is read at each cell's corner in world units, so it has to cover the whole
  // terrain.
  if (races.GetWidth() < terrain.GetWidth() || races.GetHeight() < terrain.GetHeightUnits()) return ERR_BADPARAMS;
  const u64 n = layer.GetSize();
  const u64 width = terrain.GetWidth();
  const u64 height = terrain.GetHeightUnits();
  if (n == 0 || width == 0 || height == 0) return nullptr;
  const u32 columns = terrain.GetWidth() / 64;
  const u32 rows = terrain.GetHeightUnits() / 64;
  for (u32 row = 0; row < rows; ++row) {
    for (u32 column = 0; column < columns; ++column) {
      if (terrain.GetType(column, row) != TERRAIN_UNPAINTED) continue;
      const u32 x = column * 64;
      const u32 y = row * 64;
      const u32 people = races.Get(static_cast<i32>(x), static_cast<i32>(y));
      // Scales the world position to the layer: x 4096 on a width of 8192 with 256 samples reads
      // sample 128. The products are 64-bit, so they cannot wrap on large maps.
      const float v = *layer.At(static_cast<u32>(x * n / width), static_cast<u32>(y * n / height));
      // The remainder keeps the index inside the table whatever the people grid holds.
      const TTerrainMixBands& bands = mix.peoples[people % TERRAIN_MIX_PEOPLES];
      terrain.SetType(column, row, bands.Pick(PaintMixLevel(v), TERRAIN_MIX_FALLBACK));
    }
  }
  return nullptr;
}

TErrorId MarkTerrainEdge(CVXTerrainGrids& terrain, u32 newType, u32 type, u32 reach) {
  if (newType > 15 || type > 15 || reach > 16) return ERR_UNKNOWN;
  u32 columns = 0;
  u32 rows = 0;
  PaintGridCells(terrain, columns, rows);
  const i32 r = static_cast<i32>(reach);
  // Cells are marked first and changed in a second pass. Changing them at once would make each new
  // cell count as foreign to the next, and the edge would creep across the whole area.
  std::vector<u8> marked(static_cast<size_t>(columns) * rows, 0);
  for (u32 row = 0; row < rows; ++row) {
    for (u32 column = 0; column < columns; ++column) {
      if (terrain.GetType(column, row) != type) continue;
      // The window is cut off at the grid's sides, so the map border itself does not count as an
      // edge.
      const u32 top = static_cast<u32>(std::max(static_cast<i32>(row) - r, 0));
      const u32 bottom = std::min(row + reach, rows - 1);
      const u32 left = static_cast<u32>(std::max(static_cast<i32>(column) - r, 0));
      const u32 right = std::min(column + reach, columns - 1);
      bool other = false;
      for (u32 y = top; y <= bottom && !other; ++y) {
        for (u32 x = left; x <= right && !other; ++x) other = terrain.GetType(x, y) != type;
      }
      marked[static_cast<size_t>(row) * columns + column] = other ? 1 : 0;
    }
  }
  for (u32 row = 0; row < rows; ++row) {
    for (u32 column = 0; column < columns; ++column) {
      if (marked[static_cast<size_t>(row) * columns + column]) terrain.SetType(column, row, newType);
    }
  }
  return nullptr;
}

void ReplaceNextTo(CVXTerrainGrids& terrain, u32 type, u32 newType, u32 first, u32 second, u32 third) {
  u32 columns = 0;
  u32 rows = 0;
  PaintGridCells(terrain, columns, rows);
  // Border cells are left out so that the 3 by 3 window stays inside the grid. Writing row + 1 <
  // rows, not row < rows - 1, avoids unsigned wrap when there are no rows.
  for (u32 row = 1; row + 1 < rows; ++row) {
    for (u32 column = 1; column + 1 < columns; ++column) {
      if (terrain.GetType(column, row) != type) continue;
      bool near = false;
      for (u32 y = row - 1; y <= row + 1 && !near; ++y) {
        for (u32 x = column - 1; x <= column + 1 && !near; ++x) {
          const u32 t = terrain.GetType(x, y);
          near = t == first || t == second || t == third;
        }
      }
      // Cells change during the scan. In kNeighbourRules no rule looks for its own type or
      // newType, so a changed cell cannot set off the next one.
      if (near) terrain.SetType(column, row, newType);
    }
  }
}

TErrorId PaintRandomMapTerrain(CVXTerrainGrids& terrain, const CVXPerlinMap& base, const CVXPerlinMap& mixLayer,
                               const CRaceGrid& races, const TTerrainMix& mix) {
  // Checked before anything is painted, so a people grid that is too small leaves the terrain
  // untouched.
  if (races.GetWidth() < terrain.GetWidth() || races.GetHeight() < terrain.GetHeightUnits()) return ERR_BADPARAMS;
  // One level means that the whole range from 0 to 0.05 becomes deep water, on flat ground only.
  PaintTerrainByLevel(terrain, base, TERRAIN_DEEP_WATER, 1, 0.0f, 0.05f, true);
  if (TErrorId err = ApplyTerrainMix(terrain, mixLayer, races, mix)) return err;
  if (TErrorId err = MarkTerrainEdge(terrain, TERRAIN_SHORE, TERRAIN_DEEP_WATER, 1)) return err;
  // Runs after the shore pass and measures from the new shore. Going inward there is one cell of
  // shore, two of medium water and then deep water, so a channel 6 cells wide keeps no deep water
  // and one of 7 keeps a single cell.
  if (TErrorId err = MarkTerrainEdge(terrain, TERRAIN_MEDIUM_WATER, TERRAIN_DEEP_WATER, 2)) return err;
  for (const TNeighbourRule& rule : kNeighbourRules) {
    ReplaceNextTo(terrain, rule.type, rule.newType, rule.first, rule.second, rule.third);
  }
  return nullptr;
}
