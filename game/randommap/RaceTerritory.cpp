/*
 * Decides which people owns each 128-unit cell of a map. BuildRaceTerritory first fills a private
 * grid with the nearest stronghold's people, then fills the caller's grid by reading that private
 * one at cells shifted by two noise layers. MakeRaceDisplacement prepares the layers, one draw
 * each, and DisplacedCell turns a noise value into a cell index within the map.
 */
#include "game/randommap/RaceTerritory.h"

#include <algorithm>

#include "engine/core/ISqrt.h"
#include "engine/world/GridCells.h"
#include "game/randommap/CVXPerlinMap.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Random.h"
#include "zovm/base/SyncGuard.h"

namespace {

u32 RaceDistance(TPoint p, i32 x, i32 y) {
  const i64 dx = static_cast<i64>(p.x) - x, dy = static_cast<i64>(p.y) - y;
  // Capped so the square fits ISqrt: distances from about 65535 units on compare equal. Whole
  // distances also tie, as squares 25 and 26 both give 5.
  const u64 square = static_cast<u64>(dx * dx + dy * dy);
  return ISqrt(static_cast<u32>(std::min<u64>(square, 0xFFFFFFFFull)));
}

// A displacement layer: value noise of octaves 4 and 5, normalised and
// centred on 0, then tapered to 0 at both ends of its columns (or rows).
void MakeRaceDisplacement(CVXPerlinMap& layer, CRandom& random, bool byRow) {
  layer.SetPersistence(4, 2, 0.5f);
  layer.Generate(static_cast<u32>(random.Range(0, 4095)));
  layer.Normalize();
  const u32 side = layer.GetSize();
  const u32 m = side / 2;
  for (u32 r = 0; r < side; ++r) {
    for (u32 c = 0; c < side; ++c) {
      float& v = *layer.At(c, r);
      v -= 0.5f;
      // A side of 1 has no middle to divide by. With side 8, m is 4: index 0 gets factor 0, 2 gets
      // 0.5, 4 stays whole and 7 gets 0.25.
      if (m == 0) continue;
      const u32 k = byRow ? r : c;
      if (k < m) {
        v *= static_cast<float>(k) / static_cast<float>(m);
      } else if (k > m) {
        v *= static_cast<float>(side - k) / static_cast<float>(m);
      }
    }
  }
}

u32 DisplacedCell(float shift, u32 side, u32 at, u32 limit) {
  // A shift of 0.25 with side 32 moves cell 10 by 4 to 14. The clamp must precede the cast, as
  // converting a float of -1 or below to unsigned is undefined; limit must be at least 1.
  float g = static_cast<float>(side) * shift / 2.0f + static_cast<float>(at);
  g = std::clamp(g, 0.0f, static_cast<float>(limit - 1));
  return static_cast<u32>(g);
}

}  // namespace

i32 NearestRace(const std::vector<TPoint> strongholds[4], i32 x, i32 y) {
  i32 best = 0;
  u32 bestDistance = 0;
  bool found = false;
  for (i32 people = 0; people < 4; ++people) {
    for (const TPoint& p : strongholds[people]) {
      const u32 d = RaceDistance(p, x, y);
      if (!found || d < bestDistance) {
        best = people;
        bestDistance = d;
        found = true;
      }
    }
  }
  return best;
}

TErrorId BuildRaceTerritory(CRaceGrid& grid, i32 mapWidth, i32 mapHeight, const std::vector<TPoint> strongholds[4],
                            CRandom& random) {
  if (mapWidth < 128 || mapHeight < 128) return ERR_BADPARAMS;
  const u32 columns = static_cast<u32>(mapWidth) / 128;
  const u32 rows = static_cast<u32>(mapHeight) / 128;
  CRaceGrid nearest;
  if (const TErrorId error = nearest.Resize(columns * 128, rows * 128); error != nullptr) return error;
  for (u32 r = 0; r < rows; ++r) {
    for (u32 c = 0; c < columns; ++c) {
      GridSetCell(nearest, c, r, static_cast<u32>(NearestRace(strongholds, static_cast<i32>(c * 128), static_cast<i32>(r * 128))));
    }
  }
  // The layers are as wide as the map has columns; a taller map takes a
  // square layer of its rows.
  const u32 side = std::max(columns, rows);
  if (side > CVXPerlinMap::MAX_SIDE) return ERR_BADPARAMS;
  CVXPerlinMap a(side);
  // The column layer must draw before the row layer: swapping them changes the territories a given
  // generator state yields.
  MakeRaceDisplacement(a, random, false);
  CVXPerlinMap b(side);
  MakeRaceDisplacement(b, random, true);

  if (const TErrorId error = grid.Resize(columns * 128, rows * 128); error != nullptr) return error;
  for (u32 r = 0; r < rows; ++r) {
    for (u32 c = 0; c < columns; ++c) {
      const u32 gx = DisplacedCell(*a.At(c, r), side, c, columns);
      const u32 gy = DisplacedCell(*b.At(c, r), side, r, rows);
      GridSetCell(grid, c, r, GridGetCell(nearest, gx, gy));
    }
  }
  return nullptr;
}
