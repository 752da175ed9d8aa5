/*
 * Grades a generated map from its passability grid, its objects and its terrain types, and fills a
 * result record with counts, figures and lines of text for the faults. CheckRandomMapQuality
 * drives the work. It first measures reachability on the pass grid as it arrives, then strips the
 * grid to bare terrain so that each building's footprint can be drawn alone, and then recalculates
 * it for the checks that need all blockers in place. The helpers share that one grid and some
 * leave it altered, so the order of the steps matters. The remaining checks use only terrain
 * types, decorations and positions.
 */
#include "game/randommap/RandomMapQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/GameObjectPlacement.h"
#include "game/randommap/Shipyards.h"
#include "game/randommap/VillageSites.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr i32 QUALITY_CELL = 16;
constexpr i32 QUALITY_SEARCH = 1024 / QUALITY_CELL;

// The open cell nearest the point (rings of growing Chebyshev distance, row
// by row within a ring); false when none lies within the search.
bool NearestOpenCell(CVXMap& map, TPoint p, i32 columns, i32 rows, i32& outColumn, i32& outRow) {
  const i32 cx = p.x / QUALITY_CELL, cy = p.y / QUALITY_CELL;
  // Ring 0 is the point's own cell and the last ring is 64 cells out, which is 1024 units.
  for (i32 r = 0; r <= QUALITY_SEARCH; ++r) {
    for (i32 y = cy - r; y <= cy + r; ++y) {
      for (i32 x = cx - r; x <= cx + r; ++x) {
        // Cells inside the ring were already tested at a smaller r, so only those at exactly
        // distance r go on. This keeps the first hit the nearest one.
        if (std::abs(x - cx) != r && std::abs(y - cy) != r) continue;
        if (x < 0 || y < 0 || x >= columns || y >= rows) continue;
        if (!map.IsPassBlocked(x * QUALITY_CELL, y * QUALITY_CELL)) {
          outColumn = x;
          outRow = y;
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

// Floods outward from the open cell nearest the first point, then looks up the open cell nearest
// each other point in the flooded set. It reads the pass grid as it stands, so objects block the
// way as well as terrain.
u32 CountUnreachablePoints(CVXMap& map, const std::vector<TPoint>& points) {
  if (points.size() < 2) return 0;
  const i32 columns = static_cast<i32>(map.GetWidth()) / QUALITY_CELL;
  const i32 rows = static_cast<i32>(map.GetHeight()) / QUALITY_CELL;
  i32 column = 0, row = 0;
  // With no open cell to start from, nothing can be flooded and every other point counts as
  // unreached.
  if (!NearestOpenCell(map, points[0], columns, rows, column, row)) return static_cast<u32>(points.size() - 1);
  std::vector<u8> reached(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
  std::vector<i32> queue{row * columns + column};
  reached[static_cast<size_t>(queue[0])] = 1;
  // The vector serves as a queue: head moves forward while new cells are appended, and nothing is
  // removed. The loop ends when head catches up with the end.
  for (size_t head = 0; head < queue.size(); ++head) {
    const i32 x = queue[head] % columns, y = queue[head] / columns;
    const i32 steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& s : steps) {
      const i32 nx = x + s[0], ny = y + s[1];
      if (nx < 0 || ny < 0 || nx >= columns || ny >= rows) continue;
      const size_t at = static_cast<size_t>(ny) * static_cast<size_t>(columns) + static_cast<size_t>(nx);
      if (reached[at] || map.IsPassBlocked(nx * QUALITY_CELL, ny * QUALITY_CELL)) continue;
      // Marking a cell when it is queued, not when it is taken out, keeps it from entering the
      // queue twice.
      reached[at] = 1;
      queue.push_back(ny * columns + nx);
    }
  }
  u32 unreached = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    if (!NearestOpenCell(map, points[i], columns, rows, column, row) ||
        !reached[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)]) {
      ++unreached;
    }
  }
  return unreached;
}

namespace {

bool IsWaterType(u32 type) { return type == TERRAIN_MEDIUM_WATER || type == TERRAIN_DEEP_WATER; }

// The ground under a 16-unit pass cell, as the terrain blocking reads it.
u32 GroundTypeAt(CVXMap& map, i32 x, i32 y) {
  const i32 last = static_cast<i32>(map.GetWidth()) - 1;
  // The sample lies 32 units right of and below the cell's corner. Near the far edges it is held
  // at the last unit, and both axes use the width, so the map is taken to be square.
  return map.GetTerrain().GetTypeAt(std::min(x + 32, last), std::min(y + 32, last));
}

// Gives the lowest owner bit as an index from 0, or -1 when no bit is set. Bit 14 gives 14, which
// is player number 15, hence the "- 1" where the caller compares.
i32 OwnerIndex(const CVXMapObj& o) {
  const u32 owner = o.dwFlags & MAPOBJ_OWNER_MASK;
  for (i32 p = 0; p < 16; ++p) {
    if (owner & (1u << p)) return p;
  }
  return -1;
}

std::string Where(const char* what, const CVXMapObj* o, TPoint p) {
  const CVXScriptClass* c = o ? o->GetScriptClass() : nullptr;
  char line[160];
  // snprintf cuts a long class name to fit the buffer and still ends the text with a zero. A
  // missing object or class shows as "-".
  std::snprintf(line, sizeof line, "%s: %s at (%d, %d)", what, c ? c->name.c_str() : "-", p.x, p.y);
  return line;
}

i32 Distance(TPoint a, TPoint b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  // The squares are summed as doubles because opposite corners of a 32768-unit map would give 2 *
  // 32768 * 32768 = 2^31, one more than an i32 holds. The root is truncated, so offsets of 3 and 4
  // give 5, and 1 and 1 give 1.
  return static_cast<i32>(std::sqrt(dx * dx + dy * dy));
}

// The terrain-only blocking of every pass cell (1 blocked), the objects'
// and decorations' footprints left out.
std::vector<u8> GroundBlocking(CVXMap& map, i32 columns, i32 rows) {
  // The grid is wiped first, since marking the terrain adds blocked cells but the old footprints
  // have to go. The map is left in this bare state for the caller to restore.
  const TRect& b = map.GetBounds();
  for (i32 y = b.top; y <= b.bottom; y += 16) {
    for (i32 x = b.left; x <= b.right; x += 16) map.SetPassBlocked(x, y, false);
  }
  MarkTerrainBlockedRect(map, b);
  std::vector<u8> blocked(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  for (i32 row = 0; row < rows; ++row) {
    for (i32 column = 0; column < columns; ++column) {
      blocked[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)] =
          map.IsPassBlocked(column * 16, row * 16) ? 1 : 0;
    }
  }
  return blocked;
}

// Counts the cells of a building's footprint on water and on blocked
// ground: the footprint is drawn alone into a cleared patch of the pass grid.
void FootprintGround(CVXMap& map, CVXMapObj& o, const std::vector<u8>& blocked, i32 columns, i32& water,
                     i32& ground) {
  // Both counts are cleared before the early returns, so a building without an entity or pass grid
  // reports 0 and 0.
  water = ground = 0;
  TVXEntityDesc* entity = o.GetEntity();
  if (!entity || !entity->passGrid) return;
  TRect patch = entity->GetBounds().AddPoint(o.Pos);
  // The margin of 32 units clears two more cells on each side of the entity's bounds.
  patch.Inflate(32, 32, 32, 32);
  patch.Intersect(map.GetBounds());
  if (patch.IsEmpty()) return;
  // Rounds down to a multiple of 16 so that the loops step on cell corners: 100 becomes 96.
  const i32 left = patch.left & ~15, top = patch.top & ~15;
  for (i32 y = top; y <= patch.bottom; y += 16) {
    for (i32 x = left; x <= patch.right; x += 16) map.SetPassBlocked(x, y, false);
  }
  // After the clearing, a blocked cell in the patch can only come from this footprint. The bare
  // ground under it is gone from the grid by now, which is why it is looked up in the blocked
  // snapshot below.
  MarkEntityFootprint(map, *entity, o.Pos, patch);
  for (i32 y = top; y <= patch.bottom; y += 16) {
    for (i32 x = left; x <= patch.right; x += 16) {
      if (!map.IsPassBlocked(x, y)) continue;
      // A cell is counted once, and water wins: a footprint cell on blocked water adds to water
      // and not to ground.
      if (IsWaterType(GroundTypeAt(map, x, y))) {
        ++water;
      } else if (blocked[static_cast<size_t>(y / 16) * static_cast<size_t>(columns) + static_cast<size_t>(x / 16)]) {
        ++ground;
      }
    }
  }
}

// Whether every point of a shipyard's slip water lies on water ships sail:
// an open pass cell of deep water (medium water is no ship's ground). A
// yard without such a point has nothing to check.
bool SlipOnWater(CVXMap& map, CVXMapObj& yard) {
  TVXDestLockPoint points[64];
  // Reads at most 64 points. The pass grid must be whole again at this stage, or a slip covered by
  // another object would look open.
  const u32 n = g_WorldEntities->EntityDestLockPoints(yard, points, 64);
  const i32 last = static_cast<i32>(map.GetWidth()) - 1;
  for (u32 i = 0; i < n; ++i) {
    if (points[i].kind != SHIPYARD_WATER_POINT) continue;
    const TPoint p = points[i].pos;
    if (p.x < 0 || p.y < 0 || p.x > last || p.y > last || GroundTypeAt(map, p.x, p.y) != TERRAIN_DEEP_WATER ||
        map.IsPassBlocked(p.x, p.y)) {
      return false;
    }
  }
  return true;
}

// Land masses over the 64-unit terrain cells (4-neighbour, water apart):
// each land cell's mass number from 1, water 0.
std::vector<i32> LandMasses(CVXMap& map, i32 side) {
  // -1 stands for land not visited yet, so one array holds both the result and the visited marks.
  std::vector<i32> mass(static_cast<size_t>(side) * static_cast<size_t>(side), -1);
  const CVXTerrainGrids& t = map.GetTerrain();
  for (i32 i = 0; i < side * side; ++i) {
    if (IsWaterType(t.GetType(static_cast<u32>(i % side), static_cast<u32>(i / side)))) mass[static_cast<size_t>(i)] = 0;
  }
  i32 next = 0;
  std::vector<i32> queue;
  for (i32 start = 0; start < side * side; ++start) {
    if (mass[static_cast<size_t>(start)] >= 0) continue;
    // Each unvisited land cell found by the scan opens a new mass, and the flood below gives its
    // number to all land joined to it by a side. Land that touches only at a corner gets a
    // different number.
    mass[static_cast<size_t>(start)] = ++next;
    queue.assign(1, start);
    for (size_t head = 0; head < queue.size(); ++head) {
      const i32 x = queue[head] % side, y = queue[head] / side;
      const i32 steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& s : steps) {
        const i32 nx = x + s[0], ny = y + s[1];
        if (nx < 0 || ny < 0 || nx >= side || ny >= side) continue;
        i32& m = mass[static_cast<size_t>(ny * side + nx)];
        if (m >= 0) continue;
        m = next;
        queue.push_back(ny * side + nx);
      }
    }
  }
  return mass;
}

// The land mass of the land cell nearest a point (rings of 64-unit cells up
// to 512 units); 0 when there is none.
i32 MassNear(const std::vector<i32>& mass, i32 side, TPoint p) {
  const i32 cx = p.x / 64, cy = p.y / 64;
  for (i32 r = 0; r <= 8; ++r) {
    for (i32 y = cy - r; y <= cy + r; ++y) {
      for (i32 x = cx - r; x <= cx + r; ++x) {
        if ((std::abs(x - cx) != r && std::abs(y - cy) != r) || x < 0 || y < 0 || x >= side || y >= side) continue;
        // Water cells hold 0 and are passed over, so a point a little way out in the water still
        // finds the coast beside it.
        if (const i32 m = mass[static_cast<size_t>(y * side + x)]) return m;
      }
    }
  }
  return 0;
}

}  // namespace

void CheckRandomMapQuality(CVXMap& map, const TVillageSites& sites, const float (&shares)[RANDOM_MAP_SLOTS],
                           const TQualityRequest& request, TRandomMapQuality& out) {
  // Clears whatever an earlier check left in the record, since the counts below only add up.
  out = {};
  std::vector<TPoint> strongholds;
  for (const TPlayerSites& s : sites.slots) {
    // A negative slot number marks an entry without a player.
    if (s.slot >= 0) strongholds.push_back(s.stronghold);
  }
  if (request.strongholdsLinked) {
    // This has to run before GroundBlocking, while buildings and trees still block the grid.
    out.unreachableStrongholds = CountUnreachablePoints(map, strongholds);
    if (out.unreachableStrongholds) {
      out.faults.push_back(std::to_string(out.unreachableStrongholds) + " strongholds not reached from the first");
    }
  }

  TMapObjList objects;
  map.FindObjectsInRect(objects, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  std::vector<TPoint> villages;
  std::vector<TPoint> shipyards;
  for (CVXMapObj* o : objects) {
    const CVXScriptClass* c = o->GetScriptClass();
    if (!c) continue;
    if (c->IsKindOfName("BaseShipyard")) {
      // Yards are collected whoever owns them, while villages count only when they are buildings
      // of the independent player.
      shipyards.push_back(o->Pos);
    } else if ((o->dwFlags & MAPOBJ_BUILDING) && c->IsKindOfName("BaseVillage") &&
               OwnerIndex(*o) == QUALITY_INDEPENDENT_PLAYER - 1) {
      villages.push_back(o->Pos);
    }
  }

  // Footprints against the bare ground, then the pass grid made whole again.
  const i32 columns = static_cast<i32>(map.GetWidth()) / 16, rows = static_cast<i32>(map.GetHeight()) / 16;
  const std::vector<u8> blocked = GroundBlocking(map, columns, rows);
  for (CVXMapObj* o : objects) {
    const CVXScriptClass* c = o->GetScriptClass();
    if (!c) continue;
    if (o->dwFlags & MAPOBJ_BUILDING) {
      // A yard's footprint reaches into water by design, so it is judged by its slip points in the
      // later loop.
      if (c->IsKindOfName("BaseShipyard")) continue;
      i32 water = 0, ground = 0;
      FootprintGround(map, *o, blocked, columns, water, ground);
      // The building's own position is tested too, which catches one that has no pass grid and so
      // no footprint cells. Medium water counts the same as deep water here.
      if (water > 0 || IsWaterType(map.GetTerrain().GetTypeAt(o->Pos.x, o->Pos.y))) {
        ++out.buildingsOnWater;
        out.faults.push_back(Where("building on water", o, o->Pos));
      } else if (ground > 0) {
        ++out.buildingsOnBlockedGround;
        out.faults.push_back(Where("building on blocked ground", o, o->Pos));
      }
    } else if (c->waterUnit <= 0 && IsWaterType(map.GetTerrain().GetTypeAt(o->Pos.x, o->Pos.y))) {
      ++out.landObjectsOnWater;
      out.faults.push_back(Where("land object on water", o, o->Pos));
    }
  }
  // The loop above left the grid with bare terrain and scattered single footprints. Slips and
  // units are tested against everything that blocks, so the whole map is recalculated first.
  RecalcPassabilityRect(map, map.GetBounds());
  for (CVXMapObj* o : objects) {
    const CVXScriptClass* c = o->GetScriptClass();
    if (!c) continue;
    if ((o->dwFlags & MAPOBJ_BUILDING) && c->IsKindOfName("BaseShipyard") && !SlipOnWater(map, *o)) {
      ++out.shipyardsWithoutWater;
      out.faults.push_back(Where("shipyard without water at its slip", o, o->Pos));
    }
    if (!(o->dwFlags & MAPOBJ_UNIT)) continue;
    // Boats are only counted, as blocked cells are no test for them. Units whose class sets an
    // initial z are left out of the ground test as well.
    if (c->waterUnit > 0) {
      ++out.boats;
    } else if (c->initialZ == CLASS_INT_UNSET && map.IsPassBlocked(o->Pos.x, o->Pos.y)) {
      ++out.unitsOnBlockedGround;
      out.faults.push_back(Where("unit on blocked ground", o, o->Pos));
    }
  }
  if (request.boats && out.boats == 0) out.faults.push_back("no boat on the sea");
  const CDecorGrid& decor = map.GetDecorGrid();
  for (i32 y = 0; y < static_cast<i32>(map.GetHeight()); y += 64) {
    for (i32 x = 0; x < static_cast<i32>(map.GetWidth()); x += 64) {
      // Only the low byte of the decoration value tells whether something stands there. One cell
      // in each 64-unit square is looked at.
      if ((decor.Get(x, y) & 0xFF) && IsWaterType(map.GetTerrain().GetTypeAt(x, y))) {
        ++out.landObjectsOnWater;
        out.faults.push_back(Where("decoration on water", nullptr, {x, y}));
      }
    }
  }

  if (request.shipyardPerIsland) {
    const i32 side = static_cast<i32>(map.GetWidth()) / 64;
    const std::vector<i32> mass = LandMasses(map, side);
    std::vector<i32> served;
    // Each yard is turned into the number of the land mass beside it, so a stronghold is served
    // when its own mass number is in the list.
    for (TPoint p : shipyards) served.push_back(MassNear(mass, side, p));
    for (TPoint p : strongholds) {
      const i32 m = MassNear(mass, side, p);
      // The count goes by stronghold: two players on one island without a yard add 2.
      if (std::find(served.begin(), served.end(), m) == served.end()) {
        ++out.islandsWithoutShipyard;
        out.faults.push_back(Where("island without a shipyard", nullptr, p));
      }
    }
  }

  double total = 0.0;
  // Unused slots carry -1 and must not lower the total.
  for (float s : shares) total += s > 0.0f ? s : 0.0f;
  for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) {
    const TPlayerSites& s = sites.slots[i];
    // Shares of 3, 1 and -1 have a total of 4 and become 0.75, 0.25 and -1. If the total is 0,
    // used slots get 0 instead of a division by zero.
    out.shares[i] = shares[i] < 0.0f ? -1.0f : total > 0.0 ? static_cast<float>(shares[i] / total) : 0.0f;
    out.villageDistance[i] = -1;
    if (s.slot < 0) continue;
    for (TPoint v : villages) {
      const i32 d = Distance(s.stronghold, v);
      // -1 means that no village has been measured yet, so the first distance is taken whatever
      // its size.
      if (out.villageDistance[i] < 0 || d < out.villageDistance[i]) out.villageDistance[i] = d;
    }
  }
  out.shareSpread = BenefitSpread(shares);
}
