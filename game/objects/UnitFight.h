#pragma once

// What the unit's attack cycle and its script functions share: the layout of
// the latent calls' records on the command script's stack, and the states of
// an attack call.

#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"

class CVXScriptObj;
class CVXUnit;

// Unit::Attack, Unit::AttackEveryone, Unit::TrainAttack: unit, target, the
// state word, the first-call flag.
inline constexpr u32 FIGHT_ATTACK_STATE_AT = 2 * SCRIPT_REF_SIZE;
inline constexpr u32 FIGHT_ATTACK_RECORD = FIGHT_ATTACK_STATE_AT + 4 + 1;
// Unit::Idle, Unit::Taunt: unit, the time left, the first-call flag.
inline constexpr u32 FIGHT_IDLE_RECORD = SCRIPT_REF_SIZE + 4 + 1;

// The attack call's state word: 0 running, 1 the blow was delivered, 2 no
// blow; the step's answer for the call's second round: 3 true, 4 false.
inline constexpr i32 FIGHT_STATE_RUNNING = 0;
inline constexpr i32 FIGHT_STATE_DELIVERED = 1;
inline constexpr i32 FIGHT_STATE_NO_BLOW = 2;
inline constexpr i32 FIGHT_STATE_ANSWER_TRUE = 3;
inline constexpr i32 FIGHT_STATE_ANSWER_FALSE = 4;

// The notification of a local unit under attack.
inline constexpr char FIGHT_UNIT_ATTACKED[] = "unit attacked";

// The record (bytes long, ending at the stack top) of the latent call the
// unit's command script waits in, when that call is the unit's own; null
// otherwise.
u8* FightLatentRecord(CVXUnit& unit, u32 bytes);
// The best of the candidates for the searcher (CVXUnit::ScoreTarget; units
// before catapults), the picked unit's danger raised. inRangeOnly skips
// candidates outside minrange..range, enemiesOnly other than enemies.
CVXScriptObj* FightPickTarget(CVXUnit& searcher, const TMapObjList& candidates, const char* filterClass,
                              bool inRangeOnly, bool enemiesOnly);

class CScriptVM;
// "Unit::Attack", "Unit::AttackEveryone", "Unit::TrainAttack", "Unit::Idle",
// "Unit::Taunt", "Unit::ForceIdle", the target searches, "Unit::InRange",
// "Unit::GetBestCurseTarget", "Unit::TimeWithoutAttack",
// "Unit::SetLastAttackTime" (registered with the object types).
void RegisterUnitFightBindings(CScriptVM& vm);
