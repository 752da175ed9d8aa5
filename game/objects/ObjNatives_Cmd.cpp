// The command family of the "Obj::" script functions: counting and reading
// the queue, adding and setting commands, dispatching registry commands,
// enabling commands, the texts of the running command and the latent
// progress wait.

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/GameTimers.h"
#include "engine/core/SyncGameTime.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/NativeKit.h"
#include "game/objects/ObjNatives.h"
#include "game/objects/UnitMoveNatives.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType OC_INT = SCRIPT_TYPE_INT;
constexpr TScriptType OC_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType OC_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType OC_STR = SCRIPT_TYPE_STR;
constexpr TScriptType OC_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType OC_VOID = SCRIPT_TYPE_VOID;
constexpr u32 OC_REF = SCRIPT_REF_SIZE;
// The interval of a command script without a description's delay.
constexpr i32 OC_COMMAND_INTERVAL = 400;

bool OcEditing() { return g_WorldMode->IsEditor(); }

// The description of the running command, null without one.
const TVXCmdInfo* OcRunningInfo(const CVXScriptObj& object) {
  const CVXCmd* running = object.GetCommand(0);
  return running ? running->cmd : nullptr;
}

// ---- the queue

i32 ObjCmdCount(TScriptStack& s, const void*) {
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::CmdCount", true);
  s.Push<i32>(object ? object->GetCommandCount() : 0);
  return SCRIPT_CONTINUE;
}

i32 ObjCmdCountNamed(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::CmdCount");
  i32 count = 0;
  if (object) {
    for (const CVXCmd* command : object->GetCommands()) count += command->cmd && command->cmd->name == name;
  }
  s.Push<i32>(count);
  return SCRIPT_CONTINUE;
}

i32 ObjRunningMethod(TScriptStack& s, const void*) {
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::command");
  s.PushStr(ScriptStrNew(object ? object->method.c_str() : ""));
  return SCRIPT_CONTINUE;
}

i32 ObjQueuedMethod(TScriptStack& s, const void*) {
  const i32 index = s.Pop<i32>();
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::command");
  const CVXCmd* command = object ? object->GetCommand(index) : nullptr;
  s.PushStr(ScriptStrNew(command ? command->method.c_str() : ""));
  return SCRIPT_CONTINUE;
}

i32 ObjClearCommands(TScriptStack& s, const void*) {
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::ClearCommands", true);
  if (object && !OcEditing()) object->ClearCommands(false);
  return SCRIPT_CONTINUE;
}

i32 ObjKillCommand(TScriptStack& s, const void*) {
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::KillCommand", true);
  if (object && !OcEditing()) (void)object->RemoveCommand(0);
  return SCRIPT_CONTINUE;
}

// ---- adding and setting commands

// The extra argument of a command kind, popped from the stack.
template <i32 KIND>
TVXCmdArgs OcPopKindArgs(TScriptStack& s) {
  TVXCmdArgs args;
  if constexpr (KIND == CMDKIND_POINT) {
    const TScriptPoint p = s.PopPoint();
    args.x = p.x;
    args.y = p.y;
  } else if constexpr (KIND == CMDKIND_OBJECT) {
    args.target = s.PopRef().handle;
  }
  return args;
}

// A command of the kind for the method, or null after the report.
CVXCmd* OcMake(CVXScriptObj& object, const std::string& method, i32 kind, const TVXCmdArgs& args,
               const char* function) {
  CVXCmd* command = CVXScriptObj::CreateCommand(&object, method.c_str(), kind, args);
  if (!command)
    NoOpReport("The function '%s' called with the method '%s' the class does not have.", function, method.c_str());
  return command;
}

// Obj, bool front, str method[, point | Obj].
template <i32 KIND>
i32 ObjAddCommand(TScriptStack& s, const void*) {
  const TVXCmdArgs args = OcPopKindArgs<KIND>(s);
  const std::string method = NativePopText(s);
  const bool front = s.PopBool();
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::AddCommand");
  if (!object || OcEditing()) return SCRIPT_CONTINUE;
  CVXCmd* command = OcMake(*object, method, KIND, args, "Obj::AddCommand");
  // A refused command stays ours.
  if (command && !object->AddCommand(command, front)) delete command;
  return SCRIPT_CONTINUE;
}

// Obj, str method[, point | Obj]: the waiting commands go, the new command
// runs next at once.
template <i32 KIND>
i32 ObjSetCommand(TScriptStack& s, const void*) {
  const TVXCmdArgs args = OcPopKindArgs<KIND>(s);
  const std::string method = NativePopText(s);
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::SetCommand");
  if (!object || OcEditing()) return SCRIPT_CONTINUE;
  object->ClearCommands(false);
  CVXCmd* command = OcMake(*object, method, KIND, args, "Obj::SetCommand");
  if (!command) return SCRIPT_CONTINUE;
  if (!object->AddCommand(command, false)) {
    delete command;
    return SCRIPT_CONTINUE;
  }
  (void)object->RemoveCommand(0);
  return SCRIPT_CONTINUE;
}

// ---- registry commands

// Obj obj, point pt, Obj target, bool replace, bool modifier.
i32 ObjExecDefaultCmd(TScriptStack& s, const void*) {
  const bool modifier = s.PopBool();
  const bool replace = s.PopBool();
  const TScriptObjRef target = s.PopRef();
  const TScriptPoint p = s.PopPoint();
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::ExecDefaultCmd", true);
  if (!object || OcEditing()) return SCRIPT_CONTINUE;
  ObjList one;
  one.handles.push_back(object->handle);
  const THandle targetHandle = ScriptRefObject(target) ? target.handle : HANDLE_NONE;
  DispatchDefaultCmd(one, {p.x, p.y}, targetHandle, replace, modifier, object->GetPlayerIndex());
  return SCRIPT_CONTINUE;
}

// Obj obj, str command, point pt, Obj target, bool replace.
i32 ObjExecCmd(TScriptStack& s, const void*) {
  const bool replace = s.PopBool();
  const TScriptObjRef target = s.PopRef();
  const TScriptPoint p = s.PopPoint();
  const std::string name = NativePopText(s);
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::ExecCmd", true);
  if (!object || OcEditing()) return SCRIPT_CONTINUE;
  const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd(name.c_str()) : nullptr;
  if (!info) {
    NoOpReport("Invalid command '%s' for script function 'ExecCmd'", name.c_str());
    return SCRIPT_CONTINUE;
  }
  g_CmdGroupCentre = object->GetPos();
  const THandle targetHandle = ScriptRefObject(target) ? target.handle : HANDLE_NONE;
  DispatchCmdToObject(object->handle, *info, {p.x, p.y}, targetHandle, replace, false, object->GetPlayerIndex());
  return SCRIPT_CONTINUE;
}

// ---- enabling commands

template <bool ENABLE>
i32 ObjCmdEnableByName(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), ENABLE ? "Obj::CmdEnable" : "Obj::CmdDisable");
  if (!object || OcEditing()) return SCRIPT_CONTINUE;
  const i32 id = g_CmdRegistry ? g_CmdRegistry->FindUICmdIndex(name.c_str()) : -1;
  if (id < 0) return SCRIPT_CONTINUE;
  if (ENABLE) {
    object->EnableCommand(id);
  } else {
    object->DisableCommand(id);
  }
  return SCRIPT_CONTINUE;
}

i32 ObjSetCmdEnable(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::SetCmdEnable", true);
  if (object && !OcEditing()) object->cmdenabled = on ? 1 : 0;
  return SCRIPT_CONTINUE;
}

i32 ObjGetCmdEnable(TScriptStack& s, const void*) {
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::GetCmdEnable", true);
  s.PushBool(object && object->cmdenabled != 0);
  return SCRIPT_CONTINUE;
}

// ---- the running command's texts

// The text set for the script that runs now (an add/remove or finish
// script, a dispatch), else the running command's description's of the
// object whose script runs, else "".
template <std::string TVXCmdInfo::*FIELD>
i32 CmdText(TScriptStack& s, const void*) {
  const std::string& current = FIELD == &TVXCmdInfo::param ? g_CurrentCmdParam : g_CurrentCmdRollover;
  const std::string& dispatched = FIELD == &TVXCmdInfo::param ? g_CmdParam : g_CmdRollover;
  const char* text = "";
  if (!current.empty()) {
    text = current.c_str();
  } else if (!dispatched.empty()) {
    text = dispatched.c_str();
  } else if (const auto* object = dynamic_cast<const CVXScriptObj*>(g_CurrentScriptable)) {
    if (const TVXCmdInfo* info = OcRunningInfo(*object)) text = (info->*FIELD).c_str();
  }
  s.PushStr(ScriptStrNew(text));
  return SCRIPT_CONTINUE;
}

// ---- the latent progress wait

// Starts the shown progress for w and sleeps w; the second call ends it.
i32 OcProgressRound(TScriptStack& s, const TMoveFrame& frame, CVXScriptObj* object, i32 wait) {
  if (frame.first) {
    // A negative time waits nothing: the machine would take -1 as "until
    // resumed", which no progress ever does.
    wait = std::max(wait, 0);
    if (object) {
      object->progressstarttime = static_cast<i32>(SyncGameTime());
      object->progressfinishtime =
          static_cast<i32>(std::min<i64>(static_cast<i64>(static_cast<i32>(SyncGameTime())) + wait, INT32_MAX));
    }
    *g_ScriptSleepOut = wait;
    return SCRIPT_LATENT_WAIT;
  }
  // The object may have gone while the script slept.
  if (object) {
    object->progressfinishtime = PROGRESS_NONE;
    object->progressstarttime = static_cast<i32>(SyncGameTime());
  }
  s.sp = frame.args;
  return SCRIPT_CONTINUE;
}

// Obj: waits the running command's delay (the command interval without a
// description); no wait for a delay of 0.
i32 ObjProgress(TScriptStack& s, const void*) {
  const TMoveFrame frame = MoveFrameOf(s, OC_REF, 0);
  const TScriptObjRef ref = ScriptRefRead(frame.args);
  // The report belongs to the first call only.
  CVXScriptObj* object =
      frame.first ? NativeSelf<CVXScriptObj>(ref, "Obj::Progress", true) : NativeQuiet<CVXScriptObj>(ref);
  if (frame.first) {
    if (!object) {
      s.sp = frame.args;
      return SCRIPT_CONTINUE;
    }
    const TVXCmdInfo* info = OcRunningInfo(*object);
    const TScriptThreadRecord* record = object->GetThreadData(0);
    const i32 wait = info ? object->GetCmdExecDelay(info) : (record ? record->interval : OC_COMMAND_INTERVAL);
    if (wait == 0) {
      s.sp = frame.args;
      return SCRIPT_CONTINUE;
    }
    return OcProgressRound(s, frame, object, wait);
  }
  return OcProgressRound(s, frame, object, 0);
}

// Obj, int time: waits the time, also 0; no dead test.
i32 ObjProgressFor(TScriptStack& s, const void*) {
  const TMoveFrame frame = MoveFrameOf(s, OC_REF + 4, 0);
  const TScriptObjRef ref = ScriptRefRead(frame.args);
  CVXScriptObj* object = frame.first ? NativeSelf<CVXScriptObj>(ref, "Obj::Progress") : NativeQuiet<CVXScriptObj>(ref);
  return OcProgressRound(s, frame, object, NativeIntAt(frame.args + OC_REF));
}

}  // namespace

void RegisterObjCmdNatives(CScriptVM& vm) {
  RegisterNative(vm, ObjCmdCount, "Obj::CmdCount", OC_INT, {OC_OBJ});
  RegisterNative(vm, ObjCmdCountNamed, "Obj::CmdCount", OC_INT, {OC_OBJ, OC_STR});
  RegisterNative(vm, ObjRunningMethod, "Obj::command", OC_STR, {OC_OBJ});
  RegisterNative(vm, ObjQueuedMethod, "Obj::command", OC_STR, {OC_OBJ, OC_INT});
  RegisterNative(vm, ObjClearCommands, "Obj::ClearCommands", OC_VOID, {OC_OBJ});
  RegisterNative(vm, ObjKillCommand, "Obj::KillCommand", OC_VOID, {OC_OBJ});
  RegisterNative(vm, ObjAddCommand<CMDKIND_VOID>, "Obj::AddCommand", OC_VOID, {OC_OBJ, OC_BOOL, OC_STR});
  RegisterNative(vm, ObjAddCommand<CMDKIND_POINT>, "Obj::AddCommand", OC_VOID, {OC_OBJ, OC_BOOL, OC_STR, OC_POINT});
  RegisterNative(vm, ObjAddCommand<CMDKIND_OBJECT>, "Obj::AddCommand", OC_VOID, {OC_OBJ, OC_BOOL, OC_STR, OC_OBJ});
  RegisterNative(vm, ObjSetCommand<CMDKIND_VOID>, "Obj::SetCommand", OC_VOID, {OC_OBJ, OC_STR});
  RegisterNative(vm, ObjSetCommand<CMDKIND_POINT>, "Obj::SetCommand", OC_VOID, {OC_OBJ, OC_STR, OC_POINT});
  RegisterNative(vm, ObjSetCommand<CMDKIND_OBJECT>, "Obj::SetCommand", OC_VOID, {OC_OBJ, OC_STR, OC_OBJ});
  RegisterNative(vm, ObjExecDefaultCmd, "Obj::ExecDefaultCmd", OC_VOID, {OC_OBJ, OC_POINT, OC_OBJ, OC_BOOL, OC_BOOL});
  RegisterNative(vm, ObjExecCmd, "Obj::ExecCmd", OC_VOID, {OC_OBJ, OC_STR, OC_POINT, OC_OBJ, OC_BOOL});
  RegisterNative(vm, ObjCmdEnableByName<false>, "Obj::CmdDisable", OC_VOID, {OC_OBJ, OC_STR});
  RegisterNative(vm, ObjCmdEnableByName<true>, "Obj::CmdEnable", OC_VOID, {OC_OBJ, OC_STR});
  RegisterNative(vm, ObjSetCmdEnable, "Obj::SetCmdEnable", OC_VOID, {OC_OBJ, OC_BOOL});
  RegisterNative(vm, ObjGetCmdEnable, "Obj::GetCmdEnable", OC_BOOL, {OC_OBJ});
  RegisterNative(vm, CmdText<&TVXCmdInfo::param>, "cmdparam", OC_STR, {});
  RegisterNative(vm, CmdText<&TVXCmdInfo::rollover>, "rollover", OC_STR, {});
  KeepFirstError(vm, vm.RegisterLatentFunction(ObjProgress, "Obj::Progress", 0, OC_VOID, {OC_OBJ}));
  KeepFirstError(vm, vm.RegisterLatentFunction(ObjProgressFor, "Obj::Progress", 0, OC_VOID, {OC_OBJ, OC_INT}));
}
