#pragma once

// What the map view calls of the subsystems above the renderer: the map's
// visibles, the fog, sound, the zoom map, the game's input and interface,
// the shell's configuration. The game fills these in when it builds the game
// view; engine/render never includes game/. Each hook may be null, and the
// view then takes the plain answer given beside it.

#include <cstdint>

#include "engine/core/Forward.h"
#include "engine/world/Geometry.h"

class CDC;
class CDropTarget;
class CVXMapObj;

struct TVXViewHooks {
  // The terrain view: follow the view rect, re-render a screen rect, draw
  // its bitmap onto a surface whose origin shows screen coordinates.
  void (*terrainSetViewRect)(const TRect& view) = nullptr;
  void (*terrainRedrawRect)(const TRect& rect) = nullptr;
  void (*terrainDraw)(CDC& surface) = nullptr;
  // The map gives visibles to its objects and decorations in a map rect that
  // came near the view (oldView: the view before the move). Null: none made.
  void (*refreshObjectVisibles)(const TRect& mapArea, const TRect& oldView) = nullptr;
  void (*createDecorVisibles)(const TRect& mapArea, const TRect& oldView) = nullptr;
  // After a view move: the translucent units' cover grid, the fog's hidden
  // visibles, the sound listener (at the view's top-left), the zoom map.
  void (*rebuildCoverGrid)() = nullptr;
  void (*fogRefresh)() = nullptr;
  void (*soundViewMoved)(TPoint listener) = nullptr;
  void (*zoomMapViewMoved)() = nullptr;
  // The zoom map, when it is shown, repaints (a console line it copies
  // changed). Null: no zoom map.
  void (*zoomMapRepaint)() = nullptr;
  // The local player's see flags. Null: every flag.
  u32 (*localSeeFlags)() = nullptr;
  // The game's speed (the fog steps every min(100, 100000 / speed) time
  // units). Null, 0 or below: every 100.
  i32 (*gameSpeed)() = nullptr;
  // Pixel test of an object's entity visible at a screen point, shadows
  // skipped: -1 when the object has no entity visible, else 1 on a hit (z
  // raised to the highest layer z hit) or 0. Null: no object can be picked.
  i32 (*hitTestObject)(CVXMapObj& object, i32 sx, i32 sy, i32* z) = nullptr;
  // The radius of a unit's class. Null: 0 (units are picked by pixels only).
  i32 (*unitRadius)(CVXMapObj& unit) = nullptr;
  // The display rect of the video mode (ClampedWindowToScreen).
  TRect displayRect{0, 0, 1023, 767};
};
extern TVXViewHooks g_ViewHooks;

// The game's input controller, interface and configuration as the map window
// calls them.
struct TVXMapWndHooks {
  // The input controller's handler of keys (event, key, flags) and of mouse
  // events (event, window point, 0). Null: ignored.
  void (*onInput)(u32 event, std::uintptr_t key, std::uintptr_t flags) = nullptr;
  void (*onMouse)(u32 event, TPoint windowPoint) = nullptr;
  // Window messages (id and two parameters) for the input controller.
  void (*onMessage)(u32 id, std::uintptr_t a, std::uintptr_t b) = nullptr;
  // The quick-info icons see a mouse event first; false consumes it. Null:
  // there are none.
  bool (*quickInfoMouse)(u32 event, TPoint windowPoint) = nullptr;
  // Opens the in-game chat dialog with the Ctrl state.
  void (*openChat)(bool ctrl) = nullptr;
  // Runs the script bound to a key.
  void (*runKeyScript)(u32 key) = nullptr;
  // Key events for the zoom map while it exists.
  void (*zoomMapKey)(u32 event, std::uintptr_t key, std::uintptr_t flags) = nullptr;
  // Refits every visible object's rect (the health bars changed).
  void (*refreshAllVisibleObjRects)() = nullptr;
  // The item drop handler the window offers as its drop target.
  CDropTarget* (*itemDropTarget)() = nullptr;
  // The current map position of the view-follow target; false when it is
  // dead or missing (the following then stops). Null: nothing followed.
  bool (*followTargetPos)(THandle handle, TPoint* pos) = nullptr;
  // A frame of the view starts (the translucent units forget last frame's).
  void (*beginFrame)() = nullptr;
  // Milliseconds of application time. Null: the OS clock.
  u32 (*appTime)() = nullptr;
  // Switches "Console" (Enter opens the chat) and "DebugKeys" (key-bound
  // scripts) of section "system"; 1 unless the configuration says otherwise.
  i32 consoleSwitch = 1;
  i32 debugKeysSwitch = 1;
};
extern TVXMapWndHooks g_MapWndHooks;
