#pragma once
// The per-player AI: what one computer player knows and has decided, its
// order queue and its script threads.

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"
#include "game/queries/ObjList.h"

class CExecutionAI;
class CVXClassRegistry;

// The AI's thread ids and the order step's period.
inline constexpr u32 AI_ORDER_THREAD_ID = 1;
inline constexpr u32 AI_ORDER_DELAY = 500;
// Players an AI may play (0-based indexes).
inline constexpr i32 AI_PLAYER_COUNT = 16;
// Script slots: 2 the order script, 3..31 general scripts ("Main.vs" first),
// 32 + g the strategy of GAIKA g, 32 + GAIKA count + i the economy script of
// settlement i. Every script runs every AI_SCRIPT_INTERVAL.
inline constexpr i32 AI_FIRST_GENERAL_SLOT = 3;
inline constexpr i32 AI_LAST_GENERAL_SLOT = 31;
inline constexpr i32 AI_AREA_SLOT_BASE = 32;
inline constexpr i32 AI_SCRIPT_INTERVAL = 100;
// The room of a script path built for a player, terminator included.
inline constexpr u32 AI_SCRIPT_PATH_SIZE = 256;

// Bits of LAIKA::flags.
inline constexpr u16 LAIKA_PRIORITY_SET = 1;
inline constexpr u16 LAIKA_EXPLORED = 2;
inline constexpr u16 LAIKA_REVEALED = 4;
inline constexpr u16 LAIKA_NO_RECRUIT = 8;
inline constexpr u16 LAIKA_NO_ATTACK = 16;
inline constexpr u16 LAIKA_SCRIPT_FLAG = 32;

// One computer player's view of one strategic area (GAIKA).
struct LAIKA {
  u16 GAIKA = 0;
  u16 flags = 0;
  u16 strat = 0;
  u32 enemies = 0;
  u32 LastSeen = 0;
  i32 priority = 0;

  // True while exploration does not apply to the game, else flag 2.
  bool IsExplored() const;
  // With fog of war flag 4, otherwise IsExplored.
  bool IsRevealed() const;
  // "GAIKA", "flags", "strat", "enemies", "LastSeen", "priority".
  void Persist(CVXPersistStream& stream);
};

// The saved-game version from which an AI keeps whether it plays a side its
// player handed over ("assisted"); older saves had no such hand-over.
inline constexpr i32 AI_ASSIST_SAVE_VERSION = 109;

// The AI of one player. Class number 62.
class CVXAI : public CVXScriptable {
  ZV_CLASS(CVXAI, CVXScriptable)

 public:
  // The blank object of a load: everything empty.
  CVXAI();
  // An AI for a player (0-based) over gaikaCount strategic areas, on the
  // game's synchronised manager: LAIKA i is about GAIKA i, the difficulty
  // (1..3, anything else 3) and the profile come from the player's settings.
  CVXAI(ThreadManager* wheel, i32 player, u16 gaikaCount);
  ~CVXAI() override;

  // Sizes the script slots, arms the order step, loads the variables,
  // starts "Main.vs" and gives every settlement of the map "no economy
  // script". Once, right after construction.
  void Start();

  // "Scriptable", the order queue, "player", "profile", "difficulty",
  // "assisted" (one byte, 0 or 1; from AI_ASSIST_SAVE_VERSION), then the
  // sections "Vars", "SettlementES", "GAIKAMap" and "LAIKAs". A load checks
  // that the lists fit each other and the slot count.
  void Persist(CVXPersistStream& stream) override;
  // Thread 1 runs the order step; the engine's reserved id is reported; every
  // other id is a script thread.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 1; }
  // One step of the order queue, again AI_ORDER_DELAY later.
  virtual void OrderStep(TVXThread& thread);

  // Starts an AI script of this player's folders in a slot (-1: the first
  // free general slot); answers the slot or -1. A script that is not
  // compiled, whose compiled signature does not take these arguments, or an
  // explicit slot outside the table gives -1 and starts nothing. An explicit
  // slot that holds a script has it replaced.
  i32 RunScript(const char* name, const char* signature, i32 slot, std::span<const TScriptArg> args);
  i32 RunScript(const char* name, const char* signature, i32 slot, std::initializer_list<TScriptArg> args = {}) {
    return RunScript(name, signature, slot, std::span<const TScriptArg>(args.begin(), args.size()));
  }
  // Labels the slot's interpreter with the decimal 0-based player.
  void SetScriptLabel(i32 slot);

  // The strategy running for a GAIKA (0 once its script ended, and for GAIKA 0).
  u16 GetGAIKAStrategy(u16 gaika);
  // Stops the GAIKA's strategy and starts strat's script ("<name>.vs"), or nothing for 0.
  void SetGAIKAStrategy(u16 gaika, u16 strat);
  // The economy script running for settlement index i (0 once it ended).
  u16 GetSettlementScript(i32 index);
  // Stops the settlement's economy script and starts es's, or nothing for 0.
  void SetSettlementScript(i32 index, u16 es);
  // Sets the priority of the LAIKA at a position and moves it among
  // positions 1.. so that they stay sorted, highest first; equal priorities
  // keep their order. Position 0 and positions past the end change nothing.
  void SetLAIKAPriority(u16 position, i32 priority);
  // The LAIKA position of a GAIKA id (0 outside the map).
  u16 PositionOf(u16 gaika) const;

  u16 GetGAIKACount() const { return static_cast<u16>(GAIKAMap.size()); }
  // Whether Start ran (or a load brought the slots back).
  bool IsStarted() const { return GetMaxScripts() > 0; }

  i32 Player = 0;
  std::unique_ptr<CExecutionAI> ExecutionAI;
  std::vector<LAIKA> LAIKAs;
  std::vector<u16> GAIKAMap;
  std::string Profile;
  u16 Difficulty = 3;
  // Whether this AI plays a side its own player handed over ("AIAssist"),
  // the same on every machine.
  bool Assisted = false;
  std::vector<u16> SettlementES;
  std::vector<i32> Vars;

 private:
  i32 SettlementSlot(i32 index) const { return AI_AREA_SLOT_BASE + GetGAIKACount() + index; }
  bool SlotHasThread(i32 slot) const { return GetThreadData(slot) != nullptr; }
};

// The AI of a player record (0-based), null when the player has none. The
// game's AI creation sets them and clears them when it destroys the AIs.
CVXAI* GetPlayerAI(i32 player);
void SetPlayerAI(i32 player, CVXAI* ai);

// The path of an AI script for a player: "data/ai/<profile>/<name>" when the
// player's AI has a profile and that script is compiled, else
// "data/ai/<name>". The text lives in one shared buffer that the next call
// overwrites; a path that would not fit gives the empty text.
const char* GetAIScriptPath(i32 player, const char* name);
// Whether arguments fit the parameters a script was compiled with: a
// reference for a result that is not OUT, then one argument per parameter, texts for str, references for object
// and reference parameters, values of the parameter's size otherwise.
bool AIScriptArgsFit(const TScriptParamInfo& info, std::span<const TScriptArg> args);

// The 0-based player of the AI script running now (its interpreter's label),
// -1 when none; and that player's AI.
i32 GetCurrentAIPlayer();
CVXAI* GetCurrentAI();

// The factory rows of the AI's classes: the army (61), the AI (62) and the squad (63).
void RegisterAIClasses(CVXClassRegistry& registry);
