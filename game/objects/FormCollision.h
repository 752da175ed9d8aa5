#pragma once

// Keeping a formation's slots on free ground: a distance grid of 16-unit
// cells around the formation's centre, filled by a breadth-first relaxation
// with integer costs (so every machine of a network game computes the same
// slots), then each slot either keeps its cell or moves to the nearest free
// one. The grid's buffers stay with the object, so a formation that keeps one
// allocates them once.

#include <span>
#include <vector>

#include "engine/world/Geometry.h"

class CVXMap;

// One slot as the collision pass sees it.
struct TVXCollisionSlot {
  TPoint sample;   // where the slot lies on the map; moved onto free ground
  TPoint orig;     // the slot's offset in the formation frame (written to the log only)
  TPoint unitPos;  // where the slot's unit stands: the last resort
};

// Where a pass writes its trace lines (the formation's hero's log).
class IVXFormTrace {
 public:
  virtual ~IVXFormTrace() = default;
  virtual void Write(const char* text) const = 0;
};

class TVXFormUnitCollisionSystem {
 public:
  static constexpr i32 CELL = 16;
  // A cell that cannot be reached, or that a slot took.
  static constexpr i32 UNREACHABLE = 0x7FFFFFFF;
  // A blocked cell while the distances spread.
  static constexpr i32 BLOCKED = static_cast<i32>(0x80000000u);
  // Costs in 1/65536 cell: straight and diagonal (65536 * sqrt 2) steps.
  static constexpr i32 STRAIGHT_COST = 65536;
  static constexpr i32 DIAGONAL_COST = 92681;

  // The whole pass: nothing for no slots; grid around the centre (radius in
  // map units, rounded up to whole cells), then the slots in list order.
  // trace may be null; classRadius is only written to it.
  void ComputeCollidedRect(const CVXMap& map, TPoint centre, i32 radius, std::span<TVXCollisionSlot> slots,
                           const IVXFormTrace* trace, i32 classRadius);

  // Its steps. Prepare fills the grid from the map's passability and
  // spreads the distances from the centre cell.
  void Prepare(const CVXMap& map, TPoint centre, i32 radius);
  // Each slot keeps a reachable, untaken cell (and takes it) or moves to the
  // best free cell (not taken), else to its unit's cell.
  void FindNearestLock(std::span<TVXCollisionSlot> slots);

  // The grid as it stands (cells outside the bounds read UNREACHABLE).
  i32 CellValue(i32 cellX, i32 cellY) const;
  // Inclusive, in cells; empty when the centre's square misses the map.
  const TRect& GetBounds() const { return bounds; }
  TPoint GetCentreCell() const { return {centreX, centreY}; }
  i32 GetRadiusCells() const { return radiusCells; }

 private:
  // The free cell for a slot whose cell (ax, ay) is taken or unreachable;
  // false when the grid holds none.
  bool FindFreeCell(i32 ax, i32 ay, TPoint& cell) const;
  // The best-scoring free cell of a rectangle (inclusive, inside the bounds):
  // rows from the top, each from the left, the first of equal scores.
  bool BestInRect(const TRect& rect, i32 ax, i32 ay, i64& bestScore, TPoint& best) const;
  void Spread();
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  i32& At(i32 cellX, i32 cellY) {
    return grid[static_cast<size_t>(cellY - bounds.top) * static_cast<size_t>(rowWidth) +
                static_cast<size_t>(cellX - bounds.left)];
  }

  std::vector<i32> grid;  // row after row over the bounds
  TRect bounds;
  i32 rowWidth = 0;
  i32 centreX = 0;
  i32 centreY = 0;
  i32 radiusCells = 0;
  const IVXFormTrace* log = nullptr;  // during ComputeCollidedRect
  std::vector<u32> queue;             // the relaxation's first-in first-out queue (grid indices)
};
