// Unit combat: the attack cycle, blows and shots, the reaction of an attacked
// unit, the permission rules, the target searches with their danger, and the
// idle and taunt animations that share the cycle.

#include <algorithm>

#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/LocalPlayer.h"
#include "engine/script/CInterpreter.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/ObjectSeams.h"
#include "game/objects/UnitDamage.h"
#include "game/objects/UnitFight.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

TService<IVXCombatBuildings> g_CombatBuildings;
TService<IVXShotLauncher> g_ShotLauncher;
TService<IVXCombatGame> g_CombatGame;
TService<IVXCombatAI> g_CombatAI;
TService<IVXShipCombat> g_ShipCombat;

namespace {

// Danger decays by one per full period; a read this long after the last
// decay decays again.
constexpr i32 FIGHT_DANGER_PERIOD = 1024;
// Each point adds 40 to a target's score in ScoreTarget, so danger can add at most 240.
constexpr i32 FIGHT_DANGER_MAX = 6;
// Entity animations of the cycle.
constexpr i32 FIGHT_ANIM_ATTACK = 4;
constexpr i32 FIGHT_ANIM_IDLE = 12;
constexpr i32 FIGHT_ANIM_TAUNT = 19;
// A blow of a unit whose entity has no attack animation lands at once and
// the cycle comes back after this long.
constexpr u32 FIGHT_BARE_ATTACK_TIME = 500;
// A capture that is attacked this near its building or wagon is dropped.
constexpr i32 FIGHT_CAPTURE_GIVE_UP_DISTANCE = 1000;
// A dead unit on the ground draws below this z, under the living.
constexpr i32 FIGHT_DEAD_TOP_Z = 999;

// An empty text and the unset marker both count as no class.
bool FightHasClassText(const std::string& text) { return !text.empty() && text != CLASS_TEXT_UNSET; }

bool FightKindOf(const CVXScriptObj& object, const char* kind) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->IsKindOfName(kind);
}

bool FightWaterUnit(const CVXScriptObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->waterUnit != CLASS_INT_UNSET && scriptClass->waterUnit != 0;
}

bool FightIsCatapult(const CVXScriptObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->cppClass == "CVXCatapult";
}

// The slot number is checked against the table before it is used as an index.
bool FightHasAnim(const TVXEntityDesc* entity, i32 anim) {
  return entity && anim >= 0 && anim < static_cast<i32>(TVXEntityDesc::ANIM_SLOTS) &&
         entity->anims[static_cast<u32>(anim)].present;
}

// The live script object under a handle, or null.
CVXScriptObj* FightObject(THandle handle) {
  if (handle == HANDLE_NONE) return nullptr;
  return ObjectCast<CVXScriptObj>(HandleGet(handle));
}

// The time from now until the object's animation ends (a delay of 0 still
// starts it a tick later); 0 without one.
i64 FightTimeToAnimEnd(const CVXMapObj& object) {
  u32 times[4];
  object.GetAnimTimes(times);
  // All bits set means there is no animation. Otherwise the difference is taken unsigned and read
  // as signed, so an end at 1500 seen at 1200 gives 300, and an end already passed gives 0.
  if (times[3] == 0xFFFFFFFFu) return 0;
  return std::max<i64>(0, static_cast<i32>(times[3] - SyncGameTime()));
}

// Copied byte by byte because a value on the script stack need not be aligned for an i32.
i32 FightReadI32(const u8* at) {
  i32 value;
  std::memcpy(&value, at, 4);
  return value;
}
void FightWriteI32(u8* at, i32 value) { std::memcpy(at, &value, 4); }

}  // namespace

// ------------------------------------------------------------ latent records

u8* FightLatentRecord(CVXUnit& unit, u32 bytes) {
  // Finds the arguments of the latent call on which the unit's script thread 0 is waiting: the top
  // bytes of that interpreter's stack. The pointer leads into the live stack, so fetch it again
  // after anything that may run or end the script.
  TScriptThreadRecord* record = unit.GetThreadData(0);
  if (!record || !record->interpreter) return nullptr;
  const CInterpreter& interpreter = *record->interpreter;
  if (interpreter.GetPendingOffset() < 0 || interpreter.GetStackOffset() < bytes) return nullptr;
  // The interpreter keeps its stack writable; only the accessor is const.
  u8* at = const_cast<u8*>(interpreter.GetStackBase()) + interpreter.GetStackOffset() - bytes;
  // The call must be this unit's own (its first argument names the unit).
  if (ScriptRefRead(at).handle != unit.handle) return nullptr;
  return at;
}

// ------------------------------------------------------------ danger

i32 CVXUnit::GetDanger() {
  const i64 elapsed = i64{static_cast<i32>(SyncGameTime())} - lastdangertime;
  if (elapsed > FIGHT_DANGER_PERIOD) {
    // Danger 5 after 2500 ticks loses 2500 / 1024 = 2 and becomes 3. The clock then restarts from
    // now, dropping the remaining 452 ticks.
    danger = static_cast<i32>(std::max<i64>(0, danger - elapsed / FIGHT_DANGER_PERIOD));
    lastdangertime = static_cast<i32>(SyncGameTime());
  }
  return danger;
}

// Goes through GetDanger so that overdue decay is taken off before the new amount is added.
void CVXUnit::AddDanger(i32 amount) { danger = std::clamp(GetDanger() + amount, 0, FIGHT_DANGER_MAX); }

// ------------------------------------------------------------ the attack cycle

void CVXUnit::AttackStep() {
  // Moves the waiting attack call through its states. A running attack starts its swing or strikes
  // at once; RangedAttackStep then stores whether the blow came off, and a later call here turns
  // that into the script's answer.
  u8* record = FightLatentRecord(*this, FIGHT_ATTACK_RECORD);
  if (!record) {
    // Nothing waits for the attack any more.
    action = OBJACTION_NONE;
    return;
  }
  i32 state = FightReadI32(record + FIGHT_ATTACK_STATE_AT);
  CVXScriptObj* victim = FightObject(ScriptRefRead(record + SCRIPT_REF_SIZE).handle);
  if (state == FIGHT_STATE_RUNNING) {
    // A victim that is gone or has no position cannot be struck; the state then becomes NO_BLOW
    // and is answered further down in this same call, so the script is not left waiting.
    if (victim && victim->Pos != g_NoPoint) {
      const TVXEntityDesc* entity = GetEntity();
      const THandle victimHandle = victim->handle;
      if (FightHasAnim(entity, FIGHT_ANIM_ATTACK)) {
        const i32 variant = PickAnimVariant(entity, FIGHT_ANIM_ATTACK);
        // A speedfactor of 200 plays an 800 tick swing in 400. The u64 keeps the product from
        // overflowing, and the lower bound of 1 avoids a division by zero.
        const u32 duration = static_cast<u32>(u64{entity->anims[static_cast<u32>(variant)].duration} * 100 /
                                              static_cast<u32>(std::max(1, speedfactor)));
        (void)StartAnim(variant, Pos, victim->Pos, 0, duration);
      } else {
        // No attack animation to carry the action moment: the blow lands now.
        const THandle self = handle;
        (void)RangedAttackStep();
        if (HandleGet(self) != this) return;
        SetAnimThread(FIGHT_BARE_ATTACK_TIME);
      }
      // Looked up again by handle because a bare blow may have removed the victim. With an
      // animation this runs when the swing starts, before the blow lands, which is why OnAttacked
      // works out a delay from the hit time.
      if (CVXScriptObj* still = FightObject(victimHandle)) still->OnAttacked(this);
      return;
    }
    state = FIGHT_STATE_NO_BLOW;
  }
  if (state == FIGHT_STATE_DELIVERED || state == FIGHT_STATE_NO_BLOW) {
    // The answer is true only while the victim still lives, so a blow that killed it answers
    // false.
    const bool delivered = state == FIGHT_STATE_DELIVERED && victim && !victim->IsDead();
    FightWriteI32(record + FIGHT_ATTACK_STATE_AT, delivered ? FIGHT_STATE_ANSWER_TRUE : FIGHT_STATE_ANSWER_FALSE);
    action = OBJACTION_NONE;
    // The answer has to be in the record before the thread resumes, since the script reads it from
    // there.
    if (!IsThreadRunning(0)) ResumeThread(0);
  }
}

i32 CVXUnit::RangedAttackStep() {
  u8* record = FightLatentRecord(*this, FIGHT_ATTACK_RECORD);
  const THandle self = handle;
  // With no waiting attack call, the blow goes to the unit's own target.
  const THandle victim = record ? ScriptRefRead(record + SCRIPT_REF_SIZE).handle : target;
  const i32 state = ShootAt(FightObject(victim)) ? FIGHT_STATE_DELIVERED : FIGHT_STATE_NO_BLOW;
  // The blow may have ended this unit (a spike blow inside a holder).
  if (HandleGet(self) != this) return state;
  // Fetched anew, since the blow may have changed the script's stack. The result replaces only a
  // RUNNING state, so one already stored is kept.
  record = FightLatentRecord(*this, FIGHT_ATTACK_RECORD);
  if (record && FightReadI32(record + FIGHT_ATTACK_STATE_AT) == FIGHT_STATE_RUNNING) {
    FightWriteI32(record + FIGHT_ATTACK_STATE_AT, state);
  }
  // Counted even when no blow came off.
  ++attacks;
  lastattack = static_cast<i32>(SyncGameTime());
  return state;
}

bool CVXUnit::ShootAt(CVXScriptObj* victim) {
  if (!victim || !IsValidTarget(victim)) return false;
  // Allows 150 beyond the range, so a victim that steps back a little during the swing is still
  // hit: a range of 300 reaches 450. The sum is done in 64 bits so it cannot overflow.
  if (i64{GetDistanceTo(*victim)} > i64{range} + 150) return false;
  const CVXScriptClass* ownClass = ScriptClass;
  if (!ownClass) return false;

  // A shot: the building projectile against buildings and ships, if any.
  const bool hard = (victim->dwFlags & MAPOBJ_BUILDING) ||
                    (ObjectCast<CVXUnit>(victim) && g_ShipCombat->IsShip(*ObjectCast<CVXUnit>(victim)));
  // A hard target without a building projectile falls through to the ordinary one; with neither,
  // the blow is melee.
  const std::string* projectile = nullptr;
  if (hard && FightHasClassText(ownClass->buildingProjectileClass)) {
    projectile = &ownClass->buildingProjectileClass;
  } else if (FightHasClassText(ownClass->projectileClass)) {
    projectile = &ownClass->projectileClass;
  }
  if (projectile) {
    CVXScriptClass* shotClass = g_SCRegistry ? g_SCRegistry->FindClass(projectile->c_str()) : nullptr;
    // A projectile class that is named but not registered means no blow at all; it does not fall
    // back to melee.
    if (!shotClass) return false;
    TPoint launch;
    TPoint impact;
    FindClosestAttackPoints(*this, *victim, launch, impact);
    // A launched shot counts as delivered here, and the damage and experience steps below are for
    // melee alone.
    return g_ShotLauncher->LaunchShot(*shotClass, *this, *victim, launch, impact);
  }

  // A melee blow.
  const TVXBlow blow = CalcAttackDamage(*this, *victim);
  auto* victimUnit = ObjectCast<CVXUnit>(victim);
  if (blow.effect) g_ObjectMarks->AttachMark(blow.effect->name.c_str(), *this);
  if (blow.defensiveEffect && victimUnit) g_ObjectMarks->AttachMark(blow.defensiveEffect->name.c_str(), *victim);

  // The change is in health, so -30 is a damage of 30.
  const i32 damage = -blow.targetChange;
  // Between two training units the blow yields training experience, and the damage is not reported
  // to the game.
  if (IsTraining() && (victim->dwFlags & SCRIPTOBJ_TRAINING)) {
    GainTrainingExperience(victim, damage);
  } else if (damage > 0) {
    g_CombatGame->NoteDamage(GetPlayerIndex(), victim->GetPlayerIndex(), damage);
  }
  // Read before the blow, because the victim may no longer exist afterwards.
  const i32 gain = KillExperienceFor(victim);
  const THandle victimHandle = victim->handle;
  const i32 victimPlayer = victim->GetPlayerIndex();
  const CVXScriptClass* victimClass = victim->GetScriptClass();
  const i32 victimMaxHealth =
      victimClass && victimClass->maxHealth != CLASS_INT_UNSET ? victimClass->maxHealth : victim->maxhealth;

  // The curse lifts with the blow (before the own change, which may end this unit).
  SetFlag(UNITFLAG_CURSED, false);
  victim->Heal(blow.targetChange);
  CVXScriptObj* after = FightObject(victimHandle);
  if (after != victim || victim->IsDead()) {
    g_CombatGame->NoteKill(GetPlayerIndex(), victimPlayer, victimMaxHealth);
    // Tested for null only; the pointer may be stale by now and must not be followed.
    if (victimUnit) {
      const i32 added = GainKillExperience(gain);
      if (CVXHero* leader = ObjectCast<CVXHero>(GetHero())) leader->AddArmyExperience(added);
    }
    // The kill hooks may erase this unit.
    if (!OnKill(after == victim ? victim : nullptr)) return true;
  }
  // Comes last because it may end this unit; no member may be touched after it.
  Heal(blow.attackerChange);
  return true;
}

bool CVXUnit::IsAttackAllowed(CVXScriptObj* attacker, CVXScriptObj* victim) {
  if (CVXScriptObj::IsDeadOrNull(attacker) || CVXScriptObj::IsDeadOrNull(victim)) return false;
  const CVXPlayer* owner = attacker->GetPlayer();
  // A restricted victim can be attacked only if one of its owner bits is also among the seeflags
  // of the attacker's player; an attacker without a player is refused.
  if ((victim->dwFlags & MAPOBJ_RESTRICTED) &&
      !(owner && (victim->dwFlags & owner->seeflags & MAPOBJ_OWNER_MASK))) {
    return false;
  }
  // Decided by the class kind, not by whether the class has a projectile.
  const bool ranged = FightKindOf(*attacker, "Ranged");
  const auto* victimUnit = ObjectCast<CVXUnit>(victim);
  if (victimUnit && victimUnit->HasFlag(UNITFLAG_IN_AIR) && !ranged) return false;
  // A land unit cannot strike a water unit in melee, while a water unit may strike either.
  if (!FightWaterUnit(*attacker) && FightWaterUnit(*victim) && !ranged) return false;
  if ((attacker->dwFlags | victim->dwFlags) & SCRIPTOBJ_MESSENGER) return false;
  const bool building = (victim->dwFlags & MAPOBJ_BUILDING) != 0;
  if (building && (FightKindOf(*victim, "FakeTower") || !g_CombatBuildings->CanBeAttacked(*victim))) return false;
  const CVXScriptClass* attackerClass = attacker->GetScriptClass();
  if (!attackerClass) return false;
  const bool unit = (victim->dwFlags & MAPOBJ_UNIT) != 0;
  // Types 0 and 1 hit buildings with a projectile; without one, a catapult is the only building
  // they can hit. Type 2 hits units and buildings alike, and other types may not attack.
  switch (attackerClass->damageType) {
    case 0:
    case 1:
      if (FightHasClassText(attackerClass->projectileClass)) return unit || building;
      return unit || (building && FightIsCatapult(*victim));
    case 2:
      return unit || building;
    default:
      return false;
  }
}

void CVXUnit::OnAttacked(CVXScriptObj* attacker) {
  const THandle self = handle;
  // Runs first and may end this unit, hence the handle check before any member is used.
  g_CombatAI->OnFight(*this, attacker);
  if (HandleGet(self) != this) return;
  // The hero keeps the army's member that was attacked (or itself), not the attacker.
  if (CVXHero* leader = HeroOf(*this)) leader->NoteAttack(handle, static_cast<i32>(SyncGameTime()));

  // An unarmed idler flinches when the blow lands.
  const TVXEntityDesc* entity = GetEntity();
  if (ScriptClass && ScriptClass->damageType == 3 && action == 4 && FightHasAnim(entity, FIGHT_ANIM_ATTACK) &&
      attacker) {
    const i32 variant = PickAnimVariant(entity, FIGHT_ANIM_ATTACK);
    const TVXEntityDesc::TAnim& anim = entity->anims[static_cast<u32>(variant)];
    // Times the flinch so that its action moment meets the blow: a hit at 5000 seen at 4400 with
    // an action time of 200 gives a delay of 400. A moment already past gives 0.
    const i64 delay = std::max<i64>(0, i64{attacker->GetHitTime()} - SyncGameTime() - anim.actionTime);
    (void)StartAnim(variant, Pos, g_NoPoint, static_cast<u32>(delay), 0);
    if (u8* record = FightLatentRecord(*this, FIGHT_IDLE_RECORD)) {
      // The flinch uses up part of the idle wait, so the script's idle does not get longer: 3000
      // left and a flinch ending in 800 leaves 2200.
      const i64 left = i64{FightReadI32(record + SCRIPT_REF_SIZE)} - FightTimeToAnimEnd(*this);
      FightWriteI32(record + SCRIPT_REF_SIZE, static_cast<i32>(std::max<i64>(0, left)));
    }
  }

  const i32 owner = GetPlayerIndex();
  // Told only to the local player, and only when the attacker belongs to someone else.
  if (owner >= 0 && owner == g_LocalPlayer->Index() && attacker && attacker->GetPlayerIndex() != owner) {
    PostNotificationAtObject(FIGHT_UNIT_ATTACKED, "", this);
  }

  // A capture under attack near its building or wagon is given up.
  if (method == "capture" && !cmdlist.empty()) {
    const auto* command = ObjectCast<CVXCmdObject>(cmdlist.front());
    CVXScriptObj* goal = command ? FightObject(command->handle) : nullptr;
    if (goal && ((goal->dwFlags & MAPOBJ_BUILDING) || FightKindOf(*goal, "Wagon")) &&
        GetDistanceTo(*goal) < FIGHT_CAPTURE_GIVE_UP_DISTANCE) {
      // The idle command is added before the capture is dropped, so the unit is not left with an
      // empty list when the capture was its one command.
      if (CVXCmd* idle = CreateCommand(this, "idle", CMDKIND_VOID)) {
        // A command that is not accepted still belongs to this function and has to be deleted
        // here.
        if (!AddCommand(idle, true)) delete idle;
      }
      (void)RemoveCommand(0);
    }
  }
}

// ------------------------------------------------------------ target searches

bool CVXUnit::ScoreTarget(CVXUnit& candidate, const char* filterClass, i64& score, bool& takeNow) {
  // Rates one candidate, where a lower score is better. False means it is no target at all;
  // takeNow tells the caller to stop searching.
  takeNow = false;
  if (!IsValidTarget(&candidate) || candidate.IsInHolder() || candidate.IsDead()) return false;
  const CVXScriptClass* candidateClass = candidate.GetScriptClass();
  const i32 factor =
      candidateClass && candidateClass->targetFactor != CLASS_INT_UNSET ? candidateClass->targetFactor : 0;
  // A negative class factor rules the candidate out; an unset one counts as 0.
  if (factor < 0) return false;
  i64 a = GetDistanceTo(candidate);
  // Averaged with the hero's distance, which draws the army to targets near its leader: 200 and
  // 400 give 300. The range tests below use this average too.
  if (const CVXUnit* leader = GetHero()) a = (a + leader->GetDistanceTo(candidate)) / 2;
  score = i64{factor} + 40 * i64{candidate.GetDanger()} + a;
  if (a < minrange) score += 40;
  if (candidate.dwFlags & MAPOBJ_WALKING) score += 80;
  if (filterClass && *filterClass && !(candidateClass && candidateClass->name == filterClass)) {
    // A candidate of another class than the wanted one also misses the in-range bonus below, so it
    // wins only when nothing better turns up.
    score += 200;
    return true;
  }
  if (a <= range) {
    // With factor 0 and no danger, a target at 30 scores 30 and is taken at once. At 120 with one
    // point of danger it scores 160, which drops to 60 if it is in range.
    if (score < 50) {
      takeNow = true;
      return true;
    }
    score -= 100;
  }
  return true;
}

CVXScriptObj* FightPickTarget(CVXUnit& searcher, const TMapObjList& candidates, const char* filterClass,
                              bool inRangeOnly, bool enemiesOnly) {
  CVXUnit* best = nullptr;
  i64 bestScore = 0;
  CVXScriptObj* catapult = nullptr;
  i32 catapultDistance = 0;
  for (CVXMapObj* object : candidates) {
    auto* other = ObjectCast<CVXScriptObj>(object);
    if (!other || other == &searcher) continue;
    if (enemiesOnly && !searcher.IsEnemy(*other)) continue;
    if (inRangeOnly && !searcher.IsInRange(*other)) continue;
    if (auto* unit = ObjectCast<CVXUnit>(other)) {
      i64 score = 0;
      bool takeNow = false;
      if (!searcher.ScoreTarget(*unit, filterClass, score, takeNow)) continue;
      if (takeNow) {
        best = unit;
        break;
      }
      // Equal scores go to the later candidate.
      if (!best || score <= bestScore) {
        best = unit;
        bestScore = score;
      }
    } else if (!best && FightIsCatapult(*other) && CVXUnit::IsAttackAllowed(&searcher, other)) {
      const i32 distance = searcher.GetDistanceTo(*other);
      // A catapult is a fallback: it is considered only until a unit qualifies, and the nearest
      // one is kept.
      if (!catapult || distance <= catapultDistance) {
        catapult = other;
        catapultDistance = distance;
      }
    }
  }
  if (best) {
    // Raises the score of this target in the next searches by 40 until the danger decays, so that
    // attackers spread out.
    best->AddDanger(1);
    return best;
  }
  return catapult;
}

namespace {

void FightCollect(TMapObjList& out, const CVXScriptObj& around, i32 radius, i32 player) {
  if (!g_CurrentMap || around.Pos == g_NoPoint || radius <= 0) return;
  g_CurrentMap->FindObjectsInCircle(out, around.Pos, radius, MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr, nullptr,
                                    player);
}

}  // namespace

CVXScriptObj* CVXUnit::BestTargetInSquadSight(const char* filterClass) {
  TMapObjList candidates;
  // What the squad sees is taken without an enemy test, while the circle search below asks for
  // enemies only.
  if (g_CombatAI->SquadSees(*this, candidates)) return FightPickTarget(*this, candidates, filterClass, false, false);
  // Applies to the fallback alone: a unit in a holder can still pick from what its squad sees.
  if (IsInHolder()) return nullptr;
  const CVXUnit* leader = GetHero();
  const CVXScriptObj& centre = leader ? static_cast<const CVXScriptObj&>(*leader) : *this;
  FightCollect(candidates, centre, centre.sight, GetPlayerIndex());
  return FightPickTarget(*this, candidates, filterClass, false, true);
}

CVXScriptObj* CVXUnit::BestTargetForPos() {
  TMapObjList candidates;
  FightCollect(candidates, *this, sight, GetPlayerIndex());
  return FightPickTarget(*this, candidates, nullptr, true, false);
}

CVXScriptObj* CVXUnit::BestTargetInRange(TPoint centre, i32 radius) {
  if (IsInHolder() || !g_CurrentMap) return nullptr;
  // Ranged units ignore the given radius and use their own sight, as does a call with a radius
  // below 1.
  if (radius < 1 || FightKindOf(*this, "Ranged")) radius = sight;
  if (radius <= 0 || centre == g_NoPoint) return nullptr;
  TMapObjList candidates;
  g_CurrentMap->FindObjectsInCircle(candidates, centre, radius, MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr, nullptr,
                                    GetPlayerIndex());
  return FightPickTarget(*this, candidates, nullptr, false, false);
}

bool CVXUnit::IsEnemyInSquadSight() {
  if (IsDead()) return false;
  TMapObjList seen;
  return g_CombatAI->SquadSees(*this, seen) && !seen.empty();
}

bool CVXUnit::EnemiesInSight() {
  if (IsDead() || IsInHolder()) return false;
  TMapObjList candidates;
  FightCollect(candidates, *this, sight, GetPlayerIndex());
  for (CVXMapObj* object : candidates) {
    auto* other = ObjectCast<CVXUnit>(object);
    if (!other || other == this || other->IsDead() || !IsEnemy(*other)) continue;
    // Enemies with a maximum attack of 0 or 1 do not count as a threat.
    if (other->maxattack >= 2 && IsValidTarget(other)) return true;
  }
  return false;
}

bool CVXUnit::InRange(const CVXScriptObj& other) const { return !IsInHolder() && IsInRange(other); }

CVXUnit* CVXUnit::GetBestCurseTarget() {
  TPoint at;
  GetMapPos(at);
  if (!g_CurrentMap || at == g_NoPoint || sight <= 0) return nullptr;
  TMapObjList candidates;
  g_CurrentMap->FindObjectsInCircle(candidates, at, sight, MAPOBJ_UNIT, nullptr, nullptr, GetPlayerIndex());
  CVXUnit* best = nullptr;
  i64 bestSpread = 0;
  for (CVXMapObj* object : candidates) {
    auto* other = ObjectCast<CVXUnit>(object);
    if (!other || other == this || other->IsDead() || !IsEnemy(*other)) continue;
    if ((other->dwFlags & SCRIPTOBJ_TEMPLATE) || other->HasFlag(UNITFLAG_CURSED)) continue;
    // Looks for the widest gap between least and greatest attack: 10 to 40 gives 30 and beats 50
    // to 60 with 10. On a tie the first found stays.
    const i64 spread = i64{other->maxattack} - other->minattack;
    if (!best || spread > bestSpread) {
      best = other;
      bestSpread = spread;
    }
  }
  return best;
}

// ------------------------------------------------------------ idle and taunt

void CVXUnit::IdleStep() {
  u8* record = FightLatentRecord(*this, FIGHT_IDLE_RECORD);
  if (!record) {
    action = OBJACTION_NONE;
    return;
  }
  // The waiting call keeps its remaining time right after the unit's reference, and each step
  // writes back what is left.
  i64 left = FightReadI32(record + SCRIPT_REF_SIZE);
  const bool taunt = action == 5;
  const TVXEntityDesc* entity = GetEntity();
  const i32 anim = taunt ? FIGHT_ANIM_TAUNT : FIGHT_ANIM_IDLE;
  bool started = false;
  if (FightHasAnim(entity, anim)) {
    const i32 variant = PickAnimVariant(entity, anim);
    const i64 length = entity->anims[static_cast<u32>(variant)].duration;
    // With walkanim set, no animation is played and the unit just waits out the time.
    if (walkanim == 0) {
      // Tries start delays 100 apart for as long as the animation still fits: with 1000 left and a
      // length of 700 there are four draws, at 0, 100, 200 and 300.
      for (i64 delay = 0; left >= length && delay <= left - length; delay += 100) {
        // Drawn before forceIdleAnim is looked at, so a forced start uses up a synchronized number
        // as well.
        const bool draw = g_CmdGame->SyncRange(1, taunt ? 3 : 15) == 1;
        if (!draw && !forceIdleAnim) continue;
        forceIdleAnim = 0;
        (void)StartAnim(variant, Pos, g_NoPoint, static_cast<u32>(delay), 0);
        left -= FightTimeToAnimEnd(*this);
        started = true;
        break;
      }
    }
  }
  if (!started) {
    // Nothing was started and no time is left, so the call is finished and the script goes on.
    if (left < 1) {
      FightWriteI32(record + SCRIPT_REF_SIZE, 0);
      action = OBJACTION_NONE;
      if (!IsThreadRunning(0)) ResumeThread(0);
      return;
    }
    // Waits out the whole remainder in one go; the 0 stored afterwards lets the next step finish
    // the call.
    SetAnimThread(static_cast<u32>(left));
    left = 0;
  }
  FightWriteI32(record + SCRIPT_REF_SIZE, static_cast<i32>(std::max<i64>(0, left)));
}

// ------------------------------------------------------------ sounds

namespace {

// The z an entry was linked at: its key, negated in an unsorted bin.
i32 FightEntryZ(const TVXZBinEntry& entry) {
  const CVXVisibleManager* manager = g_VisibleManager;
  if (!manager) return entry.key;
  for (i32 i = 0; i < manager->GetBinCount(); ++i) {
    // The entry knows its bin only by address, so the bins are searched for it. An unsorted bin
    // holds z 5 as -5, which is turned back here.
    if (&manager->GetBin(i) == entry.bin) return manager->IsBinSorted(i) ? entry.key : -entry.key;
  }
  return entry.key;
}

// Moves every layer entry of the unit's visible that lies above the dead's
// top z down to it.
void FightLowerDeadLayers(CVXUnit& unit) {
  auto* entity = unit.Visible ? ObjectCast<CVXVisibleEntity>(unit.Visible) : nullptr;
  if (!entity) return;
  bool lowered = false;
  for (i32 layer = 0; layer < entity->GetLayerCount(); ++layer) {
    TVXZBinEntry& entry = entity->GetEntry(layer);
    // Layers already at or below the limit stay where they are, so a repeated call changes
    // nothing.
    if (!entry.IsLinked() || FightEntryZ(entry) <= FIGHT_DEAD_TOP_Z) continue;
    entry.Insert(entity, FIGHT_DEAD_TOP_Z, layer);
    lowered = true;
  }
  if (!lowered) return;
  // Back to the layers' sort offsets; the body redraws in its new place.
  entity->UpdateEntries();
  entity->Invalidate();
}

}  // namespace

void CVXUnit::PlayAnimSound() {
  const THandle self = handle;
  // During an attack this is the moment the blow lands. It may end the unit, so the handle is
  // checked before the sound is played.
  if (action == 2) {
    (void)RangedAttackStep();
    if (HandleGet(self) != this) return;
  }
  if (action == 3) {
    // For this action, units that do not lead a large squad make no sound.
    if (g_CombatAI->LeadsLargeSquad(*this)) PlayRunningAnimSound(4750, 10);
  } else {
    PlayRunningAnimSound(4000, 4);
  }
  // A unit that dies in the air keeps its layers.
  if (action == OBJACTION_DEAD && !HasFlag(UNITFLAG_IN_AIR)) FightLowerDeadLayers(*this);
}
