#pragma once

#include <cstdint>
#include <memory>

#include "engine/world/PathServices.h"
#include "zovm/base/CObject.h"
#include "zovm/ui/VirtualKeys.h"

class CAAFont;
class CGlyphFont;
class CHashIni;
class CVXConsole;
class ThreadManager;

// The key that shows or hides the map scene's console (F12).
inline constexpr std::uintptr_t SCENE_CONSOLE_KEY = VKEY_F1 + 11;
// Lines of the scene's console and its place in the view.
inline constexpr i32 SCENE_CONSOLE_LINES = 8;
inline constexpr i32 SCENE_CONSOLE_X = 8;
inline constexpr i32 SCENE_CONSOLE_Y = 8;
// The console's font when the program has loaded none.
inline constexpr char SCENE_CONSOLE_FONT[] = "data/fonts/UiSmall.abcf";

// The message console of the map scene: the program's debug-log messages and
// the pathfinder's notes appear in it while it lives; SCENE_CONSOLE_KEY shows
// or hides it. The font is the program's (programFont, may be null), else
// SCENE_CONSOLE_FONT; the scroll values come from the constants file
// (constants, may be null); the text shades are made for it when the program
// has made none.
// Made after the scene's visibles manager, gone before it.
class CSceneConsole : public IVXPathConsole {
 public:
  CSceneConsole(ThreadManager* realTimeManager, const CHashIni* constants, CGlyphFont* programFont, bool shown);
  // Gives the log and the pathfinder their earlier listeners back.
  ~CSceneConsole() override;
  CSceneConsole(const CSceneConsole&) = delete;
  CSceneConsole& operator=(const CSceneConsole&) = delete;

  // A key event of the map window: the console key shows or hides it on
  // its key-down. Answers whether the event was the console key's.
  bool OnKey(u32 event, std::uintptr_t key);
  // Null when no font could be loaded (nothing is shown then).
  CVXConsole* Get() const { return console.get(); }
  // The font its lines are drawn in (the program's, else its own); null when
  // none could be loaded.
  CGlyphFont* Font() const;
  // The pathfinder's notes (registered in g_PathConsole while the console lives).
  void Print(const char* text) override;

 private:
  CGlyphFont* programFont = nullptr;
  std::unique_ptr<CAAFont> ownFont;
  // The text shades were made for the console (the shell makes them otherwise).
  bool ownShades = false;
  std::unique_ptr<CVXConsole> console;
  void (*savedEcho)(const char* piece) = nullptr;
  std::unique_ptr<TServiceRegistration<IVXPathConsole>> pathLines;
};
