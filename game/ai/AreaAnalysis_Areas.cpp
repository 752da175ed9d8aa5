// The analysis's second half: the GAIKAs of the settlements and of the other
// seeds, smoothed borders, small areas merged, the counts and neighbours,
// the centres, and the shipyards' land and water LSAs.
#include "game/ai/AreaAnalysis.h"

#include <algorithm>
#include <utility>

#include "game/ai/CVXGlobalAI.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The four neighbours a flood queues, in order.
constexpr i32 FLOOD_DX[4] = {-1, 1, 0, 0};
constexpr i32 FLOOD_DY[4] = {0, 0, -1, 1};
// The four-neighbour tally's order.
constexpr i32 TALLY4_DX[4] = {0, 0, 1, -1};
constexpr i32 TALLY4_DY[4] = {1, -1, 0, 0};
// The eight-neighbour tally's order.
constexpr i32 TALLY8_DX[8] = {-1, 0, 1, -1, 0, 1, -1, 1};
constexpr i32 TALLY8_DY[8] = {-1, -1, -1, 1, 1, 1, 0, 0};
// The order in which a changed cell's neighbours are looked at again.
constexpr i32 RECHECK_DX[4] = {0, 0, 1, -1};
constexpr i32 RECHECK_DY[4] = {1, -1, 0, 0};
// The merge target's neighbour order.
constexpr i32 MERGE_DX[8] = {-1, 1, -1, 1, -1, 1, 0, 0};
constexpr i32 MERGE_DY[8] = {-1, 1, 0, 0, 1, -1, -1, 1};
// The counts' neighbour order (any order gives the same sets).
constexpr i32 AROUND_DX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr i32 AROUND_DY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
// How far the centre search looks around the box's middle.
constexpr i32 CENTRE_SEARCH = 5;

// The default count of 0 matters: slots that were never filled lose each comparison, so the
// smoothing rules can read the second and third entries without asking how many are in use.
struct TTally {
  u16 value = 0;
  u32 count = 0;
  u16 lsa = 0;
};

// Adds a value to a tally of at most N entries; answers the entry count.
template <size_t N>
void TallyAdd(TTally (&tally)[N], u32& entries, u16 value, u16 lsaOfCell) {
  // Entries keep the order in which their values first appear, and the smoothing tie-breaks lean
  // on that. Only the first cell of a value records its LSA. N is not checked, so a caller must
  // not add more distinct values than the array has room for.
  for (u32 i = 0; i < entries; ++i) {
    if (tally[i].value == value) {
      ++tally[i].count;
      return;
    }
  }
  tally[entries++] = {value, 1, lsaOfCell};
}

// A one-cell box has left equal to right and is not empty; MakeOtherAreas marks a new area as
// empty with 1, 1, 0, 0.
bool BoxEmpty(const TVXGAIKA& g) { return g.right < g.left || g.bottom < g.top; }

// Both edges are inclusive: columns 3 to 7 and rows 2 to 4 give 5 * 3 = 15. This measures the box,
// so a thin diagonal area counts far more cells than it owns.
i32 BoxCells(const TVXGAIKA& g) {
  return (static_cast<i32>(g.bottom) - g.top + 1) * (static_cast<i32>(g.right) - g.left + 1);
}

}  // namespace

void AreaBuilder::GrowBoxBy(u16 area, i32 left, i32 top, i32 right, i32 bottom) {
  TVXGAIKA& g = ai.GAIKAs[area];
  if (right < left || bottom < top) return;
  // An empty box is replaced, not widened. Widening 1, 1, 0, 0 by cell (5, 7) would leave left and
  // top at 1 and stretch the box over cells the area never had.
  if (BoxEmpty(g)) {
    g.left = static_cast<u16>(left);
    g.top = static_cast<u16>(top);
    g.right = static_cast<u16>(right);
    g.bottom = static_cast<u16>(bottom);
    return;
  }
  g.left = static_cast<u16>(std::min<i32>(g.left, left));
  g.top = static_cast<u16>(std::min<i32>(g.top, top));
  g.right = static_cast<u16>(std::max<i32>(g.right, right));
  g.bottom = static_cast<u16>(std::max<i32>(g.bottom, bottom));
}

void AreaBuilder::GrowBox(u16 area, i32 x, i32 y) { GrowBoxBy(area, x, y, x, y); }

// Floods from each main seed over the cells held by any seed of the same settlement on the same
// LSA, so the side buildings' ground joins the main building's area. Cells the flood can't reach
// keep their seed index in SeedGrid, and MakeOtherAreas turns them into areas of their own.
void AreaBuilder::MakeSettlementAreas() {
  std::vector<TPoint> queue;
  for (size_t i = 1; i < seeds.size(); ++i) {
    const AreaSeed& seed = seeds[i];
    if (!seed.isMain) continue;
    const u16 n = static_cast<u16>(ai.GAIKAs.size());
    TVXGAIKA area;
    area.left = area.right = seed.x;
    area.top = area.bottom = seed.y;
    // The middle of the seed's 128-unit cell: column 5 gives 5 * 128 + 64 = 704. PlaceAreaCentres
    // skips settlements, so this point stays.
    area.ptm = {seed.x * AI_CELL_SIZE + 64, seed.y * AI_CELL_SIZE + 64};
    area.LSA = seed.lsa;
    area.settlement = seed.settlement;
    ai.GAIKAs.push_back(std::move(area));
    u32 count = 0;
    queue.assign(1, TPoint{seed.x, seed.y});
    for (size_t head = 0; head < queue.size(); ++head) {
      // Taken by value, because the pushes below can reallocate the queue.
      const TPoint p = queue[head];
      if (!Inside(p.x, p.y)) continue;
      const u32 at = At(p.x, p.y);
      const u16 s = SeedGrid[at];
      // The tests for 0 and SEED_FREE must come before seeds[s], since SEED_FREE is no seed index.
      // SEED_FREE also marks cells already taken, so a cell queued by several neighbours is
      // counted once.
      if (s == 0 || s == SEED_FREE || seeds[s].settlement != seed.settlement || lsa.LSAGrid[at] != seed.lsa) continue;
      GrowBox(n, p.x, p.y);
      AreaGrid[at] = n;
      SeedGrid[at] = SEED_FREE;
      ++count;
      for (u32 d = 0; d < 4; ++d) queue.push_back({p.x + FLOOD_DX[d], p.y + FLOOD_DY[d]});
    }
    // Provisional: CountAreaCells counts again once smoothing and merging have moved cells between
    // areas.
    ai.GAIKAs[n].coverage = static_cast<u16>(count);
    // The cell under the main building is the settlement's, reached or not.
    const TVXAnalysisSettlement& settlement = map.settlements[static_cast<size_t>(seed.settlement)];
    // Division rounds towards zero, so a position of -5 would land in cell 0; that is why the sign
    // of the position itself is tested below.
    const i32 mx = settlement.mainPos.x / AI_CELL_SIZE;
    const i32 my = settlement.mainPos.y / AI_CELL_SIZE;
    if (settlement.mainPos.x >= 0 && settlement.mainPos.y >= 0 && Inside(mx, my)) AreaGrid[At(mx, my)] = n;
    ai.SettlementGAIKA[static_cast<size_t>(seed.settlement)] = n;
  }
}

// Turns what the settlement floods left in SeedGrid into areas. Each four-connected piece of a
// seed's cells becomes a separate area, so one seed can yield several, numbered by seed and then
// row by row within its box.
void AreaBuilder::MakeOtherAreas() {
  std::vector<TPoint> queue;
  for (size_t k = 1; k < seeds.size(); ++k) {
    const AreaSeed& seed = seeds[k];
    for (i32 y = seed.top; y <= seed.bottom; ++y) {
      for (i32 x = seed.left; x <= seed.right; ++x) {
        // There is no Inside test here, so the seed's box has to lie within the grid. Cells taken
        // by an earlier piece already read SEED_FREE and are passed over.
        if (SeedGrid[At(x, y)] != k) continue;
        // Area indices are u16. At the limit the whole step ends, and the cells still waiting keep
        // whatever AreaGrid holds for them.
        if (ai.GAIKAs.size() >= 0xFFFF) return;
        const u16 n = static_cast<u16>(ai.GAIKAs.size());
        TVXGAIKA area;
        area.left = area.top = 1;
        area.right = area.bottom = 0;
        // The first cell found serves as the centre until PlaceAreaCentres picks a better one, and
        // remains if that search finds nothing.
        area.ptm = {x * AI_CELL_SIZE + 64, y * AI_CELL_SIZE + 64};
        area.LSA = seed.lsa;
        area.coverage = 0;
        ai.GAIKAs.push_back(std::move(area));
        queue.assign(1, TPoint{x, y});
        for (size_t head = 0; head < queue.size(); ++head) {
          const TPoint p = queue[head];
          if (!Inside(p.x, p.y)) continue;
          const u32 at = At(p.x, p.y);
          if (SeedGrid[at] != k) continue;
          SeedGrid[at] = SEED_FREE;
          AreaGrid[at] = n;
          GrowBox(n, p.x, p.y);
          for (u32 d = 0; d < 4; ++d) queue.push_back({p.x + FLOOD_DX[d], p.y + FLOOD_DY[d]});
        }
      }
    }
  }
}

// Compares the cell with the areas of its four direct neighbours and changes it at once, so cells
// looked at later see the new value. It reads the neighbours without a bounds test: the cell must
// not lie on the grid's edge.
bool AreaBuilder::SmoothFour(i32 x, i32 y, u32& entries) {
  TTally tally[4];
  entries = 0;
  for (u32 d = 0; d < 4; ++d) {
    const i32 nx = x + TALLY4_DX[d];
    const i32 ny = y + TALLY4_DY[d];
    TallyAdd(tally, entries, AreaGrid[At(nx, ny)], LSAOf(nx, ny));
  }
  // Two swaps are enough to bring the largest count to the front. A fourth entry exists only when
  // all four neighbours differ, and then each count is 1.
  if (tally[0].count < tally[1].count) std::swap(tally[0], tally[1]);
  if (tally[0].count < tally[2].count) std::swap(tally[0], tally[2]);
  u16& cell = AreaGrid[At(x, y)];
  // Cells without an area never spread, and a cell joins an area only if the neighbour that
  // entered it in the tally lies on the cell's own LSA.
  if (tally[0].value == 0 || LSAOf(x, y) != tally[0].lsa) return false;
  if (tally[0].count == 3) {
    if (cell == tally[0].value) return false;
  } else if (tally[0].count == 2) {
    // With two neighbours each of A and B, a cell that is already A or B stays; otherwise it could
    // flip between them endlessly. A cell of a third area C takes whichever of the two was tallied
    // first.
    if (cell == tally[0].value || (tally[1].count == 2 && cell == tally[1].value)) return false;
  } else {
    return false;
  }
  cell = tally[0].value;
  // The new area's box grows, but the old area's box is not shrunk. From here on a box only bounds
  // its area, so code that walks one must still compare AreaGrid with the index.
  GrowBox(cell, x, y);
  return true;
}

bool AreaBuilder::SmoothEight(i32 x, i32 y) {
  TTally tally[8];
  u32 entries = 0;
  for (u32 d = 0; d < 8; ++d) {
    const i32 nx = x + TALLY8_DX[d];
    const i32 ny = y + TALLY8_DY[d];
    TallyAdd(tally, entries, AreaGrid[At(nx, ny)], LSAOf(nx, ny));
  }
  // Sorts by falling count. The order among equals doesn't matter, because a tie for first place
  // is refused below: counts of 3, 2, 2, 1 change the cell, 3, 3, 1, 1 do not.
  for (u32 p = 0; p + 1 < entries; ++p) {
    for (u32 q = p + 1; q < entries; ++q) {
      if (tally[q].count > tally[p].count) std::swap(tally[p], tally[q]);
    }
  }
  u16& cell = AreaGrid[At(x, y)];
  if (tally[0].value == 0 || LSAOf(x, y) != tally[0].lsa || tally[0].count <= tally[1].count ||
      cell == tally[0].value) {
    return false;
  }
  cell = tally[0].value;
  GrowBox(cell, x, y);
  return true;
}

bool AreaBuilder::SmoothCell(i32 x, i32 y) {
  u32 entries = 0;
  if (SmoothFour(x, y, entries)) return true;
  // Only a cell whose four neighbours all differ looks at all eight.
  return entries == 4 && SmoothEight(x, y);
}

// One pass over the inner cells in row order, then a queue that looks again at the neighbours of
// each changed cell, since a change can tip their majority. Cells without an area are skipped in
// both parts and so never gain one here.
void AreaBuilder::SmoothAreaBorders() {
  if (W < 3 || H < 3) return;
  std::vector<TPoint> queue;
  for (i32 y = 1; y <= H - 2; ++y) {
    for (i32 x = 1; x <= W - 2; ++x) {
      if (AreaGrid[At(x, y)] != 0 && SmoothCell(x, y)) queue.push_back({x, y});
    }
  }
  // A grid of 100 by 80 cells allows 8000 * 64 = 512000 changes. Only changes made from the queue
  // are charged, not those of the first pass.
  u64 budget = static_cast<u64>(W) * static_cast<u64>(H) * SMOOTH_CHANGES_PER_CELL;
  for (size_t head = 0; head < queue.size() && budget > 0; ++head) {
    const TPoint p = queue[head];
    for (u32 d = 0; d < 4; ++d) {
      const i32 nx = p.x + RECHECK_DX[d];
      const i32 ny = p.y + RECHECK_DY[d];
      if (nx < 1 || ny < 1 || nx > W - 2 || ny > H - 2 || AreaGrid[At(nx, ny)] == 0) continue;
      if (SmoothCell(nx, ny)) {
        queue.push_back({nx, ny});
        --budget;
      }
    }
    // The processed part of the queue is not needed again.
    if (head > 4096 && head * 2 > queue.size()) {
      // With head at 5000 in a queue of 9000, the 5001 finished entries go and 3999 stay. Waiting
      // until more than half is done means fewer entries are moved than dropped.
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head + 1));
      // The loop's increment wraps this to 0, the first entry not yet processed.
      head = static_cast<size_t>(-1);
    }
  }
}

// After a successful merge, index s names the area that was last in the list, or nothing if s was
// the last. The caller must therefore test s again before moving on.
bool AreaBuilder::MergeOne(u16 s) {
  TVXGAIKA& small = ai.GAIKAs[s];
  // Smallness goes by the box: 5 by 5 = 25 merges, 5 by 6 = 30 does not, however few cells the
  // area really owns.
  if (small.settlement >= 0 || BoxEmpty(small) || BoxCells(small) >= SMALL_AREA_CELLS) return false;
  // The neighbour on the same LSA that touches it most; the first listed wins a tie.
  std::vector<std::pair<u16, u32>> listed;
  for (i32 y = small.top; y <= small.bottom; ++y) {
    for (i32 x = small.left; x <= small.right; ++x) {
      if (!Inside(x, y) || AreaGrid[At(x, y)] != s) continue;
      for (u32 d = 0; d < 8; ++d) {
        const i32 nx = x + MERGE_DX[d];
        const i32 ny = y + MERGE_DY[d];
        if (!Inside(nx, ny)) continue;
        const u16 other = AreaGrid[At(nx, ny)];
        if (other == 0 || other == s) continue;
        auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.first == other; });
        if (found != listed.end()) {
          // Counts contacts, not distinct cells: a single cell against a straight border touches
          // the area behind it three times, diagonals included.
          ++found->second;
        } else if (ai.GAIKAs[other].LSA == small.LSA) {
          listed.emplace_back(other, 1);
        }
      }
    }
  }
  if (listed.empty()) return false;
  auto target = listed.begin();
  for (auto it = listed.begin(); it != listed.end(); ++it) {
    if (it->second > target->second) target = it;
  }
  const u16 t = target->first;
  const i32 left = small.left, top = small.top, right = small.right, bottom = small.bottom;
  for (i32 y = top; y <= bottom; ++y) {
    for (i32 x = left; x <= right; ++x) {
      if (Inside(x, y) && AreaGrid[At(x, y)] == s) AreaGrid[At(x, y)] = t;
    }
  }
  GrowBoxBy(t, left, top, right, bottom);
  // Indices stay dense: the last area moves into the merged one's place.
  const u16 last = static_cast<u16>(ai.GAIKAs.size() - 1);
  // The target may itself be the last area. Its box has just been grown over the merged cells, so
  // this walk renames those too: with s = 4 and t = last = 9, the cells go from 4 to 9 and back to
  // 4.
  if (s != last) {
    TVXGAIKA& moved = ai.GAIKAs[last];
    for (i32 y = moved.top; y <= moved.bottom && !BoxEmpty(moved); ++y) {
      for (i32 x = moved.left; x <= moved.right; ++x) {
        if (Inside(x, y) && AreaGrid[At(x, y)] == last) AreaGrid[At(x, y)] = s;
      }
    }
    // SettlementGAIKA stores area indices, so it has to follow the move.
    if (moved.settlement >= 0) ai.SettlementGAIKA[static_cast<size_t>(moved.settlement)] = s;
    ai.GAIKAs[s] = std::move(moved);
  }
  ai.GAIKAs.pop_back();
  return true;
}

void AreaBuilder::MergeSmallAreas() {
  // The rule walks again from index 1 after every merge. Nothing below the
  // merged index can change its verdict (big boxes only grow, settlements
  // never merge, and an area without a neighbour on its own LSA keeps none:
  // merges only join areas of one LSA), so the walk goes on at the merged
  // index, where the moved area now stands, with the same result.
  u32 i = 1;
  while (i < ai.GAIKAs.size()) {
    if (!MergeOne(static_cast<u16>(i))) ++i;
  }
}

void AreaBuilder::MergeSmallAreasRestarting() {
  u32 i = 1;
  while (i < ai.GAIKAs.size()) {
    i = MergeOne(static_cast<u16>(i)) ? 1 : i + 1;
  }
}

// Rebuilds counts and neighbour lists from AreaGrid alone. It has to run after merging, because
// merges renumber areas and the lists hold indices. Neighbours on other LSAs are listed as well.
void AreaBuilder::CountAreaCells() {
  const u32 n = static_cast<u32>(ai.GAIKAs.size());
  std::vector<std::vector<u16>> neighbours(n);
  for (TVXGAIKA& g : ai.GAIKAs) {
    g.coverage = 0;
    g.adjcount = 0;
    g.adj.clear();
  }
  for (i32 y = 0; y < H; ++y) {
    for (i32 x = 0; x < W; ++x) {
      const u16 b = AreaGrid[At(x, y)];
      if (b == 0) continue;
      ++ai.GAIKAs[b].coverage;
      for (u32 d = 0; d < 8; ++d) {
        const i32 nx = x + AROUND_DX[d];
        const i32 ny = y + AROUND_DY[d];
        if (!Inside(nx, ny)) continue;
        const u16 other = AreaGrid[At(nx, ny)];
        if (other == 0 || other == b) continue;
        // Each contact is entered on both sides and again when the other cell is visited; the sort
        // and unique below leave every neighbour once, in rising order.
        neighbours[b].push_back(other);
        neighbours[other].push_back(b);
      }
    }
  }
  for (u32 j = 1; j < n; ++j) {
    std::vector<u16>& list = neighbours[j];
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // The size is read before the list is moved away.
    ai.GAIKAs[j].adjcount = static_cast<u16>(list.size());
    ai.GAIKAs[j].adj = std::move(list);
  }
}

// Gives each area without a settlement a point on open ground: the middle of its box if that cell
// qualifies, else the nearest qualifying cell around it, else a cell in the box whose surroundings
// all qualify. If all three fail, the earlier point stays.
void AreaBuilder::PlaceAreaCentres() {
  auto fullyPassable = [&](i32 x, i32 y) {
    for (u32 py = 0; py < 8; ++py) {
      for (u32 px = 0; px < 8; ++px) {
        const u32 column = static_cast<u32>(x) * 8 + px;
        const u32 row = static_cast<u32>(y) * 8 + py;
        // 16-unit cells past the map's edge count as blocked.
        if (column >= map.PassColumns() || row >= map.PassRows()) return false;
        if (map.blocked[static_cast<size_t>(row) * map.PassColumns() + column]) return false;
      }
    }
    return true;
  };
  for (u32 j = 1; j < ai.GAIKAs.size(); ++j) {
    TVXGAIKA& g = ai.GAIKAs[j];
    if (g.settlement >= 0 || BoxEmpty(g)) continue;
    const i32 cx = (static_cast<i32>(g.left) + g.right) / 2;
    const i32 cy = (static_cast<i32>(g.top) + g.bottom) / 2;
    auto holds = [&](i32 x, i32 y) { return Inside(x, y) && AreaGrid[At(x, y)] == j && fullyPassable(x, y); };
    if (holds(cx, cy)) {
      g.ptm = {cx * AI_CELL_SIZE, cy * AI_CELL_SIZE};
      continue;
    }
    i32 best = -1;
    TPoint bestCell;
    for (i32 dx = -CENTRE_SEARCH; dx <= CENTRE_SEARCH; ++dx) {
      for (i32 dy = -CENTRE_SEARCH; dy <= CENTRE_SEARCH; ++dy) {
        const i32 d2 = dx * dx + dy * dy;
        // The distance is compared first, which spares the 64-cell passability test for cells that
        // can't win. Being strict, it keeps the first of equals: (-1, 0) beats (0, -1), because dx
        // is the outer loop.
        if ((best < 0 || d2 < best) && holds(cx + dx, cy + dy)) {
          best = d2;
          bestCell = {cx + dx, cy + dy};
        }
      }
    }
    if (best >= 0) {
      g.ptm = {bestCell.x * AI_CELL_SIZE + 64, bestCell.y * AI_CELL_SIZE + 64};
      continue;
    }
    bool found = false;
    for (i32 y = g.top; y <= g.bottom && !found; ++y) {
      for (i32 x = g.left; x <= g.right && !found; ++x) {
        bool all = true;
        for (i32 by = y - 1; by <= y + 1 && all; ++by) {
          for (i32 bx = x - 1; bx <= x + 1 && all; ++bx) {
            // Neighbours off the grid are ignored, so a cell at the map's edge can still qualify.
            if (Inside(bx, by) && !holds(bx, by)) all = false;
          }
        }
        // The cell itself must lie in the grid.
        if (all && Inside(x, y)) {
          g.ptm = {x * AI_CELL_SIZE, y * AI_CELL_SIZE};
          found = true;
        }
      }
    }
  }
}

// A copy, so the builder keeps its own grid. AreaGridPicture reads the handed-over one and shows
// this run's result only after this step.
void AreaBuilder::HandOver() { ai.GAIKASlots = AreaGrid; }

void AreaBuilder::SetShipyardLSAs() {
  for (size_t s = 0; s < map.settlements.size(); ++s) {
    TVXAnalysisSettlement& settlement = map.settlements[s];
    if (!settlement.shipyard) continue;
    // The land LSA must be set first, as the water search below takes it as an argument. Both
    // values stay in the map description until ApplyShipyardLSAs writes them to the buildings.
    settlement.landLSA = ai.GAIKAs[ai.GetSettlementGAIKA(static_cast<i32>(s))].LSA;
    // Without a water-side exit the search starts at the building itself.
    const TPoint from = settlement.hasWaterExit ? settlement.waterExit : settlement.mainPos;
    settlement.waterLSA = ai.GAIKAs[ai.FindAreaNear(from.x, from.y, true, settlement.landLSA)].LSA;
  }
}

std::string AreaGridPicture(const CVXGlobalAI& ai) {
  static constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string text;
  for (u32 y = 0; y < ai.slotresy; ++y) {
    for (u32 x = 0; x < ai.slotresx; ++x) {
      const u16 g = ai.GAIKASlots[y * ai.slotresx + x];
      // Index 10 prints A, 36 prints a, and 62 starts again at 0, so areas 62 apart look alike.
      text += g == 0 ? '.' : DIGITS[g % 62];
    }
    text += '\n';
  }
  return text;
}
