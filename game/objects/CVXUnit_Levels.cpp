// A unit's experience and level, the attributes that follow from them, and
// the experience of kills and training.

#include <algorithm>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CVXUnitBonuses.h"
#include "game/objects/ItemSeams.h"
#include "game/objects/UnitGame.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// An unset class field reads as 0, so it adds nothing to the sums that follow.
i32 UnitLevelClassValue(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

// Item bonuses come from a file: their sums wrap at 32 bits, and the
// experience a level is looked up for stays within i32.
void UnitLevelsAddBonus(i32& value, i32 bonus) {
  // The sum goes through u32 because signed overflow is undefined in C++, while unsigned addition
  // wraps: 2147483647 plus 1 gives -2147483648.
  value = static_cast<i32>(static_cast<u32>(value) + static_cast<u32>(bonus));
}
// The caller must widen to i64 before adding, otherwise the sum has overflowed before it gets
// here.
i32 UnitLevelsClampI32(i64 value) { return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX)); }

// A training candidate's score, lower is better (see BestTrainingTarget).
struct TUnitTrainingSearch {
  CVXUnit* searcher = nullptr;
  CVXUnit* taken = nullptr;  // taken at once: the search ends
  CVXUnit* best = nullptr;
  // Counts once best is set; until then the first scored candidate is accepted whatever its score.
  i64 bestScore = 0;
};

// Distance between the rims of two objects: centres 100 apart with radii 30 and 20 give 50, and
// overlapping objects give 0 rather than a negative number.
i32 UnitEdgeDistance(const CVXMapObj& a, const CVXMapObj& b) {
  auto radius = [](const CVXMapObj& o) {
    const CVXScriptClass* c = o.GetScriptClass();
    return c ? UnitLevelClassValue(c->radius) : 0;
  };
  const i64 d = PointDistance(a.Pos, b.Pos);
  return static_cast<i32>(std::max<i64>(0, d - radius(a) - radius(b)));
}

}  // namespace

// The old level is read before the experience changes, and RecalcAttributes, which rewrites level,
// runs before the second reading. The animation and the best unit record are therefore touched
// just when the level really moved.
void CVXUnit::SetExperience(i32 value, bool recalc) {
  if (value == experience) return;
  const i32 oldLevel = GetLevel();
  experience = value;
  if (recalc) RecalcAttributes();
  if (GetLevel() == oldLevel) return;
  UpdateVisibleAnim();
  NoteBestUnit();
}

void CVXUnit::NoteBestUnit() {
  const i32 owner = GetPlayerIndex();
  if (owner < 0) return;
  g_UnitGame->NoteUnitLevel(owner, GetLevel(), GetDisplayName(), ScriptClass && ScriptClass->IsKindOfName("Military"),
                            false);
}

// Goes through the experience, because RecalcAttributes derives the level from it and would
// overwrite a level set directly. A unit already at the wanted inherent level keeps its
// experience, including what it has gathered towards the next level.
void CVXUnit::SetLevel(i32 value) {
  value = std::clamp(value, 1, UNIT_MAX_LEVEL);
  if (value == GetInherentLevel()) return;
  SetExperience(GetExperienceForLevel(value), true);
}

// Rebuilds the attributes from the class values on each call, so repeated calls do not stack
// bonuses. The order matters: formation percentages apply to the bare class values, and the flat
// unit and item bonuses come on top. Whatever changes experience, hero or items has to call this
// again.
void CVXUnit::RecalcAttributes() {
  if (g_WorldMode->IsEditor() || IsDead()) return;
  const i32 oldMax = maxhealth;
  // The AI's evaluation of the unit goes out and back in with the new values.
  g_UnitGame->AIRemoveUnitEval(*this);
  const i32 byExperience = GetLevelForExperience(experience);
  const i32 perLevel = (dwFlags & MAPOBJ_HERO) ? g_UnitConstants.heroHealthPerLevel : g_UnitConstants.healthPerLevel;
  const CVXScriptClass* c = ScriptClass;
  // The first level adds nothing: class health 200 with 10 per level gives 220 at level 3. The
  // level here comes from the unit's own experience, so hero and item experience do not raise
  // health this way.
  maxhealth = static_cast<i32>(i64{c ? UnitLevelClassValue(c->maxHealth) : 0} + i64{byExperience - 1} * perLevel);
  minattack = c ? UnitLevelClassValue(c->minAttack) : 0;
  maxattack = c ? UnitLevelClassValue(c->maxAttack) : 0;
  defensemelee = c ? UnitLevelClassValue(c->defenseSlash) : 0;
  defenserange = c ? UnitLevelClassValue(c->defensePierce) : 0;
  range = c ? UnitLevelClassValue(c->range) : 0;
  attackRating = 0;
  // Standing in position: the class of the hero's formation adds its bonuses
  // to the hero and to the units of its army.
  if (method == "stand_position") {
    const CVXUnit* leader = (dwFlags & MAPOBJ_HERO) ? this : ObjectCast<CVXUnit>(HandleGet(hero));
    const CVXFormObj* formation = leader && leader->FormSlot ? leader->FormSlot->formation : nullptr;
    if (const TVXFormationClass* shape = formation ? formation->shape : nullptr) {
      attackRating += shape->BonusAttack;
      // Percentages use integer division: a defence of 20 with a bonus of 25 becomes 25, while a
      // defence of 3 gains nothing.
      defensemelee += static_cast<i32>(i64{defensemelee} * shape->BonusDefenceSlash / 100);
      defenserange += static_cast<i32>(i64{defenserange} * shape->BonusDefencePierce / 100);
      range += static_cast<i32>(i64{range} * shape->BonusRange / 100);
    }
  }
  if (const TVXUnitBonuses* bonus = g_UnitBonuses ? g_UnitBonuses->Find(handle) : nullptr) {
    minattack = BonusWrappedSum(minattack, bonus->minattack);
    maxattack = BonusWrappedSum(maxattack, bonus->maxattack);
    maxhealth = BonusWrappedSum(maxhealth, bonus->maxhealth);
    defensemelee = BonusWrappedSum(defensemelee, bonus->defense_slash);
    defenserange = BonusWrappedSum(defenserange, bonus->defense_pierce);
  }
  // Both come from saves as they stand: their sum may leave the i32 range.
  const i64 effective = i64{experience} + HeroArmyExpBonus(*this);
  const i32 levelBonus = 0;
  // Held items: each item type's bonuses once, the first of its type counting.
  i64 itemExperience = 0;
  i64 itemLevels = 0;
  for (i32 i = 0; i < GetItemCount(); ++i) {
    CVXItem* item = GetItem(i);
    TVXItemBonus bonus;
    if (!item || !g_Items->Bonus(*item, bonus)) continue;
    const std::string type = g_Items->TypeId(*item);
    bool seen = false;
    // Looks back over the earlier slots, so with item types A, B, A the third slot is skipped.
    for (i32 j = 0; j < i && !seen; ++j) seen = GetItem(j) && g_Items->TypeId(*GetItem(j)) == type;
    if (seen) continue;
    UnitLevelsAddBonus(maxhealth, bonus.health);
    UnitLevelsAddBonus(minattack, bonus.attack);
    // The attack bonus shifts both ends and maxattack widens the top: 5 to 8 with attack 2 and
    // maxattack 3 becomes 7 to 13.
    UnitLevelsAddBonus(maxattack, bonus.attack);
    UnitLevelsAddBonus(maxattack, bonus.maxattack);
    UnitLevelsAddBonus(defensemelee, bonus.defenseSlash);
    UnitLevelsAddBonus(defenserange, bonus.defensePierce);
    itemExperience += bonus.experience;
    itemLevels += bonus.level;
  }
  // Item experience goes in before the level lookup, item levels are added to its result.
  level = UnitLevelsClampI32(i64{GetLevelForExperience(UnitLevelsClampI32(effective + itemExperience))} + levelBonus +
                             itemLevels);
  // Pairs with AIRemoveUnitEval above; a return placed between the two would leave the AI without
  // this unit's evaluation.
  g_UnitGame->AIAddUnitEval(*this);
  if (oldMax > 0 && maxhealth != oldMax) {
    // Keeps the share of health: 50 of 100 becomes 60 of 120. An old maximum of 0 is skipped,
    // since it would be the divisor.
    SetHealth(static_cast<i32>(i64{health} * maxhealth / oldMax));
  }
}

i32 CVXUnit::KillExperienceFor(const CVXScriptObj* victim) const {
  const auto* prey = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(victim));
  if (!prey) return 0;
  return KillExperience(GetInherentLevel(), prey->GetInherentLevel(), prey->GetLevel(),
                        g_UnitGame->KillExperienceLimit());
}

i32 CVXUnit::GainKillExperience(i32 gain) {
  const CVXPlayer* owner = GetPlayer();
  const i32 modifier = owner ? owner->expmodifier : 0;
  // The roll is passed as a function, so ChanceMultiply decides whether it is drawn. A unit
  // without an owner uses a modifier of 0.
  const i32 result = ChanceMultiply(gain, modifier, [] { return g_CmdGame->SyncRange(0, 99); });
  SetExperience(UnitLevelsClampI32(i64{experience} + result), true);
  // The hero's army experience comes with heroes.
  return result;
}

void CVXUnit::GainTrainingExperience(CVXScriptObj* trainee, i32 damage) {
  if (!trainee || !(dwFlags & SCRIPTOBJ_TRAINING) || !(trainee->dwFlags & SCRIPTOBJ_TRAINING)) return;
  i32 low = 0;
  i32 high = 0;
  GetTrainingSpan(GetInherentLevel(), g_UnitConstants.maxTrain1Level, low, high);
  const i32 gain = TrainingGain(high - low, trainee->health, damage, trainee->maxhealth);
  SetExperience(UnitLevelsClampI32(i64{experience} + gain), true);
}

// Picks the candidate with the lowest score, but a valid target that can attack is taken on sight.
// At distance 200, within range, with danger 2 and no other surcharge, the score is 200 + 80 - 100
// = 180. At distance 30 without surcharges it is 30, below 50, and the search ends there.
CVXUnit* CVXUnit::BestTrainingTarget() {
  if (!g_CurrentMap || Pos == g_NoPoint) return nullptr;
  TMapObjList candidates;
  g_CurrentMap->FindObjectsInCircle(candidates, Pos, sight, MAPOBJ_UNIT, nullptr, nullptr, GetPlayerIndex());
  TUnitTrainingSearch search;
  search.searcher = this;
  for (CVXMapObj* object : candidates) {
    auto* other = ObjectCast<CVXUnit>(object);
    if (!other || other == this || other->IsDead()) continue;
    if (IsValidTarget(other) && other->maxattack > 0) {
      search.taken = other;
      break;
    }
    if (!other->IsTraining()) continue;
    const i32 distance = UnitEdgeDistance(*this, *other);
    i64 score = distance;
    if (other->dwFlags & MAPOBJ_HERO) score += 100;
    score += 40 * i64{other->GetDanger()};
    if (distance < minrange) score += 40;
    if (other->dwFlags & MAPOBJ_WALKING) score += 80;
    if (distance <= range) {
      if (score < 50) {
        search.taken = other;
        break;
      }
      score -= 100;
    }
    // On equal scores the later candidate wins.
    if (!search.best || score <= search.bestScore) {
      search.best = other;
      search.bestScore = score;
    }
  }
  CVXUnit* chosen = search.taken ? search.taken : search.best;
  // Danger weighs 40 a point in the score, so marking the choice steers later searches towards
  // other targets.
  if (chosen) chosen->AddDanger(1);
  return chosen;
}
