#pragma once

// A headless single game over the sample map, as the program plays it: the
// game modules (the script VM with every registrar of the game, the class
// and command registries over the shipped "data/classes" and
// "data/commands"), a CVXGameSingle on the sample game folder and its map,
// ticked frame by frame on a fake OS clock, its orders going through the
// command pump, saved and loaded through the game's own Persist.
//
// Everything lives in a fresh current folder for as long as the harness
// does; one harness at a time.
//
//   CGameHarness harness;                       // the modules, the data
//   harness.AddClassFolder(FixtureDir() + ...); // optional, before Start
//   ASSERT_EQ(harness.Start(), nullptr);        // a new game
//   CVXScriptObj* unit = harness.Make("HarnessSlinger", 0, {6200, 5600});
//   harness.Order(0, unit, "move", {6400, 5700});  // runs at the next tick
//   harness.Tick();                             // one tick of the game
//   TVXGameHashes words = harness.Hashes();
//   Bytes saved = harness.Save();
//   ASSERT_EQ(harness.Load(saved), nullptr);    // into a fresh game

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"
#include "game/commands/GameHashes.h"
#include "tests/engine/core/PersistBytes.h"

class CHashIni;
class CVXBasicGame;
class CVXGameSingle;
class CVXMap;
class CVXSettlement;
class CVXScriptObj;
class TVXGameSingleSettings;

// Tests fold what they observe of a tick into one word: FNV-1a over the
// eight bytes of each value, from HARNESS_FOLD_START.
inline constexpr u64 HARNESS_FOLD_START = 0xCBF29CE484222325ull;
inline u64 HarnessFold(u64 word, i64 value) {
  for (int i = 0; i < 8; ++i) {
    word ^= static_cast<u64>(value >> (8 * i)) & 0xFF;
    word *= 0x100000001B3ull;
  }
  return word;
}

// An object to make through CGameHarness::Make: its class, owner and place.
struct THarnessPlacement {
  const char* className;
  i32 player;
  TPoint pos;
};

// A save taken after a tick and the clock it was taken at.
struct THarnessSave {
  Bytes bytes;
  u32 clock = 0;
};

// The player selects the object alone and gives the command-bar order of the
// running game (see CGameHarness::Order).
[[nodiscard]] TErrorId HarnessOrder(CVXBasicGame* game, i32 player, CVXScriptObj* object, const char* command,
                                    TPoint point, bool replace = true, THandle target = HANDLE_NONE);

// Open ground of one kind at a point: an unblocked cell of deep water for
// ships (water), an unblocked cell of anything else for the rest.
bool HarnessOpenCell(CVXMap& map, TPoint p, bool water);
// The 16-unit cells reached from a point over open ground of that kind,
// side to side: one byte a cell, row by row (empty when the point is off
// the map).
std::vector<u8> HarnessOpenReach(CVXMap& map, TPoint from, bool water);

class CGameHarness {
 public:
  // The sample game's folder and map.
  static constexpr const char* GAME_PATH = "games/sample";
  static constexpr const char* MAP_NAME = "sample";
  // The sample adventure's folder (maps "sample" and "glade"), copied beside
  // it; a test starts on it through Start's settings.
  static constexpr const char* ADVENTURE_PATH = "games/adventure";

  // Copies the sample data and game folder into a fresh current folder and
  // starts the game modules. Failures show as test failures.
  CGameHarness();
  ~CGameHarness();
  CGameHarness(const CGameHarness&) = delete;
  CGameHarness& operator=(const CGameHarness&) = delete;

  // Class files (and their "scripts" folder) added beside the sample classes;
  // before Start, which loads the classes.
  void AddClassFolder(const std::string& folder);

  // Loads the game data (the classes once for the run) and starts a new game
  // over the sample map, the local player 0, unpaused. The error of a step.
  [[nodiscard]] TErrorId Start();
  // The same with the settings changed first (world population, starting
  // gold...).
  [[nodiscard]] TErrorId Start(const std::function<void(TVXGameSingleSettings&)>& adjust);
  // Closes and drops the running game, with its world and objects.
  void End();
  // Ends the running game and puts a fresh one of the harness (its clock and
  // constants) in its place, not started: what the harness's host of saved
  // games and replays makes.
  CVXGameSingle* Replace();

  // A script object of the class from the class registry, owned by the
  // player index, placed on the map; null (and a test failure) when the class
  // makes none.
  CVXScriptObj* Make(const char* className, i32 player, TPoint pos);
  // The script objects on the map, in the map's scan order.
  std::vector<CVXScriptObj*> ScriptObjects();

  // The player selects the object alone and gives the command-bar order
  // named (a description of "data/commands") at a point, or on the target
  // object when one is given: a CVXCmdUI posted to the pump, which runs it at
  // its next tick. The post's error.
  [[nodiscard]] TErrorId Order(i32 player, CVXScriptObj* object, const char* command, TPoint point, bool replace = true,
                               THandle target = HANDLE_NONE);

  // Frames of the fake clock until the game has opened one more tick (its
  // wheels advanced, the pump run); false when none opened, and with the AI
  // check on, when the AI's accounts differ from the units (AIDifference).
  bool Tick();
  // The AI check: every part (AICHECK_ALL) for a test program run with
  // "-aicheck" among its arguments, or the parts set here (0: off); each Tick
  // then rebuilds those parts of the AI's accounts from the units
  // (FindAIDifference of game/ai/AICheck.h) and the first difference stops
  // the run.
  void SetAICheck(u32 parts) { aiCheck = parts; }
  u32 AICheck() const { return aiCheck; }
  // The first difference the check found, "tick N: ..."; empty while none.
  const std::string& AIDifference() const { return aiDifference; }
  // Ticks until `done` answers true, at most `limit` ticks; its last answer
  // (false as well when a tick opened none).
  bool TickUntil(u32 limit, const std::function<bool()>& done);
  u32 TickCount() const;
  // The fake OS clock in milliseconds; a load at the clock of its save
  // stands where the saved game stood, to the bytes.
  u32 Clock() const { return now; }
  void SetClock(u32 milliseconds) { now = milliseconds; }
  u32 GameTime() const;
  // The eight words of the running game as the last tick left them.
  TVXGameHashes Hashes() const;

  // The game's save (CVXGame::Persist) at this point, the harness's blocks
  // (handle table, the map with its objects) inside it.
  Bytes Save();
  // Ends the running game and loads the save into a fresh one, unpaused.
  [[nodiscard]] TErrorId Load(const Bytes& bytes);
  // A save that a load at its clock saves again to the same bytes: a save
  // stamps "lastprinttime" with the clock, so the second of two holds it.
  THarnessSave SaveSettled();
  // Sets the clock of the save and loads it.
  [[nodiscard]] TErrorId LoadSettled(const THarnessSave& save);

  CVXGameSingle& Game() { return *game; }
  // The constants file and the fake clock the harness gives its games, for
  // a game of another kind a test makes itself.
  const CHashIni* Constants() const { return constants.get(); }
  std::function<u32()> ClockFunction() {
    return [this] { return now; };
  }
  // The running game's map (null without a game).
  CVXMap* Map();
  // The settlement of the running map with this name (null: none).
  CVXSettlement* Settlement(const char* name);

 private:
  class CSteps;
  std::unique_ptr<CVXGameSingle> NewGame();

  struct TFolder;
  std::unique_ptr<TFolder> folder;
  std::unique_ptr<CHashIni> constants;
  std::unique_ptr<CSteps> steps;
  std::unique_ptr<CVXGameSingle> game;
  // The error of the running game's data load.
  TErrorId dataError = nullptr;
  bool modules = false;
  u32 now = 10000;  // the fake OS clock, in milliseconds
  u32 aiCheck = 0;
  std::string aiDifference;
  u8 savedLog = 0;
};
