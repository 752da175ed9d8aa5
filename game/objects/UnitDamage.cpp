// What one blow does, and entity points turned into map points.

#include "game/objects/UnitDamage.h"

#include <algorithm>
#include <limits>

#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Projection.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXUnit.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

TVXDamageConstants g_DamageConstants;
bool g_BloodlustActive = false;

namespace {

// The section the damage keys live in.
constexpr char DMG_SECTION[] = "GamePlay";
// A training blow never takes a unit below this share (1/10) of its maximum.
constexpr i32 DMG_TRAINING_FLOOR_DIVISOR = 10;
// Ratings: the difference at which the roll reaches maxattack.
constexpr i64 DMG_RATING_SPAN = 20;
// A rage above this many points shows its mark.
constexpr i32 DMG_RAGE_MARK_ABOVE = 5;
// A blow under a sacrifice's protection still takes this much.
constexpr i64 DMG_MERCY_FLOOR = 2;
// Where the terrain under a unit is probed, from its position.
constexpr i32 DMG_TERRAIN_PROBE = 32;

// Every intermediate change stays in the 32-bit range, so the next product
// (a 32-bit value times a 32-bit percentage) fits in 64 bits.
i64 DmgFit(i64 value) {
  return std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max());
}
i32 DmgToI32(i64 value) { return static_cast<i32>(DmgFit(value)); }

// perc percent of value, truncated towards zero, in 64 bits (both in the 32-bit range).
i64 DmgPerc(i64 value, i64 perc) { return DmgFit(DmgFit(value) * DmgFit(perc) / 100); }

CVXUnit* DmgUnitOf(CVXScriptObj& object) {
  return (object.dwFlags & MAPOBJ_UNIT) ? ObjectCast<CVXUnit>(&object) : nullptr;
}

CVXScriptClass* DmgEffectClass(const char* name) { return g_SCRegistry ? g_SCRegistry->FindClass(name) : nullptr; }

const TVXDamageConstants& DmgConstants() {
  if (!g_DamageConstants.loaded) LoadDamageConstants(g_CmdGame->Constants(), g_DamageConstants);
  return g_DamageConstants;
}

// The rating a blow's roll compares: level + the attack or defence value,
// plus the blows at the current target with the combat skill.
i64 DmgRating(const CVXUnit* unit, i64 value) {
  if (!unit) return 1;
  i64 rating = static_cast<i64>(unit->GetLevel()) + value;
  if (unit->HasFlag(UNITSPEC_COMBAT_SKILL)) rating += unit->attacks;
  return rating;
}

i64 DmgDefenceValue(const CVXScriptObj& attacker, const CVXUnit* attackerUnit, const CVXScriptObj& target) {
  if (attackerUnit && attackerUnit->HasFlag(UNITSPEC_PENETRATING)) return 0;
  const CVXScriptClass* scriptClass = attacker.GetScriptClass();
  const i32 type = scriptClass ? scriptClass->damageType : DAMAGE_TYPE_SLASH;
  if (type == DAMAGE_TYPE_SLASH) return target.defensemelee;
  if (type == DAMAGE_TYPE_PIERCE) return target.defenserange;
  // Siege and none meet no defence.
  return 0;
}

// The ground under the unit exposes it to full blows.
bool DmgOnExposedGround(const CVXScriptObj& target) {
  if (!g_CurrentMap) return false;
  const CVXTerrainGrids& terrain = g_CurrentMap->GetTerrain();
  const i64 x = static_cast<i64>(target.Pos.x) + DMG_TERRAIN_PROBE;
  const i64 y = static_cast<i64>(target.Pos.y) + DMG_TERRAIN_PROBE;
  if (x < 0 || y < 0 || x >= terrain.GetWidth() || y >= terrain.GetHeightUnits()) return false;
  return terrain.GetTypeAt(static_cast<i32>(x), static_cast<i32>(y)) == TERRAIN_TYPE_EXPOSED;
}

bool DmgHasProjectile(const CVXScriptObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && !scriptClass->projectileClass.empty() && scriptClass->projectileClass != CLASS_TEXT_UNSET;
}

// A training blow: neither side goes below a tenth of its maximum health.
void DmgTrainingFloor(const CVXScriptObj& attacker, const CVXScriptObj& target, i64& attackerChange,
                      i64& targetChange) {
  const i64 targetFloor = target.maxhealth / DMG_TRAINING_FLOOR_DIVISOR;
  if (target.health + targetChange < targetFloor) {
    targetChange = target.health < targetFloor ? 0 : targetFloor - target.health;
  }
  const i64 attackerFloor = attacker.maxhealth / DMG_TRAINING_FLOOR_DIVISOR;
  if (attacker.health + attackerChange < attackerFloor) attackerChange = attackerFloor - attacker.health;
}

// Under a sacrifice's protection a change above 2 shrinks to its share (at least 2).
i64 DmgMercy(i64 change, i64 coverOfMercy) {
  const i64 size = change < 0 ? -change : change;
  if (size <= DMG_MERCY_FLOOR) return change;
  const i64 kept = std::max(DMG_MERCY_FLOOR, DmgPerc(size, coverOfMercy));
  return change < 0 ? -kept : kept;
}

TVXBlow DmgResult(i64 attackerChange, i64 targetChange) {
  TVXBlow blow;
  blow.attackerChange = DmgToI32(attackerChange);
  // A blow never heals its target, whatever the class values or keys say.
  blow.targetChange = DmgToI32(std::min<i64>(targetChange, 0));
  return blow;
}

}  // namespace

void LoadDamageConstants(const CHashIni* ini, TVXDamageConstants& out) {
  struct TKey {
    const char* name;
    i32 TVXDamageConstants::*field;
  };
  static constexpr TKey KEYS[] = {
      {"DeathBlowPerc", &TVXDamageConstants::deathBlowPerc},
      {"SpreadPerc", &TVXDamageConstants::spreadPerc},
      {"ChargeTime", &TVXDamageConstants::chargeTime},
      {"ChargeBonusPerc", &TVXDamageConstants::chargeBonusPerc},
      {"SpikePerc", &TVXDamageConstants::spikePerc},
      {"TramplePerc", &TVXDamageConstants::tramplePerc},
      {"VampireBlowPerc", &TVXDamageConstants::vampireBlowPerc},
      {"BleedingPerc", &TVXDamageConstants::bleedingPerc},
      {"RagePerc", &TVXDamageConstants::ragePerc},
      {"FullArmor", &TVXDamageConstants::fullArmor},
      {"MinDamage", &TVXDamageConstants::minDamage},
      {"CoverOfMercy", &TVXDamageConstants::coverOfMercy},
  };
  out = TVXDamageConstants{};
  for (const TKey& key : KEYS) {
    i32 value = 0;
    if (ini && !ini->GetInt(DMG_SECTION, key.name, value)) out.*key.field = value;
  }
  out.loaded = true;
}

void ResetDamageConstants() { g_DamageConstants = TVXDamageConstants{}; }

TVXBlow CalcAttackDamage(CVXScriptObj& attacker, CVXScriptObj& target, bool counterBlow) {
  const TVXDamageConstants& k = DmgConstants();
  CVXUnit* attackerUnit = DmgUnitOf(attacker);
  CVXUnit* targetUnit = DmgUnitOf(target);

  // 1-4: the roll between minattack and maxattack, scaled by the bonus.
  const i64 attackerRating = DmgRating(attackerUnit, attacker.attackRating);
  const i64 targetRating = DmgRating(targetUnit, DmgDefenceValue(attacker, attackerUnit, target));
  const i64 bonus = g_AttackBonusTable.GetBonus(attacker, target);
  i64 value = 0;
  if (attackerUnit && attackerUnit->HasFlag(UNITFLAG_CURSED)) {
    value = attacker.minattack;
  } else if ((targetUnit && DmgOnExposedGround(target)) || g_BloodlustActive) {
    value = attacker.maxattack;
  } else {
    const i64 d = std::clamp<i64>(attackerRating - targetRating + DMG_RATING_SPAN, 0, DMG_RATING_SPAN);
    value = (static_cast<i64>(attacker.maxattack) - attacker.minattack) * d / DMG_RATING_SPAN + attacker.minattack;
  }
  value = DmgFit(value);
  i64 targetChange = -DmgPerc(value, bonus);
  i64 attackerChange = 0;
  if (!attackerUnit || !targetUnit) return DmgResult(attackerChange, targetChange);

  if (attackerUnit->IsTraining() || targetUnit->IsTraining()) {
    DmgTrainingFloor(attacker, target, attackerChange, targetChange);
    return DmgResult(attackerChange, targetChange);
  }

  const char* effect = nullptr;
  const i64 targetHealth = target.health;
  const i64 targetMax = target.maxhealth;
  const i64 attackerHealth = attacker.health;
  if (attackerUnit->HasFlag(UNITSPEC_SPREAD_DAMAGE) && targetMax > 0) {
    // Three 32-bit factors: the product needs more than 64 bits at the extremes.
    const __int128 spread = static_cast<__int128>(targetMax - targetHealth) * (100 - static_cast<i64>(k.spreadPerc)) *
                            targetChange / (targetMax * 100);
    targetChange = DmgFit(targetChange - static_cast<i64>(std::clamp<__int128>(spread, INT64_MIN / 2, INT64_MAX / 2)));
  }
  if (attackerUnit->HasFlag(UNITSPEC_RAGE)) {
    const i64 threshold = DmgPerc(attacker.maxhealth, k.ragePerc);
    if (attackerHealth > threshold) {
      const i64 rage = std::min(attackerHealth - threshold, targetHealth);
      attackerChange = DmgFit(attackerChange - rage);
      targetChange = DmgFit(targetChange - rage);
      if (rage > DMG_RAGE_MARK_ABOVE) effect = "Rage";
    }
  }
  if (attackerUnit->HasFlag(UNITSPEC_CHARGE)) {
    const i64 now = SyncGameTime();
    if (attackerUnit->lastattack == 0 || static_cast<i64>(attackerUnit->lastattack) + k.chargeTime < now) {
      targetChange = DmgFit(targetChange + DmgPerc(targetChange, k.chargeBonusPerc));
      effect = "Charge";
    }
  }
  if (targetUnit->HasFlag(UNITSPEC_FULL_ARMOR)) targetChange = DmgFit(targetChange + k.fullArmor);
  targetChange = std::min<i64>(targetChange, -static_cast<i64>(k.minDamage));

  if (!counterBlow) {
    if (attackerUnit->HasFlag(UNITSPEC_DEATH_BLOW) &&
        targetHealth <= DmgPerc(targetMax, k.deathBlowPerc) - targetChange) {
      targetChange = -targetHealth;
      effect = "DeathBlow";
    }
    if (targetUnit->HasFlag(UNITSPEC_SPIKE_DAMAGE) && !DmgHasProjectile(attacker)) {
      attackerChange = DmgFit(attackerChange + DmgPerc(targetChange, k.spikePerc));
    }
    if (attackerUnit->HasFlag(UNITSPEC_BLEEDING) && !(target.dwFlags & MAPOBJ_HERO)) {
      targetChange = -DmgPerc(targetMax, k.bleedingPerc);
    }
    if (targetUnit->HasFlag(UNITSPEC_DEFENSIVE_STAND) && attackerUnit->attacks == 0) {
      TVXBlow stand;
      stand.defensiveEffect = DmgEffectClass("DefensiveStand");
      return stand;
    }
    if (attackerUnit->HasFlag(UNITSPEC_VAMPIRE_BLOW)) {
      attackerChange = DmgFit(attackerChange - DmgPerc(targetChange, k.vampireBlowPerc));
    }
    if (targetUnit->HasFlag(UNITSPEC_TRAMPLE_DAMAGE) && target.CanAttack(&attacker)) {
      const TVXBlow counter = CalcAttackDamage(target, attacker, true);
      attackerChange = DmgFit(attackerChange + DmgPerc(counter.targetChange, k.tramplePerc));
    }
    targetChange = std::max(targetChange, -targetHealth);
    attackerChange = std::max(attackerChange, -attackerHealth);
  }

  if (targetUnit->HasFlag(UNITFLAG_PROTECTED)) targetChange = DmgMercy(targetChange, k.coverOfMercy);
  if (attackerUnit->HasFlag(UNITFLAG_PROTECTED)) attackerChange = DmgMercy(attackerChange, k.coverOfMercy);
  TVXBlow blow = DmgResult(attackerChange, targetChange);
  if (effect) blow.effect = DmgEffectClass(effect);
  return blow;
}

// ------------------------------------------------------------ entity points

namespace {

// The scroll bounds of the view: the view's own while one exists, else
// those of the current map (the same rectangle every machine computes).
TRect DmgScrollBounds(const CVXMap& map) {
  if (g_VisibleManager) return g_VisibleManager->GetScrollBounds();
  return CVXVisibleManager::ScrollBoundsOf(map.GetBounds());
}

bool DmgInside(const TRect& r, TPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

// The points of a kind as map points around the object; its position without any.
u32 DmgObjectPoints(const CVXMapObj& object, i32 kind, TPoint* out) {
  TPoint offsets[ENTITY_POINTS_MAX];
  const u32 count = GetObjectEntityPoints(object, kind, offsets, ENTITY_POINTS_MAX);
  u32 n = 0;
  for (u32 i = 0; i < count; ++i) {
    if (EntityPointToMap(object.Pos, offsets[i].x, offsets[i].y, true, out[n])) ++n;
  }
  if (n == 0) out[n++] = object.Pos;
  return n;
}

}  // namespace

bool EntityPointToMap(TPoint pos, i32 dx, i32 dy, bool clamp, TPoint& out) {
  if (!g_CurrentMap) return false;
  CVXMap& map = *g_CurrentMap;
  const TPoint base = MapToScreen(map, pos);
  TPoint screen{base.x + dx, base.y + dy};
  const TRect view = DmgScrollBounds(map);
  if (clamp) {
    screen.x = std::clamp(screen.x, view.left, std::max(view.left, view.right));
    screen.y = std::clamp(screen.y, view.top, std::max(view.top, view.bottom));
  } else if (!DmgInside(view, screen)) {
    return false;
  }
  out = ScreenToMap(map, screen);
  return clamp || DmgInside(map.GetBounds(), out);
}

void EntityPointsToMap(TPoint* points, u32 count, i32 x, i32 y) {
  for (u32 i = 0; i < count; ++i) {
    TPoint at{x, y};
    (void)EntityPointToMap({x, y}, points[i].x, points[i].y, true, at);
    points[i] = at;
  }
}

u32 GetObjectEntityPoints(const CVXMapObj& object, i32 kind, TPoint* out, u32 n) {
  const TVXEntityDesc* entity = object.GetEntity();
  return entity ? static_cast<const TVXEntityDescFull*>(entity)->GetPoints(kind, out, n) : 0;
}

void FindClosestAttackPoints(const CVXScriptObj& attacker, const CVXScriptObj& target, TPoint& attackerPoint,
                             TPoint& targetPoint) {
  TPoint from[ENTITY_POINTS_MAX];
  TPoint to[ENTITY_POINTS_MAX];
  const u32 fromCount = DmgObjectPoints(attacker, ENTITY_POINT_LAUNCH, from);
  const u32 toCount = DmgObjectPoints(target, ENTITY_POINT_FIRE, to);
  attackerPoint = from[0];
  targetPoint = to[0];
  u64 best = std::numeric_limits<u64>::max();
  for (u32 i = 0; i < fromCount; ++i) {
    for (u32 j = 0; j < toCount; ++j) {
      const i64 dx = static_cast<i64>(from[i].x) - to[j].x;
      const i64 dy = static_cast<i64>(from[i].y) - to[j].y;
      const u64 squared = static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy);
      if (squared < best) {
        best = squared;
        attackerPoint = from[i];
        targetPoint = to[j];
      }
    }
  }
}
