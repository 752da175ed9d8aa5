#pragma once

// Small maps for the analysis, drawn as text (one character per 128-unit
// cell), and random island maps with settlements for the quality runs, the
// benchmarks and the fuzz seeds.

#include <string>
#include <vector>

#include "game/ai/AreaAnalysis.h"
#include "game/ai/CVXGlobalAI.h"

namespace analysis_maps {

// Water and land meet at a shore no one passes, as on the game's maps: the
// land's 16-unit cells next to water are blocked.
inline void AddShores(TVXAnalysisMap& map) {
  const i32 pw = static_cast<i32>(map.PassColumns()), ph = static_cast<i32>(map.PassRows());
  auto water = [&](i32 x, i32 y) { return map.IsWaterAt(x * 16 + 8, y * 16 + 8); };
  for (i32 y = 0; y < ph; ++y) {
    for (i32 x = 0; x < pw; ++x) {
      if (water(x, y)) continue;
      const bool shore = (x > 0 && water(x - 1, y)) || (y > 0 && water(x, y - 1)) || (x + 1 < pw && water(x + 1, y)) ||
                         (y + 1 < ph && water(x, y + 1));
      if (shore) map.blocked[static_cast<size_t>(y) * pw + x] = 1;
    }
  }
}

// '.' open land, '~' open water, '#' blocked land, '=' blocked water.
inline TVXAnalysisMap FromArt(const std::vector<std::string>& rows) {
  TVXAnalysisMap map;
  const u32 h = static_cast<u32>(rows.size());
  const u32 w = h ? static_cast<u32>(rows[0].size()) : 0;
  map.Resize(w * 128, h * 128);
  for (u32 y = 0; y < h; ++y) {
    for (u32 x = 0; x < w; ++x) {
      const char c = rows[y][x];
      const bool water = c == '~' || c == '=';
      const bool blocked = c == '#' || c == '=';
      for (u32 ty = 0; ty < 2; ++ty) {
        for (u32 tx = 0; tx < 2; ++tx) map.water[(y * 2 + ty) * map.TerrainColumns() + x * 2 + tx] = water;
      }
      for (u32 py = 0; py < 8; ++py) {
        for (u32 px = 0; px < 8; ++px) map.blocked[(y * 8 + py) * map.PassColumns() + x * 8 + px] = blocked;
      }
    }
  }
  AddShores(map);
  return map;
}

// A settlement of one main building at the centre of a cell.
inline TVXAnalysisSettlement Settlement(i32 cx, i32 cy, bool shipyard = false) {
  TVXAnalysisSettlement s;
  s.eligible = true;
  s.shipyard = shipyard;
  s.mainPos = {cx * 128 + 64, cy * 128 + 64};
  TVXAnalysisBuilding main;
  main.seedPoint = s.mainPos;
  main.isMain = true;
  s.buildings.push_back(main);
  return s;
}

// The classic generator of the engine (x = x * 214013 + 2531011), kept here
// so the maps do not depend on any state of the game.
struct TLcg {
  u32 x = 1;
  u32 Next() {
    x = x * 214013u + 2531011u;
    return (x >> 16) & 0x7FFF;
  }
  i32 Range(i32 n) { return n > 0 ? static_cast<i32>(Next() % static_cast<u32>(n)) : 0; }
};

// A random map of cells x cells 128-unit cells: water with land blobs
// (islands), lakes and blocked spots drawn at 16-unit detail, and settlements
// on land (some of them shipyards at coasts). The same seed gives the same map.
inline TVXAnalysisMap RandomIslands(u32 cells, u32 seed, u32 blobs = 0, u32 settlements = 8) {
  TLcg rng{seed};
  TVXAnalysisMap map;
  map.Resize(cells * 128, cells * 128);
  const i32 tw = static_cast<i32>(map.TerrainColumns());
  const i32 pw = static_cast<i32>(map.PassColumns());
  std::vector<u8> land(static_cast<size_t>(tw) * tw, 0);
  if (blobs == 0) blobs = 3 + cells / 8;
  for (u32 b = 0; b < blobs; ++b) {
    const i32 cx = rng.Range(tw), cy = rng.Range(tw);
    const i32 r = 2 + rng.Range(static_cast<i32>(cells) / 2 + 2);
    const bool lake = rng.Range(4) == 0;
    for (i32 y = cy - r; y <= cy + r; ++y) {
      for (i32 x = cx - r; x <= cx + r; ++x) {
        if (x < 0 || y < 0 || x >= tw || y >= tw) continue;
        const i32 d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d <= r * r - rng.Range(r + 1)) land[static_cast<size_t>(y) * tw + x] = lake ? 0 : 1;
      }
    }
  }
  for (i32 i = 0; i < tw * tw; ++i) map.water[static_cast<size_t>(i)] = land[static_cast<size_t>(i)] ? 0 : 1;
  // Blocked spots (forests, rocks) on land and a few in water.
  const u32 spots = cells * cells / 2;
  for (u32 s = 0; s < spots; ++s) {
    const i32 x0 = rng.Range(pw), y0 = rng.Range(pw), len = 1 + rng.Range(12);
    const bool vertical = rng.Range(2) == 0;
    for (i32 k = 0; k < len; ++k) {
      const i32 x = vertical ? x0 : x0 + k, y = vertical ? y0 + k : y0;
      if (x < pw && y < pw) map.blocked[static_cast<size_t>(y) * pw + x] = 1;
    }
  }
  AddShores(map);
  for (u32 s = 0; s < settlements; ++s) {
    for (u32 attempt = 0; attempt < 50; ++attempt) {
      const i32 cx = rng.Range(static_cast<i32>(cells)), cy = rng.Range(static_cast<i32>(cells));
      if (map.IsWaterAt(cx * 128 + 64, cy * 128 + 64)) continue;
      const bool coast = map.IsWaterAt(cx * 128 + 192, cy * 128 + 64);
      TVXAnalysisSettlement settlement = Settlement(cx, cy, coast);
      if (coast) {
        settlement.hasWaterExit = true;
        settlement.waterExit = {cx * 128 + 200, cy * 128 + 64};
      }
      // A second building two cells away, sometimes a tower.
      TVXAnalysisBuilding other;
      other.seedPoint = {cx * 128 + 64 + 256, cy * 128 + 64};
      other.isTower = rng.Range(3) == 0;
      settlement.buildings.push_back(other);
      map.settlements.push_back(settlement);
      break;
    }
  }
  return map;
}

// Quality figures of one analysed map.
struct TQuality {
  u32 lsaCellsWithoutArea = 0;   // cells on an LSA whose area grid reads 0
  u32 settlementsWithoutArea = 0;
  u32 asymmetricNeighbours = 0;  // GAIKA or LSA neighbour pairs not listed both ways
  u32 asymmetricDistances = 0;
};

}  // namespace analysis_maps
