#include "game/randommap/CoastLabels.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/core/ISqrt.h"
#include "zovm/base/Random.h"
#include "zovm/base/SyncGuard.h"

CCoastLabels::CCoastLabels(u32 gridSide, const std::vector<u8>& water)
    : side(gridSide), labels(static_cast<size_t>(gridSide) * gridSide, COAST_LAND_CELL) {
  for (size_t i = 0; i < labels.size() && i < water.size(); ++i) labels[i] = water[i] ? COAST_WATER_CELL : COAST_LAND_CELL;
}

u32 CCoastLabels::Fill(i32 x, i32 y, u32 from, u32 label) {
  const i32 n = static_cast<i32>(side);
  queue.clear();
  queue.push_back(static_cast<u32>(y) * side + static_cast<u32>(x));
  labels[queue[0]] = label;
  for (size_t head = 0; head < queue.size(); ++head) {
    const u32 cell = queue[head];
    const i32 cx = static_cast<i32>(cell % side);
    const i32 cy = static_cast<i32>(cell / side);
    // Above, left, right, below.
    const i32 steps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    for (const auto& step : steps) {
      const i32 nx = cx + step[0];
      const i32 ny = cy + step[1];
      if (nx < 0 || ny < 0 || nx >= n || ny >= n) continue;
      const u32 next = static_cast<u32>(ny) * side + static_cast<u32>(nx);
      if (labels[next] != from) continue;
      labels[next] = label;
      queue.push_back(next);
    }
  }
  return static_cast<u32>(queue.size());
}

void CCoastLabels::LabelBodies(i32 minArea) {
  u32 nextWater = COAST_WATER_BASE;
  u32 nextLand = COAST_LAND_BASE;
  const i32 n = static_cast<i32>(side);
  for (i32 y = 0; y < n; ++y) {
    for (i32 x = 0; x < n; ++x) {
      const u32 cell = Get(x, y);
      if (cell != COAST_WATER_CELL && cell != COAST_LAND_CELL) continue;
      const bool water = cell == COAST_WATER_CELL;
      const u32 label = water ? nextWater++ : nextLand++;
      if (static_cast<i64>(Fill(x, y, cell, label)) < minArea) {
        // The region keeps its cells in the queue: relabel them as they stand.
        const u32 other = water ? nextLand++ : nextWater++;
        for (u32 c : queue) labels[c] = other;
      }
    }
  }
}

std::vector<TCoast> CCoastLabels::CollectCoasts(CRandom& random) {
  std::map<std::pair<u32, u32>, std::vector<TCoastCell>> byKey;
  const i32 n = static_cast<i32>(side);
  // The key of a pair of labels that make a coast, or false.
  auto coastKey = [](u32 a, u32 b, std::pair<u32, u32>& key) {
    if (a == b) return false;
    if (IsLandMass(a) && IsWaterBody(b)) {
      key = {a, b};
      return true;
    }
    if (IsLandMass(b) && IsWaterBody(a)) {
      key = {b, a};
      return true;
    }
    return false;
  };
  for (i32 y = 0; y + 1 < n; ++y) {
    for (i32 x = 0; x + 1 < n; ++x) {
      std::pair<u32, u32> key;
      if (coastKey(Get(x, y), Get(x + 1, y), key) || coastKey(Get(x, y), Get(x, y + 1), key)) {
        byKey[key].push_back({x, y});
      }
    }
  }
  std::vector<TCoast> coasts;
  for (auto& [key, cells] : byKey) {
    const u32 index = static_cast<u32>(coasts.size());
    for (const TCoastCell& c : cells) labels[static_cast<size_t>(c.y) * side + static_cast<size_t>(c.x)] = COAST_CELL_BASE + index;
    coasts.push_back({key.first, key.second, std::move(cells)});
  }
  for (TCoast& coast : coasts) {
    for (size_t i = 1; i < coast.cells.size(); ++i) {
      std::swap(coast.cells[i], coast.cells[static_cast<size_t>(random.Range(0, static_cast<i32>(i)))]);
    }
  }
  return coasts;
}

u32 PlaceAlongCoasts(std::vector<TCoast>& coasts, i32 sameBound, i32 diffBound, CRandom& random,
                     const std::function<bool(const TCoastCell&)>& place) {
  u32 placed = 0;
  for (;;) {
    TCoast* longest = nullptr;
    for (TCoast& coast : coasts) {
      if (!coast.cells.empty() && (!longest || coast.cells.size() > longest->cells.size())) longest = &coast;
    }
    if (!longest) return placed;
    bool found = false;
    TCoastCell at;
    while (!longest->cells.empty() && !found) {
      at = longest->cells.back();
      longest->cells.pop_back();
      found = place(at);
    }
    if (!found) continue;
    ++placed;
    const i32 r = random.Range(0, 2 * sameBound / 4);
    for (TCoast& coast : coasts) {
      const i64 radius = &coast == longest ? static_cast<i64>(r) + 3 * sameBound / 4 : diffBound;
      std::erase_if(coast.cells, [&](const TCoastCell& c) {
        const i64 dx = c.x - at.x;
        const i64 dy = c.y - at.y;
        const u64 squared = static_cast<u64>(dx * dx + dy * dy);
        return static_cast<i64>(ISqrt(static_cast<u32>(std::min<u64>(squared, 0xFFFFFFFFu)))) < radius;
      });
    }
  }
}
