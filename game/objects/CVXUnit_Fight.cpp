// Unit combat: the attack cycle, blows and shots, the reaction of an attacked
// unit, the permission rules, the target searches with their danger, and the
// idle and taunt animations that share the cycle.

#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"

#include "zovm/base/SyncGuard.h"

TService<IVXCombatBuildings> g_CombatBuildings;
TService<IVXShotLauncher> g_ShotLauncher;
TService<IVXCombatGame> g_CombatGame;
TService<IVXCombatAI> g_CombatAI;
TService<IVXCombatHeroes> g_CombatHeroes;
TService<IVXShipCombat> g_ShipCombat;

i32 CVXUnit::GetDanger() { return danger; }

void CVXUnit::AddDanger(i32 amount) { danger = std::clamp(danger + amount, 0, 6); }

void CVXUnit::AttackStep() {}
i32 CVXUnit::RangedAttackStep() { return 0; }
void CVXUnit::OnAttacked(CVXScriptObj* attacker) { (void)attacker; }
void CVXUnit::PlayAnimSound() { CVXScriptObj::PlayAnimSound(); }
bool CVXUnit::ShootAt(CVXScriptObj* target) {
  (void)target;
  return false;
}
bool CVXUnit::IsAttackAllowed(CVXScriptObj* attacker, CVXScriptObj* target) {
  (void)attacker, (void)target;
  return false;
}
bool CVXUnit::ScoreTarget(CVXUnit& candidate, const char* filterClass, i64& score, bool& takeNow) {
  (void)candidate, (void)filterClass, (void)score, (void)takeNow;
  return false;
}
CVXScriptObj* CVXUnit::BestTargetInSquadSight(const char* filterClass) {
  (void)filterClass;
  return nullptr;
}
CVXScriptObj* CVXUnit::BestTargetForPos() { return nullptr; }
CVXScriptObj* CVXUnit::BestTargetInRange(TPoint centre, i32 radius) {
  (void)centre, (void)radius;
  return nullptr;
}
bool CVXUnit::IsEnemyInSquadSight() { return false; }
bool CVXUnit::EnemiesInSight() { return false; }
bool CVXUnit::InRange(const CVXScriptObj& other) const { return !IsInHolder() && IsInRange(other); }
CVXUnit* CVXUnit::GetBestCurseTarget() { return nullptr; }
void CVXUnit::IdleStep() {}
