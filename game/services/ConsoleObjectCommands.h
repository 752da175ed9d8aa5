#pragma once

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/Overlay.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CFile;

// The developer console's commands over objects: the selected unit,
// building, settlement and squad (selu, selb, sels, selsq), their dumps and
// probes (DumpObj, DebugSelected, USR, DumpStats, _DbgSel), units made for
// tests (_Place, Spawn), counts and class checks, the AI's debugging aids
// (LSA, GAIKAFD, ESG, GS) and the pathfinder's file (PFPersist, BuildSPF).
// RegisterConsoleBindings calls it. Answers 0.
i32 RegisterConsoleObjectCommands(CScriptVM& vm);

// Spawn's units: an our x our block of player index 0 from (2500, 1700) and
// an enemy x enemy block of player index 1 from (3500, 1700), 55 units
// apart, row by row. A side below 1 makes no block; a side above
// SPAWN_SIDE_LIMIT is cut to it (a typed count must not stall the game).
inline constexpr i32 SPAWN_SIDE_LIMIT = 16;
struct TSpawnPlace {
  i32 player = 0;
  TPoint at{0, 0};
};
std::vector<TSpawnPlace> SpawnPlaces(i32 our, i32 enemy);
// Where Spawn centres the view: the map point (3000, 1700).
inline constexpr TPoint SPAWN_VIEW_CENTRE{3000, 1700};

// Unit::GetAnimState's answer for a unit's animation state number: with no
// animation pending, state - 28 from 28 on, else -1; while one is pending,
// the state below 28, else -1.
i32 ConsoleAnimState(bool animDone, i32 state);

// The file PFPersist writes and reads.
inline constexpr const char* PATHFINDER_FILE = "pfsave.sav";
// Writes the current pathfinder to the path through a temporary file (the
// former file stays whole when the write fails); NOTFOUND without one.
[[nodiscard]] TErrorId SavePathfinderFile(const char* path);
// Reads a pathfinder from the file and makes it the current one; on any
// failure the current pathfinder stays as it was. The stream's error.
[[nodiscard]] TErrorId LoadPathfinderFile(CFile& file);

// A unit's fighting values as DumpStats prints them.
struct TConsoleUnitStats {
  i32 maxHealth = 0;
  i32 minAttack = 0;
  i32 maxAttack = 0;
  i32 defenseSlash = 0;
  i32 defensePierce = 0;
  i32 experience = 0;
  i32 level = 0;
};

// What DebugSelected hands to the trace of a unit.
struct TConsoleUnitProbe {
  i32 player = -1;
  bool scriptRunning = false;
  std::string scriptName;
  i32 line = 0;
};

// What the object commands need of the running game. The game registers it
// while it lives; the defaults answer as a game without objects.
class IVXConsoleObjects {
 public:
  virtual ~IVXConsoleObjects() = default;
  // The handles of the local player's current selection, in order.
  virtual std::vector<THandle> SelectedHandles() { return {}; }
  // The settlement of a building; HANDLE_NONE for none.
  virtual THandle SettlementOf(CHandleObject& building) {
    (void)building;
    return HANDLE_NONE;
  }
  // A unit's squad number (as Unit::GetSquad); 0 for none.
  virtual i32 SquadOf(CHandleObject& unit) {
    (void)unit;
    return 0;
  }
  // A unit's values; false for an object that is no unit.
  virtual bool UnitStats(CHandleObject& unit, TConsoleUnitStats& out) {
    (void)unit, (void)out;
    return false;
  }
  // A unit's owner and the script of its thread slot 0; false for no unit.
  virtual bool UnitProbe(CHandleObject& unit, TConsoleUnitProbe& out) {
    (void)unit, (void)out;
    return false;
  }
  // The method the object runs ("" for none).
  virtual std::string RunningMethod(CHandleObject& object) {
    (void)object;
    return {};
  }
  // Gives the formation of the object the named shape; false when it has
  // no formation or the shape is unknown.
  virtual bool SetFormationShape(CHandleObject& object, const std::string& shape) {
    (void)object, (void)shape;
    return false;
  }
  // _DbgSel over a unit: the danger lines to print (the foe marked, a
  // "Feedback" mark at the target of a point command).
  virtual std::vector<std::string> DangerProbe(CHandleObject& unit) {
    (void)unit;
    return {};
  }
  // Makes an object of the class for the player index at the point (a unit
  // on the map announced to the AI); HANDLE_NONE when nothing was made.
  virtual THandle Place(const std::string& className, i32 player, TPoint at) {
    (void)className, (void)player, (void)at;
    return HANDLE_NONE;
  }
  // The current map's settlement slots: each one's building count, -1 for
  // an empty slot.
  virtual std::vector<i32> SettlementBuildingCounts() { return {}; }
  // The object dump's dialog (title "Selected Object"): shown (its id, 0
  // when none could open), answered, closed.
  virtual u32 ShowDump(const std::string& text) {
    (void)text;
    return 0;
  }
  virtual bool DumpAnswered(u32 id) {
    (void)id;
    return true;
  }
  virtual void CloseDump(u32 id) { (void)id; }
  // Compiles and runs data/pathfinderinit.vs for the current map.
  virtual void BuildSmartPathfinder() {}
};
extern TService<IVXConsoleObjects> g_ConsoleObjects;

// The AI's part of the console and of the further bindings: the global AI
// of the running game fills it. Without one every answer says so, and the
// console's commands print AI_MISSING_LINE.
inline constexpr const char* AI_MISSING_LINE = "[error] No global AI runs in this game";
inline constexpr const char* GAIKA_PICTURE_FILE = "GAIKA.debug.bmp";
class IVXConsoleAI {
 public:
  virtual ~IVXConsoleAI() = default;
  // Whether a global AI runs.
  virtual bool Exists() { return false; }
  // Builds the area partition on scratch tables and frees it.
  virtual void BuildScratchAreas() {}
  // The terrain overlay that draws the GAIKAs (null: none), and the GAIKA
  // picture written to the path (through a temporary file).
  virtual TMapOverlay GAIKAOverlay() { return nullptr; }
  [[nodiscard]] virtual TErrorId SaveGAIKABitmap(const char* path) {
    (void)path;
    return nullptr;
  }
  // The GAIKA at a map point (-1 for none).
  virtual i32 GAIKAAt(TPoint mapPoint) {
    (void)mapPoint;
    return -1;
  }
  // ESG's count: squads in the GAIKA not allied with player1 (1-based),
  // taken as player2's squad view reports them (player2 below 1: all).
  virtual i32 EnemySquadsIn(i32 gaika, i32 player1, i32 player2) {
    (void)gaika, (void)player1, (void)player2;
    return 0;
  }
  // The strategy the player's (1-based) AI runs for the GAIKA.
  virtual std::string StrategyOf(i32 gaika, i32 player) {
    (void)gaika, (void)player;
    return {};
  }
  // The AI's script functions of the further bindings (players 1..16):
  // a GAIKA's control flag in a player's AI, its neighbours the player
  // holds, the squads approaching it, a squad's last attacker.
  virtual void SetControlFlag(i32 gaika, i32 player, bool value) { (void)gaika, (void)player, (void)value; }
  virtual bool GetControlFlag(i32 gaika, i32 player) {
    (void)gaika, (void)player;
    return false;
  }
  virtual i32 ControlledNeighbors(i32 gaika, i32 player) {
    (void)gaika, (void)player;
    return 0;
  }
  virtual i32 ApproachingSquads(i32 gaika, i32 first, i32 second) {
    (void)gaika, (void)first, (void)second;
    return 0;
  }
  virtual THandle LastAttackerOf(i32 squad) {
    (void)squad;
    return HANDLE_NONE;
  }
};
extern TService<IVXConsoleAI> g_ConsoleAI;
