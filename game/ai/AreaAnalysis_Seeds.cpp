// The analysis driver and its first half: the seeds of the buildings and
// the filler seeds, and the influence competition that gives every cell of
// an LSA to one seed.
#include "game/ai/AreaAnalysis.h"

#include <algorithm>
#include <cstdlib>

#include "game/ai/CVXGlobalAI.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The cells FindLandCellNear looks at, in order.
constexpr i32 LAND_NEAR_OFFSETS[21][2] = {{0, 0},   {-1, 0},  {1, 0},  {0, -1}, {0, 1},  {-1, 1},  {1, -1},
                                          {-1, -1}, {1, 1},   {-2, 0}, {2, 0},  {0, -2}, {0, 2},   {1, 2},
                                          {-1, 2},  {1, -2},  {-1, -2}, {2, 1}, {2, -1}, {-2, 1},  {-2, -1}};

// The point's cell; the division truncates as the game's does.
i32 CellOf(i32 units) { return units / AI_CELL_SIZE; }

}  // namespace

// The builder works through references to the map and to this object, so areas land directly in
// the AI's own tables and the builder can be dropped when the call ends.
void CVXGlobalAI::BuildAreas(TVXAnalysisMap& map) {
  AreaBuilder builder(map, *this);
  builder.Run();
}

AreaBuilder::AreaBuilder(TVXAnalysisMap& analysed, CVXGlobalAI& target) : map(analysed), ai(target) {}

// The order matters. Both seed makers mark claimed cells in SeedGrid, so that fillers go only
// where no building reached; ReleaseClaims then wipes these marks, since Influence would otherwise
// take them for owners that have already competed. The seeds and grids are freed last because the
// steps between may still read them.
void AreaBuilder::Run() {
  ai.SettlementGAIKA.assign(map.settlements.size(), 0);
  BuildLSAs();
  MakeBuildingSeeds();
  MakeFillerSeeds();
  ReleaseClaims();
  Influence();
  MakeSettlementAreas();
  MakeOtherAreas();
  SmoothAreaBorders();
  MergeSmallAreas();
  CountAreaCells();
  PlaceAreaCentres();
  HandOver();
  SetShipyardLSAs();
  seeds.clear();
  SeedGrid.clear();
  lsa.FreeClaims();
}

// Cells outside every LSA get seed 0 here and keep it: the filler scan looks for SEED_FREE,
// ReleaseClaims skips zeros, and the influence floods stay within the seed's own non-zero LSA.
void AreaBuilder::BuildLSAs() {
  lsa.Build(map, ai);
  W = lsa.W;
  H = lsa.H;
  ai.slotresx = lsa.W;
  ai.slotresy = lsa.H;
  const size_t cells = static_cast<size_t>(W) * static_cast<size_t>(H);
  SeedGrid.assign(cells, SEED_FREE);
  AreaGrid.assign(cells, 0);
  for (size_t i = 0; i < cells; ++i) {
    if (lsa.LSAGrid[i] == 0) SeedGrid[i] = 0;
  }
}

// The box is clipped to the map, so the floods need no other bounds check. With radius 5 at cx 2,
// left becomes max(-3, 0) = 0 and right stays 7. Weight, settlement and isMain are left to the
// caller.
AreaSeed AreaBuilder::MakeSeed(i32 cx, i32 cy, i32 radius) const {
  AreaSeed seed;
  seed.x = static_cast<u16>(cx);
  seed.y = static_cast<u16>(cy);
  seed.radius = static_cast<u16>(radius);
  seed.left = static_cast<i16>(std::max(cx - radius, 0));
  seed.top = static_cast<i16>(std::max(cy - radius, 0));
  seed.right = static_cast<i16>(std::min(cx + radius, W - 1));
  seed.bottom = static_cast<i16>(std::min(cy + radius, H - 1));
  seed.lsa = LSAOf(cx, cy);
  return seed;
}

// Returns {-1, -1} when none of the 21 cells is land, which callers detect by a negative x.
TPoint AreaBuilder::FindLandCellNear(i32 cx, i32 cy) const {
  TPoint best{-1, -1};
  i32 bestCount = -1;
  for (const auto& offset : LAND_NEAR_OFFSETS) {
    const i32 x = cx + offset[0];
    const i32 y = cy + offset[1];
    if (!Inside(x, y)) continue;
    const u16 k = LSAOf(x, y);
    if (k == 0 || ai.LSAs[k].type != LSA_LAND) continue;
    // Only a strictly larger region replaces the choice: earlier offsets win ties.
    if (ai.LSAs[k].coverage > bestCount) {
      bestCount = ai.LSAs[k].coverage;
      best = {x, y};
    }
  }
  return best;
}

// Entry 0 of both GAIKAs and seeds is a placeholder, because 0 in the grids means no area or seed.
void AreaBuilder::MakeBuildingSeeds() {
  ai.GAIKAs.clear();
  ai.GAIKAs.emplace_back();
  seeds.clear();
  seeds.emplace_back();
  for (size_t s = 0; s < map.settlements.size(); ++s) {
    const TVXAnalysisSettlement& settlement = map.settlements[s];
    if (!settlement.eligible) continue;
    for (const TVXAnalysisBuilding& building : settlement.buildings) {
      const TPoint cell = FindLandCellNear(CellOf(building.seedPoint.x), CellOf(building.seedPoint.y));
      if (cell.x < 0) continue;
      AreaSeed seed = MakeSeed(cell.x, cell.y, BUILDING_SEED_RADIUS);
      seed.isMain = building.isMain ? 1 : 0;
      seed.settlement = static_cast<i32>(s);
      seed.weight = building.isMain || building.isTower ? MAIN_SEED_WEIGHT : BUILDING_SEED_WEIGHT;
      // The index is taken before the push, so the grid value equals the seed's position in the
      // vector. Swapping the two lines would shift every claim by one.
      ClaimFlood(seed, static_cast<u16>(seeds.size()));
      seeds.push_back(seed);
      if (!building.isMain || !settlement.outpost) continue;
      // An outpost reaches out to its first entry point in another cell.
      const auto other = std::find_if(building.landEntries.begin(), building.landEntries.end(), [&](TPoint p) {
        return CellOf(p.x) != cell.x || CellOf(p.y) != cell.y;
      });
      if (other == building.landEntries.end()) continue;
      const TPoint second = FindLandCellNear(CellOf(other->x), CellOf(other->y));
      if (second.x < 0) continue;
      AreaSeed outpost = MakeSeed(second.x, second.y, BUILDING_SEED_RADIUS);
      outpost.settlement = seed.settlement;
      outpost.weight = seed.weight;
      // The second seed competes within the main seed's LSA. InfluenceFlood compares cells with
      // this field, whereas ClaimFlood looks up the LSA under the seed's cell.
      outpost.lsa = seed.lsa;
      outpost.isMain = 0;
      ClaimFlood(outpost, static_cast<u16>(seeds.size()));
      seeds.push_back(outpost);
    }
  }
}

// Each filler claims its surroundings at once, so the row-by-row scan passes over them and the
// next filler starts at the first cell still uncovered.
void AreaBuilder::MakeFillerSeeds() {
  for (i32 y = 0; y < H; ++y) {
    for (i32 x = 0; x < W; ++x) {
      if (SeedGrid[At(x, y)] != SEED_FREE) continue;
      // Seed indices are grid values: past the last one a cell stays free.
      if (seeds.size() >= SEED_FREE) return;
      AreaSeed seed = MakeSeed(x, y, FILLER_SEED_RADIUS);
      seed.weight = FILLER_SEED_WEIGHT;
      ClaimFlood(seed, static_cast<u16>(seeds.size()));
      seeds.push_back(seed);
    }
  }
}

// Marks the cells connected to the seed inside its box and LSA, overwriting claims of earlier
// seeds. Neighbours are queued unchecked and tested when taken out; the box test must come before
// At, as a queued point may lie off the map. A cell already holding the index ends that branch,
// which makes the flood finish.
void AreaBuilder::ClaimFlood(const AreaSeed& seed, u16 index) {
  const u16 reference = LSAOf(seed.x, seed.y);
  std::vector<TPoint> queue{{seed.x, seed.y}};
  for (size_t head = 0; head < queue.size(); ++head) {
    const TPoint p = queue[head];
    if (p.x < seed.left || p.x > seed.right || p.y < seed.top || p.y > seed.bottom) continue;
    const u32 at = At(p.x, p.y);
    if (lsa.LSAGrid[at] != reference || SeedGrid[at] == index) continue;
    SeedGrid[at] = index;
    queue.push_back({p.x - 1, p.y});
    queue.push_back({p.x + 1, p.y});
    queue.push_back({p.x, p.y - 1});
    queue.push_back({p.x, p.y + 1});
  }
}

void AreaBuilder::ReleaseClaims() {
  for (u16& value : SeedGrid) {
    if (value != 0) value = SEED_FREE;
  }
}

void AreaBuilder::Influence() {
  for (size_t i = 1; i < seeds.size(); ++i) InfluenceFlood(seeds[i], static_cast<u16>(i));
}

// The worth is highest on the seed's own cell, 450 times the weight, and falls with distance. An
// offset of 3 and 4 cells at weight 2 gives (12*12 + 11*11) * 2 = 530. This holds only up to 15
// cells along an axis: beyond that the difference turns negative and its square grows again.
i32 AreaBuilder::SeedWeight(const AreaSeed& seed, i32 cx, i32 cy) {
  const i32 dx = 15 - std::abs(static_cast<i32>(seed.x) - cx);
  const i32 dy = 15 - std::abs(static_cast<i32>(seed.y) - cy);
  return (dx * dx + dy * dy) * static_cast<i32>(seed.weight);
}

// Visited cells are tracked apart from ownership, so the flood also passes through cells it fails
// to win and can still take weaker ones behind them. The visited array covers just the seed's box
// and is indexed relative to its top left corner.
void AreaBuilder::InfluenceFlood(const AreaSeed& seed, u16 index) {
  const i32 rectWidth = seed.right - seed.left + 1;
  const i32 rectHeight = seed.bottom - seed.top + 1;
  if (rectWidth <= 0 || rectHeight <= 0) return;
  std::vector<u8> visited(static_cast<size_t>(rectWidth) * static_cast<size_t>(rectHeight), 0);
  std::vector<TPoint> queue{{seed.x, seed.y}};
  for (size_t head = 0; head < queue.size(); ++head) {
    const TPoint p = queue[head];
    if (p.x < seed.left || p.x > seed.right || p.y < seed.top || p.y > seed.bottom) continue;
    const u32 at = At(p.x, p.y);
    if (lsa.LSAGrid[at] != seed.lsa) continue;
    u8& seen = visited[static_cast<size_t>(p.y - seed.top) * static_cast<size_t>(rectWidth) +
                       static_cast<size_t>(p.x - seed.left)];
    if (seen) continue;
    seen = 1;
    const u16 owner = SeedGrid[at];
    // Among equal weights the later seed wins.
    if (owner == SEED_FREE || (owner < seeds.size() && SeedWeight(seed, p.x, p.y) >= SeedWeight(seeds[owner], p.x, p.y))) {
      SeedGrid[at] = index;
    }
    queue.push_back({p.x - 1, p.y});
    queue.push_back({p.x + 1, p.y});
    queue.push_back({p.x, p.y - 1});
    queue.push_back({p.x, p.y + 1});
  }
}
