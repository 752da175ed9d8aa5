#include "engine/world/MapCells.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapCellFlags.h"
#include "zovm/base/Assert.h"
#include "zovm/base/SyncGuard.h"

TVXMapCell::~TVXMapCell() { DestroyObjects(); }

void TVXMapCell::DestroyObjects() {
  while (Head) {
    CVXMapObj* object = Head;
    delete object;  // leaves the list on its way out
    // An object whose destruction did not unlink it would loop forever.
    if (Head == object) Unlink(*object);
  }
  Head = Tail = nullptr;
  StoreFlags(0);
  Members.clear();
}

void TVXMapCell::StoreFlags(u32 flags) {
  Flags = flags;
  if (!Summary) return;
  *Summary = flags;
  // A recount may find bits set on an object behind the cell's back.
  Summary[MAP_CELLS_PER_ROW - Column] |= flags;
}

void TVXMapCell::GainFlags(u32 bits) {
  Flags |= bits;
  if (!Summary) return;
  *Summary = Flags;
  Summary[MAP_CELLS_PER_ROW - Column] |= bits;
}

void TVXMapCell::Append(CVXMapObj& object) {
  object.PrevInCell = Tail;
  object.NextInCell = nullptr;
  if (Tail) {
    Tail->NextInCell = &object;
  } else {
    Head = &object;
  }
  Tail = &object;
  GainFlags(object.dwFlags);
  object.Cell = this;
  object.CellIndex = static_cast<u32>(Members.size());
  Members.push_back({&object, object.dwFlags, object.Pos});
}

void TVXMapCell::Unlink(CVXMapObj& object) {
  if (object.PrevInCell) {
    object.PrevInCell->NextInCell = object.NextInCell;
  } else {
    Head = object.NextInCell;
  }
  if (object.NextInCell) {
    object.NextInCell->PrevInCell = object.PrevInCell;
  } else {
    Tail = object.PrevInCell;
  }
  object.NextInCell = object.PrevInCell = nullptr;
  object.Cell = nullptr;
  const auto member = Members.begin() + (&MemberOf(object) - Members.data());
  // The rows behind move up one: their objects learn their new rows as the
  // recount reads them.
  Members.erase(member);
  RecalcFlags();
}

TVXCellMember& TVXMapCell::MemberOf(const CVXMapObj& object) {
  ZV_ASSERT(object.CellIndex < Members.size() && Members[object.CellIndex].object == &object);
  return Members[object.CellIndex];
}

void TVXMapCell::RecalcFlags() {
  u32 flags = 0;
  for (size_t n = 0; n < Members.size(); ++n) {
    TVXCellMember& member = Members[n];
    member.object->CellIndex = static_cast<u32>(n);
    member.flags = member.object->dwFlags;
    flags |= member.flags;
  }
  StoreFlags(flags);
}

void ClearObjectFlagsOfAll(std::span<CVXMapObj* const> objects, u32 mask) {
  for (CVXMapObj* object : objects) object->dwFlags &= ~mask;
  // A recount brings every member row of its cell up to its object's flags:
  // a row still apart from its object marks a cell not yet counted.
  for (CVXMapObj* object : objects) {
    TVXMapCell* cell = object->Cell;
    if (cell && cell->MemberOf(*object).flags != object->dwFlags) cell->RecalcFlags();
  }
}

void TVXMapCell::AddObjectFlags(const CVXMapObj& object, u32 mask) {
  GainFlags(mask);
  MemberOf(object).flags |= mask;
}

u32 TVXMapCell::CountObjects() const {
  u32 count = 0;
  for (const CVXMapObj* o = Head; o; o = o->NextInCell) ++count;
  return count;
}

void TVXMapCell::Persist(CVXPersistStream& stream) {
  CVXPersistTag block(stream, "Slot");
  CVXPersistTag tag(stream, "list");
  // Objects their owners save (the flames of a fire point) are neither
  // written nor claimed here: each object of a load has one owner.
  u32 count = CountCellSaved();
  stream.PersistUInt(count, "count");
  if (!stream.loading) {
    for (CVXMapObj* o = Head; o; o = o->NextInCell) {
      if (!o->IsSavedByOwner()) stream.PersistObject(o, "mapobj");
    }
    return;
  }
  // Each reference costs at least its 2-byte class number.
  stream.CheckCount(count, 2);
  std::vector<CVXMapObj*> listed;
  listed.reserve(count);
  for (u32 i = 0; i < count; ++i) {
    CVXMapObj* object = nullptr;
    PersistObjPointer(object, stream, "mapobj");
    // A loaded object links itself into the cell under it; anything else
    // (null, an object of another cell) is a broken save.
    if (!object) throw CVXPersistException(ERR_INVALIDFORMAT);
    // One its owner saves is that owner's, not this list's.
    if (object->IsSavedByOwner()) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.ClaimOwnership(object);
    if (object->Cell != this) {
      delete object;
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    listed.push_back(object);
  }
  // An object read earlier through a reference from another cell linked
  // itself in before its neighbours: the list takes the saved order again
  // (scans walk it in that order). A repeated object leaves the list short.
  for (CVXMapObj* object : listed) {
    Unlink(*object);
    Append(*object);
  }
  if (CountCellSaved() != count) throw CVXPersistException(ERR_INVALIDFORMAT);
}

u32 TVXMapCell::CountCellSaved() const {
  u32 count = 0;
  for (const CVXMapObj* o = Head; o; o = o->NextInCell) count += o->IsSavedByOwner() ? 0 : 1;
  return count;
}

bool TSeeFlagsFilter::Matches(const CVXMapObj& object) const {
  if (all || !(object.dwFlags & MAPOBJ_RESTRICTED)) return true;
  return ((seeFlags & object.dwFlags) & 0xFFFF) != 0;
}

TSeeFlagsFilter SeeFlagsFilterInit(i32 player, u32 mask) {
  TSeeFlagsFilter filter;
  filter.mask = mask;
  if (player < 0) return filter;
  filter.all = false;
  filter.seeFlags = g_WorldPlayers->SeeFlags(player);
  return filter;
}

void TRectArea::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "RectArea");
  stream.PersistInt(rect.left, "left");
  stream.PersistInt(rect.top, "top");
  stream.PersistInt(rect.right, "right");
  stream.PersistInt(rect.bottom, "bottom");
}

TAreaClass TRectArea::ClassifyRect(const TRect& r) const {
  if (r.IsInside(rect)) return AREA_INSIDE;
  return r.Overlaps(rect) ? AREA_OVERLAPS : AREA_OUTSIDE;
}

void TCircleArea::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "CircleArea");
  stream.PersistInt(x, "x");
  stream.PersistInt(y, "y");
  stream.PersistInt(radius, "radius");
  if (stream.loading) radiusSq = i64{radius} * radius;
}

namespace {

i32 ClampCircleEdge(i64 value) {
  return static_cast<i32>(std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

}  // namespace

TRect TCircleArea::GetBounds() const {
  return {ClampCircleEdge(i64{x} - radius), ClampCircleEdge(i64{y} - radius), ClampCircleEdge(i64{x} + radius),
          ClampCircleEdge(i64{y} + radius)};
}

TAreaClass TCircleArea::ClassifyPoint(TPoint p) const {
  const i64 dx = i64{p.x} - x;
  const i64 dy = i64{p.y} - y;
  return dx * dx + dy * dy <= radiusSq ? AREA_INSIDE : AREA_OUTSIDE;
}

TAreaClass TCircleArea::ClassifyRect(const TRect& r) const {
  const i64 cx = x, cy = y;
  if (r.right < cx - radius || r.left > cx + radius || r.bottom < cy - radius || r.top > cy + radius) {
    return AREA_OUTSIDE;
  }
  const i64 dl = std::llabs(i64{x} - r.left);
  const i64 dr = std::llabs(i64{x} - r.right);
  const i64 dt = std::llabs(i64{y} - r.top);
  const i64 db = std::llabs(i64{y} - r.bottom);
  const i64 dxMax = std::max(dl, dr), dxMin = std::min(dl, dr);
  const i64 dyMax = std::max(dt, db), dyMin = std::min(dt, db);
  if (dxMax * dxMax + dyMax * dyMax <= radiusSq) return AREA_INSIDE;
  if (dxMin * dxMin + dyMin * dyMin <= radiusSq) return AREA_OVERLAPS;
  if (y >= r.top && y <= r.bottom && cx >= i64{r.left} - radius && cx <= i64{r.right} + radius) return AREA_OVERLAPS;
  if (x >= r.left && x <= r.right && cy >= i64{r.top} - radius && cy <= i64{r.bottom} + radius) return AREA_OVERLAPS;
  return AREA_OUTSIDE;
}
