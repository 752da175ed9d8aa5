#pragma once

#include <cstdint>
#include <memory>

#include "game/modes/GameSteps.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CAAFont;
class CDesktopMessageHeap;
class CHashIni;
class CSceneConsole;
class CVXTerrainView;
class CVXUserInput;
class CWin32App;
class CWin32Window;

// How the program shows a running game.
struct TGameViewOptions {
  // The message console is open from the start (F12 shows or hides it).
  bool console = false;
  // The zoom map is open from the start.
  bool openZoomMap = false;
  // The folder whose "labels.xml" the zoom map writes over its picture
  // (null: the game's "CurrentMap").
  const char* mapFolder = nullptr;
  // The zoom map looks as a spectator who sees every unit (the developer's
  // map scene), else as the game's local player.
  bool spectator = false;
};

// The "Config.ini" "system" switches a view follows: "Console" (the message
// console may open), "DebugKeys" (released keys run their developer
// bindings), "VisibleDestLocks" (the world shows destination locks).
struct TGameViewSwitches {
  i32 console = 1;
  i32 debugKeys = 1;
  i32 visibleDestLocks = 0;
  i32 clickSelectDebug = 0;
};

// What a game view asks of the program around it. The shell answers
// (`ShellGameViewHost`, registered by the main loop's services and by the map
// scene around their views); without it a view has no OS window, clock or
// message queue, follows the default switches, opens no menus and times
// nothing.
class IVXGameViewHost {
 public:
  virtual ~IVXGameViewHost() = default;
  // The program's OS window, its application (the clock) and message queue.
  virtual CWin32Window* Window() { return nullptr; }
  virtual CWin32App* App() { return nullptr; }
  virtual CDesktopMessageHeap* MessageQueue() { return nullptr; }
  virtual TGameViewSwitches Switches() { return {}; }
  // The program runs as the editor ("-edit").
  virtual bool IsEditor() { return false; }
  // The program's font (the message console's; null: the console loads its
  // own) and game-play constants (the zoom map's).
  virtual CAAFont* DefaultFont() { return nullptr; }
  virtual const CHashIni* Constants() { return nullptr; }
  // A step of building the view, timed as start-up's steps are.
  virtual void TimeStep(const char* step) { (void)step; }
  // Esc: the game menu (the end-of-game menu once the game is decided);
  // whether one is open; closing it at its next message round.
  virtual void OpenGameMenu() {}
  virtual bool GameMenuOpen() { return false; }
  virtual void CloseGameMenu() {}
  // A page's key (F2, F3): true when it opened its page.
  virtual bool OpenPageByKey(std::uintptr_t key) {
    (void)key;
    return false;
  }
  // The statistics screen floats over the game's interface and goes with it.
  virtual void CloseStatisticsScreen() {}
  // The mouse cursor of that name ("default", a command's "cursor").
  virtual void SetCursor(const char* name) { (void)name; }
};
extern TService<IVXGameViewHost> g_GameViewHost;

// The map view's own keys, after the user input had them: F12 the message
// console, M the minimap; the zoom map takes the space bar and End itself.
inline constexpr std::uintptr_t GAME_VIEW_MINIMAP_KEY = 'M';

// The running program's part in the steps of every game the main loop runs
// (registered as g_GameSteps while it lives): the user input with the
// game's data, the ground, decorations, ripples, units seen through
// buildings, the zoom map and the message console with the game's panels,
// the OS window opened for the first game. The map view's keys and mouse go
// to the user input, then to the view's own keys; a key released without
// Shift, Alt or Ctrl runs its developer binding while "Config.ini"
// "DebugKeys" is on. It keeps the g_GameViewHost registered when it is made,
// whose registration outlives it. Main thread only.
class CGameView {
 public:
  explicit CGameView(const TGameViewOptions& options);
  ~CGameView();
  CGameView(const CGameView&) = delete;
  CGameView& operator=(const CGameView&) = delete;

  // Once per main-loop pass after the game's frame: the map window follows
  // the desktop, the zoom map is made after the first frame, the view is
  // drawn.
  void Frame();

  // The view's part of the game's steps, for a part that claims more steps
  // itself and hands the others on (the developer's map scene).
  IVXGameSteps& Steps();
  // Esc reached the view (the user input did not use it) and opened the
  // game menu.
  bool EscapePressed() const;
  // What the game's panels hold while they exist (null otherwise).
  CVXTerrainView* Ground() const;
  CSceneConsole* Console() const;
  CVXUserInput* UserInput() const;
  // The units drawn through buildings in the last frame, the ripples now.
  u32 TranslucentUnitCount() const;
  u32 RippleCount() const;

 private:
  struct TState;
  std::unique_ptr<TState> state;
};
