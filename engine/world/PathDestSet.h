#pragma once

#include <array>
#include <vector>

#include "engine/world/Geometry.h"

class CVXMap;
class CVXMapObj;

// Where a mover may end its route: candidate points around a target, kept in
// a grid of 16-unit cells (at most 4 per cell), pruned once per request of
// the spots that obstacles cover. The pathfinders read the surviving
// candidates (GetResult), the best point and the candidates of a cell.
// A request: PathSearchResetAroundPoint, PathDestAddCircle / PathDestAddPoint,
// then FindPath (which calls PathDestFinalize).
class TVXPathDestSet {
 public:
  static constexpr i32 SIZE = 132;          // cells per side of the rectangle
  static constexpr i32 SLOTS = 4;           // candidates per cell
  static constexpr u32 MAX_REFS = 1000;     // candidates between two resets
  static constexpr i32 WINDOW = SIZE + 3;   // bytes per window-count row

  TVXPathDestSet();
  TVXPathDestSet(const TVXPathDestSet&) = delete;
  TVXPathDestSet& operator=(const TVXPathDestSet&) = delete;

  // A new request for the world rectangle (corners in any order) and mover.
  // A rectangle wider than SIZE cells is cut to SIZE cells from its top left.
  void ResetRect(const TRect& rect, CVXMapObj* mover);
  // Drops points off the map, on blocked cells, outside the rectangle, past a
  // cell's four slots or past MAX_REFS candidates.
  void AddPoint(i32 x, i32 y);
  // Once per reset: best point, pruning of covered candidates, the result.
  void Finalize();
  // Removes the candidates that the obstacle covers for the mover; true.
  bool PruneAroundObject(CVXMapObj& object);

  // The four slots of a cell (x < 0: empty), null outside the rectangle.
  const TPoint* GetCellSlots(i32 cx, i32 cy) const;
  const std::vector<TPoint>& GetResult() const { return result; }
  TPoint GetBest() const { return best; }
  TPoint GetCentre() const { return centre; }
  const TRect& GetCellRect() const { return cellRect; }
  u32 GetAdded() const { return added; }
  bool IsFinalised() const { return finalised != 0; }
  CVXMapObj* GetMover() const { return mover; }

 private:
  using TSlots = std::array<TPoint, SLOTS>;
  TSlots& SlotsAt(i32 dx, i32 dy) { return slots[static_cast<size_t>(dy) * SIZE + static_cast<size_t>(dx)]; }
  void CountWindow(i32 dx, i32 dy, i32 delta);

  TRect cellRect{0, 0, -1, -1};
  TPoint origin{0, 0};
  std::vector<TSlots> slots;
  TPoint centre{0, 0};
  TPoint best{-1, -1};
  std::vector<u8> windowCounts;
  // Finalize's count of the refs met per cell, all 0 between calls.
  std::vector<u8> seen;
  // Cells filled since the reset (relative x, y), in filling order.
  std::vector<TPoint> slotRefs;
  CVXMapObj* mover = nullptr;
  i32 finalised = 0;
  u32 added = 0;
  std::vector<TPoint> result;
};

// The one destination set.
extern TVXPathDestSet g_PathDestSet;
// The mover whose obstacles are being judged (set by finalisation, the tile
// search and IsDestinationFree).
extern CVXMapObj* g_PathMover;

// The square of radius r around (x, y) as a new request.
void PathSearchResetAroundPoint(i32 x, i32 y, i32 r, CVXMapObj* mover);
void PathDestResetRect(const TRect& rect, CVXMapObj* mover);
void PathDestAddPoint(i32 x, i32 y);
// n 0: the point itself; else 16 points on the circle of radius n - 1.
void PathDestAddCircle(TVXPathDestSet& set, i32 x, i32 y, i32 n);
void PathDestFinalize();

// A live unit other than g_PathMover that does not let others through, or a
// destination lock other than the one of g_PathMover's own route.
bool IsPathObstacle(CVXMapObj& object);
// A lock's own radius, else its owner's class radius (0 without either).
i32 GetObstacleRadius(CVXMapObj& lock);
// The radius an obstacle covers: a unit's class radius, a lock's obstacle radius.
i32 ObstacleRadiusOf(CVXMapObj& object);
// The margin around a spot in which obstacles are looked for: 40, or the
// "ShipL" class radius for a water unit (40 when that class is missing).
i32 MoverMargin(CVXMapObj* mover);
