// The command queue, the behaviour scripts and the disabled commands of a
// script object.

#include <algorithm>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CVXScriptable.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "engine/world/WorldLoadState.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// A command without info costs nothing. RemoveCommand also uses this test to decide whether
// OnCommandRemove has to run.
bool QueueHasCost(const TVXCmdInfo* info) {
  return info && (info->costGold != 0 || info->costFood != 0 || info->costPop != 0);
}

// Sets the current command's texts for the duration of a script call.
class CCurrentCmdTexts {
 public:
  explicit CCurrentCmdTexts(const TVXCmdInfo* info) {
    if (!info) return;
    g_CurrentCmdParam = info->param;
    g_CurrentCmdRollover = info->rollover;
  }
  ~CCurrentCmdTexts() {
    // The texts are cleared, not put back to earlier values, so an outer scope's texts are gone
    // once an inner one ends.
    g_CurrentCmdParam.clear();
    g_CurrentCmdRollover.clear();
  }
  CCurrentCmdTexts(const CCurrentCmdTexts&) = delete;
  CCurrentCmdTexts& operator=(const CCurrentCmdTexts&) = delete;
};

// g_CmdKillInProgress for the duration of a removal of the running command.
class CCmdKillScope {
 public:
  // The previous value is kept so that nested removals work: the flag stays set until the
  // outermost scope ends. OnScriptEnded hands it to the finish script to tell a removed command
  // from a finished one.
  CCmdKillScope() : previous(g_CmdKillInProgress) { g_CmdKillInProgress = true; }
  ~CCmdKillScope() { g_CmdKillInProgress = previous; }
  CCmdKillScope(const CCmdKillScope&) = delete;
  CCmdKillScope& operator=(const CCmdKillScope&) = delete;

 private:
  bool previous;
};

// The format is used with exactly one string argument, so it must contain a single %s.
void QueueLogLine(const char* format, const char* text) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw("\r\n ");
  log.Printf(format, text);
}

// While this holds, no command or behaviour is started from here; RestartBehaviorScripts can start
// them later.
bool ScriptsHeldBack() { return g_LoadingSavedGame || g_WorldMode->IsEditor(); }

}  // namespace

// ------------------------------------------------------------ making commands

CVXCmd* CVXScriptObj::CreateCommand(CVXScriptObj* object, const char* methodName, i32 kind, const TVXCmdArgs& args) {
  // kind is checked before the script lookup. Null also comes back when no script is found for the
  // method, which StartNextCommand relies on to detect a class without "idle".
  if (!object || !methodName || kind < 0 || kind >= CMDKIND_COUNT) return nullptr;
  const std::string script = FindCmdScript(object, methodName, kind);
  if (script.empty()) return nullptr;
  return MakeCmd(kind, methodName, script.c_str(), *object, args);
}

// ------------------------------------------------------------ queueing

bool CVXScriptObj::OnCommandAdd(CVXCmd& command) {
  const TVXCmdInfo* info = command.cmd;
  if (!info) return true;
  // Payment comes first, then the add script, then the one-time claim. A refusal after payment
  // refunds the cost, so a rejected command is never left paid for. A command without info is
  // accepted as it is.
  if (QueueHasCost(info) && !PayCommandCost(command)) return false;
  bool accepted = true;
  {
    CCurrentCmdTexts texts(info);
    accepted = info->RunAddRemoveScript(handle, true);
  }
  if (!accepted) {
    RefundCommandCost(command);
    return false;
  }
  if (info->oneTime && player) {
    if (!player->IsOneTimeCmdFree(info->index)) {
      RefundCommandCost(command);
      return false;
    }
    // Claimed only as the last step, when nothing can refuse the command any more, so no refusal
    // has to release it.
    player->TakeOneTimeCmd(info->index);
  }
  return true;
}

// The counterpart of OnCommandAdd: refunds the cost, runs the same script with false and frees the
// one-time command. The script's answer is returned, but it does not stop the refund or the
// release.
bool CVXScriptObj::OnCommandRemove(CVXCmd& command) {
  const TVXCmdInfo* info = command.cmd;
  if (!info) return true;
  RefundCommandCost(command);
  bool result = true;
  {
    CCurrentCmdTexts texts(info);
    result = info->RunAddRemoveScript(handle, false);
  }
  if (info->oneTime && player) player->ReleaseOneTimeCmd(info->index);
  return result;
}

i32 CVXScriptObj::GetCmdExecDelay(const TVXCmdInfo* info) const { return info ? info->execDelay : 0; }

// When this returns false the command is neither queued nor deleted here and stays with the
// caller. Once accepted, the queue owns it.
bool CVXScriptObj::ExecCommand(CVXCmd* command, bool replace) {
  if (!command || !OnCommandAdd(*command)) return false;
  if (replace) {
    // The waiting commands go first, then the new one is queued, then the running one is ended.
    // With [move, attack] and a new stop the queue becomes [move], [move, stop], [stop]. Queueing
    // before the removal matters: an empty queue would make StartNextCommand create an idle.
    ClearCommands(false);
    cmdlist.push_back(command);
    (void)RemoveCommand(0);
    return true;
  }
  cmdlist.push_back(command);
  // Idle gives way at once; ending it makes OnThreadEnd drop it and start the next command in the
  // queue. Other methods run on and the new command waits behind them.
  if (method == "idle") {
    // The idle's finish script may erase the object.
    const THandle self = handle;
    (void)RemoveCommand(0);
    if (HandleGet(self) != this) return true;
  }
  StartWaitingCommand();
  return true;
}

bool CVXScriptObj::AddCommand(CVXCmd* command, bool behind) {
  if (!command || !OnCommandAdd(*command)) return false;
  // Behind the running command; an empty queue has none, so the command
  // simply joins it (and starts with the next command start).
  if (behind && !cmdlist.empty()) {
    // Position 0 belongs to the running command: [run, a] becomes [run, new, a].
    cmdlist.insert(cmdlist.begin() + 1, command);
  } else {
    cmdlist.push_back(command);
  }
  StartWaitingCommand();
  return true;
}

void CVXScriptObj::StartWaitingCommand() {
  // Only an object whose scripts run but which has no running command (its
  // class has no "idle") starts what arrives.
  if (GetMaxScripts() == 0 || !GetThreadManager() || GetThreadData(0) || IsDead() || ScriptsHeldBack()) return;
  StartNextCommand();
}

void CVXScriptObj::ClearCommands(bool all) {
  const i32 count = GetCommandCount();
  const i32 last = all ? 0 : 1;
  const THandle self = handle;
  // Goes from the back, so an erased entry does not shift those still to be visited. If a script
  // shortens the queue meanwhile, RemoveCommand ignores an index that no longer exists.
  for (i32 i = count - 1; i >= last; --i) {
    (void)RemoveCommand(i);
    // A script run by the removal may have erased this object; from then on no member may be
    // touched.
    if (HandleGet(self) != this) return;
  }
}

// Returns the number of commands left. An index out of range changes nothing, and without a thread
// in slot 0 the queue is left alone and 0 is returned.
i32 CVXScriptObj::RemoveCommand(i32 index) {
  const i32 count = GetCommandCount();
  if (index < 0 || index >= count) return count;
  if (!GetThreadManager() || !GetThreadData(0)) return 0;
  CVXCmd* command = cmdlist[static_cast<size_t>(index)];
  // The result is ignored: the script is told of the removal but cannot prevent it.
  if (QueueHasCost(command->cmd)) (void)OnCommandRemove(*command);
  if (index > 0) {
    // The add/remove script may have changed the queue: find the command again.
    const auto it = std::find(cmdlist.begin(), cmdlist.end(), command);
    // If the script already took the command out of the queue, it is not deleted here, which
    // avoids a second delete. Until then the pointer is only compared.
    if (it != cmdlist.end()) {
      cmdlist.erase(it);
      delete command;
    }
    return GetCommandCount();
  }
  // The running command is not erased here. Ending its thread leads to OnThreadEnd, which pops and
  // deletes it and starts the next one; erasing it here too would drop the wrong command.
  CCmdKillScope kill;
  const THandle self = handle;
  (void)KillThread(0, 1, 0);
  // The finish script may have erased the object.
  return HandleGet(self) == this ? GetCommandCount() : 0;
}

// The target decides which kind of script is looked up: a point, an object, or neither for all
// other target kinds. Objects are passed by handle, not by pointer.
CVXCmd* CVXScriptObj::CreateCommandFor(CVXScriptObj* object, const char* method, const TVXCmdTarget& target) {
  TVXCmdArgs args;
  i32 kind = CMDKIND_VOID;
  if (target.kind == ECmdTargetKind::POINT) {
    kind = CMDKIND_POINT;
    args.x = target.point.x;
    args.y = target.point.y;
  } else if (target.kind == ECmdTargetKind::OBJECT) {
    kind = CMDKIND_OBJECT;
    args.target = target.object.handle;
  }
  return CreateCommand(object, method, kind, args);
}

CVXCmd* CVXScriptObj::GetCommand(i32 index) const {
  return index >= 0 && index < GetCommandCount() ? cmdlist[static_cast<size_t>(index)] : nullptr;
}

// Returns the position of the first match, the running command included, or -1.
i32 CVXScriptObj::FindCommandById(i32 id) const {
  for (size_t i = 0; i < cmdlist.size(); ++i) {
    if (cmdlist[i]->id == id) return static_cast<i32>(i);
  }
  return -1;
}

// ------------------------------------------------------------ the end of a script

bool CVXScriptObj::OnScriptEnded(i32 slot, i32 stopped) {
  // Slot 0 runs the commands; slot n from 1 upward runs behaviour n - 1. A behaviour that ends, by
  // itself or stopped, is scheduled again.
  if (slot >= 1) {
    std::string script;
    if (!ScriptClass || !ScriptClass->GetBehaviourScript(static_cast<u32>(slot - 1), script)) return true;
    if (stopped) QueueLogLine("Restarting behavior script: %s", script.c_str());
    // One interval later, not at once: a behaviour that ends in its first
    // slice would otherwise start again within the same tick, forever.
    if (StartScript(slot, script.c_str(), BEHAVIOUR_INTERVAL, BEHAVIOUR_INTERVAL, {ScriptObjArg(handle)})) {
      QueueLogLine("Can't Run behavior script: %s", script.c_str());
    }
    return true;
  }
  if (cmdlist.empty()) return true;
  CVXCmd* front = cmdlist.front();
  {
    CVXHookScope hooks(*this);
    CCurrentCmdTexts texts(front->cmd);
    if (ScriptClass) ScriptClass->RunOnFinish(front->method.c_str(), *this, g_CmdKillInProgress);
    // False means the object must not be used after the finish script. It is passed on so that
    // OnThreadEnd returns without touching a member.
    if (!hooks.End()) return false;
  }
  // Only these action values have their animation stopped and are reset; others keep their action
  // into the next command.
  switch (action) {
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
      StopAnim();
      action = OBJACTION_NONE;
      break;
    default:
      break;
  }
  return true;
}

// Moves the queue forward: the finish script runs while the command is still at the front, then
// the command is removed and the next one starts. Behaviour slots leave the queue alone.
void CVXScriptObj::OnThreadEnd(i32 slot, i32 stopped) {
  if (!OnScriptEnded(slot, stopped)) return;
  if (slot != 0) return;
  if (!cmdlist.empty()) {
    CVXCmd* front = cmdlist.front();
    // Taken off the queue before it is deleted, so the queue never holds a dangling pointer.
    cmdlist.pop_front();
    if (front->cmd && front->cmd->oneTime && player) player->ReleaseOneTimeCmd(front->cmd->index);
    delete front;
  }
  // A dead object starts nothing more, not even an idle; what is still queued stays there.
  if (!IsDead()) StartNextCommand();
}

void CVXScriptObj::StartNextCommand() {
  const bool unit = (dwFlags & MAPOBJ_UNIT) != 0;
  // Attributes are recalculated both on leaving and on entering "stand_position". The name is
  // cleared first, so the first calculation no longer sees that method.
  if (unit && method == "stand_position") {
    method.clear();
    RecalcAttributes();
  }
  if (cmdlist.empty()) {
    // A class without "idle" leaves the object with no running command: the
    // next command that arrives starts (AddCommand, then a start).
    CVXCmd* idle = CreateCommand(this, "idle", CMDKIND_VOID);
    if (!idle) {
      method.clear();
      return;
    }
    cmdlist.push_back(idle);
  }
  CVXCmd* front = cmdlist.front();
  // Set before Start, so a script that begins at once finds the object's method already matching
  // the command.
  method = front->method;
  (void)front->Start();
  if (unit && method == "stand_position") RecalcAttributes();
}

// Runs the front command's finish script but leaves the command in the queue. The result is false
// when the object must not be used afterwards; with an empty queue or no class there is nothing to
// run and it is true.
bool CVXScriptObj::NotifyCommandEnd(bool cancelled) {
  if (cmdlist.empty() || !ScriptClass) return true;
  const CVXCmd* front = cmdlist.front();
  // The method is copied: the finish method may change the queue.
  const std::string finished = front->method;
  CVXHookScope hooks(*this);
  CCurrentCmdTexts texts(front->cmd);
  ScriptClass->RunOnFinish(finished.c_str(), *this, cancelled);
  return hooks.End();
}

// ------------------------------------------------------------ disabled commands

bool CVXScriptObj::IsCommandEnabled(i32 id) const {
  // cmdenabled is the master switch: when it is off, each id counts as disabled, whatever the list
  // holds.
  if (!cmdenabled) return false;
  return std::find(disabled.begin(), disabled.end(), id) == disabled.end();
}

void CVXScriptObj::DisableCommand(i32 id) {
  // Keeps the list free of duplicates. While the master switch is off the id counts as disabled
  // already, so it is not recorded.
  if (!IsCommandEnabled(id)) return;
  disabled.push_back(id);
  g_CmdUserInput->ApplySelection(1);
}

void CVXScriptObj::EnableCommand(i32 id) {
  // Removes each copy of the id; an id that is not listed does no harm.
  disabled.erase(std::remove(disabled.begin(), disabled.end(), id), disabled.end());
  g_CmdUserInput->ApplySelection(1);
}

// ------------------------------------------------------------ behaviours

void CVXScriptObj::InitMaxScripts() {
  CVXMapObj::InitMaxScripts();
  if (ScriptsHeldBack()) return;
  // Called directly to set the queue going, although no thread has ended. With an empty queue
  // there is nothing to finish or drop, and StartNextCommand creates the idle.
  OnThreadEnd(0, 0);
  StartBehaviourScripts();
}

void CVXScriptObj::StartBehaviourScripts() {
  if (!ScriptClass) return;
  // Behaviour i goes into slot i + 1, as slot 0 is the commands'; OnScriptEnded undoes this shift.
  // Empty entries leave their slot unused, and one that fails to start does not hold up the rest.
  for (u32 i = 0; i < ScriptClass->behaviourCount && i < CLASS_MAX_BEHAVIOURS; ++i) {
    std::string script;
    if (!ScriptClass->GetBehaviourScript(i, script)) continue;
    if (StartScript(static_cast<i32>(i) + 1, script.c_str(), 0, BEHAVIOUR_INTERVAL, {ScriptObjArg(handle)})) {
      QueueLogLine("%s", "Error starting Behavior Script");
    }
  }
}

void CVXScriptObj::RestartBehaviorScripts() {
  // Only commands and behaviours are held back; the item steps below run in either case. The
  // handles are renewed before the equip scripts start.
  if (!ScriptsHeldBack()) {
    OnThreadEnd(0, 0);
    StartBehaviourScripts();
  }
  RenewItemHandles();
  StartItemEquipScripts();
}

bool CVXScriptObj::CanRunMethodOn(const char* methodName, CVXScriptObj* target) {
  if (!target || !ScriptClass) return false;
  // The check returns 0 when the method is allowed, hence the comparison. A missing target or
  // class means no.
  return ScriptClass->CheckCommandOn(methodName, *this, target) == 0;
}

bool CVXScriptObj::CanRunMethodAt(const char* methodName, TPoint point) {
  if (!ScriptClass) return false;
  return ScriptClass->CheckCommandAt(methodName, *this, point) == 0;
}

// ------------------------------------------------------------ persistence

void CVXScriptObj::PersistCommandQueue(CVXPersistStream& stream, std::deque<CVXCmd*>& queue, const char* scope,
                                       const char* element) {
  CVXPersistSection section(stream, scope);
  i32 count = static_cast<i32>(queue.size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (stream.loading) {
    // The old commands are deleted without refund or remove script, since the load replaces the
    // whole state. The queue is emptied before the count is checked, so an exception cannot leave
    // deleted pointers in it.
    for (CVXCmd* command : queue) delete command;
    queue.clear();
    if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u64>(count), 4);
  }
  for (i32 i = 0; i < count; ++i) {
    CVXPersistTag tag(stream, "object");
    CVXCmd* command = stream.loading ? nullptr : queue[static_cast<size_t>(i)];
    PersistObjPointer(command, stream, element);
    if (!stream.loading) continue;
    // A null entry is refused because the rest of the code uses queued commands without testing
    // them. Ownership is claimed before the command is queued.
    if (!command) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.ClaimOwnership(command);
    queue.push_back(command);
  }
}
