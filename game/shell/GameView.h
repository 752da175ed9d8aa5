#pragma once

#include <memory>

#include "zovm/base/CObject.h"

// How the program shows a running game.
struct TGameViewOptions {
  // The message console is open from the start (F12 shows or hides it).
  bool console = false;
  // The zoom map is open from the start.
  bool openZoomMap = false;
};

// The running program's part in the steps of every game the main loop runs
// (registered as g_GameSteps while it lives): the user input with the
// game's data, the ground, decorations, health bars, ripples, units seen
// through buildings, the zoom map and the message console with the world's
// view, the OS window opened for the first game. The map view's keys and
// mouse go to the user input, then to the view's own keys. Main thread only.
class CGameView {
 public:
  explicit CGameView(const TGameViewOptions& options);
  ~CGameView();
  CGameView(const CGameView&) = delete;
  CGameView& operator=(const CGameView&) = delete;

  // Once per main-loop pass after the game's frame: the map window follows
  // the desktop, the view scrolls and is drawn.
  void Frame();

 private:
  struct TState;
  std::unique_ptr<TState> state;
};
