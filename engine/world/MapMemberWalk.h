#pragma once

#include <algorithm>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"

// CVXMap::VisitMembersInRect with the visit called in line: the objects
// inside the rect (clipped to the map, edges included) whose member flags
// and own flags share a bit with the mask, cell rows top to bottom, cells
// left to right, members in cell order. Rows and cells whose flags miss the
// mask are skipped whole, read from the map's flag rows without touching the
// cells; a row walked whole sheds the bits its cells lost.
// visit(CVXMapObj*) answers false to stop; it must not move, add or remove
// objects.
template <class TVisit>
void WalkCellMembersInRect(CVXMap& map, const TRect& rect, u32 mask, TVisit&& visit);

template <class TVisit>
void WalkMapMembersInRect(CVXMap& map, const TRect& rect, u32 mask, TVisit&& visit) {
  WalkCellMembersInRect(map, rect, mask, [&](const TVXCellMember& member) {
    CVXMapObj* o = member.object;
    return !(o->dwFlags & mask) || visit(o);
  });
}

// The same walk handing over the member rows (object, flags, position) whose
// flags share a bit with the mask, so a visit can test the position before it
// touches the object. visit(const TVXCellMember&) answers false to stop.
template <class TVisit>
void WalkCellMembersInRect(CVXMap& map, const TRect& rect, u32 mask, TVisit&& visit) {
  TRect r = rect;
  r.Intersect(map.GetBounds());
  const u32 rows = map.GetCellRows();
  if (r.IsEmpty() || rows == 0 || mask == 0) return;
  const i32 lastColumn = MAP_CELLS_PER_ROW - 1, lastRow = static_cast<i32>(rows) - 1;
  const i32 cx0 = r.left >> MAP_CELL_SHIFT, cx1 = std::min(r.right >> MAP_CELL_SHIFT, lastColumn);
  const i32 cy0 = r.top >> MAP_CELL_SHIFT, cy1 = std::min(r.bottom >> MAP_CELL_SHIFT, lastRow);
  const bool wholeRows = cx0 == 0 && cx1 == lastColumn;
  for (i32 cy = cy0; cy <= cy1; ++cy) {
    u32* const flagRow = map.GetFlagRow(static_cast<u32>(cy));
    u32& summary = flagRow[MAP_CELLS_PER_ROW];
    if (!(summary & mask)) continue;
    const i32 top = cy * MAP_CELL_SIZE, bottom = top + MAP_CELL_SIZE - 1;
    const bool rowInside = top >= r.top && bottom <= r.bottom;
    TVXMapCell* const row = &map.GetCell(0, static_cast<u32>(cy));
    u32 seen = 0;
    for (i32 cx = cx0; cx <= cx1; ++cx) {
      const u32 flags = flagRow[cx];
      seen |= flags;
      if (!(flags & mask)) continue;
      const TVXMapCell& cell = row[cx];
      const i32 left = cx * MAP_CELL_SIZE;
      const bool inside = rowInside && left >= r.left && left + MAP_CELL_SIZE - 1 <= r.right;
      for (const TVXCellMember& member : cell.Members) {
        if (!(member.flags & mask) || (!inside && !member.pos.IsInRect(r))) continue;
        if (!visit(member)) return;
      }
    }
    if (wholeRows) summary = seen;
  }
}
