// The druid: its handles, the heal, teach and learn searches, its saved form
// and its registration.

#include "game/objects/CVXDruid.h"

#include <algorithm>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/UnitGame.h"
#include "game/objects/UnitKinds.h"
#include "game/objects/UnitThreadIds.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The objects the druid's owner may see among hidden ones (its see flags); a
// druid without an owner passes nothing through mask 0 anyway.
TSeeFlagsFilter DruidSeeFilter(const CVXPlayer* owner, u32 mask) {
  TSeeFlagsFilter filter;
  filter.mask = mask;
  filter.all = false;
  filter.seeFlags = owner ? owner->seeflags : 0;
  return filter;
}

// The owner bits of the players the owner is not at war with (the owner
// included); none without an owner.
u32 DruidFriendMask(const CVXPlayer* owner) { return owner ? (owner->enemyflags ^ 0xFFFFu) & 0xFFFFu : 0; }

// The first-met walk of the teach, learn and below-level searches: the first
// object met is held untested; a later object that passes replaces it and
// ends the walk; at the end the held object must pass once more.
template <class TTest>
THandle DruidFirstMet(const CVXDruid& druid, i32 radius, u32 mask, TTest&& passes) {
  if (!g_CurrentMap) return HANDLE_NONE;
  TPoint centre{0, 0};
  druid.GetMapPos(centre);
  const TSeeFlagsFilter see = DruidSeeFilter(druid.GetPlayer(), mask);
  CVXMapObj* held = nullptr;
  g_CurrentMap->VisitObjectsInArea(TCircleArea(centre.x, centre.y, radius), mask, [&](CVXMapObj* object) {
    if (!see.Matches(*object)) return true;
    if (!held) {
      held = object;
      return true;
    }
    if (!passes(*object)) return true;
    held = object;
    return false;
  });
  return held && passes(*held) ? held->handle : HANDLE_NONE;
}

// A live unit (not a dead one, not another kind of object).
CVXUnit* DruidLiveUnit(CVXMapObj& object) {
  auto* unit = ObjectCast<CVXUnit>(&object);
  return unit && !unit->IsDead() ? unit : nullptr;
}

bool DruidClassIsKind(const CVXScriptObj& object, const char* kind) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->IsKindOfName(kind);
}

}  // namespace

CVXDruid::CVXDruid(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXUnit(scriptClass, handleKind, timerManager) {}

// ------------------------------------------------------------ virtual operations

void CVXDruid::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Druid");
  stream.PersistUShort(sacrifice_handle, "sacrifice_handle");
  stream.PersistUShort(stonehenge_handle, "stonehenge_handle");
  stream.PersistUShort(last_attacker, "last_attacker");
  CVXUnit::Persist(stream);
  // A druid arms no thread of its own.
  if (stream.loading) RefuseForeignUnitThreads(*this, {});
}

CVXMapObj* CVXDruid::Clone() {
  auto* copy = new CVXDruid(ScriptClass);
  copy->InitMaxScripts();
  return CopyStateTo(*copy);
}

void CVXDruid::SetPlayer(i32 index) {
  const i32 previous = GetPlayerIndex();
  const THandle self = handle;
  CVXUnit::SetPlayer(index);
  if (HandleGet(self) != this) return;
  const i32 now = GetPlayerIndex();
  if (now != previous && now >= 0) g_UnitGame->NoteDruid(now);
}

void CVXDruid::OnAttacked(CVXScriptObj* attacker) { last_attacker = attacker ? attacker->handle : HANDLE_NONE; }

bool CVXDruid::IsCommandEnabled(i32 id) const {
  if (method == DRUID_GLOBAL_SPELL_METHOD) return false;
  return CVXScriptObj::IsCommandEnabled(id);
}

// ------------------------------------------------------------ searches

i32 CVXDruid::HealAmount() const {
  i32 amount = 0;
  const CHashIni* constants = g_CmdGame->Constants();
  if (!constants || constants->GetInt("GamePlay", DRUID_HEAL_AMOUNT_KEY, amount)) amount = 0;
  return static_cast<i32>(std::clamp<i64>(i64{GetLevel()} + amount, INT32_MIN, INT32_MAX));
}

bool CVXDruid::HealScore(const CVXMapObj& candidate, i32 heal, u32& score) const {
  // The cheap tests first: most objects around are no patients.
  if (!(candidate.dwFlags & MAPOBJ_UNIT) || &candidate == this) return false;
  const auto* unit = ObjectCast<CVXUnit>(const_cast<CVXMapObj*>(&candidate));
  // A unit at or above its maximum (or without one to divide by) needs nothing.
  if (!unit || unit->maxhealth <= 0 || unit->health >= unit->maxhealth || unit->IsDead()) return false;
  if (const auto* druid = ObjectCast<CVXDruid>(const_cast<CVXUnit*>(unit))) {
    if (druid->sacrifice_handle != HANDLE_NONE && HandleGet(druid->sacrifice_handle)) return false;
  }
  if (g_ShipCombat->IsShip(*unit)) return false;
  const u32 missing = static_cast<u32>(unit->maxhealth) - static_cast<u32>(unit->health);
  if (heal > 0 && missing < static_cast<u32>(heal)) {
    score = DRUID_SCORE_SMALL_WOUND;
    return true;
  }
  const i64 away = std::max<i64>(0, i64{GetDistanceTo(*unit)} - range);
  const i64 share = DRUID_SCORE_HEALTH_WEIGHT * unit->health / unit->maxhealth;
  score = static_cast<u32>(std::min<i64>(away + share, UINT32_MAX));
  return true;
}

THandle CVXDruid::FindPatientOrPeer(i32 mode, i32 searchRange) const {
  if (!g_CurrentMap) return HANDLE_NONE;
  const CVXPlayer* owner = GetPlayer();
  if (mode == DRUID_MODE_HEAL) {
    const u32 mask = DruidFriendMask(owner);
    const TSeeFlagsFilter see = DruidSeeFilter(owner, mask);
    const i32 heal = HealAmount();
    TPoint centre{0, 0};
    GetMapPos(centre);
    u32 best = UINT32_MAX;
    THandle found = HANDLE_NONE;
    g_CurrentMap->VisitObjectsInArea(TCircleArea(centre.x, centre.y, sight), mask, [&](CVXMapObj* object) {
      u32 score = 0;
      if (!see.Matches(*object) || !HealScore(*object, heal, score)) return true;
      // The first one met keeps a tie.
      if (found == HANDLE_NONE || score < best) {
        best = score;
        found = object->handle;
      }
      return true;
    });
    return found;
  }
  const i32 ownExperience = experience;
  return DruidFirstMet(*this, searchRange, 0xFFFFFFFFu, [&](CVXMapObj& object) {
    CVXUnit* unit = DruidLiveUnit(object);
    if (!unit || IsEnemy(*unit)) return false;
    if (mode == DRUID_MODE_TEACH) return DruidClassIsKind(*unit, "Military") && unit->experience < ownExperience / 2;
    return unit->experience > ownExperience;
  });
}

THandle CVXDruid::FindUnitBelowLevel(i32 belowLevel, i32 searchRange) const {
  return DruidFirstMet(*this, searchRange, DruidFriendMask(GetPlayer()), [&](CVXMapObj& object) {
    CVXUnit* unit = DruidLiveUnit(object);
    if (!unit || unit == this || IsEnemy(*unit)) return false;
    if (CVXUnit::GetLevelForExperience(unit->experience) >= belowLevel) return false;
    return DruidClassIsKind(*unit, "Military") || DruidClassIsKind(*unit, "BaseMage");
  });
}

// ------------------------------------------------------------ registration

CVXMapObj* MakeDruid(CVXScriptClass& scriptClass) { return new CVXDruid(&scriptClass); }

void RegisterDruidClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXDruid::CLASS_ID, &MakeBlank<CVXDruid>);
}

std::unique_ptr<CVXUnitKindServices> MakeDruidServices() { return MakeUnitKindRow("CVXDruid", &MakeDruid); }
