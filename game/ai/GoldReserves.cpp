/*
 * Answers scripts what a settlement can afford and keeps its gold budget: army and tech spending,
 * and a reservation for one command. These figures are held as text in the AI environment and go
 * through ReadBudgetInt and WriteBudgetInt, keyed by settlement and owner. A reservation sets
 * aside a percentage of the army spending made since it began. AffordableCount takes that amount
 * off the gold stock, except for the command it was reserved for. Scripts report spending
 * themselves through the SpentGold natives, and the reserve grows from those reports.
 */
#include "game/ai/GoldReserves.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/AIShared.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The answer for something that costs nothing. Being the 32-bit maximum, it survives the cast at
// the end of AffordableCount.
constexpr i64 BUDGET_NO_LIMIT = std::numeric_limits<i32>::max();
constexpr const char* NO_SUCH_COMMAND = "No such command";

// A settlement without a warehouse counts as having nothing in stock.
i32 StockOf(const CVXSettlement& settlement, i32 resource) {
  const CVXWarehouse* warehouse = settlement.GetWarehouse();
  return warehouse ? warehouse->GetStock(resource) : 0;
}

// The reservation is for this command: Reserve is not 0 and ReserveFor is
// the name, byte for byte.
bool ReservedForCommand(const CVXSettlement& settlement, const std::string& name) {
  // Tested first because StopReserving clears just the percentage and leaves the old name behind.
  if (ReadBudgetInt(settlement, BUDGET_RESERVE) == 0) return false;
  return AIEnvText(SettlementBudgetKey(settlement, BUDGET_RESERVE_FOR)) == name;
}

// a x b in 64 bits, held at the 64-bit limits.
i64 SaturatedProduct(i64 a, i64 b) {
  i64 out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) != (b < 0) ? std::numeric_limits<i64>::min() : std::numeric_limits<i64>::max();
}

// The command count of the overloads that take a name; 0 after the report
// for an invalid settlement or an unknown command.
i32 CommandCount(TScriptStack& s, const char* function, const std::string& name) {
  CVXSettlement* settlement = AIParamSettlement(s.PopRef(), function);
  if (!settlement) return 0;
  const TVXCmdInfo* info = AIFindCommand(name, NO_SUCH_COMMAND);
  return info ? AffordableCommandCount(*settlement, *info) : 0;
}

i32 CanAffordCosts(TScriptStack& s, const void*) {
  const i32 food = s.Pop<i32>();
  const i32 gold = s.Pop<i32>();
  CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "CanAfford");
  // Bare costs belong to no command, so the reserve is always held back, and with a population
  // cost of 0 the inhabitants are not looked at.
  s.PushBool(settlement && AffordableCount(*settlement, 0, gold, food, true) > 0);
  return SCRIPT_CONTINUE;
}

i32 CanAffordCommand(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  s.PushBool(CommandCount(s, "CanAfford", name) > 0);
  return SCRIPT_CONTINUE;
}

i32 CanAffordCommandTimes(TScriptStack& s, const void*) {
  const i32 wanted = s.Pop<i32>();
  const std::string name = NativePopText(s);
  // An invalid settlement or unknown command counts as 0, so any positive number wanted is then
  // refused.
  s.PushBool(CommandCount(s, "CanAfford", name) >= wanted);
  return SCRIPT_CONTINUE;
}

i32 MaxAffordCount(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  s.Push<i32>(CommandCount(s, "AffordCount", name));
  return SCRIPT_CONTINUE;
}

i32 Reserve(TScriptStack& s, const void*) {
  CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::Reserve");
  s.Push<i32>(settlement ? ReservedGold(*settlement) : 0);
  return SCRIPT_CONTINUE;
}

i32 StopReserving(TScriptStack& s, const void*) {
  if (CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::StopReserving")) {
    // A percentage of 0 is what marks the absence of a reservation; the name and the starting
    // figure may stay, as nothing uses them until ReserveFor writes them anew.
    WriteBudgetInt(*settlement, BUDGET_RESERVE, 0);
  }
  return SCRIPT_CONTINUE;
}

bool ReserveFor(const CVXSettlement& settlement, const std::string& tech, i32 percent) {
  const i32 current = ReadBudgetInt(settlement, BUDGET_RESERVE);
  if (current > 0) {
    // One reservation at a time; the same one again changes nothing.
    if (!ReservedForCommand(settlement, tech)) return false;
    if (current == percent) return true;
  }
  // A changed percentage applies to all spending since the start: with 600 spent, going from 25 to
  // 50 raises the reserve from 150 to 300 at once.
  WriteBudgetInt(settlement, BUDGET_RESERVE, percent);
  AIEnvSet(SettlementBudgetKey(settlement, BUDGET_RESERVE_FOR), tech);
  // A new reservation counts the army spending from now on; a new percent
  // for the same command keeps its start.
  if (current <= 0) WriteBudgetInt(settlement, BUDGET_RESERVED_AT, ReadBudgetInt(settlement, BUDGET_ARMY));
  return true;
}

i32 ReserveForNative(TScriptStack& s, const void*) {
  const i32 percent = s.Pop<i32>();
  const std::string tech = NativePopText(s);
  CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::ReserveFor");
  bool done = false;
  // The name is checked against the known commands first, so no reservation is stored for one that
  // does not exist.
  if (settlement && AIFindCommand(tech, NO_SUCH_COMMAND)) done = ReserveFor(*settlement, tech, percent);
  s.PushBool(done);
  return SCRIPT_CONTINUE;
}

// One body serves both spending counters: NAME is the text used when reporting a bad settlement,
// FIELD the address of the counter's field name.
template <TNativeName NAME, const char* const* FIELD>
i32 SpentGet(TScriptStack& s, const void*) {
  CVXSettlement* settlement = AIParamSettlement(s.PopRef(), NAME.text);
  s.Push<i32>(settlement ? ReadBudgetInt(*settlement, *FIELD) : 0);
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, const char* const* FIELD>
i32 SpentAdd(TScriptStack& s, const void*) {
  const i32 amount = s.Pop<i32>();
  if (CVXSettlement* settlement = AIParamSettlement(s.PopRef(), NAME.text)) {
    // Added in 64 bits and clamped, so a counter stops at the 32-bit limit instead of wrapping. A
    // negative amount lowers it.
    WriteBudgetInt(*settlement, *FIELD, ClampToI32(i64{ReadBudgetInt(*settlement, *FIELD)} + amount));
  }
  return SCRIPT_CONTINUE;
}

// Asks whether tech spending including this command stays within budget percent of all gold, spent
// and in stock. With army 600, stock 500, no reserve, tech 200 and a cost of 100, the total is
// 1400: a budget of 25 allows 350 against the 300 needed and passes, while 20 allows 280 and
// fails.
bool CheckTechBudget(const CVXSettlement& settlement, const TVXCmdInfo& info, i32 budget) {
  i64 cost = info.costGold;
  const i64 gold = StockOf(settlement, RESOURCE_GOLD);
  const i64 reserved = ReservedGold(settlement);
  if (ReservedForCommand(settlement, info.name)) {
    // Gold reserved for this very command pays first. If it covers the price the budget is not
    // consulted; otherwise just the rest is weighed, so 150 reserved towards 400 leaves 250.
    if (reserved >= cost) return true;
    cost -= reserved;
  }
  const i64 army = ReadBudgetInt(settlement, BUDGET_ARMY);
  const i64 tech = ReadBudgetInt(settlement, BUDGET_TECH);
  // The product is saturated because the script may pass any budget. The division comes last to
  // keep the precision.
  return tech + cost <= SaturatedProduct(army + gold - reserved + tech + cost, budget) / 100;
}

i32 CheckTechBudgetNative(TScriptStack& s, const void*) {
  const i32 budget = s.Pop<i32>();
  const std::string tech = NativePopText(s);
  CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::CheckTechBudget");
  const TVXCmdInfo* info = settlement ? AIFindCommand(tech, NO_SUCH_COMMAND) : nullptr;
  s.PushBool(info && CheckTechBudget(*settlement, *info, budget));
  return SCRIPT_CONTINUE;
}

// Named objects are needed because a template argument may be the address of such a variable but
// not a pointer to a string literal.
constexpr const char* const ARMY_FIELD = BUDGET_ARMY;
constexpr const char* const TECH_FIELD = BUDGET_TECH;

}  // namespace

// The owner's index is appended to the field name, so a settlement that changes hands starts on
// separate figures and the former owner's are left as they were.
std::string SettlementBudgetKey(const CVXSettlement& settlement, const char* field) {
  return EnvSettlementKey(g_EnvironmentGame->MapName(), settlement.id,
                          field + std::to_string(settlement.GetPlayerIndex()));
}

i32 ReadBudgetInt(const CVXSettlement& settlement, const char* field) {
  return AIEnvInt(SettlementBudgetKey(settlement, field));
}

void WriteBudgetInt(const CVXSettlement& settlement, const char* field, i32 value) {
  AIEnvSet(SettlementBudgetKey(settlement, field), std::to_string(value));
}

// With army spending at 1000 when the reservation began, 1600 now and 25 percent, 600 x 25 / 100 =
// 150 gold is held back. The stock plays no part, so the reserve can exceed it.
i32 ReservedGold(const CVXSettlement& settlement) {
  const i64 percent = ReadBudgetInt(settlement, BUDGET_RESERVE);
  if (percent <= 0) return 0;
  const i64 gathered = i64{ReadBudgetInt(settlement, BUDGET_ARMY)} - ReadBudgetInt(settlement, BUDGET_RESERVED_AT);
  return ClampToI32(percent * gathered / 100);
}

// The tightest of three limits wins. With 21 inhabitants at 5 each (4), 900 food at 200 (4) and
// 1000 gold less 150 reserved at 300 (2), the answer is 2. A cost of 0 sets no limit.
i32 AffordableCount(const CVXSettlement& settlement, i32 popCost, i32 goldCost, i32 foodCost, bool applyReserve) {
  i64 count = BUDGET_NO_LIMIT;
  if (popCost >= 1) {
    // The settlement always keeps one inhabitant.
    count = (i64{settlement.population} - 1) / popCost;
    if (count < 1) return 0;
  }
  if (foodCost > 0) count = std::min<i64>(count, StockOf(settlement, RESOURCE_FOOD) / foodCost);
  if (count <= 0) return 0;
  if (goldCost > 0) {
    i64 gold = StockOf(settlement, RESOURCE_GOLD);
    if (applyReserve) gold -= ReservedGold(settlement);
    count = std::min<i64>(count, gold / goldCost);
  }
  // A reserve larger than the stock makes the gold negative, and the count with it; this turns
  // that into 0.
  return static_cast<i32>(std::max<i64>(count, 0));
}

i32 AffordableCommandCount(const CVXSettlement& settlement, const TVXCmdInfo& info) {
  // The reserving command may spend the gold set aside for it; others see the stock without it.
  const bool applyReserve = !ReservedForCommand(settlement, info.name);
  return AffordableCount(settlement, info.costPop, info.costGold, info.costFood, applyReserve);
}

i32 RegisterAffordNatives(CScriptVM& vm) {
  // Three natives share this name and are told apart by their parameter lists, so each signature
  // must fit the pops of its own function.
  KeepFirstError(vm, vm.RegisterFunctionSig(&CanAffordCosts, "Settlement::CanAfford",
                                            "bool, Settlement set, int gold, int food"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&CanAffordCommand, "Settlement::CanAfford", "bool, Settlement set, str cmd"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&CanAffordCommandTimes, "Settlement::CanAfford",
                                            "bool, Settlement set, str cmd, int nCount"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&MaxAffordCount, "Settlement::MaxAffordCount", "int, Settlement set, str cmd"));
  return 0;
}

i32 RegisterReserveNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&Reserve, "Settlement::Reserve", "int, Settlement set"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&StopReserving, "Settlement::StopReserving", "void, Settlement set"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ReserveForNative, "Settlement::ReserveFor",
                                            "bool, Settlement set, str tech, int percent"));
  // The name appears twice on purpose: as the template argument for fault reports and as the name
  // scripts call.
  KeepFirstError(vm, vm.RegisterFunctionSig(&SpentGet<"Settlement::GoldSpentOnArmy", &ARMY_FIELD>,
                                            "Settlement::GoldSpentOnArmy", "int, Settlement set"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SpentAdd<"Settlement::SpentGoldOnArmy", &ARMY_FIELD>,
                                            "Settlement::SpentGoldOnArmy", "void, Settlement set, int amount"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SpentGet<"Settlement::GoldSpentOnTech", &TECH_FIELD>,
                                            "Settlement::GoldSpentOnTech", "int, Settlement set"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SpentAdd<"Settlement::SpentGoldOnTech", &TECH_FIELD>,
                                            "Settlement::SpentGoldOnTech", "void, Settlement set, int amount"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&CheckTechBudgetNative, "Settlement::CheckTechBudget",
                                            "bool, Settlement set, str tech, int budget"));
  return 0;
}
