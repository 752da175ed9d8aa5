#pragma once
// The hook scripts through which the AI's script functions ask a player's
// AI scripts for a number. Each runs synchronously, under a budget of its
// own: a hook that is missing, does not compile, does not take the
// arguments, fails or runs past its budget (logged) answers its default.

#include <span>
#include <string>

#include "engine/script/ScriptValues.h"
#include "zovm/base/Types.h"

class CHandleObject;

// Instructions one synchronous AI run may execute: a hook, or a script run by
// "AIRun" and its siblings. Runs started from inside such a run share what
// is left of the outermost run's budget, and nest at most AI_RUN_MAX_DEPTH
// deep, so a script that runs itself ends instead of exhausting the stack.
inline constexpr u32 AI_HOOK_BUDGET = 200000;
inline constexpr u32 AI_RUN_MAX_DEPTH = 16;

// An integer of the caller lent to a script under a temporary handle (a
// result or an int* argument); the handle goes with the cell.
class CAIScriptCell {
 public:
  explicit CAIScriptCell(i32 start);
  ~CAIScriptCell();
  CAIScriptCell(const CAIScriptCell&) = delete;
  CAIScriptCell& operator=(const CAIScriptCell&) = delete;
  bool Valid() const { return memory.handle != HANDLE_NONE; }
  TScriptArg Ref() const { return TScriptArg::Ref({memory.handle, 0}); }

  i32 value;

 private:
  CScriptMemory memory;
};

// How a synchronous AI run ended.
enum class EAIRunEnd : u8 {
  UNKNOWN,   // no compiled script under the path
  REFUSED,   // its signature does not take the arguments, or no budget or depth is left
  FAILED,    // it stopped with an error
  CUT,       // it ran past the budget (logged)
  FINISHED,  // it ran to its end
};

// Runs the compiled script under path for a 0-based player (its label; -1
// none) to its end within the shared budget, with args as given.
EAIRunEnd RunAIScriptNow(const char* path, i32 player, std::span<const TScriptArg> args);

// The eight hook scripts with the signatures "ai.ini" compiles them with.
struct TAIHookScript {
  const char* name;
  const char* signature;
};
inline constexpr TAIHookScript AI_HOOK_SCRIPTS[] = {
    {"GetArmyNeed.vs", "int, GAIKA g, int idPlayer, int bMin, int own, int ally, int enemy"},
    {"EvalRecruit.vs", "int, Squad sq, GAIKA g, int* source"},
    {"SendSquad.vs", "int, Squad sq, GAIKA g"},
    {"CalcMaxTake.vs", "int, int idPlayer, GAIKA g, int* limit"},
    {"GetGAIKAStrat.vs", "int, GAIKA g, int idPlayer"},
    {"CheckMAIKA.vs", "int, int idPlayer, GAIKA src, GAIKA dst, GAIKA via"},
    {"GetEconomyScript.vs", "int, Settlement set, int idPlayer"},
    {"CalcGAIKAPriority.vs", "int, int idPlayer, GAIKA g"},
};

i32 RunGetArmyNeedHook(u16 gaika, i32 player, i32 minimum, i32 own, i32 ally, i32 enemy);
// squadEval 0 answers 0 without running. source receives the script's
// source GAIKA, 0 when it is not below gaikaCount (also after a failed run).
i32 RunEvalRecruitHook(i32 player, u16 squadIndex, i32 squadEval, u16 gaika, u16 gaikaCount, u16& source);
bool RunSendSquadHook(i32 player, u16 squadIndex, u16 gaika);
// Negative results answer 0; limit as the script left it.
i32 RunCalcMaxTakeHook(i32 player, u16 gaika, i32& limit);
u16 RunGetGAIKAStratHook(u16 gaika, i32 player);
i32 RunCheckMAIKAHook(i32 player, u16 source, u16 destination, u16 via);
u16 RunGetEconomyScriptHook(CHandleObject* settlement, i32 player);
i32 RunCalcGAIKAPriorityHook(i32 player, u16 gaika);

// One remembered fight: a squad from source to destination met it in area via.
struct TAIFightMemory {
  u16 source = 0;
  u16 destination = 0;
  u16 via = 0;
};
// fights are in the order remembered, the last the most recent. The first
// (most recent first) matching source and
// destination (0 matches any) whose "CheckMAIKA.vs" run answers 0 and whose
// area is not 0: that area; 0 when none.
u16 FindBlockingMAIKA(i32 player, u16 source, u16 destination, const TAIFightMemory* fights, u32 count);
