#pragma once

#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/world/Geometry.h"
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
// The developer folder: every file that a console command or a developer
// script function writes lands below it ("Developer", beside the program;
// made on the first write). Tests point it elsewhere.
const std::string& DevFolder();
void SetDevFolder(const std::string& folder);
// "<folder>/<name>" for a name that stays inside (ScriptPathStaysInside),
// "" for any other.
std::string DevFilePath(const std::string& name);
// DevFilePath with the folders it names made, for a writer of its own.
std::string MakeDevFilePath(const std::string& name);
// Replaces the developer file with the bytes through a temporary file (a
// failed write leaves the former file whole), making its folders first. The
// first error; BADPARAMS for a name outside the folder.
[[nodiscard]] TErrorId WriteDevFile(const std::string& name, const std::string& bytes);
// Adds the text at the end of the developer file (a missing one starts
// empty), replaced the same way.
[[nodiscard]] TErrorId AppendDevFile(const std::string& name, const std::string& text);

// The line that commands needing the editor print elsewhere.
inline constexpr const char* EDITOR_ONLY_LINE = "[error] Accessible only in *editor* mode";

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
  // Whether a game runs, and whether it is a network game (its machines run
  // one simulation: statements typed or bound to keys on one of them would
  // change that machine's game alone). Defaults: no.
  virtual bool HasGame() { return false; }
  virtual bool IsNetworkGame() { return false; }
  // The mouse in the program window's pixels. Default: (0, 0).
  virtual TPoint MouseWindowPos() { return {0, 0}; }
  // The map point under the mouse when it lies over the map view. Default: no.
  virtual bool MouseOverMapView(TPoint& mapPoint) {
    (void)mapPoint;
    return false;
  }
  // The map point under the mouse as the user input keeps it. Default: (0, 0).
  virtual TPoint MouseMapPoint() { return {0, 0}; }
  // The engine's allocation counts of the moment. Default: all 0.
  struct TMemoryCounts {
    i64 handles = 0;
    i64 lockedHandles = 0;
    i64 poolPointers = 0;
    i64 newBlocks = 0;
  };
  virtual TMemoryCounts MemoryCounts() { return {}; }
  // Shows the INI dialog template at the rectangle; false when it does not
  // load. Default: false.
  virtual bool ShowIniDialog(const std::string& ini, const TRect& place) {
    (void)ini, (void)place;
    return false;
  }
  // Plays the intro sequence of the INI section to its end. Default: nothing.
  virtual void PlayIntro(const std::string& ini, const std::string& section) { (void)ini, (void)section; }
  // A conversation window running the conversation. Default: nothing.
  virtual void OpenConversation(const std::string& name) { (void)name; }
  // The diplomacy dialog, as its hot key opens it. Default: nothing.
  virtual void ShowDiplomacy() {}
  // A new item of the type for the first selected object when that is a
  // unit; false when there is none or no such item. Default: false.
  virtual bool GiveItemToSelectedUnit(const std::string& item) {
    (void)item;
    return false;
  }
  // The named cursor. Default: nothing.
  virtual void SetCursor(const std::string& name) { (void)name; }
  // The AI's area id at a map point; 0 without a global AI (the default,
  // until the AI answers here).
  virtual i32 GAIKAAt(TPoint at) {
    (void)at;
    return 0;
  }
};
extern TService<IVXConsoleGame> g_ConsoleGame;
