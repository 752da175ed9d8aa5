/*
 * Draws debugging pictures over terrain tiles by running a list of registered callbacks.
 * DrawMapOverlays calls them for one tile, and each callback draws straight into the surface it is
 * given. The passability and area pictures share ForEachCorner, which walks the 16-unit cells and
 * hands over both map coordinates and tile-local offsets, while the circle picture works from the
 * objects found in the tile's rectangle. Cells and objects come from g_CurrentMap, area ids
 * through g_OverlayQueries.
 */
#include "engine/render/Overlay.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/MiniMapServices.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/Projection.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

TService<IVXOverlayQueries> g_OverlayQueries;

namespace {

// Made by the first AddMapOverlay and freed when it becomes empty.
std::unique_ptr<std::vector<TMapOverlay>> g_MapOverlays;

constexpr u16 SOLID = 0xFFFF;

// The surface takes 16-bit coordinates. A value outside that range wraps instead of saturating, so
// offsets should already be local to the tile or view.
i16 Narrow(i32 v) { return static_cast<i16>(v); }

TWinRect WinRect(i32 l, i32 t, i32 r, i32 b) {
  TWinRect w;
  w.left = Narrow(l), w.top = Narrow(t), w.right = Narrow(r), w.bottom = Narrow(b);
  return w;
}

// Calls visit(x, y, sx, sy) for every 16-unit cell corner around the tile
// that lies on the map; (sx, sy) is its flat offset from the tile's origin.
template <class TVisit>
void ForEachCorner(const TRect& rect, TVisit&& visit) {
  if (!g_CurrentMap) return;
  const TRect& map = g_CurrentMap->GetBounds();
  // Sample points are cell centres (16k + 8), starting one cell before the tile and ending one
  // cell after it. For left 64 and right 127, x runs from 56 to 136 in six steps. The extra ring
  // lets a square that crosses the tile's edge be drawn from both tiles.
  const i32 x0 = rect.left / 16 * 16 - 8, x1 = rect.right / 16 * 16 + 24;
  const i32 y0 = rect.top / 16 * 16 - 8, y1 = rect.bottom / 16 * 16 + 24;
  const i32 originY = FlatScreenY(rect.top);
  for (i32 y = y0; y <= y1; y += 16) {
    for (i32 x = x0; x <= x1; x += 16) {
      if (!TPoint{x, y}.IsInRect(map)) continue;
      visit(x, y, x - rect.left, FlatScreenY(y) - originY);
    }
  }
}

void SquareOutline(CDC& surface, i32 sx, i32 sy, i32 a, i32 b, u32 value) {
  surface.DrawRect(WinRect(sx + a, sy + a, sx + b, sy + b), value, SOLID);
}

i32 AreaIdAt(i32 x, i32 y) {
  TPoint p{x, y};
  // Clamping makes a neighbour beyond the map's edge read the edge's own area, so AreaMapOverlay
  // does not mark the rim of the map as an area border.
  if (g_CurrentMap) (void)p.ClampToRect(g_CurrentMap->GetBounds());
  return g_OverlayQueries->AreaIdAt(p.x, p.y);
}

}  // namespace

void AddMapOverlay(TMapOverlay overlay) {
  if (!g_MapOverlays) g_MapOverlays = std::make_unique<std::vector<TMapOverlay>>();
  g_MapOverlays->push_back(overlay);
}

void RemoveMapOverlay(TMapOverlay overlay) {
  if (!g_MapOverlays) return;
  std::erase(*g_MapOverlays, overlay);
  // A non-null list therefore holds at least one entry, and a tile without overlays costs
  // DrawMapOverlays a single test.
  if (g_MapOverlays->empty()) g_MapOverlays.reset();
}

bool IsMapOverlay(TMapOverlay overlay) {
  return g_MapOverlays && std::find(g_MapOverlays->begin(), g_MapOverlays->end(), overlay) != g_MapOverlays->end();
}

u32 GetMapOverlayCount() { return g_MapOverlays ? static_cast<u32>(g_MapOverlays->size()) : 0; }

void DrawMapOverlays(CDC& surface, const TRect& rect) {
  if (!g_MapOverlays) return;
  // A copy: an overlay may switch overlays off while it draws.
  const std::vector<TMapOverlay> overlays = *g_MapOverlays;
  // A callback removed by an earlier one still runs for this tile; one added meanwhile first runs
  // on the next call.
  for (TMapOverlay overlay : overlays) (void)overlay(surface, rect);
}

i32 PassGridOverlay(CDC& surface, const TRect& rect) {
  ForEachCorner(rect, [&](i32 x, i32 y, i32 sx, i32 sy) {
    // g_CurrentMap needs no test here because ForEachCorner visits nothing without a map. This
    // outline (-6 to 3) encloses those of AreaMapOverlay (-5 to 2 and -4 to 1), so both pictures
    // can be on together.
    SquareOutline(surface, sx, sy, -6, 3, g_CurrentMap->IsPassBlocked(x, y) ? 0 : 0x7FFF);
  });
  return 0;
}

i32 AreaMapOverlay(CDC& surface, const TRect& rect) {
  if (!g_OverlayQueries->AreaMapExists()) return 0;
  ForEachCorner(rect, [&](i32 x, i32 y, i32 sx, i32 sy) {
    const i32 id = AreaIdAt(x, y);
    const u32 colour = ColourOfAreaId(id);
    SquareOutline(surface, sx, sy, -5, 2, colour);
    SquareOutline(surface, sx, sy, -4, 1, colour);
    // Leaves only this cell's visit: a cell outside areas keeps its black outlines but gets no
    // point or border mark.
    if (id == 0) return;
    if (g_OverlayQueries->IsAreaPointCell(id, x, y)) {
      surface.FillRect(WinRect(sx - 5, sy - 5, sx + 2, sy + 2), 0x7FFF);
    }
    // A cell is inner when its four direct neighbours have the same id; diagonal ones are not
    // asked. Other cells get the small white mark in the middle.
    const bool inner = AreaIdAt(x - 16, y) == id && AreaIdAt(x + 16, y) == id && AreaIdAt(x, y - 16) == id &&
                       AreaIdAt(x, y + 16) == id;
    if (!inner) surface.FillRect(WinRect(sx - 2, sy - 2, sx, sy), 0x7FFF);
  });
  return 0;
}

i32 DestLockOverlay(CDC& surface, const TRect& rect) {
  if (!g_CurrentMap || !g_VisibleManager) return 0;
  TMapObjList objects;
  g_CurrentMap->FindObjectsInRect(objects, rect, 0xFFFFFFFF, nullptr, nullptr, -1);
  const TRect& view = g_VisibleManager->GetViewRect();
  for (CVXMapObj* o : objects) {
    const u32 f = o->dwFlags;
    const bool livingUnit = (f & MAPOBJ_UNIT) && !(f & MAPOBJ_NO_OBSTACLE) &&
                            !g_MapObjectQueries->IsDead(*o);
    if (!livingUnit && !(f & MAPOBJ_DEST_LOCK)) continue;
    TPoint previous{};
    // Twenty chords of 0.314 radians turn 6.28 in all, about one full circle. Step 0 only sets the
    // starting point, hence the i > 0 test before drawing.
    for (i32 i = 0; i <= 20; ++i) {
      const double a = 0.314 * i;
      const i32 px = o->Pos.x + static_cast<i32>(30 * std::cos(a));
      const i32 py = o->Pos.y + static_cast<i32>(30 * std::sin(a));
      const TPoint s = CVXVisibleManager::MapToScreen(px, py);
      const TPoint p{s.x - view.left, s.y - view.top};
      if (i > 0) surface.DrawLine(Narrow(previous.x), Narrow(previous.y), Narrow(p.x), Narrow(p.y), 0xFFFFFFFF, SOLID);
      previous = p;
    }
  }
  return 0;
}

u16 ColourOfAreaId(i32 id) {
  if (id == 0) return 0;
  const u32 v = static_cast<u32>(id);
  // All channels come from the low five bits of the id, and odd ids flip the top bit of green. Id
  // 5 gives red 5, green 5 ^ 16 = 21 and blue (5 ^ 40) % 32 = 13, packed as 0x16AD.
  const u32 red = v % 32, green = (v % 32) ^ ((v & 1) * 16), blue = (v ^ (8 * v)) % 32;
  return static_cast<u16>(red << 10 | green << 5 | blue);
}
