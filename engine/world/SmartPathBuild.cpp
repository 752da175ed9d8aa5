#include "engine/world/SmartPathBuild.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/GridCells.h"
#include "engine/world/PathDestSet.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/SyncGuard.h"

TVXSmartPathBuild* g_SmartPathBuild = nullptr;

namespace {

constexpr const char* INIT_SCRIPT = "data/pathfinderinit.vs";
constexpr i32 INIT_SCRIPT_SLOT = 10;
constexpr u32 UNASSIGNED = 0xFFFFFFFF;
constexpr u32 LINKS_PER_QUANTUM = 10;

u32 CellsOf(const CVXMap& map) { return (map.GetBounds().right - map.GetBounds().left + 1) / 16; }

// The 4 x 4 block of a cell index along one axis; blocks start at cell 2.
i32 BlockOf(i32 c) { return (c - 2) >> 2; }

void PersistCellPoints(CVXPersistStream& stream, std::vector<TPoint>& points, const char* scope, const char* item,
                       u32 n) {
  CVXPersistTag tag(stream, scope);
  i32 count = static_cast<i32>(points.size());
  {
    CVXPersistTag properties(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (stream.loading) {
    if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u32>(count), 8);
    points.assign(static_cast<u32>(count), TPoint{0, 0});
  }
  for (TPoint& p : points) {
    CVXPersistTag object(stream, "object");
    stream.PersistPoint(p, item);
    // Seeds and open tiles index the grid.
    if (stream.loading && (p.x < 0 || p.y < 0 || static_cast<u32>(p.x) >= n || static_cast<u32>(p.y) >= n)) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
}

// The look-ups of a growth step (the neighbour's pass cell, its grid value
// and the cells around it) run four times for every cell an area takes: a
// coverage build gives them no hooks (a comparison hook per look-up cost more
// than the look-up). What the step decides is answered and acted on in the
// covered growth, so each outcome still counts there (and the look-ups are
// not inlined into it, where they would take its hooks).
#if defined(__clang__)
#if __has_feature(coverage_sanitizer)
#define ZV_GROWTH_LOOKUP __attribute__((no_sanitize("coverage"), noinline))
#endif
#endif
#ifndef ZV_GROWTH_LOOKUP
#define ZV_GROWTH_LOOKUP
#endif

// IsPassCellBlocked read in place: the growth asks it four times a cell, and
// the call through the map cost more than the rest of a step. Cells off the
// map are blocked; a negative cell wraps to a large one, so one comparison
// an axis finds both sides. Given a grid side, cells off that grid count as
// blocked too.
class TPassCells {
 public:
  explicit TPassCells(const CVXMap& map, u32 gridSide = 0xFFFFFFFFu)
      : cells(map.GetPassGrid().GetData()),
        stride(map.GetPassGrid().GetRowStride()),
        columns(std::min(Count(map.GetBounds().right), gridSide)),
        rows(std::min(Count(map.GetBounds().bottom), gridSide)) {}
  // The pass grid's bit read here, as GridGetCell reads it: the growth's
  // look-ups carry no coverage hooks, and GridGetCell's would.
  ZV_GROWTH_LOOKUP bool Blocked(i32 cx, i32 cy) const {
    if (static_cast<u32>(cx) >= columns || static_cast<u32>(cy) >= rows) return true;
    static_assert(TPassGrid::BITS_PER_CELL == 1);
    u32 word;
    std::memcpy(&word, cells + (static_cast<size_t>(cy) * stride + static_cast<u32>(cx) / 32) * 4, 4);
    return ((word >> (static_cast<u32>(cx) % 32)) & 1) != 0;
  }

 private:
  // The cells 0..last >> 4 (none for a negative last).
  static u32 Count(i32 last) { return last < 0 ? 0 : static_cast<u32>(last >> 4) + 1; }

  const u8* cells;
  u32 stride;
  u32 columns;
  u32 rows;
};

// What a growth does with a neighbour of the cell it grows from.
enum class TGrowStep : u8 {
  PASS,       // blocked, or held as it is
  CLAIM,      // taken into the area at the next distance
  OPEN_TILE,  // beyond the reach: listed to seed a later area
};

// Whether cell (x, y) of a grid of n x n values lies inside it and holds value.
ZV_GROWTH_LOOKUP bool GridHolds(const u32* grid, u32 n, i32 x, i32 y, u32 value) {
  return static_cast<u32>(x) < n && static_cast<u32>(y) < n &&
         grid[static_cast<size_t>(y) * n + static_cast<size_t>(x)] == value;
}

// The step of area a from cell `from` (at distance nd - 1) into its neighbour
// c over a grid of n x n values: a cell inside the same block joins the
// area, any cell joins when the new distance is within the reach and shorter
// than its own, and a cell whose own area no longer holds its parent is
// taken over.
ZV_GROWTH_LOOKUP TGrowStep JudgeGrowStep(const TPassCells& pass, const u32* grid, u32 n, TPoint from, TPoint c,
                                          u32 a, u32 nd, u32 reach) {
  if (pass.Blocked(c.x, c.y)) return TGrowStep::PASS;
  const bool crossing = BlockOf(c.x) != BlockOf(from.x) || BlockOf(c.y) != BlockOf(from.y);
  const u32 value = grid[static_cast<size_t>(c.y) * n + static_cast<size_t>(c.x)];
  const u32 area = value & 0xFFFF, dist = value >> 16;
  bool claim = (!crossing && area != a) || (nd <= reach && nd < dist);
  if (!claim && area != a && area != SMART_NO_AREA) {
    // Taken over when its own area no longer holds its parent.
    const u32 parent = area | ((dist - 1) << 16);
    claim = !GridHolds(grid, n, c.x - 1, c.y, parent) && !GridHolds(grid, n, c.x + 1, c.y, parent) &&
            !GridHolds(grid, n, c.x, c.y - 1, parent) && !GridHolds(grid, n, c.x, c.y + 1, parent);
  }
  if (claim) return TGrowStep::CLAIM;
  return nd > reach ? TGrowStep::OPEN_TILE : TGrowStep::PASS;
}

}  // namespace

// --- TVXSmartPathInit -------------------------------------------------------
TVXSmartPathInit::TVXSmartPathInit(u32 cells) : n(cells), grid(static_cast<size_t>(cells) * cells, UNASSIGNED) {}

bool TVXSmartPathInit::NextSeed(CVXMap& map, TPoint& seed) {
  std::erase_if(openTiles, [&](TPoint p) { return Distance(p.x, p.y) != SMART_AREA_REACH; });
  if (!openTiles.empty()) {
    seed = openTiles.front();
    return true;
  }
  const i32 cells = static_cast<i32>(n);
  const TPassCells pass(map);
  const auto open = [&](i32 x, i32 y) {
    return !pass.Blocked(x, y) && grid[static_cast<size_t>(y) * n + static_cast<size_t>(x)] >= 0xFFFF0000u;
  };
  if (scanY < SWEEP_ROW_BASE) {
    for (; scanY < cells; scanY += 4, scanX = 3) {
      for (; scanX < cells; scanX += 4) {
        if (open(scanX, scanY)) {
          seed = {scanX, scanY};
          return true;
        }
      }
    }
    scanY = SWEEP_ROW_BASE + 2;
    scanX = 2;
  }
  // The lattice misses passable cells that no growth entered (a maze whose
  // walls lie on the lattice): every such cell inside the mapped range seeds
  // an area of its own, so that no free cell is lost to movers.
  for (; scanY - SWEEP_ROW_BASE + 3 <= cells; ++scanY, scanX = 2) {
    for (; scanX + 3 <= cells; ++scanX) {
      if (open(scanX, scanY - SWEEP_ROW_BASE)) {
        seed = {scanX, scanY - SWEEP_ROW_BASE};
        return true;
      }
    }
  }
  return false;
}

bool TVXSmartPathInit::FindAreasStep(CVXMap& map) {
  TPoint seed;
  // Area indexes stop below the complex-block values.
  // The map's passability is left as it is: a cell without an area (only
  // past the area limit) is still searched by the tile pathfinder.
  if (static_cast<u32>(areaCount) >= SMART_MAX_AREAS || !NextSeed(map, seed)) return false;
  GrowArea(map, seed, static_cast<u32>(areaCount));
  areaCentres.push_back(seed);
  ++areaCount;
  return true;
}

void TVXSmartPathInit::GrowArea(CVXMap& map, TPoint seed, u32 a, u32 reach) {
  struct TItem {
    i32 x, y;
    u32 d;
  };
  auto at = [&](i32 x, i32 y) ZV_GROWTH_LOOKUP -> u32& {
    return grid[static_cast<size_t>(y) * n + static_cast<size_t>(x)];
  };
  // Outside the grid counts as blocked (the border strip keeps growth inside).
  const TPassCells pass(map, n);

  // The cells still to grow from, first in first out, in a ring that doubles
  // when full: its size follows the growth's front, not the cells passed
  // (a deque made and freed a block every few dozen cells). Its upkeep, per
  // cell taken, carries no coverage hooks either (see ZV_GROWTH_LOOKUP).
  std::vector<TItem> ring(64);
  size_t head = 0, queued = 0;
  const auto push = [&](TItem next) ZV_GROWTH_LOOKUP {
    if (queued == ring.size()) {
      std::vector<TItem> grown(ring.size() * 2);
      for (size_t i = 0; i < queued; ++i) grown[i] = ring[(head + i) & (ring.size() - 1)];
      ring.swap(grown);
      head = 0;
    }
    ring[(head + queued) & (ring.size() - 1)] = next;
    ++queued;
  };
  at(seed.x, seed.y) = a;
  push({seed.x, seed.y, 0});
  while (queued > 0) {
    const TItem item = ring[head];
    head = (head + 1) & (ring.size() - 1);
    --queued;
    const u32 nd = item.d + 1;
    const TPoint steps[4] = {{item.x, item.y + 1}, {item.x, item.y - 1}, {item.x + 1, item.y}, {item.x - 1, item.y}};
    for (const TPoint c : steps) {
      switch (JudgeGrowStep(pass, grid.data(), n, {item.x, item.y}, c, a, nd, reach)) {
        case TGrowStep::CLAIM:
          at(c.x, c.y) = a | nd << 16;
          push({c.x, c.y, nd});
          break;
        case TGrowStep::OPEN_TILE: openTiles.push_back(c); break;
        case TGrowStep::PASS: break;
      }
    }
  }
}

void TVXSmartPathInit::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "smartpathfinderinit");
  const u32 mapCells = g_CurrentMap ? CellsOf(*g_CurrentMap) : 0;
  const u32 limit = stream.loading ? mapCells : n;
  PersistCellPoints(stream, openTiles, "opentiles", "tile", limit);
  stream.PersistInt(scanX, "x");
  stream.PersistInt(scanY, "y");
  // The scan position indexes the grid.
  if (stream.loading && (scanX < 0 || scanY < 0)) ThrowPersistError(ERR_INVALIDFORMAT);
  stream.PersistInt(areaCount, "areas");
  if (stream.loading && (areaCount < 0 || static_cast<u32>(areaCount) > SMART_MAX_AREAS)) ThrowPersistError(ERR_INVALIDFORMAT);
  {
    CVXPersistTag gridTag(stream, "smartpathgrid");
    i32 size = static_cast<i32>(n);
    stream.PersistInt(size, "size");
    if (stream.loading) {
      // The natives index the grid by the map's cells.
      if (size <= 0 || static_cast<u32>(size) != mapCells) ThrowPersistError(ERR_INVALIDFORMAT);
      stream.CheckCount(static_cast<u64>(size) * static_cast<u32>(size), 4);
      n = static_cast<u32>(size);
      // Every byte is read over below (the count was checked): zeros, which
      // fill as one block, rather than a value cell by cell.
      grid.clear();
      grid.resize(static_cast<size_t>(n) * n);
    }
    const size_t bytes = grid.size() * 4;
    if (stream.loading) {
      // The block is read into the grid's own memory, then each cell's four
      // bytes are taken as the little-endian value they hold (a separate
      // block of 64 KiB and more per load cost more than the reading); on a
      // little-endian machine they already are.
      stream.PersistRaw(reinterpret_cast<u8*>(grid.data()), static_cast<u32>(bytes), "data");
      if constexpr (std::endian::native != std::endian::little) {
        for (u32& cell : grid) {
          u8 raw[4];
          std::memcpy(raw, &cell, 4);
          cell = little_endian::GetU32(raw);
        }
      }
    } else {
      const std::unique_ptr<u8[]> raw = std::make_unique_for_overwrite<u8[]>(bytes);
      for (size_t i = 0; i < grid.size(); ++i) little_endian::PutU32(&raw[i * 4], grid[i]);
      stream.PersistRaw(raw.get(), static_cast<u32>(bytes), "data");
    }
  }
  PersistCellPoints(stream, areaCentres, "areacenters", "center", n);
  if (stream.loading && areaCentres.size() != static_cast<u32>(areaCount)) ThrowPersistError(ERR_INVALIDFORMAT);
}

// --- Fill steps of TVXSmartPathData -----------------------------------------
void TVXSmartPathData::InitDirections(const std::vector<u32>& grid) {
  auto at = [&](u32 x, u32 y) { return grid[static_cast<size_t>(y) * n + x]; };
  for (u32 y = 2; y + 3 <= n; ++y) {
    for (u32 x = 2; x + 3 <= n; ++x) {
      const u32 v = at(x, y);
      const u32 p = (v & 0xFFFF) | (((v >> 16) - 1) & 0xFFFF) << 16;
      u32 dir = 3;
      if (at(x - 1, y) == p) {
        dir = 0;
      } else if (at(x + 1, y) == p) {
        dir = 1;
      } else if (at(x, y - 1) == p) {
        dir = 2;
      }
      GridSetCell(dirGrid, x, y, dir);
    }
  }
}

void TVXSmartPathData::InitPointToArea(const std::vector<u32>& grid) {
  auto area = [&](u32 x, u32 y) -> u16 {
    return x < n && y < n ? static_cast<u16>(grid[static_cast<size_t>(y) * n + x] & 0xFFFF) : SMART_NO_AREA;
  };
  for (u32 by = 0; 4 * by + 2 + 3 <= n; ++by) {
    for (u32 bx = 0; 4 * bx + 2 + 3 <= n; ++bx) SetBlockValue(bx, by, SMART_NO_AREA);
  }
  for (u32 y = 2; y + 3 <= n; ++y) {
    for (u32 x = 2; x + 3 <= n; ++x) {
      const u32 bx = (x - 2) >> 2, by = (y - 2) >> 2;
      const u32 g = GetBlockValue(bx, by);
      const u32 l = area(x, y);
      if (g == SMART_NO_AREA) {
        SetBlockValue(bx, by, l);
      } else if (l != SMART_NO_AREA && l != g && g < SMART_COMPLEX_BASE) {
        TVXComplexArea complex;
        const u32 x0 = 4 * bx + 2, y0 = 4 * by + 2;
        for (u32 c = 0; c < 4; ++c) {
          for (u32 r = 0; r < 4; ++r) complex.cells[4 * c + r] = area(x0 + c, y0 + r);
        }
        SetBlockValue(bx, by, SMART_COMPLEX_BASE + static_cast<u32>(complexAreas.size()));
        complexAreas.push_back(complex);
      }
    }
  }
}

void TVXSmartPathData::Connect(CVXMap& map) {
  const i32 last = static_cast<i32>(n) - 3;
  const TRect rect{2, 2, last, last};
  for (i32 y = 2; y <= last; ++y) ConnectRow(map, rect, y);
  std::vector<std::array<i32, 2>> pairs;
  CollectShortcuts(map, pairs, true);
}

void TVXSmartPathData::ConnectRow(CVXMap& map, const TRect& rect, i32 y) {
  auto areaAt = [&](i32 cx, i32 cy) { return AreaAt(cx * 16 + 8, cy * 16 + 8); };
  for (i32 x = rect.left; x <= rect.right; ++x) {
    const u32 b = areaAt(x, y);
    if (b == SMART_NO_AREA) continue;
    AddLink(map, b, areaAt(x - 1, y));
    AddLink(map, b, areaAt(x, y - 1));
    AddLink(map, b, areaAt(x + 1, y));
    AddLink(map, b, areaAt(x, y + 1));
  }
}

void TVXSmartPathData::CollectShortcuts(CVXMap& map, std::vector<std::array<i32, 2>>& pairs, bool immediate) {
  const size_t first = pairs.size();
  for (size_t i = 0; i < areas.size(); ++i) {
    for (const TVXAreaLinkRef& im : areas[i].linkRefs) {
      const u32 c1 = links[im.linkdataidx].pathlength;
      for (const TVXAreaLinkRef& mk : areas[im.areaidx].linkRefs) {
        const u32 c2 = links[mk.linkdataidx].pathlength;
        const u32 dist = PointDistance(areas[mk.areaidx].centre, areas[i].centre);
        if (1.3 * dist < static_cast<double>(c1 + c2)) pairs.push_back({static_cast<i32>(i), mk.areaidx});
      }
    }
  }
  if (!immediate) return;
  for (size_t p = first; p < pairs.size(); ++p) {
    AddLink(map, static_cast<u32>(pairs[p][0]), static_cast<u32>(pairs[p][1]));
  }
}

void TVXSmartPathData::AddLink(CVXMap& map, u32 a, u32 b) {
  if (b == a || b >= areas.size() || a >= areas.size() || links.size() >= SMART_MAX_LINKS) return;
  const u32 lo = std::min(a, b), hi = std::max(a, b);
  for (const TVXAreaLinkRef& ref : areas[lo].linkRefs) {
    if (ref.areaidx == hi) return;
  }
  const u32 pair = lo << 16 | hi;
  if (unreachedPairs.count(pair)) return;

  const TPoint from = areas[lo].centre, to = areas[hi].centre;
  PathSearchResetAroundPoint(to.x, to.y, 0, nullptr);
  PathDestAddPoint(to.x, to.y);
  CVXSPath path(1);
  (void)innerTile->FindPath(from.x, from.y, 0, 0, nullptr, path);
  (void)map;
  // Areas whose blocks touch across a wall have no route between their
  // centres: a link there would lead searches into the wall.
  if (path.GetSuccess() != PATH_REACHED) {
    unreachedPairs.insert(pair);
    return;
  }
  const u16 index = static_cast<u16>(links.size());
  areas[lo].linkRefs.push_back({static_cast<u16>(hi), index});
  areas[hi].linkRefs.push_back({static_cast<u16>(lo), index});
  TVXAreaLink link;
  const std::vector<TPoint>& points = path.GetPoints();
  if (points.size() >= 2) {
    linkPoints += static_cast<i32>(points.size()) - 2;
    link.path.assign(points.begin() + 1, points.end() - 1);
  }
  // Lengths beyond 16 bits are kept at the largest cost rather than wrapped.
  link.pathlength = static_cast<u16>(std::min<i64>(path.GetPathLeft() >> 16, 0xFFFF));
  links.push_back(std::move(link));
}

// --- Building at once ---------------------------------------------------------
std::unique_ptr<TVXSmartPathData> BuildSmartPathData(CVXMap& map) {
  TVXSmartPathInit init(CellsOf(map));
  while (init.FindAreasStep(map)) {
  }
  auto data = std::make_unique<TVXSmartPathData>(init.n, init.areaCentres);
  data->InitDirections(init.grid);
  data->InitPointToArea(init.grid);
  data->Connect(map);
  return data;
}

// --- The scripted build -------------------------------------------------------
TVXSmartPathBuild& BeginSmartPathBuild(CVXMap& map) {
  FreeSmartPathBuild();
  auto build = std::make_unique<TVXSmartPathBuild>();
  build->pf = std::make_unique<CVXSmartPathfinder>(CVXSmartPathfinder::EBuild::LATER);
  build->init = std::make_unique<TVXSmartPathInit>(CellsOf(map));
  g_SmartPathBuild = build.release();
  return *g_SmartPathBuild;
}

void SmartPathfinderInit() {
  if (g_SmartPathBuild || !g_CurrentMap || !g_ScriptRegistry) return;
  if (g_ScriptRegistry->LoadFile(INIT_SCRIPT, INIT_SCRIPT, "void", true)) return;
  (void)BeginSmartPathBuild(*g_CurrentMap);
  if (g_CurrentMap->StartScript(INIT_SCRIPT_SLOT, INIT_SCRIPT, 0, 100)) FreeSmartPathBuild();
}

void FreeSmartPathBuild() {
  if (!g_SmartPathBuild) return;
  std::unique_ptr<TVXSmartPathBuild> build(g_SmartPathBuild);
  g_SmartPathBuild = nullptr;
  // After SPFDone the pathfinder is g_Pathfinder's and no longer the build's.
  if (build->pf && build->pf.get() == g_Pathfinder) (void)build->pf.release();
}

void PersistSmartPathBuild(CVXPersistStream& stream) {
  TVXSmartPathBuild& build = *g_SmartPathBuild;
  CVXPersistTag tag(stream, "spfdelayed");
  PersistOwnedPointer(build.pf, stream, "pf");
  if (stream.loading) build.init = std::make_unique<TVXSmartPathInit>();
  build.init->Persist(stream);
  stream.PersistInt(build.connect.left, "left");
  stream.PersistInt(build.connect.top, "top");
  stream.PersistInt(build.connect.right, "right");
  stream.PersistInt(build.connect.bottom, "bottom");
  stream.PersistInt(build.ly, "ly");
  i32 count = static_cast<i32>(build.newlinks.size());
  stream.PersistInt(count, "linkssize");
  if (stream.loading) {
    if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u32>(count), 8);
    build.newlinks.assign(static_cast<u32>(count), {0, 0});
  }
  std::vector<u8> raw(build.newlinks.size() * 8);
  for (size_t i = 0; i < build.newlinks.size(); ++i) {
    for (u32 k = 0; k < 2; ++k) {
      const u32 v = static_cast<u32>(build.newlinks[i][k]);
      for (u32 b = 0; b < 4; ++b) raw[i * 8 + k * 4 + b] = static_cast<u8>(v >> (8 * b));
    }
  }
  stream.PersistRaw(raw.data(), static_cast<u32>(raw.size()), "newlinks");
  for (size_t i = 0; i < build.newlinks.size(); ++i) {
    for (u32 k = 0; k < 2; ++k) {
      build.newlinks[i][k] = little_endian::GetI32(&raw[i * 8 + k * 4]);
    }
  }
  stream.PersistInt(build.dwidx, "dwidx");
  if (stream.loading) {
    // The connect rectangle and the row walk over the grid; the pairs are
    // checked where they are linked.
    const i32 cells = static_cast<i32>(build.init->n);
    const TRect& r = build.connect;
    const bool unset = r.left == 0 && r.top == 0 && r.right == -1 && r.bottom == -1;
    const bool inside = r.left >= 2 && r.top >= 2 && r.right <= cells - 3 && r.bottom <= cells - 3;
    if ((!unset && !inside) || build.dwidx < 0 || !build.pf) ThrowPersistError(ERR_INVALIDFORMAT);
  }
}

void PersistSmartPathBuildFlag(CVXPersistStream& stream) {
  u8 delayed = g_SmartPathBuild ? 1 : 0;
  stream.PersistUChar(delayed, "delayed");
  if (stream.loading) {
    FreeSmartPathBuild();
    if (!delayed) return;
    g_SmartPathBuild = new TVXSmartPathBuild;
    try {
      PersistSmartPathBuild(stream);
    } catch (...) {
      FreeSmartPathBuild();
      throw;
    }
    return;
  }
  if (delayed) PersistSmartPathBuild(stream);
}

// --- Script functions ---------------------------------------------------------
namespace {

// The build and its data as the natives need them; null when the step has
// nothing to work on (no build, no map, data not made yet).
TVXSmartPathBuild* Build() { return g_CurrentMap ? g_SmartPathBuild : nullptr; }
TVXSmartPathData* BuildData() {
  TVXSmartPathBuild* build = Build();
  return build && build->pf ? build->pf->GetData() : nullptr;
}

i32 SPFDone(TScriptStack&, const void*) {
  TVXSmartPathBuild* build = Build();
  if (!build || !build->pf) return SCRIPT_CONTINUE;
  delete g_Pathfinder;
  g_Pathfinder = build->pf.release();
  FreeSmartPathBuild();
  return SCRIPT_CONTINUE;
}

i32 SPFFindAreasQuant(TScriptStack& stack, const void*) {
  TVXSmartPathBuild* build = Build();
  stack.PushBool(build && build->init->FindAreasStep(*g_CurrentMap));
  return SCRIPT_CONTINUE;
}

i32 SPFInitData(TScriptStack&, const void*) {
  TVXSmartPathBuild* build = Build();
  if (!build || !build->pf) return SCRIPT_CONTINUE;
  build->pf->SetData(std::make_unique<TVXSmartPathData>(build->init->n, build->init->areaCentres));
  return SCRIPT_CONTINUE;
}

i32 SPFInitDirectionData(TScriptStack&, const void*) {
  if (TVXSmartPathData* data = BuildData()) data->InitDirections(g_SmartPathBuild->init->grid);
  return SCRIPT_CONTINUE;
}

i32 SPFInitPointToAreaData(TScriptStack&, const void*) {
  if (TVXSmartPathData* data = BuildData()) {
    data->complexAreas.clear();
    data->InitPointToArea(g_SmartPathBuild->init->grid);
  }
  return SCRIPT_CONTINUE;
}

i32 SPFInitConnectData(TScriptStack&, const void*) {
  if (TVXSmartPathBuild* build = Build()) {
    const i32 last = static_cast<i32>(build->init->n) - 3;
    build->connect = {2, 2, last, last};
    build->ly = 2;
  }
  return SCRIPT_CONTINUE;
}

i32 SPFCalcConnectHighResQuant(TScriptStack& stack, const void*) {
  TVXSmartPathData* data = BuildData();
  bool more = false;
  if (data) {
    TVXSmartPathBuild& build = *g_SmartPathBuild;
    if (build.ly <= build.connect.bottom) data->ConnectRow(*g_CurrentMap, build.connect, build.ly);
    ++build.ly;
    more = build.ly <= build.connect.bottom;
  }
  stack.PushBool(more);
  return SCRIPT_CONTINUE;
}

i32 SPFIncreaseConnect(TScriptStack&, const void*) {
  if (TVXSmartPathData* data = BuildData()) {
    data->CollectShortcuts(*g_CurrentMap, g_SmartPathBuild->newlinks, false);
    g_SmartPathBuild->dwidx = 0;
  }
  return SCRIPT_CONTINUE;
}

i32 SPFIncreaseConnectQuant(TScriptStack& stack, const void*) {
  TVXSmartPathData* data = BuildData();
  bool more = false;
  if (data) {
    TVXSmartPathBuild& build = *g_SmartPathBuild;
    const size_t count = build.newlinks.size();
    for (u32 k = 0; k < LINKS_PER_QUANTUM && static_cast<size_t>(build.dwidx) < count; ++k, ++build.dwidx) {
      const auto& pair = build.newlinks[static_cast<size_t>(build.dwidx)];
      data->AddLink(*g_CurrentMap, static_cast<u32>(pair[0]), static_cast<u32>(pair[1]));
    }
    more = static_cast<size_t>(build.dwidx) < count;
  }
  stack.PushBool(more);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterSmartPathfinderNatives(CScriptVM& vm) {
  (void)vm.RegisterFunctionSig(SPFDone, "SPFDone", "void");
  (void)vm.RegisterFunctionSig(SPFFindAreasQuant, "SPFFindAreas_Quant", "bool");
  (void)vm.RegisterFunctionSig(SPFInitData, "SPFInitData", "void");
  (void)vm.RegisterFunctionSig(SPFInitDirectionData, "SPFInitDirectionData", "void");
  (void)vm.RegisterFunctionSig(SPFInitPointToAreaData, "SPFInitPointToAreaData", "void");
  (void)vm.RegisterFunctionSig(SPFInitConnectData, "SPFInitConnectData", "void");
  (void)vm.RegisterFunctionSig(SPFCalcConnectHighResQuant, "SPFCalcConnectHighRes_Quant", "bool");
  (void)vm.RegisterFunctionSig(SPFIncreaseConnect, "SPFIncreaseConnect", "void");
  (void)vm.RegisterFunctionSig(SPFIncreaseConnectQuant, "SPFIncreaseConnect_Quant", "bool");
  return 0;
}

CVXPathfinder* CVXSmartPathfinderRegistration::TChoice::Create() {
  return new CVXSmartPathfinder(CVXSmartPathfinder::EBuild::NOW);
}
void CVXSmartPathfinderRegistration::TChoice::Init() { SmartPathfinderInit(); }
void CVXSmartPathfinderRegistration::TChoice::FreeInit() { FreeSmartPathBuild(); }
void CVXSmartPathfinderRegistration::TChoice::PersistInit(CVXPersistStream& stream) {
  PersistSmartPathBuildFlag(stream);
}
