#pragma once

#include <functional>

#include "game/buildings/CVXSettlement.h"

class CHashIni;
class CVXMap;
class CVXScriptClass;
class CVXScriptObj;

// The settlement economy's arithmetic, apart from the settlement record so
// that each rule can be shown with plain numbers. All rates are integers and
// every division truncates towards zero; products are taken in 64 bits and
// clamped to the i32 range.

// Reads the settlement keys of the "GamePlay" section into out. A key that
// is missing or outside its range keeps its default (the values the sample
// data ship with) and is logged as "Invalid Parameter Value : <key>". The
// ranges keep the passes sound: every interval positive (a pass at delay 0
// would never let the tick end), "LoanInterestPercent" above -100 (the
// principal divides by 100 plus it), "PopulationDecreasePercent" within
// 0..100 (no loss beyond the excess), the rates, bases, cap and garrison
// share not negative. Sets out.loaded. ini null: defaults.
void LoadSettlementConstants(const CHashIni* ini, TVXSettlementConstants& out);
// The defaults LoadSettlementConstants falls back on.
TVXSettlementConstants DefaultSettlementConstants();

// value x rate / 100, clamped to the i32 range.
i32 SettlementPercentOf(i32 value, i32 rate);
// The pending loyalty change after adding change, clamped to the i32 range.
i32 SettlementPendingAfter(i32 pending, i64 change);

// Whether the owner index is one whose settlements neither grow nor produce
// (14, 15, and no owner at all).
bool SettlementOwnerIsIdle(i32 ownerIndex);

// One gold production pass: the production, what it paid of the loan, what
// reaches the warehouse, and whether the loan was paid off (the command list
// is then rebuilt).
struct TVXGoldPass {
  i32 produced = 0;     // population x gold production / 100 ("gold_townhall")
  i32 loan = 0;         // the loan after the pass
  i32 toWarehouse = 0;  // gold added to the warehouse
  bool loanCleared = false;
};
// Nothing at all (produced 0) without gold production or below the least
// population; owners that produce nothing still repay with 0.
TVXGoldPass SettlementGoldPass(i32 loan, i32 goldProduction, i32 population, i32 ownerIndex,
                               const TVXSettlementConstants& constants);
// The food of one production pass.
i32 SettlementFoodPass(i32 foodProduction, i32 population, i32 ownerIndex, const TVXSettlementConstants& constants);
// The population after a growth pass.
i32 SettlementGrownPopulation(i32 population, i32 maxPopulation, i32 ownerIndex,
                              const TVXSettlementConstants& constants);
// The population after a decrease pass (at least 1 lost above the maximum).
i32 SettlementDecreasedPopulation(i32 population, i32 maxPopulation, const TVXSettlementConstants& constants);
// The loyalty after a cap pass applies the pending change (the pending
// change is then 0).
i32 SettlementCappedLoyalty(i32 loyalty, i32 pending, const TVXSettlementConstants& constants);
// A loan of amount as stored (interest added), and the principal of a stored loan.
i32 SettlementLoanWithInterest(i32 amount, const TVXSettlementConstants& constants);
i32 SettlementLoanPrincipal(i32 stored, const TVXSettlementConstants& constants);
// The pending loyalty a loyalty pass adds for this many military units.
i32 SettlementLoyaltyGain(i32 militaryCount, const TVXSettlementConstants& constants);

// One repair pass over count buildings starting at first (taken modulo
// count): repair(index, points) answers what building index used of the
// points offered. The walk stops at the building that uses the rest. Answers
// the next pass's first index; first itself with no buildings or no points.
u32 SettlementRepairWalk(u32 first, u32 count, i32 points, const std::function<i32(u32, i32)>& repair);

// The military objects of a player around a point: the map's object cells
// under the circle whose flag summary holds the player's bit; whole cells
// inside the circle count every object, cut cells only those within the
// radius. An object counts when it carries the player's bit, is a live
// script object, not hidden (0x08000000), and its class is a kind of
// military (null: none counts).
i32 CountMilitaryAround(CVXMap& map, TPoint centre, i32 radius, u32 playerBit, const CVXScriptClass* military);
// The scan both the loyalty pass and the settlement's objects around use:
// every object in the cells under the circle whose flags share a bit with
// mask (whole cells inside, cut cells only within the radius), alive, not
// hidden (0x08000000), and whose class is a kind of kind, in scan order.
// Nothing for a null kind, an empty mask or a negative radius.
void VisitLiveKindAround(CVXMap& map, TPoint centre, i32 radius, u32 mask, const CVXScriptClass* kind,
                         const std::function<void(CVXScriptObj&)>& visit);
