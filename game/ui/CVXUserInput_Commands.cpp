// The orders of the user input: command-bar commands with and without a
// target, the default command of a right click, the command list of the
// selection and the one-time commands.

#include <algorithm>

#include "engine/render/Blink.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUserInput.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

CVXScriptObj* ScriptObjOf(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(handle));
}

// Whether a selected object of exactly that class has the command enabled.
bool SomeSelectedHasEnabled(const CVXSelection& selection, const CVXScriptClass* scriptClass, i32 cmdIndex) {
  for (THandle handle : selection.GetHandles()) {
    const CVXScriptObj* object = ScriptObjOf(handle);
    if (object && object->GetScriptClass() == scriptClass && object->IsCommandEnabled(cmdIndex)) return true;
  }
  return false;
}

// The first selected object of each class of the selection, in class order.
std::vector<CVXScriptObj*> FirstOfEachClass(const CVXSelection& selection) {
  std::vector<CVXScriptObj*> out;
  for (const CVXScriptClass* scriptClass : selection.GetClasses()) {
    if (CVXScriptObj* object = ScriptObjOf(selection.FindHandleOfClass(scriptClass))) out.push_back(object);
  }
  return out;
}

// Whether some selected class runs the command's method without a target.
bool NeedsNoTarget(const TVXCmdInfo& info, const CVXSelection& selection) {
  if (info.compiledGroupDispatch && info.voidGroupDispatch) return true;
  for (CVXScriptObj* object : FirstOfEachClass(selection)) {
    if (!FindCmdScript(object, info.method.c_str(), CMDKIND_VOID).empty()) return true;
  }
  return false;
}

// The object an order aims at blinks (a dead one does not).
void MarkTarget(THandle handle) {
  CVXScriptObj* target = ScriptObjOf(handle);
  if (target && !target->IsDead()) BlinkMapObj(*target);
}

// How many trainings Ctrl orders at once ("GamePlay" "TrainMultipleCount"
// of the constants; 5 without one), 1 to 255.
i32 TrainMultipleCount() {
  i32 count = 5;
  if (const CHashIni* constants = g_GameShell->Constants())
    (void)constants->GetInt("GamePlay", "TrainMultipleCount", count);
  return std::clamp(count, 1, 255);
}

}  // namespace

const TVXCmdInfo* CVXUserInput::GetPendingInfo() const { return pendingUI ? pendingUI->info : nullptr; }

i32 CVXUserInput::StartUICmd(TVXCmdInfo* info) {
  CVXPlayer* local = LocalPlayer();
  if (!info || !local) return 0;
  auto command = std::make_unique<CVXCmdUI>();
  command->info = info;
  command->Init(local->ID);
  return StartCmd(std::move(command));
}

i32 CVXUserInput::StartCmd(std::unique_ptr<CVXCmdBase> command) {
  if (!g_Game || (command && g_Game->gameOver)) return 0;
  pending = std::move(command);
  pendingUI = ObjectCast<CVXCmdUI>(pending.get());
  if (pendingUI && pendingUI->info) {
    const TVXCmdInfo& info = *pendingUI->info;
    if (info.oneTime) {
      auto found = oneTimeCmds.find(info.index);
      if (found != oneTimeCmds.end() && found->second == 1) {
        // Refused: the first one has not run yet.
        pending.reset();
        pendingUI = nullptr;
        return 0;
      }
      oneTimeCmds[info.index] = 1;
    }
    if (NeedsNoTarget(info, current)) {
      PostPending();
      UpdateBars();
      return 1;
    }
  }
  // A target is needed (or nothing waits any more): the bar shows it.
  UpdateBars();
  return 0;
}

void CVXUserInput::ApplyCmdModifiers() {
  auto* user = ObjectCast<CVXCmdUser>(pending.get());
  if (!user) return;
  const bool ctrl = KeyHeld(VKEY_CONTROL);
  user->modifier = ctrl ? 1 : 0;
  if (pendingUI && pendingUI->info && pendingUI->info->train) {
    if (ctrl && !ObjectCast<CVXCmdUIMultiple>(pendingUI)) {
      // Ctrl trains several at once.
      auto several = std::make_unique<CVXCmdUIMultiple>();
      several->Init(pendingUI->player);
      several->modifier = pendingUI->modifier;
      several->handle = pendingUI->handle;
      several->x = pendingUI->x;
      several->y = pendingUI->y;
      several->info = pendingUI->info;
      several->count = static_cast<u8>(TrainMultipleCount());
      pendingUI = several.get();
      pending = std::move(several);
      user = pendingUI;
    }
    // Training always queues after what the building does.
    user->replace = 0;
    return;
  }
  user->replace = KeyHeld(VKEY_SHIFT) ? 0 : 1;
}

void CVXUserInput::PostPending() {
  SyncSelection();
  ApplyCmdModifiers();
  if (pending) (void)g_Game->PostCommand(std::move(pending));
  pending.reset();
  pendingUI = nullptr;
}

i32 CVXUserInput::TargetPendingCmd(TPoint mapPoint, THandle handle) {
  if (!pending || !g_Game) return 0;
  if (current.kind == SELECTION_KIND_NONE || !current.IsControllable()) return 0;
  MarkTarget(handle);
  if (auto* user = ObjectCast<CVXCmdUser>(pending.get())) {
    user->handle = handle;
    user->x = mapPoint.x;
    user->y = mapPoint.y;
  }
  PostPending();
  StartCmd(nullptr);
  return 1;
}

i32 CVXUserInput::IssueDefaultCmd(TPoint mapPoint, THandle handle) {
  CVXPlayer* local = LocalPlayer();
  if (!local || !g_Game) return 0;
  if (current.kind == SELECTION_KIND_NONE || !current.IsControllable()) return 0;
  SyncSelection();
  MarkTarget(handle);
  auto command = std::make_unique<CVXCmdDefault>();
  command->handle = handle;
  command->x = mapPoint.x;
  command->y = mapPoint.y;
  command->replace = KeyHeld(VKEY_SHIFT) ? 0 : 1;
  command->modifier = KeyHeld(VKEY_CONTROL) ? 1 : 0;
  command->Init(local->ID);
  (void)g_Game->PostCommand(std::move(command));
  return 1;
}

i32 CVXUserInput::IssueDefaultCmdAtCursor() {
  if (current.kind == SELECTION_KIND_NONE || !current.IsControllable()) return 0;
  CVXScriptObj* target = PickTarget(mouseScreen);
  return IssueDefaultCmd(mouseMap, target ? target->handle : HANDLE_NONE);
}

void CVXUserInput::RebuildCmdList() {
  cmdList.clear();
  if (!g_CmdRegistry || current.Count() == 0 || !current.IsControllable()) return;
  // Each class's command-bar list, in the selection's class order, each
  // command once, when some selected object of exactly that class has it
  // enabled (a script may switch an object's commands off or on).
  for (const CVXScriptClass* scriptClass : current.GetClasses()) {
    for (i32 index : scriptClass->barCmds) {
      TVXCmdInfo* info = g_CmdRegistry->GetUICmd(index);
      if (!info || std::find(cmdList.begin(), cmdList.end(), info) != cmdList.end()) continue;
      if (SomeSelectedHasEnabled(current, scriptClass, index)) cmdList.push_back(info);
    }
  }
}

bool CVXUserInput::IsOneTimeCmdAvailable(const TVXCmdInfo& info) const {
  const auto found = oneTimeCmds.find(info.index);
  if (found != oneTimeCmds.end() && found->second == 1) return false;
  if (!info.playerResearch) return true;
  CVXScriptObj* first = ObjectCast<CVXScriptObj>(current.GetFirst());
  if (!first || !(first->dwFlags & MAPOBJ_BUILDING)) return true;
  const CVXPlayer* owner = g_Game ? g_Game->GetPlayer(static_cast<u32>(first->GetPlayerIndex())) : nullptr;
  return !owner || owner->IsOneTimeCmdFree(info.index);
}

void CVXUserInput::ReleaseOneTimeCmd(const TVXCmdInfo& info) { ClearPendingMark(info.index); }

void CVXUserInput::ClearPendingMark(i32 cmdIndex) {
  oneTimeCmds[cmdIndex] = 0;
  if (cmdBar) UpdateBars();
}
