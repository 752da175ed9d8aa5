/*
 * Lets the map editor place, pick, move, resize and delete rectangular and circular areas, and
 * draws them darkened and outlined. Both tools share one list of area pointers gathered from the
 * map's cells, which has to be rebuilt after an area is created or deleted. Placing creates an
 * area and posts its handle; when that message runs, the editing tool takes over with the new
 * area. The editing tool keeps handles of the hovered and the edited area and looks the objects up
 * at each use. A press sets the moving or resizing flag, drags act on it and the release clears
 * it. Changes invalidate the old outline first and the new one afterwards.
 */
#include "editor/tools/CVXAreaToolWnd.h"

#include <algorithm>
#include <cmath>

#include "editor/tools/BrushToolFactories.h"
#include "editor/tools/CVXObjectFeedback.h"
#include "editor/tools/MapToolsDialog.h"
#include "editor/tools/ToolOptions.h"
#include "engine/render/Colours.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/modes/ActionShortcuts.h"
#include "game/objects/CVXArea.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelDarken.h"

TAreaToolHooks g_AreaToolHooks;

namespace {

// Holds plain pointers that it does not own. Its order also decides which of several overlapping
// areas is picked first.
std::vector<CVXArea*> g_AreaList;

// A handle is under the cursor within this many pixels; its screen rect
// reaches this far around it.
constexpr i32 AREA_HANDLE_REACH = 8;
constexpr i32 AREA_HANDLE_KIND_CENTRE = 1;
constexpr i32 AREA_HANDLE_KIND_RESIZE = 2;

// Without a map the bounds are the non-negative 16-bit range.
TRect AreaMapBounds() { return g_CurrentMap ? g_CurrentMap->GetBounds() : TRect{0, 0, 0x7FFF, 0x7FFF}; }

TPoint ClampedToMap(TPoint p) {
  p.ClampToRect(AreaMapBounds());
  return p;
}

// The screen point of a map point clamped into the map.
TPoint AreaProject(TPoint p) {
  p = ClampedToMap(p);
  return CVXVisibleManager::MapToScreen(p.x, p.y);
}

// The map point under a screen point held into the view.
TPoint AreaMapPoint(i32 x, i32 y) {
  // A cursor dragged out of the view acts at the view's edge. An empty view is skipped because
  // std::clamp needs a lower bound that is not above the upper one.
  if (g_VisibleManager && !g_VisibleManager->GetViewRect().IsEmpty()) {
    const TRect& view = g_VisibleManager->GetViewRect();
    x = std::clamp(x, view.left, view.right);
    y = std::clamp(y, view.top, view.bottom);
  }
  return CVXVisibleManager::ScreenToMap(x, y);
}

// Null when the object is not an area, so callers test the result before using it.
CVXArea* AreaOf(THandle handle) { return ObjectCast<CVXArea>(MapObjectOf(handle)); }

THandle HandleOfArea(const CVXArea* area) { return area ? area->handle : HANDLE_NONE; }

TRect PlacedRect(TPoint at) {
  return {at.x - AREA_PLACE_BEFORE, at.y - AREA_PLACE_BEFORE, at.x + AREA_PLACE_AFTER, at.y + AREA_PLACE_AFTER};
}

void InvalidateSegments(const std::vector<TSegment>& segments) {
  for (const TSegment& s : segments) {
    CVXToolWnd::InvalidateScreenRect(
        {std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)});
  }
}

// Runs from the queue once the placing tool's click is over: the "Edit
// areas" item becomes current and its tool edits the new area.
i32 EditPlacedArea(TMessage* msg) {
  // The message carries a handle because the area may be gone by the time the queue gets here; the
  // tool is switched even then.
  CVXArea* area = AreaOf(static_cast<THandle>(msg->param1));
  if (!SelectEditAreasItem()) SetCurrentTool(g_ToolOptionsPanel, new CVXEditAreaToolWnd());
  // The current tool is asked for again, since selecting the item may have installed a tool that
  // was not made here.
  if (auto* tool = ObjectCast<CVXEditAreaToolWnd>(g_CurrentToolWnd); tool && area) tool->EditArea(area);
  return 1;
}

// One polygon edge for the scanline fill, its upper end first.
struct TFillEdge {
  i32 yTop = 0;
  i32 yBottom = 0;
  // Where the edge crosses the centre of row yTop; slope is the change of x per row.
  double x = 0;
  double slope = 0;
};

// The rows of a locked 16-bit bitmap, addressed in the surface's
// coordinates: row y starts at base + (y + origin.y) * pitch.
struct TDarkenRows {
  u8* base = nullptr;
  i64 pitch = 0;
  TWinPoint origin;
  u16* Row(i32 y) const {
    return reinterpret_cast<u16*>(base + (y + origin.y) * pitch) + origin.x;
  }
};

// The inclusive run [x1, x2] of a row, cut to the clip, darkened.
void DarkenRun(const TDarkenRows& rows, const TWinRect& clip, i32 y, i32 x1, i32 x2, i32 alpha) {
  x1 = std::max<i32>(x1, clip.left);
  x2 = std::min<i32>(x2, clip.right);
  // Both ends count, so 3 to 5 is three pixels. A run wholly outside the clip ends up with x1
  // above x2 and is skipped.
  if (x1 <= x2) DarkenPixels555(rows.Row(y) + x1, x2 - x1 + 1, alpha);
}

void DrawAreaOutline(CDC& surface, const CVXArea& area, u32 colour) {
  if (!g_CurrentMap) return;
  std::vector<TPoint> points;
  AreaOutlinePoints(*g_CurrentMap, area, points);
  DrawPolygon(surface, points, colour);
}

}  // namespace

const std::vector<CVXArea*>& GetAreaList() { return g_AreaList; }

void RebuildAreaList() {
  // Cleared before the map is tested, so that without a map no pointers of an earlier one remain.
  g_AreaList.clear();
  if (!g_CurrentMap) return;
  for (u32 cy = 0; cy < g_CurrentMap->GetCellRows(); ++cy) {
    for (u32 cx = 0; cx < MAP_CELLS_PER_ROW; ++cx) {
      for (const TVXCellMember& m : g_CurrentMap->GetCell(cx, cy).Members) {
        if (auto* area = ObjectCast<CVXArea>(m.object)) g_AreaList.push_back(area);
      }
    }
  }
}

void AreaOutlinePoints(const CVXMap& map, const CVXArea& area, std::vector<TPoint>& points) {
  if (area.IsCircular()) {
    CircleOutlinePoints(map, area.circle.x, area.circle.y, area.circle.radius, points);
  } else {
    RectOutlinePoints(map, area.rect.rect, points);
  }
}

TRect AreaScreenRect(const CVXMap& map, const CVXArea& area) {
  if (area.IsCircular()) return CircleScreenRect(map, area.circle.x, area.circle.y, area.circle.radius);
  return RectOutlineScreenBounds(map, area.rect.rect);
}

// With whole the inside is invalidated too, which the darkened fill needs when an area disappears.
// Otherwise only the boxes around the outline's segments are, which leaves most of a large
// rectangle alone.
void InvalidateAreaOutline(const CVXArea& area, bool whole) {
  if (!g_CurrentMap) return;
  if (whole) {
    CVXToolWnd::InvalidateScreenRect(AreaScreenRect(*g_CurrentMap, area));
    return;
  }
  std::vector<TSegment> segments;
  if (area.IsCircular()) {
    CircleOutlineSegments(*g_CurrentMap, area.circle.x, area.circle.y, area.circle.radius, segments);
  } else {
    RectOutlineSegments(*g_CurrentMap, area.rect.rect, segments);
  }
  InvalidateSegments(segments);
}

void InvalidateAllAreaOutlines(bool whole) {
  for (CVXArea* area : g_AreaList) InvalidateAreaOutline(*area, whole);
}

void DarkenPolygon(CDC& surface, const std::vector<TPoint>& points, i32 alpha) {
  CBitmap* bitmap = surface.GetBitmap();
  // The darkening works on 16-bit pixels, and fewer than three points enclose nothing.
  if (!bitmap || bitmap->GetBitsPerPixel() != 16 || points.size() < 3) return;
  const TWinPoint origin = surface.GetOrigin();
  TWinRect clip = surface.GetClipRect();
  // The clip within the bitmap, in the surface's coordinates.
  clip.Set(std::max<i32>(clip.left, -origin.x), std::max<i32>(clip.top, -origin.y),
           std::min<i32>(clip.right, bitmap->GetWidth() - 1 - origin.x),
           std::min<i32>(clip.bottom, bitmap->GetHeight() - 1 - origin.y));
  if (clip.IsEmpty()) return;
  // Edges cover the rows [yTop, yBottom) and are sampled at each row's
  // centre; horizontal edges cover none.
  std::vector<TFillEdge> edges;
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    TPoint a = points[i];
    // The modulo joins the last point to the first, so callers need not repeat the starting point.
    TPoint b = points[(i + 1) % n];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    TFillEdge e;
    e.yTop = a.y;
    e.yBottom = b.y;
    e.slope = static_cast<double>(b.x - a.x) / (b.y - a.y);
    // Half a slope moves the sample to the first row's centre: an edge from (0, 0) to (10, 5) has
    // slope 2, starts at x 1 and is at 3 one row down.
    e.x = a.x + e.slope * 0.5;
    edges.push_back(e);
  }
  if (edges.empty()) return;
  // Sorted by upper end, so that next only has to move forward while the rows go down.
  std::sort(edges.begin(), edges.end(), [](const TFillEdge& l, const TFillEdge& r) { return l.yTop < r.yTop; });
  i32 yEnd = edges.front().yBottom;
  for (const TFillEdge& e : edges) yEnd = std::max(yEnd, e.yBottom);
  // yBottom is exclusive, so the last row to fill is one above the lowest end.
  yEnd = std::min<i32>(yEnd - 1, clip.bottom);
  // Taken before the pixel addresses are asked for, and it has to outlive the last row written.
  TMemLock lock(bitmap->GetPixels());
  if (!lock) return;
  TDarkenRows rows;
  rows.base = bitmap->GetPixelAddress(0, 0);
  // Measured between two rows and not from the width, so it includes padding and is negative for
  // rows stored bottom up. With a single row the factor is 0 and the pitch does not matter.
  rows.pitch = bitmap->GetHeight() > 1 ? bitmap->GetPixelAddress(0, 1) - rows.base : 0;
  rows.origin = origin;
  if (!rows.base) return;
  std::vector<TFillEdge> active;
  std::vector<double> xs;
  size_t next = 0;
  for (i32 y = edges.front().yTop; y <= yEnd; ++y) {
    while (next < edges.size() && edges[next].yTop <= y) active.push_back(edges[next++]);
    // An edge leaves at its yBottom, the row where the one below it enters. A corner between the
    // two is thus counted once and the number of crossings stays even.
    std::erase_if(active, [y](const TFillEdge& e) { return e.yBottom <= y; });
    // Rows above the clip are walked without drawing, because the active edges must be right once
    // the clip begins.
    if (y >= clip.top && !active.empty()) {
      xs.clear();
      for (const TFillEdge& e : active) xs.push_back(e.x + e.slope * (y - e.yTop));
      std::sort(xs.begin(), xs.end());
      // Sorted crossings are taken in pairs, inside from the first to the second, so parts that
      // overlap themselves follow the even-odd rule.
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        // A pixel is filled when its centre lies between the crossings, the left one included and
        // the right one not. Crossings at 2.3 and 5.7 give pixels 2 to 5. Shapes that share an
        // edge therefore do not darken a pixel twice along it.
        DarkenRun(rows, clip, y, static_cast<i32>(std::ceil(xs[k] - 0.5)),
                  static_cast<i32>(std::ceil(xs[k + 1] - 0.5)) - 1, alpha);
      }
    }
    if (active.empty() && next == edges.size()) break;
  }
}

void DrawAllAreas(CDC& surface, const CVXMap& map, const TRect& view) {
  std::vector<TPoint> points;
  for (CVXArea* area : g_AreaList) {
    AreaOutlinePoints(map, *area, points);
    // Only the fill is tested against the view; the outline is drawn for each area.
    if (AreaScreenRect(map, *area).Overlaps(view)) DarkenPolygon(surface, points, AREA_DARKEN_ALPHA);
    DrawPolygon(surface, points, AREA_OUTLINE_COLOUR);
  }
}

// A circle grows around its centre, a rectangle only to the right and down, so its top left corner
// stays. Sides count both ends: left 10 and right 10 is one wide.
void GiveAreaMinimumSize(CVXArea& area) {
  if (area.IsCircular()) {
    if (area.circle.radius < AREA_MIN_RADIUS) area.SetCircle({area.circle.x, area.circle.y}, AREA_MIN_RADIUS);
    return;
  }
  TRect r = area.rect.rect;
  const TRect before = r;
  if (r.right - r.left + 1 < AREA_MIN_SIDE) r.right = r.left + AREA_MIN_SIDE - 1;
  if (r.bottom - r.top + 1 < AREA_MIN_SIDE) r.bottom = r.top + AREA_MIN_SIDE - 1;
  if (!(r == before)) area.SetRect(r);
}

CVXArea* PlaceArea(TPoint at, bool circular, i32 player) {
  CVXScriptClass* cls = g_SCRegistry ? g_SCRegistry->FindClass(ADVAREA_CLASS) : nullptr;
  if (!cls) return nullptr;
  // Narrowed once up front, so that the object and its shape get the same point.
  at = {static_cast<i16>(at.x), static_cast<i16>(at.y)};
  CVXMapObj* object = EditorCreateObject(at, *cls, player);
  auto* area = ObjectCast<CVXArea>(object);
  if (!area) {
    // The class made something other than an area, which must not stay on the map.
    EditorDeleteObject(object);
    return nullptr;
  }
  if (circular) {
    area->SetCircle(at, AREA_PLACE_RADIUS);
  } else {
    area->circular = 0;
    area->SetRect(PlacedRect(at));
  }
  return area;
}

// ---- placing

CVXPlaceAreaToolWnd::CVXPlaceAreaToolWnd(bool circularArea) : circular(circularArea ? 1 : 0) { RebuildAreaList(); }

void CVXPlaceAreaToolWnd::InvalidateProposal() const {
  if (!g_CurrentMap) return;
  std::vector<TSegment> segments;
  if (circular) {
    CircleOutlineSegments(*g_CurrentMap, mapX, mapY, AREA_PLACE_RADIUS, segments);
  } else {
    // The proposal as placed, not clamped into the map.
    const TRect r = PlacedRect({mapX, mapY});
    const TPoint corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    for (i32 i = 0; i < 4; ++i) {
      const TPoint a = CVXVisibleManager::MapToScreen(corners[i].x, corners[i].y);
      const TPoint b = CVXVisibleManager::MapToScreen(corners[(i + 1) % 4].x, corners[(i + 1) % 4].y);
      segments.push_back({a.x, a.y, b.x, b.y});
    }
    // The outline as drawn is added to the straight edges, since the two may run differently on
    // the screen.
    std::vector<TSegment> drawn;
    RectOutlineSegments(*g_CurrentMap, r, drawn);
    segments.insert(segments.end(), drawn.begin(), drawn.end());
  }
  InvalidateSegments(segments);
}

void CVXPlaceAreaToolWnd::DrawFeedback(CDC& surface) {
  if (!g_CurrentMap) return;
  DrawAllAreas(surface, *g_CurrentMap, g_VisibleManager ? g_VisibleManager->GetViewRect() : AreaMapBounds());
  if (circular) {
    std::vector<TPoint> points;
    CircleOutlinePoints(*g_CurrentMap, mapX, mapY, AREA_PLACE_RADIUS, points);
    DrawPolygon(surface, points, AREA_HIGHLIGHT_COLOUR);
  } else {
    DrawRectOutline(surface, *g_CurrentMap, PlacedRect({mapX, mapY}), AREA_HIGHLIGHT_COLOUR);
  }
}

void CVXPlaceAreaToolWnd::OnMouseMove(i32 x, i32 y) {
  // Has to run before mapX and mapY change, as it invalidates the outline at the old position; the
  // second call marks the new one.
  InvalidateProposal();
  const TPoint at = AreaMapPoint(x, y);
  mapX = at.x;
  mapY = at.y;
  InvalidateProposal();
}

void CVXPlaceAreaToolWnd::OnLeftDown(i32 x, i32 y) {
  CVXArea* area = PlaceArea(AreaMapPoint(x, y), circular != 0, 0);
  if (!area) return;
  // Rebuilt before the outlines are invalidated, so that the new area is among them.
  RebuildAreaList();
  InvalidateAllAreaOutlines(false);
  if (g_AreaToolHooks.onAreaCreated) g_AreaToolHooks.onAreaCreated(*area);
  (void)PostMapToolFunction(&EditPlacedArea, UIM_AREA_PLACED, area->handle);
  NoteToolEdit();
}

i32 CVXPlaceAreaToolWnd::OnMessage(TMessage* msg) {
  // The switch runs from the queue (EditPlacedArea): this tool is deleted by it.
  return CVXToolWnd::OnMessage(msg);
}

// ---- editing

CVXEditAreaToolWnd::CVXEditAreaToolWnd() { RebuildAreaList(); }

CVXEditAreaToolWnd::~CVXEditAreaToolWnd() {
  // A tool that goes in the middle of a drag has not reached the size check in OnLeftUp, so it is
  // made here as well.
  if (CVXArea* area = GetEditedArea()) GiveAreaMinimumSize(*area);
  InvalidateAllAreaOutlines(true);
  InvalidateHandles();
}

CVXArea* CVXEditAreaToolWnd::GetHoveredArea() const { return AreaOf(hovered); }

CVXArea* CVXEditAreaToolWnd::GetEditedArea() const { return AreaOf(edited); }

void CVXEditAreaToolWnd::InvalidateHandles() const {
  for (const THandleRecord& h : handles) {
    // Covers what DrawFeedback paints, a circle of radius 7 or a box from -6 to 7 around the
    // point; the sizes have to change together.
    InvalidateScreenRect({h.x - 7, h.y - 7, h.x + AREA_HANDLE_REACH, h.y + AREA_HANDLE_REACH});
  }
}

void CVXEditAreaToolWnd::InvalidateEdited() const {
  if (CVXArea* area = GetEditedArea()) InvalidateAreaOutline(*area, false);
}

i32 CVXEditAreaToolWnd::HandleUnder(i32 x, i32 y) const {
  for (size_t i = 0; i < handles.size(); ++i) {
    const i64 dx = handles[i].x - x, dy = handles[i].y - y;
    // Squares are compared, which needs no root: 5 across and 6 down gives 61 and hits, 6 and 6
    // gives 72 and misses. The first match wins, so the centre goes before a resize handle that
    // overlaps it.
    if (dx * dx + dy * dy <= AREA_HANDLE_REACH * AREA_HANDLE_REACH) return static_cast<i32>(i);
  }
  return -1;
}

// Rebuilds the list in an order that the press and drag code rely on. Index 0 is the centre. A
// circle has its radius handle at 1. A rectangle has its corners at 1 to 4, clockwise from the top
// left, and the middles of its top, right, bottom and left sides at 5 to 8.
void CVXEditAreaToolWnd::ComputeAreaHandles(i32 x, i32 y, bool refresh) {
  const TPoint p = AreaMapPoint(x, y);
  CVXArea* area = GetEditedArea();
  if (!area) return;
  const TPoint c = ClampedToMap(area->GetCenter());
  const bool circle = area->IsCircular();
  const i32 r = area->circle.radius;
  THandleRecord radius;
  radius.kind = AREA_HANDLE_KIND_RESIZE;
  if (circle) {
    // Two entries mean a circle's list, whose radius handle is carried over in case it should
    // stay. Callers that cleared the list get a handle at the top of the circle to begin with.
    if (handles.size() == 2) {
      radius = handles[1];
    } else {
      const TPoint top = AreaProject({c.x, c.y - r});
      radius.x = top.x, radius.y = top.y;
    }
  }
  handles.clear();
  const TPoint centre = AreaProject(c);
  handles.push_back({AREA_HANDLE_KIND_CENTRE, centre.x, centre.y, AREA_EDIT_COLOUR});
  if (circle) {
    const i64 dx = i64{p.x} - c.x, dy = i64{p.y} - c.y;
    // Within a quarter of the radius the handle stays put unless refresh is set: with radius 100 a
    // cursor 24 away leaves it alone, one 25 away moves it.
    const bool near = static_cast<double>(dx * dx + dy * dy) < (r / 4.0) * (r / 4.0);
    if (refresh || !near) {
      TPoint edge;
      // Handled apart because the general case divides by the vertical distance. A cursor exactly
      // on the centre gets the left end.
      if (p.y == c.y) {
        edge = c.x < p.x ? TPoint{c.x + r, c.y} : TPoint{c.x - r, c.y};
      } else {
        // Finds where the ray from the centre through the cursor meets the circle. With the centre
        // at (0, 0), the cursor at (30, 40) and radius 100, k is 0.75, t is 80 and the point is
        // (60, 80). s picks the half on the cursor's side.
        const double k = static_cast<double>(p.x - c.x) / (p.y - c.y);
        const double t = r / std::sqrt(k * k + 1);
        const double s = c.y < p.y ? 1 : -1;
        edge = {static_cast<i32>(c.x + k * t * s), static_cast<i32>(c.y + t * s)};
      }
      const TPoint e = AreaProject(edge);
      radius.x = e.x, radius.y = e.y;
    }
    radius.colour = AREA_EDIT_COLOUR;
    handles.push_back(radius);
    return;
  }
  const TRect& q = area->rect.rect;
  const i32 mx = (q.left + q.right) / 2, my = (q.top + q.bottom) / 2;
  const TPoint corners[8] = {{q.left, q.top}, {q.right, q.top}, {q.right, q.bottom}, {q.left, q.bottom},
                             {mx, q.top},     {q.right, my},    {mx, q.bottom},      {q.left, my}};
  for (const TPoint& corner : corners) {
    const TPoint s = AreaProject(corner);
    handles.push_back({AREA_HANDLE_KIND_RESIZE, s.x, s.y, AREA_EDIT_COLOUR});
  }
}

CVXArea* CVXEditAreaToolWnd::PickArea(i32 x, i32 y) const {
  // A handle goes before the areas under it, so nothing is hovered while the cursor is on one.
  if (editing && HandleUnder(x, y) >= 0) return nullptr;
  const TPoint m = AreaMapPoint(x, y);
  CVXArea* hover = GetHoveredArea();
  CVXArea* editedArea = GetEditedArea();
  // The hovered area is kept while the cursor stays inside it, so the highlight does not jump
  // between overlapping areas.
  if (hover && hover != editedArea && hover->ContainsPoint(m)) return hover;
  const auto& list = g_AreaList;
  auto contains = [&m](const CVXArea* a) { return a->ContainsPoint(m); };
  auto at = std::find(list.begin(), list.end(), hover);
  if (!hover || at == list.end()) {
    auto first = std::find_if(list.begin(), list.end(), contains);
    return first == list.end() ? nullptr : *first;
  }
  // The areas after the hovered one, wrapping: repeated clicks cycle through
  // overlapping areas.
  const size_t start = static_cast<size_t>(at - list.begin());
  // Counting up to the full size tests the hovered area itself last: of three areas with start 1
  // the order is 2, 0, 1.
  for (size_t i = 1; i <= list.size(); ++i) {
    CVXArea* candidate = list[(start + i) % list.size()];
    if (contains(candidate)) return candidate;
  }
  return nullptr;
}

void CVXEditAreaToolWnd::EditArea(CVXArea* area) {
  InvalidateEdited();
  edited = HandleOfArea(area);
  editing = area ? 1 : 0;
  moving = resizing = 0;
  if (!area) return;
  // Emptied so that a circle does not take over the radius handle of the area edited before.
  handles.clear();
  const TPoint centre = AreaProject(area->GetCenter());
  ComputeAreaHandles(centre.x, centre.y, true);
  InvalidateAreaOutline(*area, false);
  InvalidateHandles();
}

void CVXEditAreaToolWnd::EndEdit() {
  // Both calls read the handles and the edited area, so they come before these are reset.
  InvalidateHandles();
  InvalidateEdited();
  handles.clear();
  edited = HANDLE_NONE;
  editing = moving = resizing = 0;
}

void CVXEditAreaToolWnd::DeleteEditedArea() {
  CVXArea* area = GetEditedArea();
  if (!area) return;
  // Invalidated while the area still exists, because its shape is needed for the rectangle.
  InvalidateAreaOutline(*area, true);
  InvalidateHandles();
  handles.clear();
  editing = moving = resizing = 0;
  edited = HANDLE_NONE;
  if (hovered == area->handle) hovered = HANDLE_NONE;
  if (g_AreaToolHooks.onAreaRemoved) g_AreaToolHooks.onAreaRemoved(*area);
  // The hook may have taken the area already.
  if (CVXArea* still = AreaOf(HandleOfArea(area)); still == area) EditorDeleteObject(area);
  // Until this rebuild the list still holds the removed area's pointer.
  RebuildAreaList();
  NoteToolEdit();
}

void CVXEditAreaToolWnd::DrawFeedback(CDC& surface) {
  if (!g_CurrentMap) return;
  DrawAllAreas(surface, *g_CurrentMap, g_VisibleManager ? g_VisibleManager->GetViewRect() : AreaMapBounds());
  // Drawn before the edited area, whose colour wins when both are the same one.
  if (CVXArea* hover = GetHoveredArea()) DrawAreaOutline(surface, *hover, AREA_HIGHLIGHT_COLOUR);
  CVXArea* area = GetEditedArea();
  if (!editing || !area) return;
  DrawAreaOutline(surface, *area, AREA_EDIT_COLOUR);
  for (const THandleRecord& h : handles) {
    if (h.kind == AREA_HANDLE_KIND_CENTRE) {
      surface.DrawCircle(static_cast<i16>(h.x), static_cast<i16>(h.y), 7, h.colour);
    } else {
      TWinRect box;
      box.Set(h.x - 6, h.y - 6, h.x + 7, h.y + 7);
      surface.DrawRect(box, h.colour, 0xFFFF);
    }
  }
}

void CVXEditAreaToolWnd::OnMouseMove(i32 x, i32 y) {
  if (editing && GetEditedArea()) {
    InvalidateHandles();
    // Only a circle's handle follows the cursor; those of a rectangle depend on its sides alone.
    if (GetEditedArea()->IsCircular()) ComputeAreaHandles(x, y, false);
    for (THandleRecord& h : handles) h.colour = AREA_EDIT_COLOUR;
    if (const i32 under = HandleUnder(x, y); under >= 0) handles[static_cast<size_t>(under)].colour = AREA_HIGHLIGHT_COLOUR;
    InvalidateHandles();
  }
  CVXArea* before = GetHoveredArea();
  // Picked before hovered is overwritten, since the search starts from the old hovered area.
  CVXArea* now = PickArea(x, y);
  if (before) InvalidateAreaOutline(*before, false);
  hovered = HandleOfArea(now);
  if (now) InvalidateAreaOutline(*now, false);
}

void CVXEditAreaToolWnd::OnLeftDown(i32 x, i32 y) {
  if (editing && GetEditedArea()) {
    if (const i32 under = HandleUnder(x, y); under >= 0) {
      if (handles[static_cast<size_t>(under)].kind == AREA_HANDLE_KIND_CENTRE) {
        moving = 1;
      } else {
        resizing = 1;
        // The centre is handle 0, so a rectangle's index is 1..8.
        resizeHandle = GetEditedArea()->IsCircular() ? 1 : under;
      }
      // A press on a handle only starts the drag; the selection stays as it is.
      return;
    }
  }
  if (CVXArea* hover = GetHoveredArea()) {
    if (CVXArea* old = GetEditedArea()) {
      GiveAreaMinimumSize(*old);
      InvalidateAreaOutline(*old, false);
    }
    edited = hover->handle;
    // The hovered area is now the edited one, so the search goes on to the next area under the
    // cursor. With A and B overlapping, one click edits A and hovers B, and the next click there
    // edits B, unless it hits a handle.
    hovered = HandleOfArea(PickArea(x, y));
    editing = 1;
    moving = resizing = 0;
    handles.clear();
    ComputeAreaHandles(x, y, false);
    InvalidateHandles();
    InvalidateEdited();
  } else if (GetEditedArea()) {
    EndEdit();
  }
}

void CVXEditAreaToolWnd::OnLeftDrag(i32 x, i32 y) {
  CVXArea* area = GetEditedArea();
  if (!editing || !area || (!moving && !resizing)) return;
  InvalidateEdited();
  InvalidateHandles();
  const TPoint m = AreaMapPoint(x, y);
  if (moving) {
    if (area->IsCircular()) {
      area->SetCircle(m, area->circle.radius);
    } else {
      TRect r = area->rect.rect;
      const TPoint c = area->GetCenter();
      // The centre goes to the cursor and the size stays.
      r.Offset(m.x - c.x, m.y - c.y);
      area->SetRect(r);
    }
  } else if (area->IsCircular()) {
    const double dx = static_cast<double>(m.x) - area->circle.x, dy = static_cast<double>(m.y) - area->circle.y;
    area->SetCircle({area->circle.x, area->circle.y}, static_cast<i32>(std::sqrt(dx * dx + dy * dy)));
  } else if (resizeHandle != 0) {
    TRect r = area->rect.rect;
    switch (resizeHandle) {
      case 1: r.left = m.x, r.top = m.y; break;
      case 2: r.right = m.x, r.top = m.y; break;
      case 3: r.right = m.x, r.bottom = m.y; break;
      case 4: r.left = m.x, r.bottom = m.y; break;
      case 5: r.top = m.y; break;
      case 6: r.right = m.x; break;
      case 7: r.bottom = m.y; break;
      case 8: r.left = m.x; break;
      default: break;
    }
    // Past the opposite edge the drag goes on with the mirrored handle.
    static constexpr i32 SWAP_X[9] = {0, 2, 1, 4, 3, 0, 8, 0, 6};
    static constexpr i32 SWAP_Y[9] = {0, 4, 3, 2, 1, 7, 0, 5, 0};
    // Dragging handle 2, the top right corner, past the left edge swaps the sides and goes on as
    // handle 1. The vertical test then uses the handle already changed here, so crossing both ways
    // takes 1 to 2 and on to 3.
    if (r.left >= r.right) {
      resizeHandle = SWAP_X[resizeHandle];
      std::swap(r.left, r.right);
    }
    if (r.top >= r.bottom) {
      resizeHandle = SWAP_Y[resizeHandle];
      std::swap(r.top, r.bottom);
    }
    area->SetRect(r);
  }
  const TPoint centre = AreaProject(area->GetCenter());
  handles.clear();
  // While a circle is resized its radius handle follows the cursor. During a move the new centre
  // is passed instead, so the handle's place does not depend on the cursor.
  ComputeAreaHandles(moving ? centre.x : x, moving ? centre.y : y, true);
  InvalidateEdited();
  InvalidateHandles();
  NoteToolEdit();
}

void CVXEditAreaToolWnd::OnLeftUp(i32 x, i32 y) {
  moving = resizing = 0;
  CVXArea* area = GetEditedArea();
  if (!area) return;
  InvalidateEdited();
  InvalidateHandles();
  // The minimum is applied at release and not during the drag, which lets a side shrink to nothing
  // and cross the opposite one.
  GiveAreaMinimumSize(*area);
  ComputeAreaHandles(x, y, true);
  InvalidateEdited();
  InvalidateHandles();
}

void CVXEditAreaToolWnd::OnRightDown(i32 x, i32 y) {
  CVXArea* area = GetEditedArea();
  // An edited area is used wherever the cursor is; a hovered one only if the cursor is still
  // inside it.
  if (!area) {
    CVXArea* hover = GetHoveredArea();
    if (hover && hover->ContainsPoint(AreaMapPoint(x, y))) area = hover;
  }
  if (!area) {
    EditorRefreshView();
    return;
  }
  if (g_AreaToolHooks.showInExplorer) g_AreaToolHooks.showInExplorer(*area);
}

void CVXEditAreaToolWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  // Noted before the lookup, which takes the modifier state as its last argument.
  NoteModifierKey(event, key);
  // The key goes above the low 16 bits of the code: key 0x2E with code 0x153 gives 0x2E0153.
  switch (FindAction(event, (key << 16) | (code & 0xFFFF), 0, ModifierKeys())) {
    case ACTION_DEL_OBJECTS: DeleteEditedArea(); break;
    case ACTION_OBJ_PROPS:
      if (CVXArea* area = GetEditedArea(); area && g_AreaToolHooks.showInExplorer) g_AreaToolHooks.showInExplorer(*area);
      break;
    default: break;
  }
  // The base class gets the key even when an action was found for it.
  CVXToolWnd::OnKey(event, key, code);
}

void RegisterAreaToolFactories() {
  TMapToolFactories& f = g_MapToolFactories;
  // Only empty slots are filled, so a factory set earlier stays and calling this again changes
  // nothing.
  if (!f.placeArea) f.placeArea = [](bool circular) -> CVXToolWnd* { return new CVXPlaceAreaToolWnd(circular); };
  if (!f.editAreas) f.editAreas = []() -> CVXToolWnd* { return new CVXEditAreaToolWnd(); };
}
