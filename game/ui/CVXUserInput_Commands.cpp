// The orders of the user input: command-bar commands with and without a
// target, the default command of a right click with its mark and reply, the
// command list of the selection, the one-time commands, and the cursor and
// help line that tell what a click would do.

#include <algorithm>

#include "engine/core/CVXLanguage.h"
#include "engine/core/CTranslationTable.h"
#include "engine/render/Blink.h"
#include "engine/render/CVXConsole.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXFeedback.h"
#include "game/buildings/CVXItem.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/CVXQuickInfo.h"
#include "game/ui/GameView.h"
#include "game/ui/UserInputParts.h"
#include "zovm/ui/VirtualKeys.h"

using user_input::ScriptObjOf;

namespace {

// The priority and category of an order's reply.
constexpr i32 ACK_SOUND_PRIORITY = 3000;
constexpr i32 ACK_SOUND_CATEGORY = 3;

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

// An item used without a target.
bool IsPlainItemUse(const CVXCmdBase& command) {
  const auto* use = ObjectCast<CVXCmdUseItem>(const_cast<CVXCmdBase*>(&command));
  const CVXItem* item = use ? CVXItem::FromHandle(use->item) : nullptr;
  return item && item->HasScript(0);
}

// The description's text for a target class, looked up the class's parents
// (none: the entry without a class); null when there is none.
const TVXCmdText* CmdTextFor(const TVXCmdInfo& info, const CVXScriptClass* targetClass) {
  if (!targetClass) {
    const auto found = info.textsByClass.find(std::string());
    return found == info.textsByClass.end() ? nullptr : &found->second;
  }
  for (const CVXScriptClass* c = targetClass; c; c = c->parent) {
    const auto found = info.textsByClass.find(c->name);
    if (found != info.textsByClass.end()) return &found->second;
  }
  return nullptr;
}

std::string Translated(const std::string& key) {
  if (key.empty() || !g_GameTranslationTable) return key;
  return g_GameTranslationTable->Translate(key.c_str());
}

// Whether the selected class's method takes the target object (or, without
// one, the point).
bool ClassAccepts(CVXScriptObj& acting, const char* method, CVXMapObj* target, TPoint point) {
  const CVXScriptClass* scriptClass = acting.GetScriptClass();
  if (!scriptClass || !g_CmdClassChecks.IsRegistered()) return false;
  if (target) return g_CmdClassChecks->CheckCommandOn(*scriptClass, method, acting, *target) == 0;
  return g_CmdClassChecks->CheckCommandAt(*scriptClass, method, acting, point) == 0;
}

// The depth of a class in the class tree (the root 0).
i32 ClassDepth(const CVXScriptClass* scriptClass) {
  i32 depth = 0;
  for (const CVXScriptClass* c = scriptClass ? scriptClass->parent : nullptr; c; c = c->parent) ++depth;
  return depth;
}

}  // namespace

bool HasDefaultCmdAt(const CVXSelection& selection, TPoint point, bool modifier) {
  if (!g_CmdRegistry) return false;
  for (CVXScriptObj* object : FirstOfEachClass(selection)) {
    if (g_CmdRegistry->ResolveTargetCmd(*object, nullptr, point, modifier ? 1 : 0).info) return true;
  }
  return false;
}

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
  if (!g_Game) return 0;
  if (g_Game->gameOver) command.reset();
  // A one-time command that is cancelled or replaced before it was sent
  // frees its button again (else it would stay locked for the game).
  if (pendingUI && pendingUI->info && pendingUI->info->oneTime) oneTimeCmds[pendingUI->info->index] = 0;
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
  } else if (pending && IsPlainItemUse(*pending)) {
    PostPending();
    return 1;
  }
  // A target is needed (or nothing waits any more): the cursor, the bar and
  // the ghost show it.
  if (mouseInView) {
    UpdateViewCursor(KeyHeld(VKEY_CONTROL));
  } else {
    SetCursor("default");
  }
  UpdateBars();
  UpdateCatapultFeedback();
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
      several->count = static_cast<u8>(constants.trainMultipleCount);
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

void CVXUserInput::MarkPointOrObject(TPoint mapPoint, THandle handle, bool pointMark) {
  if (handle != HANDLE_NONE) {
    CVXScriptObj* target = ScriptObjOf(handle);
    if (target && !target->IsDead()) BlinkMapObj(*target);
    return;
  }
  // The mark lives on the game's own asynchronous manager with a local
  // handle: the other machines never see it.
  if (pointMark) (void)new CVXFeedback(mapPoint, nullptr);
}

void CVXUserInput::PlayAcknowledgeSound() {
  const u32 count = current.Count();
  if (count == 0 || !g_WorldObjects.IsRegistered()) return;
  const auto draw = [this](u32 below) {
    ackRandom ^= ackRandom << 13;
    ackRandom ^= ackRandom >> 17;
    ackRandom ^= ackRandom << 5;
    return below ? ackRandom % below : 0;
  };
  CVXScriptObj* object = ScriptObjOf(current.GetHandles()[draw(count)]);
  if (!object) return;
  const CVXScriptClass* speaker = object->GetScriptClass();
  // A hero's army answers for it now and then.
  if (object->dwFlags & MAPOBJ_HERO) {
    const auto* hero = ObjectCast<CVXHero>(object);
    if (hero && !hero->army.handles.empty() && draw(101) > 40) {
      const CVXScriptObj* unit = ScriptObjOf(hero->army.handles[draw(static_cast<u32>(hero->army.handles.size()))]);
      if (unit) speaker = unit->GetScriptClass();
    }
  }
  const std::string sound = speaker ? user_input::FirstSoundOf(speaker->commandSound) : std::string();
  if (sound.empty()) return;
  TPoint at;
  object->GetMapPos(at);
  g_WorldObjects->PlaySoundFile(sound.c_str(), ACK_SOUND_PRIORITY, ACK_SOUND_CATEGORY, at, 0, 100);
}

i32 CVXUserInput::TargetPendingCmd(TPoint mapPoint, THandle handle) {
  if (!pending || !g_Game) return 0;
  if (CVXMapObj* placing = GetCatapultGhost()) {
    // A refused spot, or a click the zoom map or an icon took, sends nothing.
    if (placing->GetAnim() == 1 || zoomMapActive || overQuickInfoIcon) return 0;
  }
  if (current.kind == SELECTION_KIND_NONE || !current.IsControllable()) return 0;
  SyncSelection();
  MarkPointOrObject(mapPoint, handle, true);
  PlayAcknowledgeSound();
  if (auto* user = ObjectCast<CVXCmdUser>(pending.get())) {
    user->handle = handle;
    user->x = mapPoint.x;
    user->y = mapPoint.y;
  }
  ApplyCmdModifiers();
  (void)g_Game->PostCommand(std::move(pending));
  pending.reset();
  // Sent: a one-time command stays locked until it runs.
  pendingUI = nullptr;
  StartCmd(nullptr);
  return 1;
}

i32 CVXUserInput::IssueDefaultCmd(TPoint mapPoint, THandle handle) {
  CVXPlayer* local = LocalPlayer();
  if (!local || !g_Game) return 0;
  if (current.kind == SELECTION_KIND_NONE || !current.IsControllable()) return 0;
  SyncSelection();
  auto command = std::make_unique<CVXCmdDefault>();
  command->handle = handle;
  command->x = mapPoint.x;
  command->y = mapPoint.y;
  const bool ctrl = KeyHeld(VKEY_CONTROL);
  command->replace = KeyHeld(VKEY_SHIFT) ? 0 : 1;
  command->modifier = ctrl ? 1 : 0;
  command->Init(local->ID);
  // Open ground is marked only when some selected class has an order there.
  MarkPointOrObject(mapPoint, handle, handle == HANDLE_NONE && HasDefaultCmdAt(current, mapPoint, ctrl));
  PlayAcknowledgeSound();
  (void)g_Game->PostCommand(std::move(command));
  return 1;
}

i32 CVXUserInput::IssueDefaultCmdAtCursor() {
  if (current.kind == SELECTION_KIND_NONE || !current.IsControllable()) return 0;
  CVXScriptObj* target = PickTarget(mouseScreen);
  return IssueDefaultCmd(mouseMap, target ? target->handle : HANDLE_NONE);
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

// ------------------------------------------------------ cursor, help line

void CVXUserInput::SetCursor(const char* name) {
  cursorName = name;
  if (g_GameViewHost.IsRegistered()) g_GameViewHost->SetCursor(name);
}

void CVXUserInput::SetHelpText(const std::string& text) {
  if (text == helpLine) return;
  helpLine = text;
  if (CVXConsoleLine* line = g_Game ? g_Game->GetHelpText() : nullptr) line->SetText(text.c_str());
}

void CVXUserInput::UpdateViewCursor(bool ctrl) {
  if (!g_Game) return;
  if (overQuickInfoIcon) {
    if (CVXQuickInfoIcons* icons = GetQuickInfoIcons()) icons->ShowHoverHint();
    return;
  }
  if (current.kind == SELECTION_KIND_NONE || !current.IsControllable()) {
    SetHelpText(std::string());
    SetCursor("default");
    return;
  }
  CVXScriptObj* target = PickTarget(mouseScreen);
  hover = target ? target->handle : HANDLE_NONE;
  // Someone a selected unit may talk to: a right click sends it there.
  if (target && !pendingUI && !pending && g_TalkWaitList) {
    ObjList selection;
    current.ToObjList(selection);
    if (g_TalkWaitList->CanTalk(&target->handle, selection)) {
      SetHelpText(std::string());
      SetCursor("talk");
      return;
    }
  }
  UpdateCursorFor(target, mouseMap, ctrl);
}

void CVXUserInput::UpdateZoomMapCursor(TPoint mapPoint, CVXMapObj* target, bool ctrl) {
  if (!g_Game || current.kind == SELECTION_KIND_NONE || !current.IsControllable()) return;
  UpdateCursorFor(target, mapPoint, ctrl);
}

void CVXUserInput::UpdateCursorFor(CVXMapObj* target, TPoint mapPoint, bool ctrl) {
  auto* targetObj = ObjectCast<CVXScriptObj>(target);
  const CVXScriptClass* targetClass = targetObj ? targetObj->GetScriptClass() : nullptr;
  if (pendingUI && pendingUI->info) {
    // A command-bar command waits: whether a click here would take it.
    const TVXCmdInfo& info = *pendingUI->info;
    const TVXCmdText* text = CmdTextFor(info, targetClass);
    bool accepted = false;
    if (text) {
      for (CVXScriptObj* acting : FirstOfEachClass(current)) {
        if (ClassAccepts(*acting, info.method.c_str(), target, mapPoint)) {
          accepted = true;
          break;
        }
      }
    }
    if (accepted) {
      SetHelpText(text->text);
      SetCursor("select");
    } else {
      SetHelpText(Translated(info.failText));
      SetCursor("default");
    }
    return;
  }
  if (pending) {
    // An item waits for its target: the line says what to pick.
    const auto* use = ObjectCast<CVXCmdUseItem>(pending.get());
    const CVXItem* item = use ? CVXItem::FromHandle(use->item) : nullptr;
    if (item && item->HasScript(2)) {
      SetHelpText(Translated("Select an object to use the item with"));
    } else if (item && item->HasScript(1)) {
      SetHelpText(Translated("Select a location to use the item on"));
    }
    return;
  }
  if (!g_CmdRegistry) return;
  // The default command: every selected class asked; the one highest in
  // the class tree wins among equal commands, different ones leave the
  // line empty.
  TVXTargetCmd kept;
  for (CVXScriptObj* acting : FirstOfEachClass(current)) {
    const TVXTargetCmd found = g_CmdRegistry->ResolveTargetCmd(*acting, target, mapPoint, ctrl ? 1 : 0);
    if (!found.info) continue;
    if (!kept.info) {
      kept = found;
      continue;
    }
    if (found.info != kept.info) {
      SetHelpText(std::string());
      const std::string& cursor = !kept.info->cursor.empty() ? kept.info->cursor : found.info->cursor;
      SetCursor(cursor.empty() ? "default" : cursor.c_str());
      return;
    }
    if (found.targetClass != kept.targetClass && ClassDepth(found.targetClass) < ClassDepth(kept.targetClass)) {
      kept = found;
    }
  }
  if (!kept.info) {
    SetHelpText(std::string());
    return;
  }
  const TVXCmdText* text = CmdTextFor(*kept.info, kept.targetClass);
  SetHelpText(text ? text->text : std::string());
  SetCursor(kept.info->cursor.empty() ? "default" : kept.info->cursor.c_str());
}
