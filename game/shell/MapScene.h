#pragma once

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"

// How the map scene runs.
struct TMapSceneOptions {
  // The map folder of the file tree.
  const char* map = "maps/sample";
  // Pump rounds before the scene ends by itself; 0: until the window closes
  // or Esc is pressed.
  u32 frames = 0;
  // When set, the window's picture is saved here as a BMP file at the end.
  const char* screenshot = nullptr;
  // When set, receives the screenshot's own result, which then no longer
  // ends the scene with an error: a run that showed its frames succeeded.
  TErrorId* screenshotError = nullptr;
  // The fog of war over what the units do not see.
  bool fogOfWar = true;
  // The map point the view starts on; (0, 0): the map's start point (else
  // its first unit, else its middle).
  TPoint look{0, 0};
  // The message console is open from the start (F12 shows or hides it).
  bool console = false;
  // The zoom map is open from the start.
  bool openZoomMap = false;
  // The game's season (1 spring, 2 autumn, 3 winter): terrain textures and
  // decorations follow it. 0: the season of the game "data/settings.xml"
  // names, else spring.
  i32 season = 0;
  // When set, what the frames showed is counted here.
  struct TMapSceneReport* report = nullptr;
};

// What the map scene's frames showed, for the tests.
struct TMapSceneReport {
  // The most units one frame drew again through the buildings before them.
  u32 translucentUnits = 0;
  // The most ripples under wading units at one time.
  u32 ripples = 0;
  // The view's top-left corner on the map after the first and the last frame.
  i32 firstViewLeft = 0;
  i32 firstViewTop = 0;
  i32 lastViewLeft = 0;
  i32 lastViewTop = 0;
};

// Plays a single game on a map folder in the game window g_OSWindow (1024 x
// 768 to start, resizable), through the game view (GameView.h): the terrain,
// the decorations and the map's objects drawn by the map view under the fog
// of war of the units' sight, animated on the game's timers; the view starts
// on the map's start point (else on its first unit). Units move when they are
// ordered (the user input, the game's script). The arrow keys and the mouse
// at the screen's edge scroll (the game's edge-scroll filter); F12 shows or
// hides the message console with the program's messages; the space bar or
// End opens the zoom map (held, it closes again at the release; the console
// shows over it, and it frames the view anew when the view is centred); Esc
// quits. Units wading through medium water leave ripples (objects of the
// game's "Watersteps" class). "VisibleDestLocks" of "Config.ini" shows the
// destination locks.
// "Unknown error" without an OS window, the errors of the game's data load
// and start (the map loader's among them).
[[nodiscard]] TErrorId RunMapScene(const TMapSceneOptions& options);
