#include "game/buildings/CVXSettlement.h"

#include "zovm/base/SyncGuard.h"

// The economy's passes: each thread only comes back after its interval
// until the economy fills them in.

TVXSettlementConstants g_SettlementConstants;

namespace {

u32 SettleEconomyInterval(i32 value) { return value > 0 ? static_cast<u32>(value) : 1u; }

}  // namespace

void CVXSettlement::ReadGamePlaySettings() { g_SettlementConstants.loaded = true; }

void CVXSettlement::ProductionThread(TVXThread& thread) {
  RescheduleThreadDelay(thread, SettleEconomyInterval(g_SettlementConstants.productionInterval));
}

void CVXSettlement::RepairThread(TVXThread& thread) {
  RescheduleThreadDelay(thread, SettleEconomyInterval(g_SettlementConstants.repairInterval));
}

void CVXSettlement::GrowthThread(TVXThread& thread) {
  RescheduleThreadDelay(thread, SettleEconomyInterval(g_SettlementConstants.populationGrowthInterval));
}

void CVXSettlement::DecreaseThread(TVXThread& thread) {
  RescheduleThreadDelay(thread, SettleEconomyInterval(g_SettlementConstants.populationDecreaseInterval));
}

void CVXSettlement::LoyaltyThread(TVXThread& thread) {
  RescheduleThreadDelay(thread, SettleEconomyInterval(g_SettlementConstants.loyaltyInterval));
}

void CVXSettlement::LoyaltyCapThread(TVXThread& thread) {
  RescheduleThreadDelay(thread, SettleEconomyInterval(g_SettlementConstants.loyaltyCapInterval));
}

void CVXSettlement::SetLoan(i32 amount) { loan = amount; }

i32 CVXSettlement::GetLoanPrincipal() const { return loan; }

void CVXSettlement::DecreaseLoyalty(i32 tenths) { loyaltyCap -= tenths; }
