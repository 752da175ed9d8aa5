/*
 * Answers script questions about military strength: army totals and settlement counts by side, the
 * strength of units near a point and that of a named group. Side, value and settlement kind are
 * template arguments, so one body serves a whole family of script names and the registration
 * tables pair each instance with its name. Script player ids are 1-based and pass through
 * StrengthPlayerOf first; a bad id yields zeros. Totals are built in 64 bits and clamped when
 * handed to the script.
 */
#include "game/ai/StrengthNatives.h"

#include <optional>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapCells.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitEval.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjList.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The number of player records looped over, and also the highest id a script may pass.
constexpr i32 STRENGTH_PLAYERS = 16;

// Passed as a template argument, since a registered handler has no parameter to carry the side.
enum class EStrengthSide { OWN, ALLY, ENEMY };

// The 0-based player of a 1-based idPlayer; -1 outside 1..16.
i32 StrengthPlayerOf(i32 idPlayer) { return idPlayer >= 1 && idPlayer <= STRENGTH_PLAYERS ? idPlayer - 1 : -1; }

// Whether player record i stands on the side of player p (0..15): the
// player itself, allied (relation 1 or 2, the player included) or enemy (4).
bool OnStrengthSide(i32 p, i32 i, EStrengthSide side) {
  // Own is decided by index and not by relation, so the own totals leave out allies, while the
  // allied totals include the player.
  if (side == EStrengthSide::OWN) return i == p;
  const i32 relation = PlayerRelation(p, i);
  return side == EStrengthSide::ALLY ? relation == 1 || relation == 2 : relation == 4;
}

// ---- armies

i32 ArmyMilUnits(const CVXArmy& army, const std::string&) { return army.MilUnits; }
// This and the unit count ignore the class name; they take it to share one function type with
// ArmyClassCount.
i32 ArmyStrength(const CVXArmy& army, const std::string&) { return army.GetSquadEvalSum(); }
i32 ArmyClassCount(const CVXArmy& army, const std::string& className) { return army.GetClassCount(className); }

// The value summed over the armies of the player records 0..15 on the side.
i32 ArmySideSum(i32 idPlayer, EStrengthSide side, i32 (*value)(const CVXArmy&, const std::string&),
                const std::string& className) {
  // An id outside 1..16 ends here with 0. Past this point p is a valid record number for
  // PlayerRelation.
  const i32 p = StrengthPlayerOf(idPlayer);
  if (p < 0) return 0;
  i64 sum = 0;
  for (i32 i = 0; i < STRENGTH_PLAYERS; ++i) {
    if (!OnStrengthSide(p, i, side)) continue;
    // A record without an army adds nothing.
    if (const CVXArmy* army = GetPlayerArmy(i)) sum += value(*army, className);
  }
  return ClampToI32(sum);
}

template <EStrengthSide SIDE, i32 (*VALUE)(const CVXArmy&, const std::string&)>
i32 ArmySideNat(TScriptStack& s, const void*) {
  // The empty string only fills the class name parameter, which the values used with this template
  // do not read.
  s.Push<i32>(ArmySideSum(s.Pop<i32>(), SIDE, VALUE, std::string()));
  return SCRIPT_CONTINUE;
}

template <EStrengthSide SIDE>
i32 ClassSideNat(TScriptStack& s, const void*) {
  // Popped in a statement of its own because the class lies on top of the player id; two pops
  // within one argument list would have no fixed order.
  const std::string className = NativePopText(s);
  s.Push<i32>(ArmySideSum(s.Pop<i32>(), SIDE, &ArmyClassCount, className));
  return SCRIPT_CONTINUE;
}

// Answers the enemies' total strength and writes the lowest, highest and average through
// references. For enemies of 300, 0 and 600 it returns 900 with a minimum of 0, a maximum of 600
// and an average of 300.
i32 EnemyPlayersEvalNat(TScriptStack& s, const void*) {
  const TScriptObjRef averRef = s.PopRef();
  const TScriptObjRef maxRef = s.PopRef();
  const TScriptObjRef minRef = s.PopRef();
  const i32 p = StrengthPlayerOf(s.Pop<i32>());
  // Zeroed first, so the script's variables are defined even for a bad player id or a player
  // without enemies.
  for (const TScriptObjRef& ref : {minRef, maxRef, averRef}) AIWriteIntRef(ref, 0);
  i64 sum = 0;
  i64 count = 0;
  // Empty until the first enemy is seen, which keeps "no enemy" apart from an enemy of strength 0.
  std::optional<i32> least;
  std::optional<i32> most;
  for (i32 i = 0; p >= 0 && i < STRENGTH_PLAYERS; ++i) {
    if (!OnStrengthSide(p, i, EStrengthSide::ENEMY)) continue;
    const CVXArmy* army = GetPlayerArmy(i);
    // An enemy record without an army takes part with strength 0, so it lowers both the minimum
    // and the average.
    const i32 strength = army ? army->GetSquadEvalSum() : 0;
    sum += strength;
    ++count;
    if (!least || strength < *least) least = strength;
    if (!most || strength > *most) most = strength;
  }
  // A lowest or highest value of 0 or less is not written, and the zero from the start stays.
  if (least && *least > 0) AIWriteIntRef(minRef, *least);
  if (most && *most > 0) AIWriteIntRef(maxRef, *most);
  // The test also guards the division when there is no enemy.
  if (count > 0) AIWriteIntRef(averRef, ClampToI32(sum / count));
  s.Push<i32>(ClampToI32(sum));
  return SCRIPT_CONTINUE;
}

// ---- settlements

// The settlements of the map's list whose kind test answers true and whose
// owner stands on the side of idPlayer; with allOwners an idPlayer of 0 or
// less counts them whatever their owner.
i32 CountSettlementsOnSide(i32 idPlayer, EStrengthSide side, bool (*kind)(const CVXSettlement*), bool allOwners) {
  // Decided from the raw id, because StrengthPlayerOf turns both 0 and 17 into -1: with allOwners
  // an id of 0 counts everything, while 17 still gives 0.
  const bool everyOwner = allOwners && idPlayer <= 0;
  const i32 p = StrengthPlayerOf(idPlayer);
  if ((p < 0 && !everyOwner) || !g_CurrentMap) return 0;
  i32 count = 0;
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!settlement || !kind(settlement)) continue;
    const i32 owner = settlement->GetPlayerIndex();
    bool counted = everyOwner;
    if (!everyOwner) {
      counted = side == EStrengthSide::OWN ? owner == p : OnStrengthSide(p, owner, side);
      // One owner value is left out of the enemy counts even if its relation is hostile; own and
      // allied counts do not apply this exception.
      if (side == EStrengthSide::ENEMY && owner == STRENGTH_UNCOUNTED_ENEMY_OWNER) counted = false;
    }
    count += counted ? 1 : 0;
  }
  return count;
}

// ALL_OWNERS is false unless a row asks for it, so an id of 0 normally counts nothing.
template <EStrengthSide SIDE, bool (*KIND)(const CVXSettlement*), bool ALL_OWNERS = false>
i32 SettlementSideNat(TScriptStack& s, const void*) {
  s.Push<i32>(CountSettlementsOnSide(s.Pop<i32>(), SIDE, KIND, ALL_OWNERS));
  return SCRIPT_CONTINUE;
}

// ---- strength near a point and of a group

i64 StrengthOfUnit(const CVXScriptObj& unit) { return CalcUnitEval(unit) & STRENGTH_UNIT_EVAL_MASK; }

// Sorts the units within the circle by their owner's relation to the player. Here relation 1 goes
// to own and 2 to ally, so the allied figure leaves out the player's units, unlike the allied army
// sums. Other relations are ignored.
i32 EvalAround(TScriptStack& s, const void*) {
  const TScriptObjRef enemyRef = s.PopRef();
  const TScriptObjRef allyRef = s.PopRef();
  const TScriptObjRef ownRef = s.PopRef();
  const i32 range = s.Pop<i32>();
  const TScriptPoint at = s.PopPoint();
  const i32 p = StrengthPlayerOf(s.Pop<i32>());
  i64 own = 0, ally = 0, enemy = 0;
  if (p >= 0 && g_CurrentMap) {
    g_CurrentMap->VisitObjectsInArea(TCircleArea(at.x, at.y, range), MAPOBJ_UNIT, [&](CVXMapObj* object) {
      const auto* unit = ObjectCast<CVXScriptObj>(object);
      // The flag is tested again on the object itself, besides the filter given to the visit.
      if (!unit || !(unit->dwFlags & MAPOBJ_UNIT)) return true;
      switch (PlayerRelation(p, unit->GetPlayerIndex())) {
        case 1: own += StrengthOfUnit(*unit); break;
        case 2: ally += StrengthOfUnit(*unit); break;
        case 4: enemy += StrengthOfUnit(*unit); break;
        default: break;
      }
      return true;
    });
  }
  // Written on every path, so a bad player id or a missing map gives three zeros.
  AIWriteIntRef(ownRef, ClampToI32(own));
  AIWriteIntRef(allyRef, ClampToI32(ally));
  AIWriteIntRef(enemyRef, ClampToI32(enemy));
  return SCRIPT_CONTINUE;
}

// Sums the group's living units whoever owns them. An unknown name gives 0.
i32 EvalGroupNat(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CVXGroupQuery* group = nullptr;
  i64 sum = 0;
  // Find reports success with 0, hence the negation; the pointer is tested as well before it is
  // used.
  if (g_pGroupRegistry && !g_pGroupRegistry->Find(name, group) && group) {
    for (THandle handle : group->GetList().handles) {
      const auto* unit = ObjectCast<CVXScriptObj>(handle == HANDLE_NONE ? nullptr : HandleGet(handle));
      if (unit && (unit->dwFlags & MAPOBJ_UNIT)) sum += StrengthOfUnit(*unit);
    }
  }
  s.Push<i32>(ClampToI32(sum));
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterStrengthCountNatives(CScriptVM& vm) {
  using enum EStrengthSide;
  // Each row is a separate template instance, and all share the signature used in the loop below.
  // A value needing more arguments cannot join this table.
  const struct {
    TScriptHandler handler;
    const char* name;
  } players[] = {
      {&ArmySideNat<OWN, &ArmyMilUnits>, "MilUnits"},
      {&ArmySideNat<OWN, &ArmyStrength>, "MilEval"},
      {&ArmySideNat<ALLY, &ArmyMilUnits>, "AllyMilUnits"},
      {&ArmySideNat<ALLY, &ArmyStrength>, "AllyMilEval"},
      {&ArmySideNat<ENEMY, &ArmyMilUnits>, "EnemyMilUnits"},
      {&ArmySideNat<ENEMY, &ArmyStrength>, "EnemyMilEval"},
  };
  for (const auto& [handler, name] : players) {
    KeepFirstError(vm, vm.RegisterFunctionSig(handler, name, "int, int idPlayer"));
  }
  KeepFirstError(vm, vm.RegisterFunctionSig(&EnemyPlayersEvalNat, "EnemyPlayersEval",
                                            "int, int idPlayer, int *pMinEval, int *pMaxEval, int *pAverEval"));
  // "Outposts" is the one row with ALL_OWNERS set, so a script may pass 0 there to count outposts
  // of every owner.
  const struct {
    TScriptHandler handler;
    const char* name;
  } settlements[] = {
      {&SettlementSideNat<OWN, &IsBaseTownhall>, "Strongholds"},
      {&SettlementSideNat<ALLY, &IsBaseTownhall>, "AllyStrongholds"},
      {&SettlementSideNat<ENEMY, &IsBaseTownhall>, "EnemyStrongholds"},
      {&SettlementSideNat<OWN, &IsBaseVillage>, "Villages"},
      {&SettlementSideNat<ALLY, &IsBaseVillage>, "AllyVillages"},
      {&SettlementSideNat<ENEMY, &IsBaseVillage>, "EnemyVillages"},
      {&SettlementSideNat<OWN, &IsOutpost, true>, "Outposts"},
      {&SettlementSideNat<ALLY, &IsOutpost>, "AllyOutposts"},
      {&SettlementSideNat<ENEMY, &IsOutpost>, "EnemyOutposts"},
  };
  for (const auto& [handler, name] : settlements) {
    KeepFirstError(vm, vm.RegisterFunctionSig(handler, name, "int, int idPlayer"));
  }
  // The class counts take a second argument, so they are registered outside the tables, through
  // ClassSideNat.
  KeepFirstError(vm, vm.RegisterFunctionSig(&ClassSideNat<OWN>, "Count", "int, int idPlayer, str class"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ClassSideNat<ALLY>, "AllyCount", "int, int idPlayer, str class"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ClassSideNat<ENEMY>, "EnemyCount", "int, int idPlayer, str class"));
  return 0;
}

// "Eval" returns nothing and answers through its three int pointers, which EvalAround pops in
// reverse: enemy, ally, own.
i32 RegisterStrengthEvalNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&EvalAround, "Eval",
                                            "void, int idPlayer, point pt, int range, int *own, int *ally, int *enemy"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&EvalGroupNat, "EvalGroup", "int, str group"));
  return 0;
}
