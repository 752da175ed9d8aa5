/*
 * Splits a grid into connected water and land bodies, lists the cells where they meet, and spreads
 * places along those coasts. LabelBodies has to run before CollectCoasts, which looks for body
 * labels and then overwrites them on the coast cells. PlaceAlongCoasts works on the collected
 * lists alone and uses them up. The shuffle and the radii draw from the caller's generator, so the
 * order of the draws shapes the result.
 */
#include "game/randommap/CoastLabels.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/core/ISqrt.h"
#include "zovm/base/Random.h"
#include "zovm/base/SyncGuard.h"

CCoastLabels::CCoastLabels(u32 gridSide, const std::vector<u8>& water)
    : side(gridSide), stride(gridSide + 2), labels(static_cast<size_t>(gridSide + 2) * (gridSide + 2), FRAME) {
  for (u32 y = 0; y < side; ++y) {
    for (u32 x = 0; x < side; ++x) {
      const size_t i = static_cast<size_t>(y) * side + x;
      // Cells past the end of a short `water` vector count as land.
      labels[Index(static_cast<i32>(x), static_cast<i32>(y))] =
          i < water.size() && water[i] ? COAST_WATER_CELL : COAST_LAND_CELL;
    }
  }
  // A cell enters the queue at most once per fill, so this size spares the fills from growing it.
  queue.reserve(static_cast<size_t>(side) * side);
}

std::vector<u32> CCoastLabels::CopyLabels() const {
  std::vector<u32> out;
  out.reserve(static_cast<size_t>(side) * side);
  for (u32 y = 0; y < side; ++y) {
    const u32* row = &labels[Index(0, static_cast<i32>(y))];
    out.insert(out.end(), row, row + side);
  }
  return out;
}

// Cells are labelled when they are queued, not when they are visited, so none is queued twice;
// this needs `label` to differ from `from`. With side 4 the stride is 6 and cell (0, 0) sits at
// index 7, so its upper and left neighbours, 1 and 6, are frame cells.
u32 CCoastLabels::Fill(i32 x, i32 y, u32 from, u32 label) {
  u32* cells = labels.data();
  const u32 s = stride;
  queue.clear();
  const u32 start = static_cast<u32>(Index(x, y));
  queue.push_back(start);
  cells[start] = label;
  auto visit = [&](u32 next) {
    if (cells[next] != from) return;
    cells[next] = label;
    queue.push_back(next);
  };
  for (size_t head = 0; head < queue.size(); ++head) {
    const u32 cell = queue[head];
    // Above, left, right, below; the frame stops every fill.
    visit(cell - s);
    visit(cell - 1);
    visit(cell + 1);
    visit(cell + s);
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
      // A small region takes a fresh number of the other kind, so it shares no label with the body
      // around it. Its first number stays unused.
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
      // The right neighbour is tried first and || stops there, so a cell joins one coast at most.
      // The cell listed is the left or upper one of the pair, be it land or water.
      if (coastKey(Get(x, y), Get(x + 1, y), key) || coastKey(Get(x, y), Get(x, y + 1), key)) {
        byKey[key].push_back({x, y});
      }
    }
  }
  std::vector<TCoast> coasts;
  for (auto& [key, cells] : byKey) {
    const u32 index = static_cast<u32>(coasts.size());
    // Relabelling waits until the scan is over: a coast label is neither land nor water and would
    // hide the neighbours' coasts.
    for (const TCoastCell& c : cells) labels[Index(c.x, c.y)] = COAST_CELL_BASE + index;
    coasts.push_back({key.first, key.second, std::move(cells)});
  }
  // PlaceAlongCoasts takes cells from the end of the list, which would start at the lowest rows
  // without this shuffle.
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
      // The cell is removed before `place` is asked, so a refused cell is not tried again and the
      // loop comes to an end.
      longest->cells.pop_back();
      found = place(at);
    }
    if (!found) continue;
    ++placed;
    // With sameBound 20 the draw is 0..10 and the radius below 15..25.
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
