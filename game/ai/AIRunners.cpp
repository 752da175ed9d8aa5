/*
 * Lets scripts run other AI scripts by name and read or write an AI player's variables. The
 * handlers pop their arguments and find the 0-based player; the synchronous ones go through
 * RunAIScriptByName, which looks up the compiled script, puts a result cell in front where needed
 * and runs it to its end. RunnerStart instead starts a script thread through the running AI.
 * Variable access goes through AIVarSlot, so a bad player or index reads as 0 and ignores writes.
 */
#include "game/ai/AIRunners.h"

#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptSystem.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIHooks.h"
#include "game/ai/CVXAI.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXNotifications.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// A script id 1..16 as a 0-based player, -1 for any other.
i32 RunnerPlayer(i32 id) { return id >= 1 && id <= AI_PLAYER_COUNT ? id - 1 : -1; }

// Pops n ints (pushed first to last) into the argument list.
std::vector<TScriptArg> PopIntArgs(TScriptStack& s, u32 n) {
  std::vector<TScriptArg> args(n);
  // The last int is on top of the stack, so the list is filled from the back: for n = 3 the
  // indexes go 2, 1, 0. With n = 0 the loop does not run.
  for (u32 i = n; i-- > 0;) args[i] = TScriptArg::Int(s.Pop<i32>());
  return args;
}

// "AIRun" (void) and "AIIRun" (int) with N trailing ints.
template <u32 N, bool RESULT>
i32 RunnerRun(TScriptStack& s, const void*) {
  // N must equal the number of ints after the script name in the registered signature, or the name
  // and player below would be popped from the wrong places.
  const std::vector<TScriptArg> args = PopIntArgs(s, N);
  const std::string script = NativePopText(s);
  const i32 player = RunnerPlayer(s.Pop<i32>());
  const i32 result = RunAIScriptByName(player, script.c_str(), args);
  // The void form runs the script in the same way but pushes nothing, as its signature promises no
  // result.
  if constexpr (RESULT) s.Push<i32>(result);
  return SCRIPT_CONTINUE;
}

i32 RunnerSettlement(TScriptStack& s, const void*) {
  const std::string script = NativePopText(s);
  const TScriptObjRef ref = s.PopRef();
  const auto* settlement = NativeSelf<CVXSettlement>(ref, "Settlement::AIRun");
  // Both arguments are already off the stack here, so returning early leaves it balanced.
  if (!settlement) return SCRIPT_CONTINUE;
  // The settlement is passed as a script reference, its handle with offset 0. The buffer lives in
  // this frame, which outlasts the synchronous run.
  u8 bytes[SCRIPT_REF_SIZE] = {};
  ScriptRefWrite(bytes, {settlement->handle, 0});
  const TScriptArg args[] = {TScriptArg::Bytes(bytes, sizeof bytes)};
  (void)RunAIScriptByName(settlement->GetPlayerIndex(), script.c_str(), args);
  // The script ran for the settlement's owner, whichever player's script made the call.
  return SCRIPT_CONTINUE;
}

i32 RunnerGAIKA(TScriptStack& s, const void*) {
  const i32 id = s.Pop<i32>();
  const std::string script = NativePopText(s);
  const i32 gaika = s.Pop<i32>();
  // The script receives the id as the caller gave it, while the run uses the 0-based player: id 3
  // is passed on as 3 but runs for player 2.
  const TScriptArg args[] = {TScriptArg::Int(gaika), TScriptArg::Int(id)};
  (void)RunAIScriptByName(RunnerPlayer(id), script.c_str(), args);
  return SCRIPT_CONTINUE;
}

i32 RunnerSquad(TScriptStack& s, const void*) {
  const std::string script = NativePopText(s);
  // The low four bits of the squad word are its 0-based player, so word 0x25 runs for player 5.
  const i32 word = s.Pop<i32>();
  const TScriptArg args[] = {TScriptArg::Int(word)};
  (void)RunAIScriptByName(word & 0xF, script.c_str(), args);
  return SCRIPT_CONTINUE;
}

i32 VarGet(TScriptStack& s, const void*) {
  // Popped in a statement of its own because var lies above the player id on the stack.
  const i32 var = s.Pop<i32>();
  s.Push<i32>(GetAIVarValue(RunnerPlayer(s.Pop<i32>()), var));
  return SCRIPT_CONTINUE;
}

i32 VarGetBit(TScriptStack& s, const void*) {
  // The mask keeps the shift within 32 bits, so bit 33 reads bit 1.
  const i32 bit = s.Pop<i32>() & 31;
  const i32 var = s.Pop<i32>();
  const u32 value = static_cast<u32>(GetAIVarValue(RunnerPlayer(s.Pop<i32>()), var));
  s.PushBool(((value >> bit) & 1u) != 0);
  return SCRIPT_CONTINUE;
}

i32 VarSet(TScriptStack& s, const void*) {
  const i32 value = s.Pop<i32>();
  const i32 var = s.Pop<i32>();
  SetAIVarValue(RunnerPlayer(s.Pop<i32>()), var, value);
  return SCRIPT_CONTINUE;
}

i32 VarSetBit(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  const i32 bit = s.Pop<i32>() & 31;
  const i32 var = s.Pop<i32>();
  const i32 player = RunnerPlayer(s.Pop<i32>());
  // Reads the whole variable, changes one bit and writes it back. With value 5, setting bit 1
  // gives 7 and clearing bit 0 gives 4.
  const u32 mask = 1u << bit;
  const u32 value = static_cast<u32>(GetAIVarValue(player, var));
  SetAIVarValue(player, var, static_cast<i32>(on ? value | mask : value & ~mask));
  return SCRIPT_CONTINUE;
}

// "AIRun" (str script): a script thread of the running AI player's folders
// in its first free general slot; the slot, or -1 with a report on the log
// and the console.
i32 RunnerStart(TScriptStack& s, const void*) {
  const std::string script = NativePopText(s);
  CVXAI* ai = GetCurrentAI();
  // No running AI and an empty name both give -1, the same answer as a failed start, so one report
  // below covers all three.
  const i32 slot = ai && !script.empty() ? ai->RunScript(script.c_str(), "void", -1) : -1;
  if (slot == -1) {
    CLog& log = GetLog();
    if (log.enabled) {
      log.WriteRaw("\r\n ");
      log.Printf("Cannot run '%s' script", script.c_str());
    }
    // Printed even when the log is disabled.
    g_NotificationParts->PrintConsole("Cannot run '" + script + "' script");
  }
  s.Push<i32>(slot);
  return SCRIPT_CONTINUE;
}

// The Vars entry of a player's AI, null when there is none.
i32* AIVarSlot(i32 player, i32 var) {
  CVXAI* ai = GetPlayerAI(player);
  // The index must lie below both g_AIVarCount and the actual size of this AI's Vars, so a shorter
  // Vars is not read past its end.
  if (!ai || var < 0 || var >= g_AIVarCount || static_cast<size_t>(var) >= ai->Vars.size()) return nullptr;
  return &ai->Vars[static_cast<size_t>(var)];
}

}  // namespace

// A player of 0 or more has the path resolved by GetAIScriptPath; a negative one takes the name
// directly under AI_FOLDER. The answer 0 is ambiguous: it can be the script's own result, or mean
// that the script is unknown, returns void or did not finish.
i32 RunAIScriptByName(i32 player, const char* script, std::span<const TScriptArg> args) {
  const std::string path =
      player >= 0 ? std::string(GetAIScriptPath(player, script)) : std::string(AI_FOLDER) + (script ? script : "");
  const TScriptParamInfo* info =
      g_ScriptRegistry && !path.empty() ? g_ScriptRegistry->GetSignatureInfo(path.c_str()) : nullptr;
  // Both the compiled script and its signature are required, since the signature decides whether a
  // result cell is passed.
  if (!g_ScriptRegistry || path.empty() || !g_ScriptRegistry->Find(path.c_str()) || !info) {
    CLog& log = GetLog();
    if (log.enabled) {
      log.WriteRaw("\r\n ");
      log.Printf("Unknown script: %s", path.c_str());
    }
    return 0;
  }
  // A script with a result gets a cell for it first, as the hooks do.
  CAIScriptCell result(0);
  std::vector<TScriptArg> all;
  if (info->resultType != SCRIPT_TYPE_VOID) {
    // Without a handle the script would have nowhere to write its result, so it is not run.
    if (!result.Valid()) return 0;
    // The result reference goes in ahead of the caller's arguments, matching signatures that name
    // the result type first.
    all.push_back(result.Ref());
  }
  all.insert(all.end(), args.begin(), args.end());
  // A value left in the cell by a failed or cut run is discarded.
  return RunAIScriptNow(path.c_str(), player, all) == EAIRunEnd::FINISHED ? result.value : 0;
}

i32 GetAIVarValue(i32 player, i32 var) {
  const i32* slot = AIVarSlot(player, var);
  return slot ? *slot : 0;
}

void SetAIVarValue(i32 player, i32 var, i32 value) {
  if (i32* slot = AIVarSlot(player, var)) *slot = value;
}

void RegisterAIRunnerFunctions(CScriptVM& vm) {
  struct TRow {
    TScriptHandler handler;
    const char* name;
    const char* signature;
  };
  // Rows sharing a name differ in their parameters. Each signature must list its parameters in the
  // reverse of the order its handler pops them.
  const TRow rows[] = {
      {&RunnerRun<0, false>, "AIRun", "void, int idPlayer, str script"},
      {&RunnerRun<1, false>, "AIRun", "void, int idPlayer, str script, int i1"},
      {&RunnerRun<2, false>, "AIRun", "void, int idPlayer, str script, int i1, int i2"},
      {&RunnerRun<3, false>, "AIRun", "void, int idPlayer, str script, int i1, int i, int i3"},
      {&RunnerRun<4, false>, "AIRun", "void, int idPlayer, str script, int i1, int i2, int i3, int i4"},
      {&RunnerRun<5, false>, "AIRun", "void, int idPlayer, str script, int i1, int i2, int i3, int i4, int i5"},
      {&RunnerRun<0, true>, "AIIRun", "int, int idPlayer, str script"},
      {&RunnerRun<1, true>, "AIIRun", "int, int idPlayer, str script, int i1"},
      {&RunnerRun<2, true>, "AIIRun", "int, int idPlayer, str script, int i1, int i2"},
      {&RunnerRun<3, true>, "AIIRun", "int, int idPlayer, str script, int i1, int i, int i3"},
      {&RunnerRun<4, true>, "AIIRun", "int, int idPlayer, str script, int i1, int i2, int i3, int i4"},
      {&RunnerRun<5, true>, "AIIRun", "int, int idPlayer, str script, int i1, int i2, int i3, int i4, int i5"},
      {&RunnerSettlement, "Settlement::AIRun", "void, Settlement set, str script"},
      {&RunnerGAIKA, "GAIKA::AIRun", "void, GAIKA g, str script, int idPlayer"},
      {&RunnerSquad, "Squad::AIRun", "void, Squad sq, str script"},
      {&VarGet, "AIVar", "int, int idPlayer, int var"},
      {&VarGetBit, "AIVar", "bool, int idPlayer, int var, int bit"},
      {&VarSet, "SetAIVar", "void, int idPlayer, int var, int value"},
      {&VarSetBit, "SetAIVar", "void, int idPlayer, int var, int bit, bool value"},
  };
  // The loop goes on after a failed row, so the remaining functions are still registered.
  for (const TRow& row : rows) KeepFirstError(vm, vm.RegisterFunctionSig(row.handler, row.name, row.signature));
}

void RegisterAIScriptStarter(CScriptVM& vm) {
  // Shares its name with the void runs above but takes just the script name and returns the
  // thread's slot.
  KeepFirstError(vm, vm.RegisterFunctionSig(&RunnerStart, "AIRun", "int, str script"));
}
