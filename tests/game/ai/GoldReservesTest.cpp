// A settlement's gold as the computer player's scripts share it:
// affordability against population, food and gold, the reservation of army
// spending for one command, the spending counters and the research budget.

#include <climits>
#include <string>
#include <vector>

#include "game/ai/GoldReserves.h"
#include "game/buildings/CVXWarehouse.h"
#include "tests/game/ai/SettlementWorld.h"

namespace settle_ai_test {
namespace {

// Runs the gold natives against a small town and compares their results, the stored values and the
// reports. The shared state is a handful of environment values under keys made of a field, the
// settlement's slot and the owner's index. The gold held back is not stored: it is worked out as
// percent x (army spending now - army spending when the reservation began) / 100. Some tests write
// those values directly through SetReserve, others let ReserveFor and SpentGoldOnArmy produce
// them, and then the affordability and budget natives are asked what remains.
class GoldReservesTest : public SettlementWorldTest {
 protected:
  // A settlement of player index 2 (its keys end in 2) in slot 0.
  CVXSettlement* Town(i32 population, i32 gold, i32 food) {
    return Settlement(2, {Building("AsHall", 2, {500, 500})}, population, gold, food);
  }
  // The field name comes before the owner's index, so BUDGET_ARMY of this town is stored under
  // "/G/Settlement0/", the field and "2". The tests that go through Key hold only while the town
  // is in slot 0 and owned by index 2.
  static std::string Key(const char* field) { return "/G/Settlement0/" + std::string(field) + "2"; }
  // Writes the four values a reservation consists of without going through ReserveFor, so a test
  // can set up states the native would not reach by itself, such as a start above the present army
  // spending.
  void SetReserve(i32 percent, const char* forCommand, i32 army, i32 at) {
    SetEnv(Key(BUDGET_RESERVE), std::to_string(percent));
    SetEnv(Key(BUDGET_RESERVE_FOR), forCommand);
    SetEnv(Key(BUDGET_ARMY), std::to_string(army));
    SetEnv(Key(BUDGET_RESERVED_AT), std::to_string(at));
  }
};

// The count is the smallest of the quotients for population, food and gold, rounded down, with one
// inhabitant taken off the population first: (11 - 1) / 5 = 2. A cost of 0 or less drops its
// resource from the comparison, and with no cost left the answer is INT_MAX.
TEST_F(GoldReservesTest, AffordableCountsAgainstPopulationFoodAndGold) {
  struct TCase {
    const char* what;
    i32 population, gold, food;
    i32 popCost, goldCost, foodCost;
    i32 want;
  };
  // The rows named "decides" give each resource in turn the smallest quotient. With 95 gold at 10
  // each the gold allows 9, while the population allows 49 and the food 1000.
  const TCase cases[] = {
      {"one inhabitant is kept", 1, 1000, 1000, 1, 0, 0, 0},
      {"population 11 at 5 each", 11, 1000, 1000, 5, 0, 0, 2},
      {"nothing costs", 1, 0, 0, 0, 0, 0, INT_MAX},
      {"no food and no food cost", 50, 100, 0, 0, 10, 0, 10},
      {"food 9 against 10, gold ample", 50, 100000, 9, 0, 10, 10, 0},
      {"gold decides", 50, 95, 1000, 1, 10, 1, 9},
      {"food decides", 50, 1000, 35, 1, 10, 10, 3},
      {"population decides", 4, 1000, 1000, 1, 10, 10, 3},
      {"a negative gold cost does not limit", 5, 0, 0, 1, -10, 0, 4},
      {"population 0", 0, 1000, 1000, 1, 1, 1, 0},
  };
  for (const TCase& c : cases) {
    CVXSettlement* s = Town(c.population, c.gold, c.food);
    EXPECT_EQ(AffordableCount(*s, c.popCost, c.goldCost, c.foodCost, true), c.want) << c.what;
    // The map is emptied so that a town of an earlier row does not stay beside the next one.
    map->GetSettlements().clear();
  }
}

TEST_F(GoldReservesTest, ReservedGoldHoldsBackAllButItsOwnCommand) {
  Command({"forge", "research", "", 100, 0, 0, true}, false);
  Command({"drill", "research", "", 100, 0, 0, true}, false);
  CVXSettlement* s = Town(50, 150, 0);
  // Reserve 50, army spending 300 of which 200 since the start: R = 100.
  SetReserve(50, "forge", 300, 100);
  EXPECT_EQ(ReservedGold(*s), 100);
  EXPECT_EQ(CallAINative("Settlement::Reserve", {Ref(s)}), 100);
  EXPECT_EQ(CallAINative("Settlement::CanAfford", {Ref(s), 100, 0}), 0) << "150 - 100 does not cover 100";
  // The limit is inclusive: 150 gold less the 100 held back is exactly 50.
  EXPECT_EQ(CallAINative("Settlement::CanAfford", {Ref(s), 50, 0}), 1);
  // Naming the reserved command leaves the 100 gold in the sum, so the full 150 covers its cost of
  // 100. "drill" costs the same but sees only 50 and is refused.
  EXPECT_EQ(CallAINative("Settlement::CanAfford", {Ref(s), Text("forge")}), 1) << "the reserved command";
  EXPECT_EQ(CallAINative("Settlement::CanAfford", {Ref(s), Text("drill")}), 0) << "another command";
  EXPECT_EQ(CallAINative("Settlement::MaxAffordCount", {Ref(s), Text("forge")}), 1);
  EXPECT_EQ(CallAINative("Settlement::CanAfford", {Ref(s), Text("forge"), 1}), 1);
  // A number after the command asks for that many: two would cost 200 of the 150 gold.
  EXPECT_EQ(CallAINative("Settlement::CanAfford", {Ref(s), Text("forge"), 2}), 0);
  // The name must match byte for byte.
  SetEnv(Key(BUDGET_RESERVE_FOR), "Forge");
  // With "Forge" stored, "forge" counts as another command and has only 150 - 100 = 50 gold to
  // draw on.
  EXPECT_EQ(CallAINative("Settlement::CanAfford", {Ref(s), Text("forge")}), 0);
  // A reservation just begun holds nothing back; a negative R gives more.
  struct TCase {
    i32 percent, army, at;
    i32 reserved, maxDrill;
  };
  // In the second row (100 - 300) x 50 / 100 = -100, and taking off a negative amount adds to the
  // gold: 150 + 100 = 250 pays for two drills. In the last row 150 + 2147483648 = 2147483798,
  // divided by 100, is 21474837.
  const TCase cases[] = {
      {50, 200, 200, 0, 1},     // begun at the current spending
      {50, 100, 300, -100, 2},  // the army spending fell below the start: 250 gold
      {0, 300, 100, 0, 1},      // not active
      {-20, 300, 100, 0, 1},    // a negative percent is no reservation
      {100, INT_MAX, INT_MIN, INT_MAX, 0},         // held within 32 bits
      {100, INT_MIN, INT_MAX, INT_MIN, 21474837},  // ... both ways: 150 + 2^31 gold, counted in 64 bits
  };
  for (const TCase& c : cases) {
    // This also puts "forge" back as the reserved name after the "Forge" check above, so "drill"
    // is the other command in each row.
    SetReserve(c.percent, "forge", c.army, c.at);
    SCOPED_TRACE(std::to_string(c.percent) + " " + std::to_string(c.army) + " " + std::to_string(c.at));
    EXPECT_EQ(CallAINative("Settlement::Reserve", {Ref(s)}), c.reserved);
    EXPECT_EQ(CallAINative("Settlement::MaxAffordCount", {Ref(s), Text("drill")}), c.maxDrill);
  }
}

TEST_F(GoldReservesTest, OneReservationAtATime) {
  Command({"forge", "research", "", 100, 0, 0, true}, false);
  Command({"drill", "research", "", 100, 0, 0, true}, false);
  CVXSettlement* s = Town(50, 0, 0);
  CallAINative("Settlement::SpentGoldOnArmy", {Ref(s), 200});
  // The town has no gold at all and the reservation is still accepted: beginning one does not
  // depend on being able to pay.
  EXPECT_EQ(CallAINative("Settlement::ReserveFor", {Ref(s), Text("forge"), 40}), 1);
  EXPECT_EQ(Env(Key(BUDGET_RESERVE)), "40");
  EXPECT_EQ(Env(Key(BUDGET_RESERVE_FOR)), "forge");
  EXPECT_EQ(Env(Key(BUDGET_RESERVED_AT)), "200");
  EXPECT_EQ(CallAINative("Settlement::Reserve", {Ref(s)}), 0);
  CallAINative("Settlement::SpentGoldOnArmy", {Ref(s), 100});
  // 300 spent less the 200 at the start is 100, and 40 percent of it is 40.
  EXPECT_EQ(CallAINative("Settlement::Reserve", {Ref(s)}), 40);
  // A second command is refused and changes nothing.
  EXPECT_EQ(CallAINative("Settlement::ReserveFor", {Ref(s), Text("drill"), 10}), 0);
  EXPECT_EQ(Env(Key(BUDGET_RESERVE_FOR)), "forge");
  EXPECT_EQ(Env(Key(BUDGET_RESERVE)), "40");
  // The same command with a new percent keeps the start: the gathered amount is recomputed.
  EXPECT_EQ(CallAINative("Settlement::ReserveFor", {Ref(s), Text("forge"), 80}), 1);
  EXPECT_EQ(Env(Key(BUDGET_RESERVED_AT)), "200");
  // The new percent applies to the whole spending since the first start: 80 percent of 300 - 200.
  // Had the start moved to 300, the result would be 0.
  EXPECT_EQ(CallAINative("Settlement::Reserve", {Ref(s)}), 80);
  EXPECT_EQ(CallAINative("Settlement::ReserveFor", {Ref(s), Text("forge"), 80}), 1);
  // Stopped: only Reserve is cleared; the next reservation starts anew.
  CallAINative("Settlement::StopReserving", {Ref(s)});
  EXPECT_EQ(Env(Key(BUDGET_RESERVE)), "0");
  // The old name stays behind, so it must not be read as a sign of an active reservation; the
  // percent alone decides that. This is why "drill" is accepted on the next line.
  EXPECT_EQ(Env(Key(BUDGET_RESERVE_FOR)), "forge");
  EXPECT_EQ(CallAINative("Settlement::ReserveFor", {Ref(s), Text("drill"), 10}), 1);
  EXPECT_EQ(Env(Key(BUDGET_RESERVED_AT)), "300");
  // Unknown commands and invalid settlements: false, nothing written, a report.
  reports.clear();
  EXPECT_EQ(CallAINative("Settlement::ReserveFor", {Ref(s), Text("nothing"), 10}), 0);
  // A building is passed where the settlement belongs. It is a valid object of the wrong kind, and
  // it is reported in the same words as an invalid one.
  EXPECT_EQ(CallAINative("Settlement::ReserveFor", {Ref(s->GetCentralBuilding()), Text("drill"), 10}), 0);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "No such command nothing",
                         "Parameter #1 in function 'Settlement::ReserveFor' is uninitialized or invalid object."}));
  EXPECT_EQ(Env(Key(BUDGET_RESERVE_FOR)), "drill");
}

TEST_F(GoldReservesTest, SpendingCountersAddAndSaturate) {
  CVXSettlement* s = Town(50, 0, 0);
  struct TCase {
    const char* get;
    const char* add;
  };
  // Both counters go through the same steps, the second while the first already stands at its
  // lower bound, so a key shared by the two would show in the first reading of 0.
  for (const TCase& c : {TCase{"Settlement::GoldSpentOnArmy", "Settlement::SpentGoldOnArmy"},
                         TCase{"Settlement::GoldSpentOnTech", "Settlement::SpentGoldOnTech"}}) {
    SCOPED_TRACE(c.get);
    EXPECT_EQ(CallAINative(c.get, {Ref(s)}), 0);
    CallAINative(c.add, {Ref(s), 120});
    CallAINative(c.add, {Ref(s), -20});
    EXPECT_EQ(CallAINative(c.get, {Ref(s)}), 100);
    CallAINative(c.add, {Ref(s), INT_MAX});
    EXPECT_EQ(CallAINative(c.get, {Ref(s)}), INT_MAX);
    // Two additions are needed to reach the lower bound: INT_MAX + INT_MIN is only -1, and the
    // second INT_MIN then takes the sum below 32 bits, where it is held.
    CallAINative(c.add, {Ref(s), INT_MIN});
    CallAINative(c.add, {Ref(s), INT_MIN});
    EXPECT_EQ(CallAINative(c.get, {Ref(s)}), INT_MIN);
  }
  // The keys follow the owner: another owner starts from nothing.
  s->SetPlayer(3);
  // The total under owner 2 is still INT_MIN at this point; the 0 comes from the key ending in 3,
  // which nothing has written.
  EXPECT_EQ(CallAINative("Settlement::GoldSpentOnArmy", {Ref(s)}), 0);
}

TEST_F(GoldReservesTest, TheTechBudgetCountsTheReservationForItsOwnTech) {
  Command({"forge", "research", "", 100, 0, 0, true}, false);
  Command({"drill", "research", "", 100, 0, 0, true}, false);
  CVXSettlement* s = Town(50, 300, 0);
  struct TCase {
    const char* what;
    const char* tech;
    i32 reserve, army, at, techSpent, budget;
    bool want;
  };
  // The rows come in pairs on either side of the limit. For the partly covered tech, 66 percent of
  // 860 is 567.6 and admits 560, while 65 percent is 559 and does not. In the last row the tech
  // spending plus the cost already exceeds 32 bits.
  const TCase cases[] = {
      // No reservation: 0 + 100 <= (0 + 300 + 0 + 100) x budget / 100.
      {"25 percent of 400", "forge", 0, 0, 0, 0, 25, true},
      {"24 percent of 400", "forge", 0, 0, 0, 0, 24, false},
      // The reserve for this tech covers the cost: true whatever the budget.
      {"covered by its reserve", "forge", 100, 100, 0, 0, 0, true},
      {"covered, a negative budget", "forge", 100, 100, 0, 0, -50, true},
      // Another tech: A = 100 less gold; 0 + 100 <= (100 + 300 - 100 + 0 + 100) x b / 100.
      {"another tech, 25 percent of 400", "drill", 100, 100, 0, 0, 25, true},
      {"another tech, 24 percent", "drill", 100, 100, 0, 0, 24, false},
      // Part covered: cost 100 - 40 = 60; 500 + 60 <= (40 + 300 - 40 + 500 + 60) x b / 100.
      {"part covered, 66 percent of 860", "forge", 100, 40, 0, 500, 66, true},
      {"part covered, 65 percent", "forge", 100, 40, 0, 500, 65, false},
      {"huge spending does not overflow", "drill", 0, INT_MAX, 0, INT_MAX, INT_MAX, true},
  };
  for (const TCase& c : cases) {
    // The reservation is for "forge" in each row, so the tech column alone decides whether the
    // reserve helps to pay or is held back. With 100 percent the reserve equals army less at, as
    // in 40 - 0 = 40.
    SetReserve(c.reserve, "forge", c.army, c.at);
    SetEnv(Key(BUDGET_TECH), std::to_string(c.techSpent));
    EXPECT_EQ(CallAINative("Settlement::CheckTechBudget", {Ref(s), Text(c.tech), c.budget}), c.want ? 1 : 0)
        << c.what;
  }
  reports.clear();
  EXPECT_EQ(CallAINative("Settlement::CheckTechBudget", {Ref(s), Text("nothing"), 100}), 0);
  EXPECT_EQ(reports, std::vector<std::string>{"No such command nothing"});
}

TEST_F(GoldReservesTest, InvalidSettlementsAreReportedUnderTheirNames) {
  CVXBuilding* notASettlement = Building("AsLab", 0, {100, 100});
  // The command has to exist, or the rows that name it could report an unknown command instead of
  // the bad first argument.
  Command({"forge", "research", "", 100, 0, 0, true}, false);
  struct TCase {
    const char* name;
    std::vector<TNativeArg> rest;
    const char* reported;
  };
  // The reported name can differ from the one called: the three forms of CanAfford leave out the
  // prefix, and MaxAffordCount reports itself as "AffordCount". Scripts' error output depends on
  // these exact texts.
  const TCase cases[] = {
      {"Settlement::Reserve", {}, "Settlement::Reserve"},
      {"Settlement::StopReserving", {}, "Settlement::StopReserving"},
      {"Settlement::CanAfford", {1, 1}, "CanAfford"},
      {"Settlement::CanAfford", {Text("forge")}, "CanAfford"},
      {"Settlement::CanAfford", {Text("forge"), 1}, "CanAfford"},
      {"Settlement::MaxAffordCount", {Text("forge")}, "AffordCount"},
      {"Settlement::GoldSpentOnArmy", {}, "Settlement::GoldSpentOnArmy"},
      {"Settlement::SpentGoldOnArmy", {5}, "Settlement::SpentGoldOnArmy"},
      {"Settlement::GoldSpentOnTech", {}, "Settlement::GoldSpentOnTech"},
      {"Settlement::SpentGoldOnTech", {5}, "Settlement::SpentGoldOnTech"},
      {"Settlement::CheckTechBudget", {Text("forge"), 50}, "Settlement::CheckTechBudget"},
  };
  for (const TCase& c : cases) {
    reports.clear();
    std::vector<TNativeArg> args = {Ref(notASettlement)};
    args.insert(args.end(), c.rest.begin(), c.rest.end());
    EXPECT_EQ(CallAINative(c.name, args), 0) << c.name;
    EXPECT_EQ(reports, std::vector<std::string>{"Parameter #1 in function '" + std::string(c.reported) +
                                                "' is uninitialized or invalid object."})
        << c.name;
  }
  // The rows include the natives that write, StopReserving and both SpentGold ones, so an empty
  // environment shows that they give up before storing a value.
  EXPECT_TRUE(environment.values.empty()) << "nothing written";
}

}  // namespace
}  // namespace settle_ai_test
