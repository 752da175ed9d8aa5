#pragma once

#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CDC;
class CVXMapObj;

// A debugging picture drawn over each terrain tile: the surface's origin is
// the tile's top-left corner on screen, rect the tile's map rect. The result
// is not used.
using TMapOverlay = i32 (*)(CDC& surface, const TRect& rect);

// Appends a callback (the same one may be added twice).
void AddMapOverlay(TMapOverlay overlay);
// Removes every entry equal to the callback.
void RemoveMapOverlay(TMapOverlay overlay);
bool IsMapOverlay(TMapOverlay overlay);
// Runs every registered overlay for one tile, in order of registration.
void DrawMapOverlays(CDC& surface, const TRect& rect);
// How many callbacks are registered.
u32 GetMapOverlayCount();

// The 16-unit passability cells: a black square where blocked, white where free.
i32 PassGridOverlay(CDC& surface, const TRect& rect);
// A circle of radius 30 around every destination lock and living unit that
// counts as an obstacle.
i32 DestLockOverlay(CDC& surface, const TRect& rect);
// The AI's area ids, each in its colour, with area points and borders.
i32 AreaMapOverlay(CDC& surface, const TRect& rect);
// A colour of its own for each area id; 0 for none.
u16 ColourOfAreaId(i32 id);

// What the overlays read of the game objects and the AI.
class IVXOverlayQueries {
 public:
  virtual ~IVXOverlayQueries() = default;
  // The AI's global area map: whether it exists (default: no), the area id at
  // a map point (0 outside areas, the default), and whether the area's own
  // point lies in the 16-unit cell of (x, y) (default: no).
  virtual bool AreaMapExists() { return false; }
  virtual i32 AreaIdAt(i32 x, i32 y) {
    (void)x, (void)y;
    return 0;
  }
  virtual bool IsAreaPointCell(i32 id, i32 x, i32 y) {
    (void)id, (void)x, (void)y;
    return false;
  }
};
extern TService<IVXOverlayQueries> g_OverlayQueries;
