// The script functions of unit combat: the latent attack, idle and taunt
// calls, the target searches and the attack clock.

#include "engine/core/SyncGameTime.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/UnitFight.h"
#include "game/objects/UnitMoveNatives.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Answers null when the reference yields no script object, so the callers test the result before
// using it.
CVXScriptObj* FightRefObj(const TScriptObjRef& ref) { return ObjectCast<CVXScriptObj>(ScriptRefObject(ref)); }

// A null object is pushed as a default reference, so a search without a result still leaves
// exactly one value on the stack.
void FightPushObj(TScriptStack& s, const CVXScriptObj* object) {
  s.PushRef(object ? TScriptObjRef{object->handle, 0} : TScriptObjRef{});
}

// Whether the caller is the unit's own command script (slot 0), the one
// thread the attack and idle steps wake.
bool FightCalledFromCommand(const CVXUnit& unit) {
  return g_CurrentScriptable == &unit && g_CurrentScriptSlot == 0;
}

// ---- the attack calls

enum class EFightCall { ATTACK, EVERYONE, TRAIN };

// Runs once when the script makes the call and again when the script resumes. The first round
// checks the target and starts the attack action; the second only turns the state word left in the
// record into the script's bool. Ships take their own branch, where the ship combat service
// decides in each round whether to wait on.
template <EFightCall CALL>
i32 FightAttackCall(TScriptStack& s, const void*) {
  static constexpr const char* NAMES[] = {"Unit::Attack", "Unit::AttackEveryone", "Unit::TrainAttack"};
  const char* name = NAMES[static_cast<int>(CALL)];
  // The record stays on the stack while the call waits, because the state word in it must survive
  // until the next round. It ends at the stack top, with the first-call flag as its last byte.
  u8* record = s.sp - FIGHT_ATTACK_RECORD;
  const bool first = s.sp[-1] != 0;
  u8* stateAt = record + FIGHT_ATTACK_STATE_AT;
  // Drops the whole record and pushes the result where it began, which overwrites it. Whatever is
  // needed from the record has to be read before this runs.
  auto answer = [&](bool result) {
    s.sp = record;
    s.PushBool(result);
    return SCRIPT_CONTINUE;
  };
  CVXUnit* unit = UnitNativeSelf(ScriptRefRead(record), name, false);
  if (!unit) return answer(false);
  // Copied bytewise, since a record with a one-byte flag at its end promises no alignment for the
  // word.
  i32 state = 0;
  std::memcpy(&state, stateAt, 4);
  CVXScriptObj* victim = FightRefObj(ScriptRefRead(record + SCRIPT_REF_SIZE));

  // This comes before the second-round test below because a ship's wait may take several rounds.
  // The state is written back after each round so that the next one continues from it. A ship in a
  // training call goes the ordinary way.
  if (g_ShipCombat->IsShip(*unit) && CALL != EFightCall::TRAIN) {
    if (first) state = 0;
    // A target gone during the ship's wait ends its attack action too.
    if (!victim) {
      if (unit->action == 2) unit->action = 0;
      return answer(false);
    }
    const i32 result = g_ShipCombat->ShipAttack(*unit, *victim, CALL == EFightCall::EVERYONE, state, g_ScriptSleepOut);
    std::memcpy(stateAt, &state, 4);
    // A negative result keeps the record and waits; zero answers false and a positive one true.
    if (result < 0) return SCRIPT_LATENT_WAIT;
    return answer(result != 0);
  }

  // Only state 3 counts as success. A call resumed with any other state, such as 0 because
  // something else woke the script, answers false.
  if (!first) return answer(state == FIGHT_STATE_ANSWER_TRUE);

  // Cleared before SetAction, because the attack step may write its answer into this word while
  // SetAction is still running.
  state = FIGHT_STATE_RUNNING;
  std::memcpy(stateAt, &state, 4);
  // A script other than the unit's command script is refused here, since the attack step would
  // never wake it from the open-ended wait below.
  if (unit->IsDead() || unit->Pos == g_NoPoint || !FightCalledFromCommand(*unit)) return answer(false);
  if (CALL == EFightCall::TRAIN) {
    // Training needs a valid target and a unit with at least 2 health; at 1 the call answers false
    // and leaves the current target alone.
    if (!victim || !unit->IsValidTarget(victim) || unit->health <= 1) return answer(false);
  }
  // The handle is taken as the target even when its object is gone.
  const THandle wanted = ScriptRefRead(record + SCRIPT_REF_SIZE).handle;
  // The attack count belongs to one target: repeating the call on the same target keeps it, a new
  // target starts again at 0.
  if (wanted != unit->target) {
    unit->target = wanted;
    unit->attacks = 0;
  }
  if (!victim) return answer(false);
  bool allowed = false;
  // The plain attack leaves the whole decision to CanAttack. The attack on everyone tests range
  // and permission separately, and training has already passed its own test above.
  switch (CALL) {
    case EFightCall::ATTACK:
      allowed = unit->CanAttack(victim);
      break;
    case EFightCall::EVERYONE:
      allowed = unit->IsInRange(*victim) && CVXUnit::IsAttackAllowed(unit, victim);
      break;
    case EFightCall::TRAIN:
      allowed = true;
      break;
  }
  if (!allowed) return answer(false);
  // Action 2 is the attack, the same number the ship branch clears when its target is gone.
  unit->SetAction(2);
  // The step may have answered already (the target went at once).
  std::memcpy(&state, stateAt, 4);
  if (state == FIGHT_STATE_ANSWER_TRUE || state == FIGHT_STATE_ANSWER_FALSE) {
    return answer(state == FIGHT_STATE_ANSWER_TRUE);
  }
  *g_ScriptSleepOut = -1;
  // With the sleep time at -1 the script has no wake-up time of its own and depends on the attack
  // step to resume it.
  return SCRIPT_LATENT_WAIT;
}

// ---- idle and taunt

template <bool TAUNT>
i32 FightIdleCall(TScriptStack& s, const void*) {
  // Idle and taunt share this record: the duration argument lies directly before the first-call
  // flag, so no separate state word is needed.
  u8* record = s.sp - FIGHT_IDLE_RECORD;
  const bool first = s.sp[-1] != 0;
  i32 time = 0;
  std::memcpy(&time, record + SCRIPT_REF_SIZE, 4);
  auto done = [&] {
    s.sp = record;
    return SCRIPT_CONTINUE;
  };
  CVXUnit* unit = UnitNativeSelf(ScriptRefRead(record), TAUNT ? "Unit::Taunt" : "Unit::Idle", false);
  // The second round has nothing to answer; it removes the record and lets the script go on.
  if (!unit || !first) return done();
  // A unit off the map, or a call from another script, gets a plain timed sleep and keeps its
  // action and target. Negative times become 0, so a passed -1 cannot turn into the open-ended
  // wait used below.
  if (unit->Pos == g_NoPoint || !FightCalledFromCommand(*unit)) {
    *g_ScriptSleepOut = std::max(time, 0);
    return SCRIPT_LATENT_WAIT;
  }
  // Target and attack count are dropped before the action changes, so a later attack on the same
  // object counts from 0 again.
  unit->target = HANDLE_NONE;
  unit->attacks = 0;
  unit->SetAction(TAUNT ? 5 : 4);
  // SetAction may leave the unit in some other action. Then no idle step would end the wait, so
  // the call returns at once.
  if (unit->action != 4 && unit->action != 5) return done();
  *g_ScriptSleepOut = -1;
  return SCRIPT_LATENT_WAIT;
}

// Only raises a flag on the unit; the current action and target stay, and the script does not
// wait.
i32 FightForceIdle(TScriptStack& s, const void*) {
  if (CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::ForceIdle", false)) unit->forceIdleAnim = 1;
  return SCRIPT_CONTINUE;
}

// ---- searches

i32 FightBestInSquadSight(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::BestTargetInSquadSight", true);
  FightPushObj(s, unit ? unit->BestTargetInSquadSight(nullptr) : nullptr);
  return SCRIPT_CONTINUE;
}

// Arguments come off the stack last first: the filter text, then the unit. The text is copied
// before its script string is released, so the filter stays valid during the search.
i32 FightBestInSquadSightOf(TScriptStack& s, const void*) {
  TScriptStr* text = s.PopStr();
  const std::string filter = ScriptStrText(text);
  ScriptStrRelease(text);
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::BestTargetInSquadSight", true);
  FightPushObj(s, unit ? unit->BestTargetInSquadSight(filter.c_str()) : nullptr);
  return SCRIPT_CONTINUE;
}

i32 FightBestForPos(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::BestTargetForPos", true);
  FightPushObj(s, unit ? unit->BestTargetForPos() : nullptr);
  return SCRIPT_CONTINUE;
}

// Radius, centre and unit are popped in the reverse of the order in which they are registered
// below; changing one side alone would misread the stack.
i32 FightBestInRange(TScriptStack& s, const void*) {
  const i32 radius = s.Pop<i32>();
  const TScriptPoint centre = s.PopPoint();
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::BestTargetInRange", true);
  FightPushObj(s, unit ? unit->BestTargetInRange({centre.x, centre.y}, radius) : nullptr);
  return SCRIPT_CONTINUE;
}

i32 FightEnemyInSquadSight(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::IsEnemyInSquadSight", true);
  s.PushBool(unit && unit->IsEnemyInSquadSight());
  return SCRIPT_CONTINUE;
}

i32 FightEnemiesInSight(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::EnemiesInSight", false);
  s.PushBool(unit && unit->EnemiesInSight());
  return SCRIPT_CONTINUE;
}

// The other object is popped first because it is the second argument. If either is gone the answer
// is false.
i32 FightInRange(TScriptStack& s, const void*) {
  CVXScriptObj* other = FightRefObj(s.PopRef());
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::InRange", false);
  s.PushBool(unit && other && unit->InRange(*other));
  return SCRIPT_CONTINUE;
}

i32 FightBestCurseTarget(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::GetBestCurseTarget", false);
  FightPushObj(s, unit ? unit->GetBestCurseTarget() : nullptr);
  return SCRIPT_CONTINUE;
}

// ---- the attack clock

i32 FightTimeWithoutAttack(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::TimeWithoutAttack", false);
  // The subtraction is unsigned, so it stays right when the clock passes the signed range or
  // wraps: a last attack at -16 and a time of 16 give 32. Without a unit the answer is 0, the same
  // as for an attack just made.
  s.Push<i32>(unit ? static_cast<i32>(SyncGameTime() - static_cast<u32>(unit->lastattack)) : 0);
  return SCRIPT_CONTINUE;
}

i32 FightSetLastAttackTime(TScriptStack& s, const void*) {
  if (CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::SetLastAttackTime", false))
    unit->lastattack = static_cast<i32>(SyncGameTime());
  return SCRIPT_CONTINUE;
}

}  // namespace

// The parameter lists must match what the functions pop, and the result types what they push. The
// number after a latent function's name is the room for its state between arguments and flag: 4
// bytes for the attack calls' state word, 0 for idle and taunt.
void RegisterUnitFightBindings(CScriptVM& vm) {
  constexpr TScriptType UNIT = SCRIPT_TYPE_UNIT;
  constexpr TScriptType OBJ = SCRIPT_TYPE_OBJ;
  constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  constexpr TScriptType NONE = SCRIPT_TYPE_VOID;
  KeepFirstError(vm,
                 vm.RegisterLatentFunction(FightAttackCall<EFightCall::ATTACK>, "Unit::Attack", 4, BOOL, {UNIT, OBJ}));
  KeepFirstError(vm, vm.RegisterLatentFunction(FightAttackCall<EFightCall::EVERYONE>, "Unit::AttackEveryone", 4, BOOL,
                                               {UNIT, OBJ}));
  KeepFirstError(
      vm, vm.RegisterLatentFunction(FightAttackCall<EFightCall::TRAIN>, "Unit::TrainAttack", 4, BOOL, {UNIT, OBJ}));
  KeepFirstError(vm, vm.RegisterLatentFunction(FightIdleCall<false>, "Unit::Idle", 0, NONE, {UNIT, INT}));
  KeepFirstError(vm, vm.RegisterLatentFunction(FightIdleCall<true>, "Unit::Taunt", 0, NONE, {UNIT, INT}));
  KeepFirstError(vm, vm.RegisterFunction(FightForceIdle, "Unit::ForceIdle", NONE, {UNIT}));
  KeepFirstError(vm, vm.RegisterFunction(FightBestInSquadSight, "Unit::BestTargetInSquadSight", OBJ, {UNIT}));
  // Shares its script name with the line above; the extra string parameter tells the two apart.
  KeepFirstError(vm, vm.RegisterFunction(FightBestInSquadSightOf, "Unit::BestTargetInSquadSight", OBJ, {UNIT, STR}));
  KeepFirstError(vm, vm.RegisterFunction(FightBestForPos, "Unit::BestTargetForPos", OBJ, {UNIT}));
  KeepFirstError(vm, vm.RegisterFunction(FightBestInRange, "Unit::BestTargetInRange", OBJ, {UNIT, POINT, INT}));
  KeepFirstError(vm, vm.RegisterFunction(FightEnemyInSquadSight, "Unit::IsEnemyInSquadSight", BOOL, {UNIT}));
  KeepFirstError(vm, vm.RegisterFunction(FightEnemiesInSight, "Unit::EnemiesInSight", BOOL, {UNIT}));
  KeepFirstError(vm, vm.RegisterFunction(FightInRange, "Unit::InRange", BOOL, {UNIT, OBJ}));
  // Declared to return a unit where the other searches return an object, though both are pushed as
  // the same kind of reference.
  KeepFirstError(vm, vm.RegisterFunction(FightBestCurseTarget, "Unit::GetBestCurseTarget", UNIT, {UNIT}));
  KeepFirstError(vm, vm.RegisterFunction(FightTimeWithoutAttack, "Unit::TimeWithoutAttack", INT, {UNIT}));
  KeepFirstError(vm, vm.RegisterFunction(FightSetLastAttackTime, "Unit::SetLastAttackTime", NONE, {UNIT}));
}
