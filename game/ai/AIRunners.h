#pragma once
// The script functions through which AI scripts run other AI scripts by
// name ("AIRun", "AIIRun", "Settlement::AIRun", "GAIKA::AIRun",
// "Squad::AIRun"; "AIRun" with the name alone starts a thread instead) and read and write a player's AI variables ("AIVar",
// "SetAIVar"). A script name resolves as the AI resolves it everywhere (the
// player's profile folder first, then "data/ai/"); the script runs at once,
// to its end, within the budget the hooks share (AIHooks.h). Player ids are
// 1..16; any other names no player.

#include <span>

#include "engine/script/ScriptValues.h"
#include "zovm/base/Types.h"

class CScriptVM;

// Registers the runners and the variable functions (RegisterAIRunBindings
// calls it after the AI constants and variables).
void RegisterAIRunnerFunctions(CScriptVM& vm);
// Registers "AIRun" (str script), which starts a script of the running AI
// player's folders as a thread of its own in the first free general slot
// and answers the slot, or -1 (a name of no script, one whose signature
// wants arguments, an empty name, no slot free, a script that runs for no
// AI player), with "Cannot run '%s' script" on the log and the console. An
// overload beside the runners' "AIRun" (int idPlayer, str script, ...);
// RegisterAIBindings calls it in its table's order.
void RegisterAIScriptStarter(CScriptVM& vm);

// What the natives do, for a 0-based player (-1: none, the shared folder).
// The script's result, or 0 when it is unknown, refused, fails or sets none.
i32 RunAIScriptByName(i32 player, const char* script, std::span<const TScriptArg> args);
// Vars[var] of the player's AI; 0 without an AI or for a var that is none.
i32 GetAIVarValue(i32 player, i32 var);
// Sets Vars[var]; nothing without an AI or for a var that is none.
void SetAIVarValue(i32 player, i32 var, i32 value);
