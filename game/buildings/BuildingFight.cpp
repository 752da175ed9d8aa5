/*
 * Chooses what a building's arrows aim at, works out how long it must wait between shots and
 * fires, and offers the choice and the attack to scripts. A script attack goes through
 * BuildingMayShoot, then BuildingShotWait, then BuildingShoot, which runs the first check again
 * before it makes the arrow. The timing rests on the building's gt_lastfired and the settlement's
 * own last-fired time, and both are written only when a shot goes off. Choosing a target also
 * changes state: it raises the chosen unit's danger, which later choices read.
 */
#include "game/buildings/BuildingFight.h"

#include <string>

#include "engine/core/SyncGameTime.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitDamage.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// A danger this high or more makes a unit a worse choice for the arrows.
constexpr i32 BUILDING_FIGHT_CALM_DANGER = 3;

// Without this the unset marker itself would be compared or used as a delay.
i32 BuildingFightClassInt(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

// The projectile class the building shoots at the target, null when none.
CVXScriptClass* BuildingFightProjectile(const CVXBuilding& building, const CVXScriptObj& target) {
  const CVXScriptClass* cls = building.GetScriptClass();
  if (!cls || !g_SCRegistry) return nullptr;
  const std::string& name =
      (target.dwFlags & MAPOBJ_BUILDING) ? cls->buildingProjectileClass : cls->projectileClass;
  // The unset marker is text too, so it has to be caught here or it would be looked up as a class
  // name.
  if (name.empty() || name == CLASS_TEXT_UNSET) return nullptr;
  return g_SCRegistry->FindClass(name.c_str());
}

}  // namespace

CVXUnit* BuildingBestTarget(CVXBuilding& building) {
  if (!g_CurrentMap || building.Pos == g_NoPoint) return nullptr;
  const CVXPlayer* owner = building.GetPlayer();
  // With no owner there are no enemy flags to read, so the whole owner mask is searched.
  const u32 enemies = owner ? owner->enemyflags : MAPOBJ_OWNER_MASK;
  const i32 reach = building.sight;
  const TRect square{building.Pos.x - reach, building.Pos.y - reach, building.Pos.x + reach, building.Pos.y + reach};
  TMapObjList found;
  g_CurrentMap->FindObjectsInRect(found, square, enemies, nullptr, nullptr, -1);
  CVXUnit* best = nullptr;
  i32 bestDistance = 0;
  bool firstCalm = false;
  for (CVXMapObj* object : found) {
    if (!(object->dwFlags & enemies) || !(object->dwFlags & MAPOBJ_UNIT)) continue;
    auto* unit = ObjectCast<CVXUnit>(object);
    if (!unit || (unit->dwFlags & MAPOBJ_RESTRICTED) || !building.IsValidTarget(unit)) continue;
    const CVXScriptClass* cls = unit->GetScriptClass();
    // Only a negative factor excludes a unit; an unset one counts as 0 and stays in.
    if (cls && BuildingFightClassInt(cls->targetFactor) < 0) continue;
    const i32 distance = building.GetDistanceTo(*unit);
    // The search area is a square, so the distance is checked against sight once more.
    if (distance > reach) continue;
    if (!best) {
      best = unit;
      bestDistance = distance;
      // A danger of exactly 3 still counts as calm; 4 does not.
      firstCalm = unit->GetDanger() <= BUILDING_FIGHT_CALM_DANGER;
      continue;
    }
    if (distance < building.minrange) continue;
    if (distance <= building.range) {
      best = unit;
      break;
    }
    // firstCalm is set once, by the first unit. If that one had danger 5 at distance 600, a later
    // unit of danger 2 at 700 replaces it; had it been calm, the later one would need 600 or less.
    if (unit->GetDanger() <= BUILDING_FIGHT_CALM_DANGER && (!firstCalm || bestDistance >= distance)) {
      best = unit;
      bestDistance = distance;
    }
  }
  if (best) best->AddDanger(1);
  return best;
}

u32 BuildingShotWait(CVXBuilding& building, u32 now) {
  const CVXScriptClass* cls = building.GetScriptClass();
  // A negative delay is raised to 0 before the cast, which would otherwise turn it into a huge
  // wait.
  const u32 delay = static_cast<u32>(std::max(0, cls ? BuildingFightClassInt(cls->attackDelay) : 0));
  const u32 last = static_cast<u32>(building.gt_lastfired);
  // With a delay of 2000, a last shot at 10000 and now at 10500, 1500 is left. A now before the
  // last shot skips this branch, so the unsigned subtraction cannot wrap.
  if (now >= last && now - last < delay) return delay - (now - last);
  CVXSettlement* settlement = building.GetSettlement();
  return settlement ? settlement->GetReloadTime() : 0;
}

bool BuildingMayShoot(CVXBuilding& building, CVXScriptObj& target) {
  CVXSettlement* settlement = building.GetSettlement();
  if (!settlement || settlement->GetFireRate() == 0) return false;
  return BuildingFightProjectile(building, target) && building.CanAttack(&target);
}

bool BuildingShoot(CVXBuilding& building, CVXScriptObj& target, u32 now) {
  // Besides guarding direct callers, this check ensures that the settlement and the projectile
  // class used below are not null.
  if (!BuildingMayShoot(building, target)) return false;
  building.gt_lastfired = static_cast<i32>(now);
  building.GetSettlement()->SetLastFired(now);
  TPoint launch;
  TPoint impact;
  FindClosestAttackPoints(building, target, launch, impact);
  auto* arrow = new CVXArrowShot(BuildingFightProjectile(building, target), building, target, launch.x, launch.y,
                                 impact.x, impact.y);
  arrow->InitMaxScripts();
  if (auto* unit = ObjectCast<CVXUnit>(&target)) g_CombatAI->OnFight(*unit, &building);
  return true;
}

namespace {

CVXBuilding* BuildingFightResolve(const TScriptObjRef& ref, const char* function) {
  return NativeSelf<CVXBuilding>(ref, function);
}

i32 BuildingBestTargetCall(TScriptStack& s, const void*) {
  CVXBuilding* building = BuildingFightResolve(s.PopRef(), "Building::BestTarget");
  const CVXUnit* target = building ? BuildingBestTarget(*building) : nullptr;
  s.PushRef(target ? TScriptObjRef{target->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

// The arguments stay on the stack while the call waits; each return checks
// again and shoots once nothing is left to wait.
i32 BuildingAttackCall(TScriptStack& s, const void*) {
  // record marks the building's reference; the target's follows one SCRIPT_REF_SIZE higher, with
  // one more byte above both. They are read in place, not popped, so the next entry finds them
  // again.
  u8* record = s.sp - 1 - 2 * SCRIPT_REF_SIZE;
  auto answer = [&](bool result) {
    s.sp = record;
    s.PushBool(result);
    return SCRIPT_CONTINUE;
  };
  CVXBuilding* building = BuildingFightResolve(ScriptRefRead(record), "Building::Attack");
  auto* target = ObjectCast<CVXScriptObj>(ScriptRefObject(ScriptRefRead(record + SCRIPT_REF_SIZE)));
  // Checked on every entry, so a target that is lost or leaves the range during the wait ends the
  // call with false.
  if (!building || !target || !BuildingMayShoot(*building, *target)) return answer(false);
  const u32 now = SyncGameTime();
  // The stack pointer stays untouched on this path; only answer() drops the arguments.
  if (const u32 wait = BuildingShotWait(*building, now)) {
    *g_ScriptSleepOut = static_cast<i32>(wait);
    return SCRIPT_LATENT_WAIT;
  }
  return answer(BuildingShoot(*building, *target, now));
}

}  // namespace

i32 RegisterBuildingFightBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunction(&BuildingBestTargetCall, "Building::BestTarget", SCRIPT_TYPE_OBJ,
                                         {SCRIPT_TYPE_BUILDING}));
  KeepFirstError(vm, vm.RegisterLatentFunction(&BuildingAttackCall, "Building::Attack", 0, SCRIPT_TYPE_BOOL,
                                               {SCRIPT_TYPE_BUILDING, SCRIPT_TYPE_OBJ}));
  return 0;
}
