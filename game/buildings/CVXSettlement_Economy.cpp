/*
 * Runs a settlement's economy as a set of timed passes, and keeps its loan. A pass computes new
 * values through helper functions, stores them in the settlement and arms its own thread again
 * with an interval from the shared constants, so ReadGamePlaySettings has to run before the first
 * pass. Loyalty changes go through loyaltyCap: the military count and DecreaseLoyalty feed that
 * pending sum, and LoyaltyCapThread later applies it to loyalty.
 */
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/buildings/SettlementEconomy.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

// The economy's threads of a settlement and its loan; the arithmetic is in
// SettlementEconomy.cpp.

TVXSettlementConstants g_SettlementConstants;

namespace {

// Null and dead objects and a missing class all count as not military, so callers can pass the
// result of a cast unchecked.
bool EconIsMilitary(const CVXScriptObj* object, const CVXScriptClass* military) {
  if (!object || object->IsDead() || !military) return false;
  const CVXScriptClass* cls = object->GetScriptClass();
  return cls && cls->IsKindOf(military);
}

}  // namespace

void CVXSettlement::ReadGamePlaySettings() {
  // One global set serves all settlements; once it is marked loaded, later calls keep it.
  if (g_SettlementConstants.loaded) return;
  LoadSettlementConstants(g_CmdGame->Constants(), g_SettlementConstants);
}

void CVXSettlement::ProductionThread(TVXThread& thread) {
  const TVXSettlementConstants& c = g_SettlementConstants;
  const i32 playerIndex = GetPlayerIndex();
  CVXWarehouse* store = GetWarehouse();
  const TVXGoldPass gold = SettlementGoldPass(loan, goldProduction, population, playerIndex, c);
  // The pass is computed in any case but applied only with gold production and at least
  // minPopulation people; otherwise the loan stands still too.
  if (goldProduction != 0 && population >= c.minPopulation) {
    loan = gold.loan;
    if (gold.loanCleared) g_BuildingGame->RebuildCmdList();
    // Without a warehouse the loan still changes, but the gold is stored nowhere.
    if (store) store->AddResource(gold.toWarehouse, RESOURCE_GOLD);
    if (playerIndex >= 0) g_BuildingGame->AddGoldTownhall(playerIndex, gold.produced);
  }
  const i32 food = SettlementFoodPass(foodProduction, population, playerIndex, c);
  if (store && foodProduction != 0 && population >= c.minPopulation) store->AddResource(food, RESOURCE_FOOD);
  RescheduleThreadDelay(thread, static_cast<u32>(c.productionInterval));
}

void CVXSettlement::RepairThread(TVXThread& thread) {
  const CVXHolder* garrison = GetHolder();
  const i32 points = garrison ? garrison->GetRepairPoints() : 0;
  const u32 count = static_cast<u32>(buildingList.handles.size());
  // The returned position is kept for the next pass, which hands it back to the walk as its
  // starting point.
  firstToRepair = SettlementRepairWalk(firstToRepair, count, points, [this](u32 at, i32 offered) {
    // A handle whose building is gone takes nothing.
    CVXBuilding* building = ObjectCast<CVXBuilding>(HandleGet(buildingList.handles[at]));
    return building ? building->Repair(offered) : 0;
  });
  RescheduleThreadDelay(thread, static_cast<u32>(g_SettlementConstants.repairInterval));
}

void CVXSettlement::GrowthThread(TVXThread& thread) {
  population = SettlementGrownPopulation(population, maxPopulation, GetPlayerIndex(), g_SettlementConstants);
  RescheduleThreadDelay(thread, static_cast<u32>(g_SettlementConstants.populationGrowthInterval));
}

void CVXSettlement::DecreaseThread(TVXThread& thread) {
  population = SettlementDecreasedPopulation(population, maxPopulation, g_SettlementConstants);
  RescheduleThreadDelay(thread, static_cast<u32>(g_SettlementConstants.populationDecreaseInterval));
}

void CVXSettlement::LoyaltyThread(TVXThread& thread) {
  // The class is looked up by each pass rather than kept: a reloaded class
  // folder would leave a kept pointer dangling.
  const CVXScriptClass* military = g_SCRegistry ? g_SCRegistry->FindClass("Military") : nullptr;
  i32 count = 0;
  CVXBuilding* central = GetCentralBuilding();
  // Without a central building, an owner or a map, the count around the settlement is skipped; the
  // garrison below is counted all the same.
  if (central && owner && g_CurrentMap) {
    TPoint centre;
    central->GetMapPos(centre);
    const i32 radius = SettlementPercentOf(central->sight, 160);
    count += CountMilitaryAround(*g_CurrentMap, centre, radius, owner->playerflag, military);
  }
  if (const CVXHolder* garrison = GetHolder()) {
    for (THandle unitHandle : garrison->unitList.handles) {
      if (EconIsMilitary(ObjectCast<CVXScriptObj>(HandleGet(unitHandle)), military)) ++count;
    }
  }
  loyaltyCap = SettlementPendingAfter(loyaltyCap, SettlementLoyaltyGain(count, g_SettlementConstants));
  RescheduleThreadDelay(thread, static_cast<u32>(g_SettlementConstants.loyaltyInterval));
}

void CVXSettlement::LoyaltyCapThread(TVXThread& thread) {
  loyalty = SettlementCappedLoyalty(loyalty, loyaltyCap, g_SettlementConstants);
  // Cleared after use, as the same sum would otherwise be applied again by the next pass.
  loyaltyCap = 0;
  RescheduleThreadDelay(thread, static_cast<u32>(g_SettlementConstants.loyaltyCapInterval));
}

void CVXSettlement::SetLoan(i32 amount) {
  // Replaces an earlier loan rather than adding to it. The stored figure includes interest, and
  // GetLoanPrincipal works back from it.
  loan = SettlementLoanWithInterest(amount, g_SettlementConstants);
  g_BuildingGame->RebuildCmdList();
}

i32 CVXSettlement::GetLoanPrincipal() const { return SettlementLoanPrincipal(loan, g_SettlementConstants); }

void CVXSettlement::DecreaseLoyalty(i32 tenths) {
  // Widening before the minus sign keeps the lowest i32 from overflowing: -2147483648 becomes
  // 2147483648. Loyalty itself changes only when LoyaltyCapThread runs.
  loyaltyCap = SettlementPendingAfter(loyaltyCap, -static_cast<i64>(tenths));
}
