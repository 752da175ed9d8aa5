/*
 * Runs the AI's decision scripts to their end within the call and hands their answers back as
 * plain numbers. A hook function makes a CAIScriptCell for the answer, RunHook puts it before the
 * other arguments and finds the player's script, and RunAIScriptNow checks the signature and
 * interprets it. A run that is refused, cut or failed yields the hook's own default. Scripts that
 * start further scripts draw on one shared budget in g_AIRunShare, so nesting cannot multiply the
 * work.
 */
#include "game/ai/AIHooks.h"

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/CVXAI.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The budget left to the outermost synchronous run and its nested ones.
struct TAIRunShare {
  // The number of runs now on the call stack; 0 means that the next run is an outermost one and
  // refills the budget.
  u32 depth = 0;
  u32 left = 0;
};
TAIRunShare g_AIRunShare;

void HookLog(const char* format, const char* path, i32 player) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine(format, path, static_cast<int>(player));
}

// Runs a hook of the player with the result cell first; true when it ran to
// its end.
bool RunHook(i32 player, const char* script, CAIScriptCell& result, std::vector<TScriptArg> args) {
  // A cell without a usable handle could not receive the answer, so the script is not started at
  // all.
  if (!result.Valid()) return false;
  const std::string path = GetAIScriptPath(player, script);
  if (path.empty()) return false;
  args.insert(args.begin(), result.Ref());
  return RunAIScriptNow(path.c_str(), player, args) == EAIRunEnd::FINISHED;
}

TScriptArg GaikaArg(u16 gaika) { return TScriptArg::Int(gaika); }
// Packs the player into the low 4 bits and the squad's index into the 12 above: player 2 with
// index 5 gives 0x52.
TScriptArg SquadArg(i32 player, u16 index) { return TScriptArg::Int((player & 0xF) | ((index & 0xFFF) << 4)); }

}  // namespace

i32 RunGetArmyNeedHook(u16 gaika, i32 player, i32 minimum, i32 own, i32 ally, i32 enemy) {
  CAIScriptCell result(0);
  if (!RunHook(player, "GetArmyNeed.vs", result,
               {GaikaArg(gaika), TScriptArg::Int(player + 1), TScriptArg::Int(minimum), TScriptArg::Int(own),
                TScriptArg::Int(ally), TScriptArg::Int(enemy)})) {
    return 0;
  }
  return result.value;
}

i32 RunEvalRecruitHook(i32 player, u16 squadIndex, i32 squadEval, u16 gaika, u16 gaikaCount, u16& source) {
  // Returns with source untouched, so the caller must have set it beforehand.
  if (squadEval == 0) return 0;
  CAIScriptCell result(0);
  CAIScriptCell out(0);
  if (!out.Valid()) return 0;
  const bool ran = RunHook(player, "EvalRecruit.vs", result, {SquadArg(player, squadIndex), GaikaArg(gaika), out.Ref()});
  // An area outside 0..gaikaCount-1 becomes 0: with 40 areas, an answer of 40 gives 0. This is
  // done even when the run did not finish.
  source = out.value >= 0 && out.value < gaikaCount ? static_cast<u16>(out.value) : 0;
  return ran ? result.value : 0;
}

bool RunSendSquadHook(i32 player, u16 squadIndex, u16 gaika) {
  CAIScriptCell result(0);
  return RunHook(player, "SendSquad.vs", result, {SquadArg(player, squadIndex), GaikaArg(gaika)}) &&
         result.value != 0;
}

i32 RunCalcMaxTakeHook(i32 player, u16 gaika, i32& limit) {
  CAIScriptCell result(0);
  CAIScriptCell out(0);
  if (!out.Valid()) return 0;
  const bool ran = RunHook(player, "CalcMaxTake.vs", result, {TScriptArg::Int(player + 1), GaikaArg(gaika), out.Ref()});
  // Takes what the script last wrote, or 0 if it wrote nothing, while a result that is not
  // positive is answered as 0.
  limit = out.value;
  return ran && result.value > 0 ? result.value : 0;
}

u16 RunGetGAIKAStratHook(u16 gaika, i32 player) {
  CAIScriptCell result(0);
  if (!RunHook(player, "GetGAIKAStrat.vs", result, {GaikaArg(gaika), TScriptArg::Int(player + 1)})) return 0;
  return result.value >= 0 ? static_cast<u16>(result.value) : 0;
}

i32 RunCheckMAIKAHook(i32 player, u16 source, u16 destination, u16 via) {
  CAIScriptCell result(0);
  if (!RunHook(player, "CheckMAIKA.vs", result,
               {TScriptArg::Int(player + 1), GaikaArg(source), GaikaArg(destination), GaikaArg(via)})) {
    // Unlike the other hooks the default is 1, because 0 is the answer that blocks a way (see
    // FindBlockingMAIKA); a script that cannot run must not block.
    return 1;
  }
  return result.value;
}

u16 RunGetEconomyScriptHook(CHandleObject* settlement, i32 player) {
  CAIScriptCell result(0);
  u8 ref[SCRIPT_REF_SIZE] = {};
  // No settlement is passed as the handle 0xFFFF, so the script still gets an argument of the
  // right size.
  ScriptRefWrite(ref, {settlement ? settlement->handle : static_cast<THandle>(0xFFFF), 0});
  if (!RunHook(player, "GetEconomyScript.vs", result,
               {TScriptArg::Bytes(ref, sizeof ref), TScriptArg::Int(player + 1)})) {
    return 0;
  }
  return result.value >= 0 ? static_cast<u16>(result.value) : 0;
}

i32 RunCalcGAIKAPriorityHook(i32 player, u16 gaika) {
  CAIScriptCell result(0);
  if (!RunHook(player, "CalcGAIKAPriority.vs", result, {TScriptArg::Int(player + 1), GaikaArg(gaika)})) return 0;
  return result.value > 0 ? result.value : 0;
}

// The script writes straight into value through the handle, which keeps the member's address. A
// cell therefore has to stay in place and outlive the run it is passed to.
CAIScriptCell::CAIScriptCell(i32 start) : value(start) {
  memory.bytes = reinterpret_cast<u8*>(&value);
  memory.size = sizeof value;
  HandleAllocAsync(&memory.handle, &memory);
}

CAIScriptCell::~CAIScriptCell() {
  if (memory.handle != HANDLE_NONE) HandleFree(memory.handle);
}

EAIRunEnd RunAIScriptNow(const char* path, i32 player, std::span<const TScriptArg> args) {
  const TScriptEntry* entry = g_ScriptRegistry && path ? g_ScriptRegistry->Find(path) : nullptr;
  if (!entry || !entry->block) return EAIRunEnd::UNKNOWN;
  const TScriptParamInfo* info = g_ScriptRegistry->GetSignatureInfo(path);
  // Checked before the interpreter is built, so arguments that do not match the script's
  // parameters never reach its stack.
  if (!info || !AIScriptArgsFit(*info, args)) {
    HookLog("%s: its signature does not take the arguments of this run (player %d); it is not run", path, player);
    return EAIRunEnd::REFUSED;
  }
  TAIRunShare& share = g_AIRunShare;
  // Only an outermost run refills the budget; a nested one has to live on what is left.
  if (share.depth == 0) share.left = AI_HOOK_BUDGET;
  if (share.depth >= AI_RUN_MAX_DEPTH || share.left == 0) {
    HookLog("%s: runs nested too deep or past their budget (player %d); it is not run", path, player);
    return EAIRunEnd::REFUSED;
  }
  CInterpreter interpreter(g_ScriptVM, entry->block, args);
  if (interpreter.GetError()) return EAIRunEnd::FAILED;
  interpreter.SetLabel(std::to_string(player).c_str());
  i32 sleep = 0;
  ++share.depth;
  const u32 used = interpreter.Run(share.left, &sleep, nullptr);
  --share.depth;
  // Never takes off more than is left, as the unsigned count would wrap: 100 left and 130 used
  // gives 0.
  share.left -= used < share.left ? used : share.left;
  switch (interpreter.GetEndState()) {
    case SCRIPT_FINISHED:
      return EAIRunEnd::FINISHED;
    case SCRIPT_RUNNING:
      HookLog("%s: cut after its budget of instructions (player %d); it answers its default", path, player);
      return EAIRunEnd::CUT;
    default:
      return EAIRunEnd::FAILED;
  }
}

u16 FindBlockingMAIKA(i32 player, u16 source, u16 destination, const TAIFightMemory* fights, u32 count) {
  // Goes from the last remembered fight to the first, so the latest entry that blocks decides.
  for (u32 n = count; n-- > 0;) {
    const TAIFightMemory& f = fights[n];
    // A source or destination of 0 matches any fight: source 0 with destination 9 asks about all
    // fights for area 9.
    if ((source && f.source != source) || (destination && f.destination != destination)) continue;
    CAIScriptCell result(0);
    if (!RunHook(player, "CheckMAIKA.vs", result,
                 {TScriptArg::Int(player + 1), GaikaArg(f.source), GaikaArg(f.destination), GaikaArg(f.via)})) {
      continue;
    }
    // Only a finished script that answers 0 blocks, and only by a via other than 0, since 0 is
    // this function's "nothing blocks".
    if (result.value == 0 && f.via != 0) return f.via;
  }
  return 0;
}
