#pragma once

#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/Geometry.h"

class CVXMapObj;

// Object cells are 256 x 256 map units, 128 to a row.
inline constexpr i32 MAP_CELL_SIZE = 256;
inline constexpr i32 MAP_CELL_SHIFT = 8;
inline constexpr i32 MAP_CELLS_PER_ROW = 128;

// One object of a cell's member table: the object, its flags as the cell
// last saw them (set on entry, bits added through AddFlags, all of them
// again at every recount) and its position, always equal to the object's
// Pos (CVXMapObj::StorePos writes both), so a scan tests the area without
// reading the object.
struct TVXCellMember {
  CVXMapObj* object = nullptr;
  u32 flags = 0;
  TPoint pos;
};

// One cell of the map's spatial index: its objects in a doubly linked list
// (through the objects' NextInCell and PrevInCell) and the OR of their flags.
// The mask never misses a bit of an object in the list; it is recomputed only
// when an object leaves or loses bits. Members holds the same objects in list
// order with their flags and positions side by side (each object knows its
// row, CellIndex), so a scan reads one array and touches only the objects
// it keeps.
class TVXMapCell : public CVXPersistent {
  ZV_CLASS(TVXMapCell, CVXPersistent)

 public:
  TVXMapCell() = default;
  // Destroys every object still in the list, from the head.
  ~TVXMapCell() override;
  TVXMapCell(const TVXMapCell&) = delete;
  TVXMapCell& operator=(const TVXMapCell&) = delete;

  // Block "Slot": tag "list" with "count", then each object as the reference
  // "mapobj". Loaded objects link themselves into the cell under them.
  void Persist(CVXPersistStream& stream) override;

  void Append(CVXMapObj& object);
  void Unlink(CVXMapObj& object);
  // The member row of an object of this cell.
  TVXCellMember& MemberOf(const CVXMapObj& object);
  // Recounts the mask and every member's flags from the objects.
  void RecalcFlags();
  // An object of the cell gained the bits of mask.
  void AddObjectFlags(const CVXMapObj& object, u32 mask);
  // Destroys every object of the list, then empties the record.
  void DestroyObjects();
  u32 CountObjects() const;
  // The objects the cell's save writes: those no owner saves.
  u32 CountCellSaved() const;

  CVXMapObj* Head = nullptr;
  CVXMapObj* Tail = nullptr;
  u32 Flags = 0;
  // The cell's column in its row (0 for a cell of no map).
  u32 Column = 0;
  std::vector<TVXCellMember> Members;
  // The cell's entry in the map's flag rows (null for a cell of no map):
  // always equal to Flags. The row's summary stands MAP_CELLS_PER_ROW -
  // Column entries further on; every bit that enters the cell is added there
  // too.
  u32* Summary = nullptr;

 private:
  void StoreFlags(u32 flags);
  void GainFlags(u32 bits);
};

// The objects a player may see among those with restricted visibility
// (0x200000): such an object passes only when its owner bits meet the
// player's see flags.
struct TSeeFlagsFilter {
  u32 mask = 0;
  u32 seeFlags = 0xFFFF;
  bool all = true;  // no player: everything passes

  bool Matches(const CVXMapObj& object) const;
};
// The filter of a player index; a negative index filters nothing.
TSeeFlagsFilter SeeFlagsFilterInit(i32 player, u32 mask);

// Area classes of a rectangle against an area.
enum TAreaClass : i32 {
  AREA_OUTSIDE = 0,
  AREA_OVERLAPS = 1,
  AREA_INSIDE = 2,
};

// A rectangular area, edges included. Block "RectArea".
class TRectArea : public CVXPersistent {
  ZV_CLASS(TRectArea, CVXPersistent)

 public:
  TRectArea() = default;
  explicit TRectArea(const TRect& r) : rect(r) {}
  void Persist(CVXPersistStream& stream) override;
  TAreaClass ClassifyRect(const TRect& r) const;
  bool ContainsPoint(TPoint p) const { return p.IsInRect(rect); }
  const TRect& GetRect() const { return rect; }

  TRect rect;
};

// A circular area (squared distance at most radius squared). Block "CircleArea".
struct TCircleArea {
  i32 x = 0;
  i32 y = 0;
  i32 radius = 0;
  i64 radiusSq = 0;

  TCircleArea() = default;
  TCircleArea(i32 cx, i32 cy, i32 r) : x(cx), y(cy), radius(r), radiusSq(i64{r} * r) {}
  void Persist(CVXPersistStream& stream);
  TAreaClass ClassifyPoint(TPoint p) const;
  // Inline: the cell scans ask it for every object of a cell on the edge.
  bool ContainsPoint(TPoint p) const {
    const i64 dx = i64{p.x} - x, dy = i64{p.y} - y;
    return dx * dx + dy * dy <= radiusSq;
  }
  // The bounding rectangle, worked out in 64 bits and clamped to i32 (a
  // negative radius gives an empty one).
  TRect GetBounds() const;
  TAreaClass ClassifyRect(const TRect& r) const;
};
