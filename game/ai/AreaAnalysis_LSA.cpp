// The land and water areas: the fill over the 16-unit passability cells, the
// labels of the 128-unit cells and the LSA records with their coasts and
// distances.
#include "game/ai/AreaAnalysis.h"

#include <algorithm>

#include "game/ai/CVXGlobalAI.h"

#include "zovm/base/SyncGuard.h"

namespace {

// 16-unit cells per 128-unit cell, as a shift.
constexpr u32 PASS_TO_CELL_SHIFT = 3;
// The highest LSA index a region may take.
constexpr u32 LSA_INDEX_LIMIT = 0xFFFF;

// The eight neighbours in the order the coasts are looked for.
constexpr i32 COAST_DX[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
constexpr i32 COAST_DY[8] = {1, 0, -1, -1, -1, 0, 1, 1};

}  // namespace

void TVXAnalysisMap::Resize(u32 newWidth, u32 newHeight) {
  width = newWidth;
  height = newHeight;
  blocked.assign(static_cast<size_t>(PassColumns()) * PassRows(), 0);
  water.assign(static_cast<size_t>(TerrainColumns()) * TerrainRows(), 0);
}

bool TVXAnalysisMap::IsWaterAt(i32 x, i32 y) const {
  if (x < 0 || y < 0) return false;
  const u32 column = static_cast<u32>(x) / 64;
  const u32 row = static_cast<u32>(y) / 64;
  if (column >= TerrainColumns() || row >= TerrainRows()) return false;
  const size_t at = static_cast<size_t>(row) * TerrainColumns() + column;
  return at < water.size() && water[at] != 0;
}

u16 AICellCount(u32 units) { return units == 0 ? 0 : static_cast<u16>((units - 1) / AI_CELL_SIZE + 1); }

void LSABuilder::Build(const TVXAnalysisMap& map, CVXGlobalAI& ai) {
  BuildRegions(map);
  MakeRecords(map, ai);
  built = 1;
}

void LSABuilder::BuildRegions(const TVXAnalysisMap& map) {
  W = AICellCount(map.width);
  H = AICellCount(map.height);
  passColumns = map.PassColumns();
  passRows = map.PassRows();
  const size_t passCells = static_cast<size_t>(passColumns) * passRows;
  pass.assign(passCells, 0);
  for (size_t i = 0; i < passCells && i < map.blocked.size(); ++i) pass[i] = map.blocked[i] != 0 ? 1 : 0;
  const size_t cells = static_cast<size_t>(W) * H;
  LSAGrid.assign(cells, 0);
  claimed.assign(cells, 0);
  touchedStamp.assign(cells, 0);
  fillStamp = 0;
  regions.assign(1, LSARegion{});
  // A region's cells each enter the queue once: room for the largest at once.
  queue.reserve(passCells);
  ScanRegions(map, true);
  ScanRegions(map, false);
  pass.clear();
  pass.shrink_to_fit();
  queue.clear();
  queue.shrink_to_fit();
  for (u16& label : LSAGrid) {
    if (label >= regions.size()) label = 0;
  }
}

void LSABuilder::ScanRegions(const TVXAnalysisMap& map, bool water) {
  for (u32 py = 0; py < passRows; ++py) {
    for (u32 px = 0; px < passColumns; ++px) {
      if (pass[static_cast<size_t>(py) * passColumns + px]) continue;
      const bool isWater = map.IsWaterAt(static_cast<i32>(px * 16 + 32), static_cast<i32>(py * 16 + 32));
      if (isWater != water) continue;
      // Past the last index a region would have no label: it stays unlabelled.
      const u16 index = static_cast<u16>(std::min<size_t>(regions.size(), LSA_INDEX_LIMIT));
      LSARegion region = FillRegion(px, py, index);
      if (region.count < LSA_MIN_COUNT || regions.size() >= LSA_INDEX_LIMIT) {
        // Its cells stay visited and claimed: those 128-unit cells are lost.
        for (u32 cell : touched) {
          if (LSAGrid[cell] == index) LSAGrid[cell] = 0;
        }
        continue;
      }
      regions.push_back(region);
    }
  }
}

LSARegion LSABuilder::FillRegion(u32 px, u32 py, u16 index) {
  LSARegion region;
  region.index = index;
  ++fillStamp;
  touched.clear();
  queue.clear();
  size_t head = 0;
  const u32 start = py * passColumns + px;
  queue.push_back(start);
  pass[start] = 1;
  while (head < queue.size()) {
    const u32 at = queue[head++];
    const u32 x = at % passColumns;
    const u32 y = at / passColumns;
    const u32 cell = (y >> PASS_TO_CELL_SHIFT) * W + (x >> PASS_TO_CELL_SHIFT);
    if (touchedStamp[cell] != fillStamp) {
      touchedStamp[cell] = fillStamp;
      touched.push_back(cell);
    } else {
      ++region.count;
    }
    if (x >= 1 && !pass[at - 1]) {
      pass[at - 1] = 1;
      queue.push_back(at - 1);
    }
    if (y >= 1 && !pass[at - passColumns]) {
      pass[at - passColumns] = 1;
      queue.push_back(at - passColumns);
    }
    if (x + 1 < passColumns && !pass[at + 1]) {
      pass[at + 1] = 1;
      queue.push_back(at + 1);
    }
    if (y + 1 < passRows && !pass[at + passColumns]) {
      pass[at + passColumns] = 1;
      queue.push_back(at + passColumns);
    }
  }
  // A cell keeps the first region that claimed it (water is scanned first).
  for (u32 cell : touched) {
    if (claimed[cell]) continue;
    claimed[cell] = 1;
    LSAGrid[cell] = index;
  }
  return region;
}

void LSABuilder::MakeRecords(const TVXAnalysisMap& map, CVXGlobalAI& ai) {
  const u32 n = static_cast<u32>(regions.size());
  ai.LSAs.clear();
  ai.LSAs.resize(n);
  for (LSARegion& region : regions) region.cells = region.water = 0;
  for (u32 y = 0; y < H; ++y) {
    for (u32 x = 0; x < W; ++x) {
      const u16 k = LSAGrid[y * W + x];
      if (k == 0) continue;
      ++regions[k].cells;
      if (map.IsWaterAt(static_cast<i32>(x * AI_CELL_SIZE + 64), static_cast<i32>(y * AI_CELL_SIZE + 64))) {
        ++regions[k].water;
      }
    }
  }
  for (u32 k = 1; k < n; ++k) {
    TVXLSA& record = ai.LSAs[k];
    record.type = regions[k].cells / 2 < regions[k].water ? LSA_WATER : LSA_LAND;
    record.coverage = static_cast<i32>(regions[k].count);
  }
  // Coasts: land only ever touches water and water land.
  std::vector<std::vector<u16>> adjacent(n);
  for (i32 y = 0; y < H; ++y) {
    for (i32 x = 0; x < W; ++x) {
      const u16 f = LSAGrid[static_cast<u32>(y) * W + static_cast<u32>(x)];
      if (f == 0) continue;
      for (u32 d = 0; d < 8; ++d) {
        const i32 nx = x + COAST_DX[d];
        const i32 ny = y + COAST_DY[d];
        if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
        const u16 h = LSAGrid[static_cast<u32>(ny) * W + static_cast<u32>(nx)];
        if (h == 0 || h == f || ai.LSAs[h].type == ai.LSAs[f].type) continue;
        adjacent[f].push_back(h);
      }
    }
  }
  for (u32 k = 1; k < n; ++k) {
    std::vector<u16>& list = adjacent[k];
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    ai.LSAs[k].adjcount = static_cast<u16>(list.size());
    ai.LSAs[k].adj = list;
  }
  // Coast crossings: every coast counts 1, so the shortest chains are found
  // breadth first from each area (the same table as relaxing every triple).
  std::vector<u16> frontier;
  for (u32 k = 1; k < n; ++k) {
    std::vector<u16>& dists = ai.LSAs[k].dists;
    dists.assign(n, LSA_UNREACHABLE);
    dists[k] = 0;
    frontier.assign(1, static_cast<u16>(k));
    for (size_t head = 0; head < frontier.size(); ++head) {
      const u16 v = frontier[head];
      for (u16 u : ai.LSAs[v].adj) {
        if (dists[u] != LSA_UNREACHABLE) continue;
        dists[u] = static_cast<u16>(dists[v] + 1);
        frontier.push_back(u);
      }
    }
  }
}

void LSABuilder::FreeClaims() {
  claimed.clear();
  claimed.shrink_to_fit();
  touchedStamp.clear();
  touchedStamp.shrink_to_fit();
  touched.clear();
  touched.shrink_to_fit();
}
