/*
 * Computes the numbers of a settlement's economy: production, loans, population, loyalty and
 * repair. LoadSettlementConstants fills a table of constants from defaults and an ini section, and
 * most of the calculations take that table as an argument. They change no settlement; each returns
 * the new value, and the caller has to store it. Sums and products are made in 64 bits and brought
 * back into the i32 range. The last part scans a circle of the map for living objects of a script
 * class, to visit or count them.
 */
#include "game/buildings/SettlementEconomy.h"

#include <algorithm>
#include <limits>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr char ECON_SECTION[] = "GamePlay";

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
i32 EconClamp(i64 value) {
  return static_cast<i32>(std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

void EconLogInvalid(const char* key) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw("\r\n ");
  log.Printf("Invalid Parameter Value : %s", key);
}

// One key of the table: its name, its field, its least and greatest value.
struct TEconKey {
  const char* name;
  // A pointer to member, so that one loop can check and store every key of the table.
  i32 TVXSettlementConstants::* field;
  // Both limits are inclusive.
  i32 least;
  i32 greatest;
};

constexpr i32 ECON_ANY = std::numeric_limits<i32>::max();
constexpr i32 ECON_LEAST = std::numeric_limits<i32>::min();

// In the order the keys are read.
constexpr TEconKey ECON_KEYS[] = {
    {"PopulationDecreasePercent", &TVXSettlementConstants::populationDecreasePercent, 0, 100},
    {"PopulationDecreaseInterval", &TVXSettlementConstants::populationDecreaseInterval, 1, ECON_ANY},
    {"PopulationGrowthRate", &TVXSettlementConstants::populationGrowthRate, 0, ECON_ANY},
    {"PopulationGrowthInterval", &TVXSettlementConstants::populationGrowthInterval, 1, ECON_ANY},
    {"MinPopulation", &TVXSettlementConstants::minPopulation, 0, ECON_ANY},
    {"RepairInterval", &TVXSettlementConstants::repairInterval, 1, ECON_ANY},
    {"ProductionGoldBase", &TVXSettlementConstants::productionGoldBase, 0, ECON_ANY},
    {"ProductionFoodBase", &TVXSettlementConstants::productionFoodBase, 0, ECON_ANY},
    {"ProductionInterval", &TVXSettlementConstants::productionInterval, 1, ECON_ANY},
    {"BaseFireRate", &TVXSettlementConstants::baseFireRate, 0, ECON_ANY},
    {"LoanInterestPercent", &TVXSettlementConstants::loanInterestPercent, -99, ECON_ANY},
    {"LoyaltyInterval", &TVXSettlementConstants::loyaltyInterval, 1, ECON_ANY},
    {"LoyaltyCapInterval", &TVXSettlementConstants::loyaltyCapInterval, 1, ECON_ANY},
    {"LoyaltyChangeCap", &TVXSettlementConstants::loyaltyChangeCap, 0, ECON_ANY},
    {"LoyaltyIncreasePerUnit", &TVXSettlementConstants::loyaltyIncreasePerUnit, ECON_LEAST, ECON_ANY},
    {"DamageAmplify", &TVXSettlementConstants::damageAmplify, 0, ECON_ANY},
};

}  // namespace

// Multiplies before dividing, in 64 bits, so small values keep their share and large ones do not
// overflow. The division cuts toward zero: 45 at a rate of 10 gives 4.
i32 SettlementPercentOf(i32 value, i32 rate) { return EconClamp(static_cast<i64>(value) * rate / 100); }

i32 SettlementPendingAfter(i32 pending, i64 change) { return EconClamp(static_cast<i64>(pending) + change); }

TVXSettlementConstants DefaultSettlementConstants() {
  TVXSettlementConstants c;
  c.populationDecreasePercent = 10;
  c.populationDecreaseInterval = 5000;
  c.populationGrowthRate = 1;
  c.populationGrowthInterval = 8000;
  c.minPopulation = 5;
  c.repairInterval = 2000;
  c.productionGoldBase = 10;
  c.productionFoodBase = 20;
  c.productionInterval = 10000;
  c.baseFireRate = 100;
  c.loanInterestPercent = 20;
  c.loyaltyInterval = 1000;
  c.loyaltyCapInterval = 5000;
  c.loyaltyChangeCap = 5;
  c.loyaltyIncreasePerUnit = 1;
  c.damageAmplify = 50;
  return c;
}

void LoadSettlementConstants(const CHashIni* ini, TVXSettlementConstants& out) {
  // The defaults go in first, so every key skipped below keeps its default.
  out = DefaultSettlementConstants();
  for (const TEconKey& key : ECON_KEYS) {
    i32 value = 0;
    // A nonzero result of GetInt means that no value was read. Without an ini every key is
    // skipped, with no log entry.
    if (!ini || ini->GetInt(ECON_SECTION, key.name, value)) continue;
    // A value out of range is refused, not clamped: a PopulationDecreasePercent of 150 is logged
    // and leaves the default 10.
    if (value < key.least || value > key.greatest) {
      EconLogInvalid(key.name);
      continue;
    }
    out.*key.field = value;
  }
  // Set even when there was no ini; it tells that the constants are usable, not that a file was
  // read.
  out.loaded = true;
}

// True for an index outside the player range and for the two reserved players. Gold, food and
// growth stop for such owners; the decrease of population does not ask.
bool SettlementOwnerIsIdle(i32 ownerIndex) {
  return ownerIndex < 0 || ownerIndex >= PLAYER_COUNT || ownerIndex == SETTLEMENT_RESERVED_PLAYER_A ||
         ownerIndex == SETTLEMENT_RESERVED_PLAYER_B;
}

TVXGoldPass SettlementGoldPass(i32 loan, i32 goldProduction, i32 population, i32 ownerIndex,
                               const TVXSettlementConstants& constants) {
  TVXGoldPass pass;
  pass.loan = loan;
  // With no production or too few people the loan comes back unchanged.
  if (goldProduction == 0 || population < constants.minPopulation) return pass;
  pass.produced = SettlementOwnerIsIdle(ownerIndex) ? 0 : SettlementPercentOf(population, goldProduction);
  // Production pays the loan first. A population of 50 at rate 10 produces 5: a loan of 3 is
  // cleared and 2 go to the warehouse, while a loan of 20 drops to 15 and the warehouse gets
  // nothing. With no loan, any positive production takes the first branch and sets loanCleared
  // too.
  if (loan < pass.produced) {
    pass.loan = 0;
    pass.loanCleared = true;
    pass.toWarehouse = EconClamp(static_cast<i64>(pass.produced) - loan);
  } else {
    pass.loan = EconClamp(static_cast<i64>(loan) - pass.produced);
  }
  return pass;
}

i32 SettlementFoodPass(i32 foodProduction, i32 population, i32 ownerIndex, const TVXSettlementConstants& constants) {
  if (foodProduction == 0 || population < constants.minPopulation || SettlementOwnerIsIdle(ownerIndex)) return 0;
  return SettlementPercentOf(population, foodProduction);
}

i32 SettlementGrownPopulation(i32 population, i32 maxPopulation, i32 ownerIndex,
                              const TVXSettlementConstants& constants) {
  if (SettlementOwnerIsIdle(ownerIndex)) return population;
  // A population below the minimum does not grow, so it cannot recover through this function. One
  // above the maximum is left to SettlementDecreasedPopulation.
  if (population >= maxPopulation || population < constants.minPopulation) return population;
  return EconClamp(std::min<i64>(static_cast<i64>(population) + constants.populationGrowthRate, maxPopulation));
}

i32 SettlementDecreasedPopulation(i32 population, i32 maxPopulation, const TVXSettlementConstants& constants) {
  if (population <= maxPopulation) return population;
  const i64 excess = static_cast<i64>(population) - maxPopulation;
  // The percentage applies to the excess, not to the whole population: 130 people with room for
  // 100 lose 10 percent of 30, so 127 remain. The floor of 1 is needed because a small excess,
  // such as 5, would round to 0 and never shrink.
  const i64 loss = std::max<i64>(excess * constants.populationDecreasePercent / 100, 1);
  return EconClamp(static_cast<i64>(population) - loss);
}

i32 SettlementCappedLoyalty(i32 loyalty, i32 pending, const TVXSettlementConstants& constants) {
  // The cap is scaled by ten, so a loyaltyChangeCap of 5 allows a change of 50 either way. A
  // loyalty of 30 with -80 pending falls by 50 and stops at 0. The part of pending beyond the cap
  // is not returned.
  const i64 cap = static_cast<i64>(constants.loyaltyChangeCap) * 10;
  const i64 change = std::clamp<i64>(pending, -cap, cap);
  return static_cast<i32>(std::clamp<i64>(static_cast<i64>(loyalty) + change, 0, SETTLEMENT_LOYALTY_MAX));
}

i32 SettlementLoanWithInterest(i32 amount, const TVXSettlementConstants& constants) {
  return EconClamp(static_cast<i64>(amount) + static_cast<i64>(amount) * constants.loanInterestPercent / 100);
}

// Reverses SettlementLoanWithInterest up to rounding: at 20 percent, 100 is stored as 120 and
// comes back as 100, but 7 is stored as 8 and comes back as 6.
i32 SettlementLoanPrincipal(i32 stored, const TVXSettlementConstants& constants) {
  const i64 divisor = static_cast<i64>(constants.loanInterestPercent) + 100;
  // A rate the constants' reader refused never reaches here; keep the loan as it is.
  if (divisor <= 0) return stored;
  return EconClamp(static_cast<i64>(stored) * 100 / divisor);
}

i32 SettlementLoyaltyGain(i32 militaryCount, const TVXSettlementConstants& constants) {
  // The 3 is added even with no military units: none give 3, and four at 1 each give 7.
  return EconClamp(static_cast<i64>(constants.loyaltyIncreasePerUnit) * militaryCount + 3);
}

// The callback gets a building index and the points left, and returns the points it used. The
// result is the index where the next pass should start. With 4 buildings, first 2 and 10 points,
// building 2 using 4 and building 3 using 6 end the walk with result 0.
u32 SettlementRepairWalk(u32 first, u32 count, i32 points, const std::function<i32(u32, i32)>& repair) {
  if (count == 0) return first;
  // The stored start can lie past the end once buildings are gone: 5 with a count of 3 becomes 2.
  // The test for an empty list must come before this modulo.
  first %= count;
  if (points <= 0) return first;
  // The walk offers the points from first to the end, then from the start
  // up to first; it stops at the building that takes the rest.
  u32 at = first;
  for (; at < count; ++at) {
    const i32 used = repair(at, points);
    if (used >= points) return (at + 1) % count;
    // A negative answer counts as 0, so a callback cannot add points to the pass.
    points -= std::max(used, 0);
  }
  for (at = 0; at < first; ++at) {
    const i32 used = repair(at, points);
    if (used >= points) return (at + 1) % count;
    points -= std::max(used, 0);
  }
  // Points left over: the next pass starts one building further on.
  return (at + 1) % count;
}

namespace {

struct TEconKindVisit {
  const CVXScriptClass* kind;
  const std::function<void(CVXScriptObj&)>* visit;
};

// The work is done as a side effect of the map's filter. Every path returns 0, so no object is put
// into the result list. Hidden objects, objects that are not script objects and dead ones are
// skipped before the class test.
int EconVisitLiveKind(CVXMapObj* object, void* argument) {
  const auto& scan = *static_cast<TEconKindVisit*>(argument);
  if (object->dwFlags & MAPOBJ_HIDDEN) return 0;
  CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object);
  if (CVXScriptObj::IsDeadOrNull(scriptObj)) return 0;
  const CVXScriptClass* cls = scriptObj->GetScriptClass();
  if (cls && cls->IsKindOf(scan.kind)) (*scan.visit)(*scriptObj);
  return 0;
}

}  // namespace

void VisitLiveKindAround(CVXMap& map, TPoint centre, i32 radius, u32 mask, const CVXScriptClass* kind,
                         const std::function<void(CVXScriptObj&)>& visit) {
  // A missing class, an empty mask or a negative radius visits nothing; the map is not searched.
  if (!kind || mask == 0 || radius < 0) return;
  TEconKindVisit scan{kind, &visit};
  // The filter keeps nothing, so the list stays empty; one list serves every pass.
  static TMapObjList kept;
  map.FindObjectsInCircle(kept, centre, radius, mask, &EconVisitLiveKind, &scan, -1);
}

// A playerBit of 0 or a null class gives 0, through the early return of VisitLiveKindAround.
i32 CountMilitaryAround(CVXMap& map, TPoint centre, i32 radius, u32 playerBit, const CVXScriptClass* military) {
  i32 count = 0;
  VisitLiveKindAround(map, centre, radius, playerBit, military, [&count](CVXScriptObj&) { ++count; });
  return count;
}
