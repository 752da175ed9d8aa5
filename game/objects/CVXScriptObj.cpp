#include "game/objects/CVXScriptObj.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/SyncGameTime.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldMessages.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ObjMiscNatives.h"
#include "game/objects/UnitGame.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/CVXQueryKinds.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

i32 g_ObjDebugGeneration = 1;
bool g_PendingErase = false;
std::string g_CurrentCmdParam;
std::string g_CurrentCmdRollover;
bool g_CmdKillInProgress = false;

namespace {

// A class value still at the "not set" marker counts as 0: nothing divides by
// the marker or multiplies it into health.
i32 ScriptObjClassValue(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

// Classes that never start the rescue scan, whatever their owner's control.
bool ScriptObjSkipsRescue(const CVXScriptClass* scriptClass) {
  if (!scriptClass) return true;
  for (const char* name : {"WatchEye", "WatchEyeSmall", "FakeTower"}) {
    if (scriptClass->name == name) return true;
  }
  return false;
}

}  // namespace

CVXScriptObj::CVXScriptObj(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXMapObj(scriptClass, handleKind, timerManager) {
  if (scriptClass) {
    maxhealth = ScriptObjClassValue(scriptClass->maxHealth);
    health = maxhealth;
    sight = ScriptObjClassValue(scriptClass->sight);
    range = ScriptObjClassValue(scriptClass->range);
    minrange = ScriptObjClassValue(scriptClass->minRange);
    minattack = ScriptObjClassValue(scriptClass->minAttack);
    maxattack = ScriptObjClassValue(scriptClass->maxAttack);
    defensemelee = ScriptObjClassValue(scriptClass->defenseSlash);
    defenserange = ScriptObjClassValue(scriptClass->defensePierce);
  }
  progressstarttime = static_cast<i32>(SyncGameTime());
}

CVXScriptObj::~CVXScriptObj() {
  // The threads end first: a command's script may still reference its command.
  if (GetThreadManager()) KillAllThreads();
  for (CVXCmd* command : cmdlist) delete command;
  cmdlist.clear();
  DeleteHeldItems();
}

// ------------------------------------------------------------ threads

void CVXScriptObj::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_SCRIPTOBJ_THREAD_CASES
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

int CVXScriptObj::OnScriptEnd(i32 slot, i32 stopped) {
  // The finish script may erase the object: every override of OnThreadEnd
  // still finds it, and it goes once they are done.
  CVXHookScope hooks(*this);
  OnThreadEnd(slot, stopped);
  return 0;
}

int CVXScriptObj::AfterScriptSlice(i32 slot, u32 executed) {
  (void)slot, (void)executed;
  // Slices never nest: an erase asked for during this slice is this object's.
  if (!g_PendingErase) return 0;
  g_PendingErase = false;
  EraseNow();
  return 1;
}

// ------------------------------------------------------------ ownership

i32 CVXScriptObj::GetPlayerIndex() const {
  if (player) return player->ID;
  const u32 bits = dwFlags & MAPOBJ_OWNER_MASK;
  for (i32 i = 0; i < 16; ++i) {
    if (bits & (1u << i)) return i;
  }
  return -1;
}

void CVXScriptObj::SetPlayer(i32 index) {
  if (index < 0 || index > 15) return;
  if (player && !(dwFlags & SCRIPTOBJ_TEMPLATE)) {
    // The cancelled command's finish script may erase the object.
    const THandle self = handle;
    ClearCommands(true);
    if (HandleGet(self) != this) return;
  }
  player = g_GamePlayers->PlayerOfIndex(index);
  if (player && player->status == PLAYER_STATUS_NONE) player->status = PLAYER_STATUS_PLAYING;
  ClearFlags(MAPOBJ_OWNER_MASK);
  AddFlags(1u << index);
  // The interface shows a selected object's new owner at once.
  if (dwFlags & MAPOBJ_SELECTED) g_CmdUserInput->ApplySelection(1);
  UpdateVisibleAnim();
  RefreshVisible();
  if (Pos != g_NoPoint && !(dwFlags & SCRIPTOBJ_TEMPLATE) && g_CurrentMap) {
    const u32 mask = player ? player->viewflags : (1u << index);
    g_CurrentMap->GetExploration().ExploreCircle(Pos.x, Pos.y, sight, mask);
  }
  if (player && player->control == 3 && !ScriptObjSkipsRescue(ScriptClass) && GetThreadManager()) {
    (void)SetThreadDelay(RESCUE_THREAD_ID, RESCUE_SCAN_DELAY);
  }
}

CVXMapObj* CVXScriptObj::CopyStateTo(CVXMapObj& other) {
  CVXMapObj::CopyStateTo(other);
  auto* copy = ObjectCast<CVXScriptObj>(&other);
  if (!copy) return &other;
  const i32 index = GetPlayerIndex();
  if (index >= 0) copy->SetPlayer(index);
  copy->health = health;
  copy->maxhealth = maxhealth;
  copy->sight = sight;
  copy->range = range;
  copy->minrange = minrange;
  copy->minattack = minattack;
  copy->maxattack = maxattack;
  copy->defensemelee = defensemelee;
  copy->defenserange = defenserange;
  return &other;
}

void CVXScriptObj::SetPosition(TPoint pos, bool redraw, bool animUpdate) {
  // The owner explores around where the object arrives.
  if (pos != g_NoPoint && pos != Pos && g_CurrentMap && !(dwFlags & (SCRIPTOBJ_TEMPLATE | SCRIPTOBJ_BLIND)) &&
      (dwFlags & MAPOBJ_OWNER_MASK) && pos.IsInRect(g_CurrentMap->GetBounds())) {
    const i32 index = GetPlayerIndex();
    const u32 mask = player ? player->viewflags : (index >= 0 ? 1u << index : 0u);
    if (mask) g_CurrentMap->GetExploration().ExploreCircle(pos.x, pos.y, sight, mask);
  }
  CVXMapObj::SetPosition(pos, redraw, animUpdate);
}

// ------------------------------------------------------------ health and death

void CVXScriptObj::SetHealth(i32 value) {
  health = value;
  UpdateVisibleAnim();
}

bool CVXScriptObj::Damage(i32 amount) {
  if (dwFlags & SCRIPTOBJ_MESSENGER) return false;
  if (IsDead()) return true;
  if (amount < 0) amount = 0;
  SetHealth(health - std::min(health, amount));
  if (!IsDead()) return false;
  // Die may erase the object at once (a unit inside a holder): nothing of it
  // is read after.
  Die();
  return true;
}

void CVXScriptObj::Heal(i32 amount) {
  if (amount < 0) {
    // The most negative amount has no positive counterpart.
    (void)Damage(amount == INT32_MIN ? INT32_MAX : -amount);
    return;
  }
  const i64 healed = i64{health} + amount;
  SetHealth(static_cast<i32>(std::min<i64>(healed, maxhealth)));
}

void CVXScriptObj::Die() {
  SetHealth(0);
  if (!OnDeath(this)) return;
  if (GetThreadManager()) {
    StopAnim();
    (void)SetAnim(0, false);
    SetAnimThread(1);
    if (IsThreadRunning(0)) SuspendThread(0);
  }
  action = OBJACTION_DYING;
  method.clear();
}

bool CVXScriptObj::OnDeath(CVXScriptObj* object) {
  if (!object) return false;
  if (object->Died) return true;
  // Set first: a hook that kills the object again runs no hooks twice.
  object->Died = 1;
  const THandle handle = object->handle;
  CVXHookScope hooks(*object);
  object->LeaveLocalSelection();
  if (CVXScriptClass* scriptClass = object->ScriptClass) scriptClass->RunOnDie(*object);
  object->RunItemDieScripts();
  object->DropAllItems(true, g_NoPoint);
  // A fallen member leaves the adventure's party: the exits wait for every
  // member listed, and its handle, once freed, may name another object.
  if (auto* unit = ObjectCast<CVXUnit>(object)) g_UnitGame->RemovePartyUnit(*unit);
  const bool alive = hooks.End();
  // No sight query looks from it, no army query follows it any more.
  CVXObjsInSightQuery::ForgetObject(handle);
  CVXAttachedUnitsQuery::ForgetObject(handle);
  // Out of every player's control groups.
  for (i32 p = 0; p < 16; ++p) {
    CVXPlayer* record = g_GamePlayers->PlayerOfIndex(p);
    if (!record) continue;
    for (CVXSelection& group : record->groups) group.RemoveHandle(handle);
  }
  return alive;
}

bool CVXScriptObj::OnKill(CVXScriptObj* victim) {
  if (!victim) return true;
  CVXHookScope killer(*this);
  CVXHookScope killed(*victim);
  RunItemKillScripts(*victim);
  if (ScriptClass) ScriptClass->RunOnKill(*this, *victim);
  (void)killed.End();
  return killer.End();
}

void CVXScriptObj::OnAnimFinished() {
  if (IsDead() && action != OBJACTION_DEAD) {
    const TVXEntityDesc::TAnim* first = AnimRecord(DEATH_ANIM_FIRST);
    // Off the map no animation can run: the object goes at once.
    action = first && Pos != g_NoPoint ? OBJACTION_DYING : OBJACTION_DEAD;
  }
  switch (action) {
    case OBJACTION_DYING: {
      i32 count = 1;
      if (AnimRecord(DEATH_ANIM_FIRST + 1)) {
        count = AnimRecord(DEATH_ANIM_FIRST + 2) ? (AnimRecord(DEATH_ANIM_FIRST + 3) ? 4 : 3) : 2;
      }
      const i32 r = count > 1 ? g_CmdGame->SyncRange(0, count - 1) : 0;
      (void)StartAnim(DEATH_ANIM_FIRST + std::clamp(r, 0, count - 1), g_NoPoint, g_NoPoint, 0, 0);
      if (GetThreadData(0)) {
        const THandle self = handle;
        (void)RemoveCommand(0);
        if (HandleGet(self) != this) return;
      }
      action = OBJACTION_DEAD;
      break;
    }
    case OBJACTION_SCRIPT_ANIM: {
      // Obj::PlayAnim: its request starts first; the end of that animation
      // lets the waiting command script go on. Off the map nothing plays.
      i32 anim = -1;
      TPoint dir = g_NoPoint;
      if (TakePlayAnimRequest(*this, anim, dir) && Pos != g_NoPoint) {
        (void)StartAnim(anim, g_NoPoint, dir, 0, 0);
        break;
      }
      if (GetThreadManager()) ResumeThread(0);
      action = OBJACTION_NONE;
      break;
    }
    case OBJACTION_DEAD:
      Erase();
      break;
    default:
      break;
  }
}

void CVXScriptObj::SetAction(i32 value) {
  action = value;
  if (IsAnimDone()) OnAnimFinished();
}

void CVXScriptObj::LeaveLocalSelection() {
  if (!(dwFlags & MAPOBJ_SELECTED)) return;
  if (CVXPlayer* local = g_GamePlayers->PlayerOfIndex(g_LocalPlayer->Index())) local->selection.RemoveHandle(handle);
  ClearFlags(MAPOBJ_SELECTED);
}

// ------------------------------------------------------------ erase

bool CVXScriptObj::EraseWaitsForHooks() {
  if (hookDepth == 0) return false;
  eraseAfterHooks = true;
  return true;
}

bool CVXHookScope::End() {
  CVXScriptObj* const held = std::exchange(object, nullptr);
  if (!held) return alive;
  if (--held->hookDepth > 0 || !held->eraseAfterHooks) return alive;
  held->eraseAfterHooks = false;
  // Only the object's own running slice puts the erase off further.
  alive = g_CurrentScriptable == held;
  held->Erase();
  return alive;
}

void CVXScriptObj::Erase() {
  if (EraseWaitsForHooks()) return;
  if (g_CurrentScriptable == this) {
    g_PendingErase = true;
    return;
  }
  EraseNow();
}

void CVXScriptObj::EraseNow() {
  // The die hooks of an object erased alive may erase it themselves.
  if (!OnDeath(this)) return;
  g_ObjectDestroyed.Send(*this);
  if (Visible) DestroyVisible();
  if (GetThreadManager()) KillAllThreads();
  delete this;
}

void CVXScriptObj::RemoveFromMap() {
  EndItemScripts();
  LeaveLocalSelection();
  if (GetThreadManager()) KillAllThreads();
  CVXMapObj::RemoveFromMap();
  // Out of the groups and the named objects.
  for (CVXNameRegistry* registry : {g_pGroupRegistry, g_pNamedObjRegistry}) {
    if (!registry) continue;
    for (CVXGroupQuery* group : registry->GetQueries()) {
      if (group->HasObject(this)) group->Remove(this);
    }
  }
  HandleFree(handle);
  handle = HANDLE_NONE;
  FreeItemHandles();
}

// ------------------------------------------------------------ names and debug

std::string CVXScriptObj::GetName() const {
  if (name == SCRIPTOBJ_UNNAMED || !g_pNamedObjRegistry) return {};
  auto* query = ObjectCast<CVXAQuery>(HandleGet(name));
  std::string out;
  if (!query || g_pNamedObjRegistry->GetName(query, out)) return {};
  return out;
}

i32 CVXScriptObj::SetName(const std::string& text) {
  auto* current = name == SCRIPTOBJ_UNNAMED ? nullptr : ObjectCast<CVXNamedObjQuery>(HandleGet(name));
  if (text.empty()) {
    name = SCRIPTOBJ_UNNAMED;
    if (current) {
      // The registry entry stood for the query's first reference.
      const bool registered = g_pNamedObjRegistry && g_pNamedObjRegistry->Remove(current) == nullptr;
      if (registered) (void)current->Release();
    }
    return 1;
  }
  if (!g_pNamedObjRegistry) return 1;
  if (current) {
    std::string registered;
    if (g_pNamedObjRegistry->GetName(current, registered) == nullptr && registered != text) {
      (void)g_pNamedObjRegistry->Rename(current, text);
    }
    return 1;
  }
  if (CVXNamedObjQuery* existing = g_pNamedObjRegistry->GetNamedObj(text)) {
    existing->RemoveDead();
    if (!existing->IsEmpty()) {
      // The name belongs to another living object: this one stays unnamed
      // (a query made for it would be entered nowhere and never freed).
      return 1;
    }
    existing->Add(this);
    return 1;
  }
  CVXNamedObjQuery* query = CVXNamedObjQuery::Create();
  query->Add(this);
  (void)g_pNamedObjRegistry->AddNamedObj(text, query);
  return 1;
}

void CVXScriptObj::SetDebug(bool on) { DebugMark = on ? g_ObjDebugGeneration : g_ObjDebugGeneration - 1; }

// ------------------------------------------------------------ display name and race

std::string CVXScriptObj::GetDisplayName() const {
  if (!ScriptClass) return {};
  if (!ScriptClass->displayName.empty() && ScriptClass->displayName != CLASS_TEXT_UNSET) return ScriptClass->displayName;
  return ScriptClass->name;
}

i32 CVXScriptObj::GetRace() const { return ScriptClass ? ScriptClass->race : -1; }
