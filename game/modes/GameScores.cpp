/*
 * Gathers the players' power from the current map and averages the score records of a team for the
 * scripts. A tally adds up field units, wagon cargo, garrisons, warehouse stock and settlement
 * points, either for one tally or for all player slots in a single pass, and both ways share the
 * same scoring helpers. The team scores take a separate path: they read each member's statistics
 * record and divide the sum by the team's size. Scripts reach them through the functions
 * registered at the end, with player numbers that start at 1.
 */
#include "game/modes/GameScores.h"

#include <bit>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapMemberWalk.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameDefeat.h"
#include "game/modes/TVXGameStats.h"
#include "game/objects/UnitEval.h"
#include "game/queries/ObjList.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The central building's kind that makes a settlement a town.
constexpr char SCORE_TOWNHALL_KIND[] = "BaseTownhall";
// Two towns and one other settlement give 2 * 20 + 3 = 43 points.
constexpr u32 TOWN_POINTS = 20;
constexpr u32 OTHER_SETTLEMENT_POINTS = 3;

// The strength a unit adds to a power score: the low 16 bits of its evaluation.
u32 ScoreUnitStrength(const CVXUnit& unit) { return static_cast<u32>(CalcUnitEval(unit)) & 0xFFFFu; }

// One shared bit is enough, so a mask of several players accepts the objects of each of them; a
// hidden object is refused whatever its owner.
bool ScoreCounts(u32 flags, u32 mask) { return (flags & mask) != 0 && (flags & MAPOBJ_HIDDEN) == 0; }

// Sums one score over the player's team and averages it.
template <class TScore>
u32 TeamAverage(i32 index, TScore score) {
  if (!g_Game || index < 0 || index >= PLAYER_COUNT) return 0;
  CVXPlayer* player = g_Game->GetPlayer(static_cast<u32>(index));
  if (!player) return 0;
  const std::vector<CVXPlayer*> team = GetTeamPlayers(*g_Game, *player);
  // An empty team must leave here, as the sum is divided by the team's size below.
  if (team.empty()) return 0;
  u32 sum = 0;
  for (CVXPlayer* member : team) {
    TVXGameStats* record = g_Game->GetStats().GetStatsByIndex(member->ID);
    // A member without a record adds nothing but still counts in the divisor, which lowers the
    // average.
    if (record) sum += static_cast<u32>(score(*record));
  }
  // The division drops the remainder: scores of 10 and 15 sum to 25 and average 12.
  return sum / static_cast<u32>(team.size());
}

// The script's player number counts from 1.
template <u32 (*SCORE)(i32)>
i32 TeamScoreFunction(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  // Script player 1 becomes index 0. Zero and negative numbers become -1, for which TeamAverage
  // returns 0.
  s.Push<i32>(static_cast<i32>(SCORE(player > 0 ? player - 1 : -1)));
  return SCRIPT_CONTINUE;
}

// The unit and the wagon an object of the map is: a plain unit or a wagon
// is told by its class id alone (one call), any other class through the
// casts. unit is null for an object that is no unit.
struct TScoreKind {
  const CVXUnit* unit = nullptr;
  const CVXWagon* wagon = nullptr;
};
TScoreKind ScoreKindOf(CVXMapObj* object) {
  const TClassId id = object->GetClassId();
  // The ids are compared for equality, so a class derived from either one does not match and goes
  // through the casts at the end. The static_cast relies on that exact match.
  if (id == CVXUnit::CLASS_ID) return {static_cast<const CVXUnit*>(object), nullptr};
  if (id == CVXWagon::CLASS_ID) {
    const auto* wagon = static_cast<const CVXWagon*>(object);
    // A wagon is given in both roles: as a unit for its strength and as a wagon for its cargo.
    return {wagon, wagon};
  }
  return {ObjectCast<CVXUnit>(object), ObjectCast<CVXWagon>(object)};
}

// A unit on the map adds its strength, a wagon its cargo too.
void ScoreFieldUnit(TVXPowerTally& tally, u32 strength, const CVXWagon* wagon) {
  tally.fieldUnits += strength;
  // Cargo that is not gold is added to the food, whatever its type says.
  if (wagon) (wagon->type == RESOURCE_GOLD ? tally.gold : tally.food) += static_cast<u32>(wagon->amount);
}

// A settlement of the tally's player: its warehouse's stock and its points.
void ScoreOwnSettlement(TVXPowerTally& tally, const CVXSettlement& settlement) {
  // A settlement without a warehouse has no stock to add but still earns its points below.
  if (const CVXWarehouse* store = settlement.GetWarehouse()) {
    tally.gold += static_cast<u32>(store->GetStock(RESOURCE_GOLD));
    tally.food += static_cast<u32>(store->GetStock(RESOURCE_FOOD));
  }
  // A settlement whose central building is gone scores as an outpost.
  const CVXBuilding* central = settlement.GetCentralBuilding();
  const CVXScriptClass* kind = central ? central->GetScriptClass() : nullptr;
  // The condition takes in the null test, so a missing central building or one without a script
  // class falls to the lower points.
  tally.settlementPoints += kind && kind->IsKindOfName(SCORE_TOWNHALL_KIND) ? TOWN_POINTS : OTHER_SETTLEMENT_POINTS;
}

// Calls add(slot) for every owner bit of flags within mask, lowest first.
template <class TAdd>
void ForEachOwnerSlot(u32 flags, u32 mask, TAdd&& add) {
  // owners & (owners - 1) clears the lowest set bit, so the loop runs once for each owner. For
  // 0b0101 it calls add(0), then add(2), and ends. Callers index the tallies with the slot, so
  // mask must hold only bits of player slots.
  for (u32 owners = flags & mask; owners != 0; owners &= owners - 1) add(static_cast<u32>(std::countr_zero(owners)));
}

// The mask of every slot taking part.
u32 PlayersMask(const TVXPowerTallies& tallies) {
  // A tally whose mask is 0 takes no part. If none does, the result is 0 and the callers skip
  // their walk.
  u32 mask = 0;
  for (const TVXPowerTally& tally : tallies) mask |= tally.mask;
  return mask;
}

}  // namespace

void IVXGameStatsParts::CollectPower(TVXPowerTally& tally) { tally.Collect(); }
void IVXGameStatsParts::CollectPowers(TVXPowerTallies& tallies) { CollectPowerTallies(tallies); }

bool TVXPowerTally::AddUnit(CVXMapObj* object) {
  // Objects that do not count are passed over with the same true as counted ones, so the map walk
  // gets one answer for both.
  if (!object || !ScoreCounts(object->dwFlags, mask) || (object->dwFlags & MAPOBJ_UNIT) == 0) return true;
  const TScoreKind kind = ScoreKindOf(object);
  if (kind.unit) ScoreFieldUnit(*this, ScoreUnitStrength(*kind.unit), kind.wagon);
  return true;
}

void TallyUnitsInRect(CVXMap& map, const TRect& area, TVXPowerTally& tally) {
  TRect clipped = area;
  clipped.Intersect(map.GetBounds());
  // Nothing is left to visit when the area lies wholly off the map, and a mask of 0 could match no
  // object.
  if (clipped.IsEmpty() || tally.mask == 0) return;
  WalkMapMembersInRect(map, clipped, tally.mask, [&tally](CVXMapObj* object) { return tally.AddUnit(object); });
}

void TallySettlements(CVXMap& map, TVXPowerTally& tally) {
  for (const std::unique_ptr<CVXPersistent>& slot : map.GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!settlement) continue;
    const i32 owner = settlement->GetPlayerIndex();
    // The range test keeps the shift within the player bits: owner 3 gives 8, while an owner of -1
    // gives 0, which the next line rejects.
    const u32 ownerBit = owner >= 0 && owner < PLAYER_COUNT ? 1u << owner : 0;
    // Stock and points need ownerMask to equal the owner's single bit, while units are matched
    // against the wider test of mask.
    if (ownerBit != 0 && ownerBit == tally.ownerMask) ScoreOwnSettlement(tally, *settlement);
    // The garrison is looked at in every settlement, whoever owns it, because the units inside are
    // judged by their own flags.
    const CVXHolder* holder = settlement->GetHolder();
    if (!holder) continue;
    const TObjListHandles& held = holder->unitList.handles;
    for (u32 n = 0; n < held.size(); ++n) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(held[n]));
      if (unit && ScoreCounts(unit->dwFlags, tally.mask)) tally.garrisonUnits += ScoreUnitStrength(*unit);
    }
  }
}

void TallyPlayersUnitsInRect(CVXMap& map, const TRect& area, TVXPowerTallies& tallies) {
  TRect clipped = area;
  clipped.Intersect(map.GetBounds());
  const u32 mask = PlayersMask(tallies);
  if (clipped.IsEmpty() || mask == 0) return;
  WalkMapMembersInRect(map, clipped, mask, [&tallies, mask](CVXMapObj* object) {
    if (!ScoreCounts(object->dwFlags, mask) || (object->dwFlags & MAPOBJ_UNIT) == 0) return true;
    const TScoreKind kind = ScoreKindOf(object);
    if (!kind.unit) return true;
    const u32 strength = ScoreUnitStrength(*kind.unit);
    // The strength is worked out once and given to each matching slot, so a unit whose flags carry
    // two players' bits counts in full for both.
    ForEachOwnerSlot(object->dwFlags, mask, [&](u32 slot) { ScoreFieldUnit(tallies[slot], strength, kind.wagon); });
    return true;
  });
}

void TallyPlayersSettlements(CVXMap& map, TVXPowerTallies& tallies) {
  const u32 mask = PlayersMask(tallies);
  if (mask == 0) return;
  for (const std::unique_ptr<CVXPersistent>& slot : map.GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!settlement) continue;
    const i32 owner = settlement->GetPlayerIndex();
    // The range test must come first, as owner is both an index and a shift count. A slot takes
    // the settlement only if its ownerMask is exactly the bit of its own index.
    if (owner >= 0 && owner < PLAYER_COUNT && tallies[static_cast<u32>(owner)].ownerMask == 1u << owner) {
      ScoreOwnSettlement(tallies[static_cast<u32>(owner)], *settlement);
    }
    const CVXHolder* holder = settlement->GetHolder();
    if (!holder) continue;
    const TObjListHandles& held = holder->unitList.handles;
    for (u32 n = 0; n < held.size(); ++n) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(held[n]));
      if (!unit || !ScoreCounts(unit->dwFlags, mask)) continue;
      const u32 strength = ScoreUnitStrength(*unit);
      // Garrisons go into a sum of their own, apart from fieldUnits, and as in the field each
      // matching slot gets the full strength.
      ForEachOwnerSlot(unit->dwFlags, mask, [&](u32 at) { tallies[at].garrisonUnits += strength; });
    }
  }
}

// Adds to what the tallies already hold, so they should start out empty: collecting twice into the
// same ones would count everything double. Without a current map they stay as they are.
void CollectPowerTallies(TVXPowerTallies& tallies) {
  if (!g_CurrentMap) return;
  TallyPlayersUnitsInRect(*g_CurrentMap, g_CurrentMap->GetBounds(), tallies);
  TallyPlayersSettlements(*g_CurrentMap, tallies);
}

void TVXPowerTally::Collect() {
  if (!g_CurrentMap) return;
  // Field units and garrisons come from two separate walks, the first over map members and the
  // second over settlements' holders; each fills its own sums.
  TallyUnitsInRect(*g_CurrentMap, g_CurrentMap->GetBounds(), *this);
  TallySettlements(*g_CurrentMap, *this);
}

u32 CalcTeamMilitaryScore(i32 player) {
  // The four team scores differ only in the record method they pass to TeamAverage.
  return TeamAverage(player, [](TVXGameStats& record) { return record.CalcMilitaryScore(); });
}

u32 CalcTeamPowerScore(i32 player) {
  return TeamAverage(player, [](TVXGameStats& record) { return record.CalcPowerScore(); });
}

u32 CalcTeamAchievementsScore(i32 player) {
  return TeamAverage(player, [](TVXGameStats& record) { return record.CalcAchievementsScore(); });
}

u32 CalcTeamOverallScore(i32 player) {
  return TeamAverage(player, [](TVXGameStats& record) { return record.CalcOverallScore(); });
}

i32 RegisterScoreFunctions(CScriptVM& vm) {
  // The signature text names the result first and then the argument; both have to match the i32
  // that TeamScoreFunction pushes and pops. The outcome of each registration goes to
  // KeepFirstError, and the later ones are still made after a failure, so the 0 returned below
  // does not report one.
  KeepFirstError(vm, vm.RegisterFunctionSig(&TeamScoreFunction<&CalcTeamMilitaryScore>, "GetTeamMilitaryScore",
                                            "int, int player"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&TeamScoreFunction<&CalcTeamPowerScore>, "GetTeamPowerScore",
                                            "int, int player"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&TeamScoreFunction<&CalcTeamAchievementsScore>,
                                            "GetTeamAchievementsScore", "int, int player"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&TeamScoreFunction<&CalcTeamOverallScore>, "GetTeamOverallScore",
                                            "int, int player"));
  return 0;
}
