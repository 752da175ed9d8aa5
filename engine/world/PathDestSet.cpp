/*
 * Gathers the points where a route may end into a grid of small cells, then strikes out those that
 * obstacles cover. A request runs in a fixed order: a reset sets the rectangle and mover, points
 * are added, and Finalize prunes them once and builds the result. The slots hold the points,
 * slotRefs remembers which cells were filled, and windowCounts lets pruning skip empty stretches;
 * the three must stay in step. The free functions work on one shared set, so a new request
 * discards the one before.
 */
#include "engine/world/PathDestSet.h"

#include <algorithm>
#include <limits>

#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathServices.h"
#include "zovm/base/SyncGuard.h"

TVXPathDestSet g_PathDestSet;
// Finalize sets this only for a request with a mover while a map is current, and leaves it set
// afterwards; what IsPathObstacle answers depends on it.
CVXMapObj* g_PathMover = nullptr;

namespace {

// cos and sin of i * 0.3925 for i = 0..15, fixed here so that every machine
// places the same circle points.
constexpr double DIRECTIONS[16][2] = {
    {1.0, 0.0},
    {0.9239556994702721, 0.3824994972760097},
    {0.7073882691671998, 0.706825181105366},
    {0.38323514660061825, 0.9236508119468106},
    {0.0007963267107332633, 0.9999996829318346},
    {-0.38176360539457344, 0.9242600010798565},
    {-0.7062616448200052, 0.7079509086484321},
    {-0.9233453387028124, 0.38397055290189713},
    {-0.9999987317275395, 0.0015926529164868282},
    {-0.9245637165825952, -0.3810274714229652},
    {-0.7085130991922728, -0.7056976606684767},
    {-0.3847057157134987, -0.923039279931989},
    {-0.0023889781122815386, -0.999997146387718},
    {0.38029109582799414, -0.9248668457858912},
    {0.7051332290084228, -0.7090748404422168},
    {0.9227326358284236, -0.38544063456922883},
};

constexpr TPoint EMPTY_SLOT{-1, -1};

}  // namespace

TVXPathDestSet::TVXPathDestSet()
    : slots(static_cast<size_t>(SIZE) * SIZE, TSlots{EMPTY_SLOT, EMPTY_SLOT, EMPTY_SLOT, EMPTY_SLOT}),
      windowCounts(static_cast<size_t>(SIZE) * WINDOW, 0),
      seen(static_cast<size_t>(SIZE) * SIZE, 0) {
  // AddPoint stops at the same limit, so the list never has to grow.
  slotRefs.reserve(MAX_REFS);
}

// Adds delta to four neighbouring counters, so row[j] holds the number of candidates in cells j -
// 3 to j. The last cell, dx 131, writes up to index 134, which is why a row has three bytes more
// than SIZE. Four full cells make 16, well within a byte.
void TVXPathDestSet::CountWindow(i32 dx, i32 dy, i32 delta) {
  u8* row = &windowCounts[static_cast<size_t>(dy) * WINDOW];
  for (i32 j = dx; j < dx + 4; ++j) row[j] = static_cast<u8>(row[j] + delta);
}

void TVXPathDestSet::ResetRect(const TRect& rect, CVXMapObj* newMover) {
  const i32 left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
  const i32 top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
  // The corners are added in 64 bits, as two near the end of the int range would overflow.
  centre = {static_cast<i32>((static_cast<i64>(left) + right) / 2), static_cast<i32>((static_cast<i64>(top) + bottom) / 2)};
  finalised = 0;
  // Only the slots filled since the last reset can hold points.
  for (const TPoint& ref : slotRefs) {
    TSlots& cell = SlotsAt(ref.x, ref.y);
    for (TPoint& slot : cell) {
      // A cell has one ref per candidate but is emptied at the first; the later refs find its
      // slots empty, so nothing is counted off twice.
      if (slot.x < 0) continue;
      slot = EMPTY_SLOT;
      CountWindow(ref.x, ref.y, -1);
    }
  }
  slotRefs.clear();
  result.clear();
  mover = newMover;
  added = 0;
  // The rectangle is bounded to the slot grid: a larger one keeps its top left.
  cellRect = {left >> 4, top >> 4, std::min(right >> 4, (left >> 4) + SIZE - 1),
              std::min(bottom >> 4, (top >> 4) + SIZE - 1)};
  origin = {cellRect.left, cellRect.top};
  best = {-1, -1};
}

void TVXPathDestSet::AddPoint(i32 x, i32 y) {
  const CVXMap* map = g_CurrentMap;
  if (!map || !TPoint{x, y}.IsInRect(map->GetBounds())) return;
  const TPoint cell{x >> 4, y >> 4};
  // The rectangle test also keeps dx and dy within the grid for the slot and counter indexes
  // below.
  if (IsPassCellBlocked(*map, cell.x, cell.y) || !cell.IsInRect(cellRect)) return;
  if (slotRefs.size() >= MAX_REFS) return;
  const i32 dx = cell.x - origin.x, dy = cell.y - origin.y;
  TSlots& slotsOfCell = SlotsAt(dx, dy);
  for (TPoint& slot : slotsOfCell) {
    // Slots fill from the front without a gap, which pruning and Finalize rely on. Equal points
    // are not merged: each takes a slot of its own.
    if (slot.x >= 0) continue;
    slot = {x, y};
    slotRefs.push_back({dx, dy});
    ++added;
    if (SquaredDistance(slot, centre) < SquaredDistance(best, centre)) best = slot;
    CountWindow(dx, dy, 1);
    return;
  }
}

void TVXPathDestSet::Finalize() {
  if (finalised) return;
  finalised = 1;
  // Without any candidate the centre of the rectangle stands in as the best point.
  if (best.x < 0) best = centre;
  if (mover && g_PathObjects->IsDebugMarked(*mover)) g_PathConsole->Print("Recast!");
  if (mover && g_CurrentMap) {
    // In 64 bits, saturated: a destination near the ends of the int range
    // (a script's) puts the cell rectangle there.
    const i64 m = MoverMargin(mover);
    const auto edge = [](i64 value) {
      return static_cast<i32>(std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
    };
    // Cell numbers become world units, and the 15 reaches the far edge of the last cell. Cells 10
    // to 12 with a margin of 40 scan from 160 - 80 = 80 to 192 + 15 + 80 = 287.
    const TRect scan{edge(16 * i64{cellRect.left} - 2 * m), edge(16 * i64{cellRect.top} - 2 * m),
                     edge(16 * i64{cellRect.right} + 15 + 2 * m), edge(16 * i64{cellRect.bottom} + 15 + 2 * m)};
    // Has to be set before the loop: the obstacle test and the reach both read it.
    g_PathMover = mover;
    TMapObjList objects;
    g_CurrentMap->FindObjectsInRect(objects, scan, 0xFFFFFFFF, nullptr, nullptr, -1);
    for (CVXMapObj* object : objects) PruneAroundObject(*object);
  }
  // A cell's refs name its slots in filling order; pruning moved the
  // survivors to the front, so the k-th ref of a cell reads its k-th slot.
  result.clear();
  for (const TPoint& ref : slotRefs) {
    const size_t index = static_cast<size_t>(ref.y) * SIZE + static_cast<size_t>(ref.x);
    // With three candidates in a cell and one pruned, the refs read slots 0, 1 and 2; the last is
    // empty and adds nothing.
    const u8 k = seen[index]++;
    const TPoint p = slots[index][k];
    if (p.x >= 0) result.push_back(p);
  }
  // Only the cells the refs name were counted.
  for (const TPoint& ref : slotRefs) seen[static_cast<size_t>(ref.y) * SIZE + static_cast<size_t>(ref.x)] = 0;
}

bool TVXPathDestSet::PruneAroundObject(CVXMapObj& object) {
  if (!IsPathObstacle(object)) return true;
  // A candidate is covered when the two circles would touch or overlap: with radii 20 and 12, one
  // 32 units away goes and one 33 away stays.
  const i32 reach = ObstacleRadiusOf(object) + (g_PathMover ? PathObjRadius(*g_PathMover) : 0);
  const u64 reach2 = static_cast<u64>(static_cast<i64>(reach) * reach);
  const TPoint pos = object.Pos;
  // The square around the obstacle is cut to the rectangle, so the indexes stay inside the grid
  // even for an object far outside it.
  const i32 x0 = std::max((pos.x - reach) >> 4, cellRect.left), x1 = std::min((pos.x + reach) >> 4, cellRect.right);
  const i32 y0 = std::max((pos.y - reach) >> 4, cellRect.top), y1 = std::min((pos.y + reach) >> 4, cellRect.bottom);
  for (i32 cy = y0; cy <= y1; ++cy) {
    const i32 dy = cy - origin.y;
    const u8* row = &windowCounts[static_cast<size_t>(dy) * WINDOW];
    for (i32 cx = x0; cx <= x1;) {
      const i32 dx = cx - origin.x;
      if (row[dx + 3] == 0) {
        cx += 4;  // cells dx .. dx + 3 hold nothing
        continue;
      }
      TSlots& cell = SlotsAt(dx, dy);
      i32 kept = 0, removed = 0;
      // Survivors move forward in their old order and the freed slots behind them are emptied. If
      // slots 0 and 2 of four are covered, 1 and 3 move to 0 and 1, and slots 2 and 3 become
      // empty.
      for (i32 s = 0; s < SLOTS && cell[s].x >= 0; ++s) {
        if (SquaredDistance(cell[s], pos) <= reach2) {
          ++removed;
        } else {
          cell[kept++] = cell[s];
        }
      }
      for (i32 s = kept; s < kept + removed; ++s) cell[s] = EMPTY_SLOT;
      if (removed) CountWindow(dx, dy, -removed);
      ++cx;
    }
  }
  return true;
}

const TPoint* TVXPathDestSet::GetCellSlots(i32 cx, i32 cy) const {
  if (!TPoint{cx, cy}.IsInRect(cellRect)) return nullptr;
  // The slot storage is never resized, so the pointer stays valid, but the points behind it change
  // with the next prune or reset.
  return slots[static_cast<size_t>(cy - origin.y) * SIZE + static_cast<size_t>(cx - origin.x)].data();
}

void PathSearchResetAroundPoint(i32 x, i32 y, i32 r, CVXMapObj* mover) {
  // A destination and range read from a saved route may be anything: the
  // corners are taken in 64 bits and kept within 32.
  const auto clamp = [](i64 v) {
    return static_cast<i32>(std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
  };
  const i64 r64 = r;
  PathDestResetRect(TRect{clamp(x - r64), clamp(y - r64), clamp(x + r64), clamp(y + r64)}, mover);
}

void PathDestResetRect(const TRect& rect, CVXMapObj* mover) { g_PathDestSet.ResetRect(rect, mover); }

void PathDestAddPoint(i32 x, i32 y) { g_PathDestSet.AddPoint(x, y); }

void PathDestAddCircle(TVXPathDestSet& set, i32 x, i32 y, i32 n) {
  if (n == 0) {
    set.AddPoint(x, y);
    return;
  }
  // An n of 1 gives radius 0: all 16 points fall on the centre and one cell keeps at most four of
  // them.
  const double r = static_cast<double>(n) - 1;
  constexpr double LOW = std::numeric_limits<i32>::min(), HIGH = std::numeric_limits<i32>::max();
  for (const auto& d : DIRECTIONS) {
    const double px = x + r * d[0], py = y + r * d[1];
    // A point beyond 32 bits lies off every map, where AddPoint drops it anyway.
    if (px < LOW || px > HIGH || py < LOW || py > HIGH) continue;
    // The cast drops the fraction: around (1000, 1000) with n 101, the second direction gives
    // (1092.4, 1038.2) and so the point (1092, 1038).
    set.AddPoint(static_cast<i32>(px), static_cast<i32>(py));
  }
}

void PathDestFinalize() { g_PathDestSet.Finalize(); }

bool IsPathObstacle(CVXMapObj& object) {
  if (object.dwFlags & MAPOBJ_UNIT) {
    return PathObjHealth(object) != 0 && &object != g_PathMover && !(object.dwFlags & MAPOBJ_NO_OBSTACLE);
  }
  if (!(object.dwFlags & MAPOBJ_DEST_LOCK)) return false;
  auto* lock = ObjectCast<CVXDestLock>(&object);
  if (!lock) return false;
  // A lock without an owner passes both tests below and counts as an obstacle.
  CVXMapObj* owner = lock->GetOwner();
  // The mover's own lock leaves its spot to it; a dead owner's lock reserves nothing.
  if (owner && g_PathMover && owner == g_PathMover) return false;
  if (owner && PathObjHealth(*owner) == 0) return false;
  return true;
}

i32 GetObstacleRadius(CVXMapObj& lock) {
  auto* destLock = ObjectCast<CVXDestLock>(&lock);
  if (!destLock) return 0;
  // A radius of 0 means the lock has none of its own and takes its owner's.
  if (destLock->GetRadius() != 0) return destLock->GetRadius();
  return destLock->GetOwner() ? PathObjRadius(*destLock->GetOwner()) : 0;
}

i32 ObstacleRadiusOf(CVXMapObj& object) {
  return (object.dwFlags & MAPOBJ_UNIT) ? PathObjRadius(object) : GetObstacleRadius(object);
}

i32 MoverMargin(CVXMapObj* mover) {
  const CVXScriptClass* cls = mover ? mover->GetScriptClass() : nullptr;
  if (!cls || !cls->waterUnit || !g_SCRegistry) return 40;
  const CVXScriptClass* ship = g_SCRegistry->FindClass("ShipL");
  return ship ? ship->radius : 40;
}
