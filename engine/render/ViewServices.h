#pragma once

// What the map view and its window ask of the parts around them: the map's
// visibles (this folder's own, registered by CVXVisibleSeams), the game's
// settings and its input. engine/render never includes game/: the game
// registers its implementations while it runs. An empty slot answers with the
// defaults written here.

#include <cstdint>

#include "engine/core/Forward.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CDC;
class CDropTarget;
class CVXMapObj;
class CWindow;

// The visibles of the map's objects as the view draws and picks them.
class IVXViewObjects {
 public:
  virtual ~IVXViewObjects() = default;
  // The ground under the visibles when the view has no terrain view, drawn
  // onto a surface whose origin shows screen coordinates. Default: nothing.
  virtual void DrawGround(CDC& surface) { (void)surface; }
  // Pixel test of an object's entity visible at a screen point, shadows
  // skipped: -1 when the object has no entity visible, else 1 on a hit (z
  // raised to the highest layer z hit) or 0. Default: -1, no object can be picked.
  virtual i32 HitTestObject(CVXMapObj& object, i32 sx, i32 sy, i32* z) {
    (void)object, (void)sx, (void)sy, (void)z;
    return -1;
  }
  // The radius of a unit's class. Default: 0 (units are picked by pixels only).
  virtual i32 UnitRadius(CVXMapObj& unit) {
    (void)unit;
    return 0;
  }
  // Refits every visible object's rect (the health bars changed).
  virtual void RefreshAllVisibleObjRects() {}
  // A frame of the view starts (the translucent units forget last frame's).
  virtual void BeginFrame() {}
};
extern TService<IVXViewObjects> g_ViewObjects;

// The game's settings as the view reads them.
class IVXViewSettings {
 public:
  virtual ~IVXViewSettings() = default;
  // The game's speed (the fog steps every min(100, 100000 / speed) time
  // units). Default 0: every 100.
  virtual i32 GameSpeed() { return 0; }
};
extern TService<IVXViewSettings> g_ViewSettings;

// The display (ClampedWindowToScreen, the console's width): the desktop's
// rect, which follows the window when it is resized; 1024 x 768 while no
// desktop exists.
TRect DisplayRect();

// The game's input controller, interface and configuration as the map window
// calls them.
class IVXMapWndInput {
 public:
  virtual ~IVXMapWndInput() = default;
  // The input controller's handler of keys (event, key, flags), of mouse
  // events (event, window point) and of window messages (id and two
  // parameters). Default: ignored.
  virtual void OnInput(u32 event, std::uintptr_t key, std::uintptr_t flags) { (void)event, (void)key, (void)flags; }
  virtual void OnMouse(u32 event, TPoint windowPoint) { (void)event, (void)windowPoint; }
  virtual void OnMessage(u32 id, std::uintptr_t a, std::uintptr_t b) { (void)id, (void)a, (void)b; }
  // The quick-info icons see a mouse event first; false consumes it.
  // Default: true, there are none.
  virtual bool QuickInfoMouse(u32 event, TPoint windowPoint) {
    (void)event, (void)windowPoint;
    return true;
  }
  // Opens the in-game chat dialog with the Ctrl state.
  virtual void OpenChat(bool ctrl) { (void)ctrl; }
  // Runs the script bound to a key.
  virtual void RunKeyScript(u32 key) { (void)key; }
  // The item drop handler the window offers as its drop target. Default:
  // null, the window's own.
  virtual CDropTarget* ItemDropTarget() { return nullptr; }
  // The current map position of the view-follow target; false when it is
  // dead or missing (the following then stops). Default: false, there is
  // nothing to follow.
  virtual bool FollowTargetPos(THandle handle, TPoint* pos) {
    (void)handle, (void)pos;
    return false;
  }
  // Milliseconds of application time. Default: the clock of the window's
  // desktop application (0 without one).
  virtual u32 AppTime(CWindow& window);
  // Switches "Console" (Enter opens the chat) and "DebugKeys" (key-bound
  // scripts) of section "system"; 1 unless the configuration says otherwise.
  virtual i32 ConsoleSwitch() { return 1; }
  virtual i32 DebugKeysSwitch() { return 1; }
};
extern TService<IVXMapWndInput> g_MapWndInput;
