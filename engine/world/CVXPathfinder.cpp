#include "engine/world/CVXPathfinder.h"

#include <cstdlib>

#include "engine/core/ISqrt.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/GridCells.h"
#include "engine/world/PathBudget.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/SharedRoutes.h"
#include "engine/world/WorldLoadState.h"
#include "zovm/base/SyncHash.h"

#include "zovm/base/SyncGuard.h"

CVXPathfinder* g_Pathfinder = nullptr;
TService<IVXSmartPathfinderChoice> g_SmartPathfinderChoice;
TService<IVXPathfinderConfig> g_PathfinderConfig;
TPathSearchResult g_PathSearchResult;
u32 g_PathSyncHash = 0;

void FoldPathSearch(TPoint from, bool found, CVXSPath& path) {
  const TPoint end = path.GetEndPoint();
  g_PathSyncHash = MixSyncWords(g_PathSyncHash, from.x, from.y, found ? 1 : 0, path.GetSuccess(),
                                path.GetPoints().size(), end.x, end.y);
}

void CreatePathfinder(i32 newPF) {
  if (g_WorldMode->IsEditor()) return;
  DestroyPathfinder();
  g_PathBudget.Reset();
  g_SharedRoutes.Reset();
  g_FutileSearches.Reset();
  if (newPF == NEW_PF_SMART) {
    g_Pathfinder = g_SmartPathfinderChoice->Create();
    return;
  }
  g_Pathfinder = new CVXTilePathfinder;
  if (newPF != NEW_PF_TILE) g_SmartPathfinderChoice->Init();
}

void DestroyPathfinder() {
  g_SmartPathfinderChoice->FreeInit();
  delete g_Pathfinder;
  g_Pathfinder = nullptr;
  g_PathBudget.Reset();
  g_SharedRoutes.Reset();
  g_FutileSearches.Reset();
}

void PersistPathfinder(CVXPersistStream& stream) {
  CVXPathfinder* object = g_Pathfinder;
  PersistObjPointer(object, stream, "pathfinder");
  if (stream.loading) {
    if (object) stream.ClaimOwnership(object);
    if (object != g_Pathfinder) delete g_Pathfinder;
    g_Pathfinder = object;
  }
  g_SmartPathfinderChoice->PersistInit(stream);
  if (!stream.loading || g_SavedGameVersion >= PATH_BUDGET_SAVE_VERSION) {
    g_PathBudget.Persist(stream);
  } else {
    g_PathBudget.Reset();
  }
  if (!stream.loading || g_SavedGameVersion >= SHARED_ROUTES_SAVE_VERSION) {
    g_SharedRoutes.Persist(stream);
    g_FutileSearches.Persist(stream);
  } else {
    g_SharedRoutes.Reset();
    g_FutileSearches.Reset();
  }
}

bool IsPassCellBlocked(const CVXMap& map, i32 cx, i32 cy) {
  // The map bounds are whole pass cells; anything outside counts as blocked.
  const TRect& b = map.GetBounds();
  if (cx < 0 || cy < 0 || cx > (b.right >> 4) || cy > (b.bottom >> 4)) return true;
  return map.IsPassBlocked((cx << 4) + 8, (cy << 4) + 8);
}

namespace {

// Visits the Bresenham cells from -> to (both included) until visit answers false.
template <class TVisit>
void VisitCellLine(TPoint from, TPoint to, TVisit&& visit) {
  const i32 dx = to.x - from.x;
  const i32 dy = to.y - from.y;
  const bool majorX = std::abs(dy) < std::abs(dx);
  const i32 major = majorX ? std::abs(dx) : std::abs(dy);
  const i32 minor = majorX ? std::abs(dy) : std::abs(dx);
  const i32 sx = dx < 0 ? -1 : 1;
  const i32 sy = dy < 0 ? -1 : 1;
  i32 e = major - 2 * minor;
  TPoint c = from;
  for (i32 i = 0; i <= major; ++i) {
    if (!visit(c)) return;
    if (e <= 0) {
      if (majorX) c.y += sy; else c.x += sx;
      e += 2 * major - 2 * minor;
    } else {
      e -= 2 * minor;
    }
    if (majorX) c.x += sx; else c.y += sy;
  }
}

i32 CellDistance(TPoint a, TPoint b) {
  const i32 dx = a.x - b.x;
  const i32 dy = a.y - b.y;
  return static_cast<i32>(ISqrt(static_cast<u32>(dx * dx + dy * dy)));
}

}  // namespace

bool IsDiagonalStepBlocked(const CVXMap& map, TPoint from, TPoint to) {
  if (from.x == to.x || from.y == to.y) return false;
  return IsPassCellBlocked(map, to.x, from.y) && IsPassCellBlocked(map, from.x, to.y);
}

bool WalkCellLine(const CVXMap& map, TPoint from, TPoint to, TCellWalkResult& result) {
  TPoint previous = from;
  VisitCellLine(from, to, [&](TPoint c) {
    if (IsPassCellBlocked(map, c.x, c.y)) {
      result.clear = 0;
      result.blocked = c;
      return false;
    }
    // Two blocked cells that meet at a corner make a wall, not a gap.
    if (IsDiagonalStepBlocked(map, previous, c)) {
      result.clear = 0;
      result.blocked = {c.x, previous.y};
      return false;
    }
    result.lastFree = c;
    previous = c;
    return true;
  });
  return result.clear != 0;
}

void CollectCellLine(TPoint from, TPoint to, std::vector<TPoint>& cells, ECellLine connection) {
  TPoint previous = from;
  VisitCellLine(from, to, [&](TPoint c) {
    // A line that is to hold movers back may not leave a corner to slip through.
    if (connection == ECellLine::SIDES && c.x != previous.x && c.y != previous.y) cells.push_back({c.x, previous.y});
    cells.push_back(c);
    previous = c;
    return true;
  });
}

bool WalkCellLineToRect(TPoint from, TPoint to, const TRect& rect, TCellWalkResult& result) {
  bool met = false;
  VisitCellLine(from, to, [&](TPoint c) {
    if (c.IsInRect(rect)) {
      result.clear = 0;
      result.blocked = c;
      met = true;
      return false;
    }
    result.lastFree = c;
    return true;
  });
  return met;
}

namespace {

bool LineClear(const CVXMap& map, TPoint from, TPoint to) {
  TCellWalkResult r;
  return WalkCellLine(map, from, to, r);
}

class CLinearizer {
 public:
  CLinearizer(const CVXMap& map, const std::vector<TPoint>& cells, std::vector<TPoint>& points, i32 safe)
      : Map(map), Cells(cells), Points(points), Safe(safe != 0) {}

  void Run() {
    const i32 last = static_cast<i32>(Cells.size()) - 1;
    if (last < 0) return;
    if (Cells.front() == Cells.back()) {
      Points.push_back(CellCentre(Cells.front()));
      return;
    }
    Anchor = Cells[0];
    AnchorIndex = 0;
    i32 tolerance = 50;
    // Every round moves the anchor; the bound only guards against data that
    // would make it circle (cells that are not a connected walk).
    const size_t maxRounds = 4 * Cells.size() + 16;
    for (size_t round = 0; round < maxRounds; ++round) {
      const i32 f = FindVisible(last, tolerance);
      if (f == last) {
        Points.push_back(CellCentre(Anchor));
        return;
      }
      if (f >= 0) {
        Points.push_back(CellCentre(Anchor));
        if (Safe) {
          Anchor = Cells[f];
        } else {
          Anchor = RefineCorner(f);
          AnchorIndex = f;
        }
        tolerance = 50;
        continue;
      }
      tolerance += 250;
      if (tolerance <= 500) continue;
      // Giving up: fall back to the cell at the anchor index. The previous
      // output point stays, so the segment into that cell is the one already
      // checked when the cell was found visible from it; no unchecked
      // shortcut is put in.
      Anchor = Cells[AnchorIndex];
      tolerance = 50;
      if (!Points.empty() && !LineClear(Map, Anchor, PointCell(Points.back()))) break;
    }
    // Fallback for lists that are no connected walk: every cell in turn.
    Points.clear();
    for (i32 i = 0; i < last; ++i) {
      if (Points.empty() || Points.back() != CellCentre(Cells[i])) Points.push_back(CellCentre(Cells[i]));
    }
  }

 private:
  bool Visible(i32 f, i32 last) const {
    const TPoint c = Cells[f];
    if (f != last && c == Anchor) return false;
    if (!LineClear(Map, c, Anchor)) return false;
    return !Safe || LineClear(Map, Anchor, c);
  }

  // The first visible candidate from the last index down, or -1.
  i32 FindVisible(i32 last, i32 tolerance) const {
    for (i32 f = last; f >= AnchorIndex;) {
      if (Visible(f, last)) return f;
      const i32 d = CellDistance(Cells[f], Anchor);
      f -= 1 + (d >= tolerance ? d / 7 : 0);
    }
    return -1;
  }

  // Pulls the corner at f towards the obstacle that ends the view beyond it:
  // the first cell past f whose line to the anchor is blocked at b; the new
  // anchor is the first cell of the line from the cell before it back to the
  // anchor that lies within two cells of b. Kept only when the line between
  // the new and the old anchor is clear; else cell f.
  TPoint RefineCorner(i32 f) const {
    const i32 last = static_cast<i32>(Cells.size()) - 1;
    for (i32 i = f + 1; i <= last; ++i) {
      TCellWalkResult r;
      if (WalkCellLine(Map, Cells[i], Anchor, r)) continue;
      const TPoint b = r.blocked;
      TPoint found = Cells[f];
      TRect near{b.x - 2, b.y - 2, b.x + 2, b.y + 2};
      TCellWalkResult w;
      if (WalkCellLineToRect(Cells[i - 1], Anchor, near, w)) found = w.blocked;
      if (found != Cells[f] && (!LineClear(Map, found, Anchor) || !LineClear(Map, Anchor, found))) found = Cells[f];
      return found;
    }
    return Cells[f];
  }

  const CVXMap& Map;
  const std::vector<TPoint>& Cells;
  std::vector<TPoint>& Points;
  const bool Safe;
  TPoint Anchor{0, 0};
  i32 AnchorIndex = 0;
};

}  // namespace

u64 SquaredDistance(TPoint a, TPoint b) {
  const i64 dx = static_cast<i64>(a.x) - b.x;
  const i64 dy = static_cast<i64>(a.y) - b.y;
  return static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy);
}

u32 ISqrt64(u64 x) {
  if (x <= 0xFFFFFFFFu) return ISqrt(static_cast<u32>(x));
  // Bit by bit: exact, integer only, the same on every machine.
  u64 root = 0;
  u64 bit = u64{1} << 62;
  while (bit > x) bit >>= 2;
  while (bit != 0) {
    if (x >= root + bit) {
      x -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<u32>(root);
}

u32 PointDistance(TPoint a, TPoint b) { return ISqrt64(SquaredDistance(a, b)); }

void LinearizeCellPath(const CVXMap& map, const std::vector<TPoint>& cells, std::vector<TPoint>& points,
                       i32 safeLinearize) {
  CLinearizer(map, cells, points, safeLinearize).Run();
}

bool TryStraightPath(const CVXMap& map, TPoint from, CVXMapObj* mover, CVXSPath& path) {
  const std::vector<TPoint>& candidates = g_PathDestSet.GetResult();
  TPoint target = g_PathDestSet.GetBest();
  if (!candidates.empty()) {
    target = candidates.front();
    u64 nearest = SquaredDistance(target, from);
    for (const TPoint& c : candidates) {
      const u64 d = SquaredDistance(c, from);
      if (d < nearest) nearest = d, target = c;
    }
  }
  path.SetSuccess(PATH_MISSED);
  TCellWalkResult walk;
  if (!WalkCellLine(map, PointCell(from), PointCell(target), walk)) return false;
  std::vector<TPoint>& points = path.GetPoints();
  points.clear();
  if (mover && candidates.empty()) {
    // No candidate survived: stop at the first spot with room for the mover
    // on the line from the target back to the start.
    const i32 radius = mover->GetScriptClass() ? mover->GetScriptClass()->radius : 0;
    const i32 dist = static_cast<i32>(PointDistance(target, from));
    const i32 n = radius > 0 ? dist / radius : 0;
    TPoint end = from;
    i32 success = PATH_NO_CANDIDATES;
    if (n > 0) {
      const TPoint step{(from.x - target.x) / n, (from.y - target.y) / n};
      for (i32 i = 0; i < n; ++i) {
        const TPoint p{target.x + i * step.x, target.y + i * step.y};
        if (IsDestinationFree(mover, p.x, p.y, radius)) {
          end = p;
          success = PATH_REACHED;
          break;
        }
      }
    }
    points = {from, end};
    path.SetSuccess(success);
  } else {
    points = {from, target};
    path.SetSuccess(PATH_REACHED);
  }
  path.ComputeLength();
  return true;
}
