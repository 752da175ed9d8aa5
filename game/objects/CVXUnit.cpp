// The unit: construction, destruction, its flag words, owner, health and
// death, holder placement, damage magic and its selection mark.

#include "game/objects/CVXUnit.h"

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXUnitBonuses.h"
#include "game/objects/FeedingSeams.h"
#include "game/objects/UnitGame.h"
#include "game/services/CVXConversation.h"
#include "game/services/CVXPlayer.h"
#include "zovm/gfx/BitmapCache.h"

#include "zovm/base/SyncGuard.h"

TService<IVXUnitGame> g_UnitGame;
TService<IVXUnitHolders> g_UnitHolders;
TService<IVXUnitFeeding> g_UnitFeeding;

namespace {

bool UnitClassIsKind(const CVXScriptClass* scriptClass, const char* kind) {
  return scriptClass && scriptClass->IsKindOfName(kind);
}

i32 UnitClassValueOr0(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

}  // namespace

// ------------------------------------------------------------ icon record

TVXUnitIcon::~TVXUnitIcon() { BitmapCacheRelease(bitmap); }

void TVXUnitIcon::Load(const std::string& file) {
  icon = file;
  CCachedBitmap* previous = bitmap;
  bitmap = file.empty() ? nullptr : BitmapCacheGet(file.c_str());
  BitmapCacheRelease(previous);
}

// ------------------------------------------------------------ construction

CVXUnit::CVXUnit() = default;

CVXUnit::CVXUnit(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXScriptObj(scriptClass, handleKind, timerManager) {
  // The constants come with the game data; while the tier width still holds
  // its marker (no load yet, or a file that lacks it) every new unit reads
  // the game's constants again (a refusal is logged with the key).
  if (g_UnitConstants.maxTrain1Level == -1) (void)LoadUnitLevelData(g_CmdGame->Constants());
  if (scriptClass) {
    food = UnitClassValueOr0(scriptClass->maxFood);
    repair_rate = UnitClassValueOr0(scriptClass->repairRate);
    dwUnitFlags = static_cast<u32>(UnitClassValueOr0(scriptClass->speciality)) & UNITFLAG_SPEC_MASK;
    if (scriptClass->feeds == CLASS_INT_UNSET) scriptClass->feeds = 1;
    if (scriptClass->feeds) dwUnitFlags |= UNITFLAG_FEEDS;
    if (UnitClassIsKind(scriptClass, "Wolf")) dwUnitFlags |= UNITFLAG_WOLF;
    if (UnitClassValueOr0(scriptClass->noTransparentDraw) != 0) dwUnitFlags |= UNITFLAG_NO_TRANSPARENT;
  }
  UpdateFoodFlag();
  g_UnitFeeding->AddUnit(*this);
  AddFlags(MAPOBJ_UNIT);
}

CVXUnit::~CVXUnit() {
  const i32 owner = GetPlayerIndex();
  if (owner >= 0 && UnitClassIsKind(ScriptClass, "Military")) g_UnitGame->NoteMilitaryUnit(owner, false);
  // A later unit under the same handle starts without bonuses.
  if (g_UnitBonuses) g_UnitBonuses->Erase(handle);
  g_UnitFeeding->RemoveUnit(*this);
  // The adventure party is left by its issue; the army link goes with the hero.
  DetachHero();
  LeaveHolder();
  // The path goes without SetPath's flag and notice: the unit is going.
  delete path;
  path = nullptr;
  FormSlot.reset();
}

// ------------------------------------------------------------ flags

u32 CVXUnit::SetFlag(u32 mask, bool on) {
  dwUnitFlags &= ~mask;
  if (on) dwUnitFlags |= mask;
  return dwUnitFlags;
}

void CVXUnit::UpdateFoodFlag() {
  if (food > 0) {
    AddFlags(MAPOBJ_CARRIES_FOOD);
  } else {
    ClearFlags(MAPOBJ_CARRIES_FOOD);
  }
}

void CVXUnit::SetTraining(bool on) {
  if (on) {
    AddFlags(SCRIPTOBJ_TRAINING);
  } else {
    ClearFlags(SCRIPTOBJ_TRAINING);
  }
}

// ------------------------------------------------------------ threads

void CVXUnit::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_UNIT_THREAD_CASES
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXUnit::OnThreadEnd(i32 slot, i32 stopped) {
  // An attack or idle whose command script ended waits for nobody.
  if (slot == 0 && (action == 2 || action == 4 || action == 5)) action = OBJACTION_NONE;
  SetFlag(UNITFLAG_MOVING | UNITFLAG_ENTERING, false);
  firstpathfail = -1;
  CVXScriptObj::OnThreadEnd(slot, stopped);
}

void CVXUnit::InitMaxScripts() {
  RecalcAttributes();
  CVXScriptObj::InitMaxScripts();
}

void CVXUnit::RestartBehaviorScripts() {
  CVXScriptObj::RestartBehaviorScripts();
  g_UnitFeeding->AddUnit(*this);
}

// ------------------------------------------------------------ copies

CVXMapObj* CVXUnit::Clone() {
  auto* copy = new CVXUnit(ScriptClass);
  copy->InitMaxScripts();
  return CopyStateTo(*copy);
}

CVXMapObj* CVXUnit::CopyStateTo(CVXMapObj& other) {
  CVXScriptObj::CopyStateTo(other);
  auto* copy = ObjectCast<CVXUnit>(&other);
  if (!copy) return &other;
  copy->holder = holder;
  copy->food = food;
  copy->UpdateFoodFlag();
  copy->experience = experience;
  copy->level = level;
  copy->dwUnitFlags = dwUnitFlags;
  copy->username = username;
  copy->SetIcon(GetIconName());
  return &other;
}

// ------------------------------------------------------------ place

void CVXUnit::SetPosition(TPoint pos, bool redraw, bool animUpdate) {
  // The AI follows where the unit stands on the map (a holder's place inside
  // one, also when the unit steps out of it here).
  TPoint from, to;
  GetMapPos(from);
  if (IsInHolder() && pos != g_NoPoint) LeaveHolder();
  CVXScriptObj::SetPosition(pos, redraw, animUpdate);
  GetMapPos(to);
  // While the owner changes the AI hears of the unit afterwards, where it then stands.
  if (from != to && !ownerChanging) g_UnitGame->AIOnUnitMoved(*this, from, to);
}

void CVXUnit::RemoveFromMap() {
  g_UnitGame->AIOnUnitRemoved(*this);
  SetPosition(g_NoPoint, true, true);
  g_UnitFeeding->RemoveUnit(*this);
  ClearCommands(true);
  if (GetThreadManager()) StopAnim();
  (void)RemoveCommand(0);
  SetPath(nullptr);
  CVXScriptObj::RemoveFromMap();
}

void CVXUnit::GetMapPos(TPoint& out) const {
  // Inside a holder the unit stands where its holder's building (or ship) stands.
  if (holder != HANDLE_NONE && g_UnitHolders->HolderPosition(holder, out)) return;
  out = Pos == g_NoPoint ? heldPlace : Pos;
}

void CVXUnit::OnAnimFinished() {
  if (IsInHolder()) return;
  if (IsDead() && action != OBJACTION_DEAD) action = OBJACTION_DYING;
  const THandle self = handle;
  if (action == 2) {
    AttackStep();
  } else if (action == 3) {
    WalkStep();
  } else if (action == 4 || action == 5) {
    IdleStep();
  }
  if (HandleGet(self) != this) return;
  CVXScriptObj::OnAnimFinished();
}

void CVXUnit::SetIcon(const std::string& file) {
  if (file.empty()) {
    icon.reset();
    return;
  }
  if (!icon) icon = std::make_unique<TVXUnitIcon>();
  icon->Load(file);
}


// ------------------------------------------------------------ owner, health, death

void CVXUnit::SetPlayer(i32 index) {
  const i32 previous = GetPlayerIndex();
  const THandle self = handle;
  const bool changes = index >= 0 && index < PLAYER_COUNT && index != previous;
  if (changes) {
    // A unit without owner is in nobody's counts.
    if (previous >= 0) g_UnitGame->AIOnUnitRemoved(*this);
    ownerChanging = true;
  }
  CVXScriptObj::SetPlayer(index);
  // The cancelled command's finish script may have erased the unit.
  if (HandleGet(self) != this) return;
  ownerChanging = false;
  const i32 now = GetPlayerIndex();
  if (now == previous || now < 0) return;
  g_UnitGame->AIOnOwnerChanged(*this);
  if (HandleGet(self) != this) return;
  g_UnitGame->NoteUnitLevel(now, GetLevel(), GetDisplayName(), UnitClassIsKind(ScriptClass, "Military"), true);
  if (UnitClassIsKind(ScriptClass, "Military")) g_UnitGame->NoteMilitaryUnit(now, true);
}

void CVXUnit::SetHealth(i32 value) {
  if (value == health) return;
  // The AI's evaluation of the unit goes out and back in with the new health.
  g_UnitGame->AIRemoveUnitEval(*this);
  CVXScriptObj::SetHealth(value);
  g_UnitGame->AIAddUnitEval(*this);
}

void CVXUnit::Die() {
  // The death hooks come first: the attached-die item scripts of the hero's
  // items still find the unit in its army.
  SetHealth(0);
  if (!OnDeath(this)) return;
  // The AI's accounts let the fallen go at once, not when the body goes.
  g_UnitGame->AIOnUnitRemoved(*this);
  if (IsInHolder()) {
    // No death animation can play inside a building: the unit goes at once.
    Erase();
    return;
  }
  g_UnitFeeding->RemoveUnit(*this);
  DetachHero();
  SetPath(nullptr);
  CVXScriptObj::Die();
}

void CVXUnit::Erase() {
  if (EraseWaitsForHooks()) return;
  if (!OnDeath(this)) return;
  if (!g_PendingErase) {
    DetachHero();
    SetPath(nullptr);
  }
  g_UnitGame->AIOnUnitRemoved(*this);
  CVXScriptObj::Erase();
}

std::string CVXUnit::GetDisplayName() const {
  if (username.empty()) return CVXScriptObj::GetDisplayName();
  std::string translated = g_UnitGame->TranslateUnitName(username);
  return translated.empty() ? username : translated;
}

i32 CVXUnit::GetSelectionColor() const {
  if (g_UnitGame->IsSpeaking(*this)) return UNIT_COLOUR_SPEAKER;
  const CVXUnit* leader = GetHero();
  const bool heroSelected = leader && (leader->dwFlags & MAPOBJ_SELECTED);
  if (dwFlags & MAPOBJ_SELECTED) {
    if (leader) return UNIT_COLOUR_HERO_SELECTED;
    return g_UnitGame->ViewMode() == 3 ? UNIT_COLOUR_SELECTED_MODE3 : UNIT_COLOUR_SELECTED;
  }
  return heroSelected ? UNIT_COLOUR_HERO_SELECTED : -1;
}

void CVXUnit::UpdateVisibleAnim() {
  TPoint centre;
  if (!Visible || !g_ConvActors->Facing(handle, centre) || centre == Pos) {
    CVXScriptObj::UpdateVisibleAnim();
    return;
  }
  // The visible takes its row from the direction: the unit's own comes back
  // once its visible is set.
  const i32 ownX = DirX, ownY = DirY;
  DirX = centre.x - Pos.x;
  DirY = centre.y - Pos.y;
  CVXScriptObj::UpdateVisibleAnim();
  DirX = ownX;
  DirY = ownY;
}

CCachedBitmap* PortraitOf(const CVXScriptObj& object) {
  const auto* unit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(&object));
  if (unit && unit->icon && unit->icon->bitmap) return unit->icon->bitmap;
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass ? scriptClass->icon : nullptr;
}

// ------------------------------------------------------------ damage magic

bool CVXUnit::AcceptsDamageMagic(THandle source) const {
  return damage_magic == HANDLE_NONE || damage_magic == source;
}

void CVXUnit::ArmDamageMagicReset(THandle source) {
  damage_magic = source;
  if (GetThreadManager()) (void)SetThreadDelay(UNIT_DAMAGE_MAGIC_THREAD_ID, UNIT_DAMAGE_MAGIC_DELAY);
}

void CVXUnit::ClearDamageMagic() { damage_magic = HANDLE_NONE; }

void CVXUnit::ForgetDamageMagicSource(THandle source) {
  if (!g_CurrentMap) return;
  for (u32 cy = 0; cy < g_CurrentMap->GetCellRows(); ++cy) {
    for (u32 cx = 0; cx < static_cast<u32>(MAP_CELLS_PER_ROW); ++cx) {
      for (CVXMapObj* o = g_CurrentMap->GetCell(cx, cy).Head; o; o = o->NextInCell) {
        auto* unit = ObjectCast<CVXUnit>(o);
        if (unit && unit->damage_magic == source) unit->damage_magic = HANDLE_NONE;
      }
    }
  }
}

// ------------------------------------------------------------ factory

CVXMapObj* MakeUnit(CVXScriptClass& scriptClass) { return new CVXUnit(&scriptClass); }
