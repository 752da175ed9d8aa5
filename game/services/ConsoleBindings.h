#pragma once

#include <string>

#include "engine/script/CScriptVM.h"
#include "zovm/base/SeamServices.h"

class CFile;

// The developer console's commands: script functions a developer calls from
// the chat line, from key bindings (data/scdebug.xml) or from any script.
// They print on the game's console, save, load, switch and pause the game,
// change the local player and the players' relations, and keep two scratch
// values in the environment. Answers 0.
i32 RegisterConsoleBindings(CScriptVM& vm);

// The path a "Save"/"Load" with a name asks for: "Scenarios/<name>" in the
// editor; in a game the name, with ".svg" appended when it has no ".". Cut
// to 255 characters. "" for a name that would leave the program's folder
// (see ScriptPathStaysInside): such a request is not made.
std::string ConsoleSavePath(const std::string& name, bool editor);
// Whether a path a script names stays below the current folder: not empty,
// not absolute ("/", "\" or a drive's ":"), no ".." part. Scripts of maps
// come from outside; the files they write stay inside.
bool ScriptPathStaysInside(const std::string& path);
// "h:mm:ss" of a game time in milliseconds.
std::string ConsoleClockText(u32 gameTimeMs);
// The season number of a name by its first three letters without regard to
// case: "spr" 1, "aut" 2, "win" 3, anything else 0.
i32 ConsoleSeasonOf(const std::string& name);

// What the console commands need of the running game. The game registers it
// while it lives; without one the commands that need it do nothing.
class IVXConsoleGame {
 public:
  virtual ~IVXConsoleGame() = default;
  // Empties every line of the game's console. Default: nothing.
  virtual void ClearConsole() {}
  // Ends the application. Default: nothing.
  virtual void Quit() {}
  // Pauses a running game or lets a paused one go on. Default: nothing.
  virtual void TogglePause() {}
  // The game time in milliseconds. Default: 0.
  virtual u32 GameTimeMs() { return 0; }
  // The local player's index (0-based), -1 without a game. Default: -1.
  virtual i32 LocalPlayerIndex() { return -1; }
  // Makes player index 0..15 the local one (the command bars follow).
  // Default: nothing.
  virtual void SetLocalPlayerIndex(i32 index) { (void)index; }
  // Posts the local player's fog command: toggle, or set on or off.
  // Default: nothing.
  virtual void ToggleFog() {}
  virtual void SetFog(bool on) { (void)on; }
  // Every cell explored for every player. Default: nothing.
  virtual void ExploreAll() {}
  // The season the next game starts in. Default: nothing.
  virtual void SetNextSeason(i32 season) { (void)season; }
  // The game's desync dump into the file; the first failing write's error.
  // Default: nothing written, no error.
  [[nodiscard]] virtual TErrorId DumpDesync(CFile& file) {
    (void)file;
    return nullptr;
  }
  // Empties the game-play constants and reads "data/Const.ini" again.
  // Default: nothing.
  virtual void ReloadConstants() {}
};
extern TService<IVXConsoleGame> g_ConsoleGame;
