#pragma once
// A computer player's gold per settlement: the spending counters its scripts
// report, the reservation of a share of later army spending for one named
// command, how many times a settlement can pay a command's costs now
// (`AffordableCount`) and the research budget test. Everything lives in the
// game's environment store under the settlement's keys
// "/<game>/Settlement<index>/<field><owner index>", so it is saved with the
// game and shared by every script of the player. Sums are taken in 64 bits
// and held within the 32-bit range.

#include <string>

#include "zovm/base/Types.h"

class CScriptVM;
class CVXSettlement;
struct TVXCmdInfo;

// The per-settlement fields, as their keys name them.
inline constexpr const char* BUDGET_RESERVE = "Reserve";
inline constexpr const char* BUDGET_RESERVE_FOR = "ReserveFor";
inline constexpr const char* BUDGET_RESERVED_AT = "ReservedAt";
inline constexpr const char* BUDGET_ARMY = "GoldSpentOnArmy";
inline constexpr const char* BUDGET_TECH = "GoldSpentOnTech";

// The full environment key of one field of the settlement.
std::string SettlementBudgetKey(const CVXSettlement& settlement, const char* field);
// An integer field (0 when absent or without an environment) and its writer
// (nothing without an environment).
i32 ReadBudgetInt(const CVXSettlement& settlement, const char* field);
void WriteBudgetInt(const CVXSettlement& settlement, const char* field, i32 value);

// The gold held back for the reservation: Reserve x (GoldSpentOnArmy -
// ReservedAt) / 100 while Reserve is above 0, else 0. Negative when the army
// spending reported fell below the start of the reservation.
i32 ReservedGold(const CVXSettlement& settlement);

// How many times the settlement can pay the three costs now: its population
// less the one inhabitant it keeps, its warehouse's food and gold (less the
// reserved gold with applyReserve) divided by each positive cost; 2147483647
// when nothing costs.
i32 AffordableCount(const CVXSettlement& settlement, i32 popCost, i32 goldCost, i32 foodCost, bool applyReserve);
// AffordableCount with a command's costs; the reservation is ignored when it
// is for this very command.
i32 AffordableCommandCount(const CVXSettlement& settlement, const TVXCmdInfo& info);

// "Settlement::CanAfford" (three forms) and "Settlement::MaxAffordCount".
// Answers 0.
i32 RegisterAffordNatives(CScriptVM& vm);
// "Settlement::Reserve" ... "Settlement::CheckTechBudget". Answers 0.
i32 RegisterReserveNatives(CScriptVM& vm);
