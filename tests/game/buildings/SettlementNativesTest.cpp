// The settlement functions of scripts, run through scripts the VM compiles:
// loyalty in percent, loans with their interest, the garrison, the stock, the
// special points of buildings, the most damaged building, the objects around
// a settlement in handle order, and what an invalid settlement answers.

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/SettlementNatives.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/buildings/BldgFixture.h"

namespace bldg_test {
namespace {

// What the settlement functions tell the game: (player, amount) of each
// outpost tribute and spending, and the command list rebuilds.
class CSettleNatGame : public IVXBuildingGame {
 public:
  // Amounts arrive unsigned, so a negative amount from a script is recorded wrapped: -4 becomes
  // 0xFFFFFFFC.
  void AddSpent(i32 player, u32 gold, u32 food) override { spent.emplace_back(player, gold, food); }
  void AddGoldOutpost(i32 player, i32 gold) override { outposts.emplace_back(player, gold); }
  void RebuildCmdList() override { ++rebuilds; }
  std::vector<std::tuple<i32, u32, u32>> spent;
  std::vector<std::pair<i32, i32>> outposts;
  i32 rebuilds = 0;
};

// The context is the vector that SetUp passes with the sink; each report becomes one entry, so
// tests can check the number of reports as well as their text.
void SettleNatCollectReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The path is relative to the working directory and its folder must exist, as the stream does not
// create one. The temporary stream closes at the end of the statement, so the file is complete
// before AddClassFile reads it.
void SettleNatWriteClass(const char* id, const char* text) {
  const std::string path = std::string("data/classes/") + id + ".sc.xml";
  std::ofstream(path, std::ios::binary) << text;
}

// Tests compare the whole text, so the function name must be given with the exact case and prefix
// that the report uses.
std::string SettleNatInvalid(const char* function) {
  return std::string("The function '") + function + "' called for an uninitialized or invalid object.";
}

std::string SettleNatBadParam(const char* function) {
  return std::string("Parameter #1 in function '") + function + "' is uninitialized or invalid object.";
}

// The script's answer for a point.
i32 SettleNatPointCode(TPoint p) { return p.x * 10000 + p.y; }

// Entity point types of the special points.
constexpr i32 SETTLE_NAT_ENTER_EXIT = 12;
constexpr i32 SETTLE_NAT_WATER = 13;

// Adds to the building fixture what the settlement functions need: their script bindings, three
// extra classes, a sink that gathers script reports, and a fake game behind g_BuildingGame. A test
// builds its objects, passes handles to Run, and then checks the script's int, the objects, the
// reports and the fake's records.
class SettleNativesTest : public BldgTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterSettlementBindings}; }

  void SetUp() override {
    BldgTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // code below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    // A well: two enter-exit points on the map, one far off the view, one
    // water source. A gate: an exit point and an enter-exit point.
    entities->entities["settle_well"] = BldgEntity(1,
                                                   {{-40, 20, SETTLE_NAT_ENTER_EXIT},
                                                    {40, 20, SETTLE_NAT_ENTER_EXIT},
                                                    {0, -100000, SETTLE_NAT_ENTER_EXIT},
                                                    {0, 30, SETTLE_NAT_WATER}},
                                                   false);
    // The order of the points matters to the tests: index 1 of a gate is its enter-exit point,
    // which they read with GetSpecialPointPos(1).
    entities->entities["settle_gate"] =
        BldgEntity(1, {{0, 30, ENTITY_POINT_EXIT}, {0, 40, SETTLE_NAT_ENTER_EXIT}}, false);
    SettleNatWriteClass(
        "SettleNatWell",
        "<class id=\"SettleNatWell\" parent=\"Block\" cpp_class=\"CVXBuilding\" entity=\"settle_well\"/>\n");
    SettleNatWriteClass(
        "SettleNatGate",
        "<class id=\"SettleNatGate\" parent=\"Block\" cpp_class=\"CVXBuilding\" entity=\"settle_gate\"/>\n");
    // Based on Keep and given no entity of its own; the tests use it as the building that makes a
    // settlement a city.
    SettleNatWriteClass("GTownhall", "<class id=\"GTownhall\" parent=\"Keep\" cpp_class=\"CVXBuilding\"/>\n");
    for (const char* id : {"SettleNatWell", "SettleNatGate", "GTownhall"}) {
      const std::string path = std::string("data/classes/") + id + ".sc.xml";
      ASSERT_EQ(classes->AddClassFile(path.c_str(), id), nullptr) << id << TakeLog();
    }
    // The former sink and its context are both kept, because TearDown has to put them back as a
    // pair.
    previousSink = SetScriptReportSink(&SettleNatCollectReport, &reports, &previousContext);
    gameRegistration = std::make_unique<TServiceRegistration<IVXBuildingGame>>(g_BuildingGame, buildingGame);
    (void)TakeLog();
  }

  void TearDown() override {
    // Undone before the base tears down, and in the reverse order of SetUp. The sink must not
    // outlive the test, as its context points at the reports member of this fixture.
    gameRegistration.reset();
    SetScriptReportSink(previousSink, previousContext);
    BldgTest::TearDown();
  }

  // Runs text with a (a settlement), x (the invalid settlement), b (a
  // building) and u (a unit); answers the script's int.
  i32 Run(const std::string& text, CVXSettlement* a, THandle b = HANDLE_NONE, THandle u = HANDLE_NONE) {
    // The handles match the parameter list by position. x is always HANDLE_NONE, and a null
    // settlement becomes the same, so tests of buildings alone can pass nullptr.
    return scriptobj_test::RunTypedIntScript(text, "Settlement a, Settlement x, Building b, Unit u",
                                             {a ? a->handle : HANDLE_NONE, HANDLE_NONE, b, u});
  }

  // Without a position the unit is made off the map, which is what the garrison tests want.
  CVXUnit* Unit(const char* className = "Footman", TPoint pos = g_NoPoint) {
    return ObjectCast<CVXUnit>(Make(className, 0, pos));
  }

  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
  // Declared before the registration that refers to it, so it is destroyed after it: members go in
  // reverse order.
  CSettleNatGame buildingGame;
  std::unique_ptr<TServiceRegistration<IVXBuildingGame>> gameRegistration;
};

TEST_F(SettleNativesTest, LoyaltyIsReadInPercentAndLoweredOnlyThroughThePendingChange) {
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {});
  // The steps share one town and run in order, each starting from what the last one left.
  // SetLoyalty(55) stores 550 tenths; DecreaseLoyalty(5) then leaves the 550 alone and puts -50
  // into the pending change. Refused values change neither, and a later SetLoyalty keeps the
  // pending -50.
  const struct {
    const char* script;
    i32 loyalty;  // tenths after the script
    i32 pending;  // the pending change after the script
    const char* report;
  } steps[] = {
      {"a.SetLoyalty(55); return a.loyalty();", 550, 0, nullptr},
      {"a.SetLoyalty(101); return a.loyalty();", 550, 0, "Settlement::SetLoyalty: Loyalty must be between 0 and 100"},
      {"a.SetLoyalty(-1); return a.loyalty();", 550, 0, "Settlement::SetLoyalty: Loyalty must be between 0 and 100"},
      {"a.DecreaseLoyalty(5); return a.loyalty();", 550, -50, nullptr},
      {"a.DecreaseLoyalty(-1); return a.loyalty();", 550, -50,
       "Settlement::DecreaseLoyalty: Decrease amount must be positive"},
      {"a.SetLoyalty(100); return a.loyalty();", 1000, -50, nullptr},
      {"a.SetLoyalty(0); return a.loyalty();", 0, -50, nullptr},
  };
  for (const auto& step : steps) {
    reports.clear();
    EXPECT_EQ(Run(step.script, town), step.loyalty / 10) << step.script;
    EXPECT_EQ(town->loyalty, step.loyalty) << step.script;
    // The pending change is kept in loyaltyCap, which is therefore zero or negative in these
    // steps.
    EXPECT_EQ(town->loyaltyCap, step.pending) << step.script;
    EXPECT_EQ(reports, step.report ? std::vector<std::string>{step.report} : std::vector<std::string>{}) << step.script;
  }
  // Tenths read back truncated; a huge decrease stops at the end of the range.
  town->loyalty = 559;
  EXPECT_EQ(Run("return a.loyalty();", town), 55);
  town->loyaltyCap = 0;
  Run("a.DecreaseLoyalty(2147483647); return 0;", town);
  // In tenths the decrease would be far outside an int, so it is held at -INT_MAX, one above the
  // lowest value.
  EXPECT_EQ(town->loyaltyCap, INT_MIN + 1);
}

TEST_F(SettleNativesTest, LoansCarryTheirInterestAndReadBackThePrincipal) {
  // The stored loan is amount * (100 + interest) / 100, and reading it divides the interest out
  // again, both truncated. At 50 percent a loan of 7 is stored as 10 (from 10.5) and reads back as
  // 6 (from 6.67), so a round trip can lose one. At -150 percent the factor is -50, and the stored
  // -20 is answered unchanged, just as with a factor of 0.
  const struct {
    i32 interest;
    i32 amount;
    i32 stored;
    i32 answer;
  } cases[] = {
      {50, 7, 10, 6},       {0, 250, 250, 250},
      {20, 0, 0, 0},        {25, INT_MAX, INT_MAX, 1717986917},  // the stored sum stops at the top of the range
      {-50, 40, 20, 40},    {-100, 50, 0, 0},                    // no divisor: the stored loan answers as it is
      {-150, 40, -20, -20},
  };
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {});
  for (const auto& c : cases) {
    // The rate is a global and not part of the loan, so the set and the read in one script have to
    // run under the same value.
    g_SettlementConstants.loanInterestPercent = c.interest;
    // The counter runs on through all the cases, so each one compares with the count before it;
    // even a loan of 0 gives exactly one rebuild.
    const i32 rebuilds = buildingGame.rebuilds;
    EXPECT_EQ(Run("a.SetLoan(" + std::to_string(c.amount) + "); return a.loan();", town), c.answer) << c.interest;
    EXPECT_EQ(town->loan, c.stored) << c.interest;
    EXPECT_EQ(buildingGame.rebuilds, rebuilds + 1) << "the command list follows the loan";
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(SettleNativesTest, TheSettersKeepTheirCapsOrLetTheValuePass) {
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {});
  // The rows below run in order on this cap. SetPopulation(90) stops at 40, but
  // AddToPopulation(15) goes on to 55, past the cap, and the next addition stops at INT_MAX
  // instead of wrapping. Lowering the maximum by 5 then gives 35. Gold set to 20000 stays 10000
  // above its maximum, and food may go negative.
  town->maxPopulation = 40;
  const struct {
    const char* script;
    i32 answer;
  } cases[] = {
      {"a.SetPopulation(90); return a.population();", 40},
      {"a.AddToPopulation(15); return a.population();", 55},
      {"a.AddToPopulation(2147483647); return a.population();", INT_MAX},
      {"a.SetPopulation(3); a.AddToMaxPopulation(-5); return a.max_population();", 35},
      {"a.SetGold(20000); return a.gold() - a.max_gold();", 10000},
      {"a.SetFood(-4); return a.food();", -4},
      {"a.SetFoodProduction(30); a.SetGoldProduction(7); return a.FoodProduction() * 100 + a.GoldProduction();", 3007},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.script, town), c.answer) << c.script;
  EXPECT_TRUE(reports.empty());
}

TEST_F(SettleNativesTest, OwnersAreNumberedFromOneAndOnlyOneToSixteenAreTaken) {
  CVXSettlement* town = MakeTown(0, 100, 0, 10, {});
  // The town was made for owner 0, which scripts see as 1.
  EXPECT_EQ(Run("return a.player();", town), 1);
  // INT_MIN is among the refused values because subtracting the 1 before the range check would
  // overflow.
  for (i32 refused : {0, 17, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(Run("a.SetPlayer(" + std::to_string(refused) + "); return a.player();", town), 1) << refused;
  }
  EXPECT_EQ(Run("a.SetPlayer(16); return a.player();", town), 16);
  EXPECT_EQ(town->GetPlayerIndex(), 15);
  // Script player 3 is index 2, and that index is what the game gets with both amounts below.
  EXPECT_EQ(Run("a.SetPlayer(3); a.GoldConverted(25); a.GoldSpent(-4); return a.player();", town), 3);
  EXPECT_EQ(buildingGame.outposts, (std::vector<std::pair<i32, i32>>{{2, 25}}));
  EXPECT_EQ(buildingGame.spent, (std::vector<std::tuple<i32, u32, u32>>{{2, 0xFFFFFFFCu, 0}}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SettleNativesTest, TheGarrisonTakesUnitsUpToItsMaximumUnlessForced) {
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {});
  CVXHolder& holder = *town->GetHolder();
  // A small limit, so that two units fill the garrison and the third meets the refusal.
  holder.maxunits = 2;
  CVXUnit* first = Unit();
  CVXUnit* second = Unit();
  CVXUnit* third = Unit();
  CVXBuilding* shed = MakeBuilding("Shed", 0, {1500, 1500});
  EXPECT_EQ(Run("if (a.AddUnit(u)) return 1; return 0;", town, HANDLE_NONE, first->handle), 1);
  // A list of a building (skipped) and a unit: one enters.
  EXPECT_EQ(Run("ObjList l; l.Add(b); l.Add(u); return a.AddUnits(l);", town, shed->handle, second->handle), 1);
  // Two of two: the unit from the list counted, while the building in the same list took no place.
  EXPECT_EQ(Run("if (a.IsFull()) return 1; return 0;", town), 1);
  EXPECT_EQ(Run("if (a.AddUnit(u)) return 1; return 0;", town, HANDLE_NONE, third->handle), 0);
  // Forcing takes the unit that was just refused. The count and the length of the list must agree,
  // so three units give 3 * 10 + 3 = 33.
  EXPECT_EQ(Run("a.ForceAddUnit(u); return a.UnitsCount() * 10 + a.Units().count();", town, HANDLE_NONE, third->handle),
            33);
  // Past its maximum the holder is not "full": the test is equality.
  EXPECT_EQ(Run("if (a.IsFull()) return 1; return 0;", town), 0);
  // Units are kept in the order they entered, whichever of the three functions let them in.
  EXPECT_EQ(holder.unitList.handles, (std::deque<THandle>{first->handle, second->handle, third->handle}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SettleNativesTest, SettlementsAreFoundByExactNameAndCompareByTheObjectTheyName) {
  CVXBuilding* hall = MakeBuilding("GTownhall", 0, {1000, 1000});
  CVXBuilding* shed = MakeBuilding("Shed", 0, {1300, 1000});
  CVXBuilding* keep = MakeBuilding("Keep", 1, {400, 400});
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {hall, shed});
  CVXSettlement* dropped = MakeTown(0, 0, 0, 10, {});
  CVXSettlement* village = MakeTown(1, 0, 0, 10, {keep});
  // The names differ only in case between town and village, so a search that ignored case would
  // find the town for both.
  town->name = "Ashford";
  town->classOfFirstBuilding = "GTownhall";
  town->popDied = 7;
  village->name = "ashford";
  // An empty slot between them is passed over.
  dropped->name = "Ashford";
  // Frees the settlement and leaves a null slot in front of the village, so the search for
  // "ashford" has to step over it. The dropped pointer must not be used after this.
  map->GetSettlements()[static_cast<size_t>(dropped->id)].reset();
  // Comparison goes by the object behind the handle: two settlements that name no object are
  // equal, and a valid one differs from an invalid one. Find wants the exact class name, so "shed"
  // does not match "Shed".
  const struct {
    const char* script;
    CVXSettlement* a;
    THandle b;
    i32 answer;
  } cases[] = {
      {"Settlement y; y = GetSettlement(\"Ashford\"); if (y == a) return 1; return 0;", town, HANDLE_NONE, 1},
      {"Settlement y; y = GetSettlement(\"ashford\"); if (y == a) return 1; return 0;", village, HANDLE_NONE, 1},
      {"Settlement y; y = a; if (y == a) return 1; return 0;", town, HANDLE_NONE, 1},
      {"if (a == x) return 1; return 0;", town, HANDLE_NONE, 0},
      {"Settlement y; if (y == x) return 1; return 0;", town, HANDLE_NONE, 1},
      {"if (a.name() == \"Ashford\") return a.PopulationDied(); return 0;", town, HANDLE_NONE, 7},
      {"Building w; w = a.Find(\"Shed\"); if (w == b) return 1; return 0;", town, shed->handle, 1},
      {"Building w; w = a.Find(\"shed\"); if (w) return 1; return 0;", town, HANDLE_NONE, 0},
      {"if (a.FirstBldClass() == \"GTownhall\") return a.Buildings().count(); return 0;", town, HANDLE_NONE, 2},
      {"Building w; w = a.GetCentralBuilding(); if (w == b) return 1; return 0;", town, hall->handle, 1},
      {"if (a.IsCity()) return 1; return 0;", town, HANDLE_NONE, 1},
      {"if (a.IsCity()) return 1; return 0;", village, HANDLE_NONE, 0},
      {"if (a.IsValid()) return 1; return 0;", village, HANDLE_NONE, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.script, c.a, c.b), c.answer) << c.script;
  EXPECT_TRUE(reports.empty());
  // Without a central building a settlement is no city.
  hall->Erase();
  // The town was given "GTownhall" as its first building class above, so that text alone does not
  // make it a city.
  EXPECT_EQ(Run("if (a.IsCity()) return 1; return 0;", town), 0);
}

TEST_F(SettleNativesTest, SpecialPointsAreDrawnAmongThosePlacedOnTheMap) {
  CVXBuilding* well = MakeBuilding("SettleNatWell", 0, {1000, 1000});
  const TPoint left = well->GetSpecialPointPos(0);
  const TPoint right = well->GetSpecialPointPos(1);
  ASSERT_NE(left, g_NoPoint);
  ASSERT_NE(right, g_NoPoint);
  // With equal points the set below would have a single code, and the test could not tell which of
  // them was drawn.
  ASSERT_NE(left, right);
  // Far above the view's bounds: never placed, never drawn.
  EXPECT_EQ(well->GetSpecialPointPos(2), g_NoPoint);
  const std::string enterExit = "point p; p = b.GetEnterExit(); return p.x * 10000 + p.y;";
  std::set<i32> seen;
  game->draws.clear();
  // Sixteen runs give both points the chance to come up; the set then holds exactly the two codes.
  for (int i = 0; i < 16; ++i) seen.insert(Run(enterExit, nullptr, well->handle));
  EXPECT_EQ(seen, (std::set<i32>{SettleNatPointCode(left), SettleNatPointCode(right)}));
  // Each call draws once between 0 and 1, both included. The range covers two candidates and not
  // three, so the unplaced point is dropped before the draw and not drawn and rejected.
  EXPECT_EQ(game->draws, (std::vector<std::pair<i32, i32>>(16, {0, 1})));
  // The water source is the fourth point of the entity, hence index 3.
  EXPECT_EQ(Run("point p; p = b.GetWaterSource(); return p.x * 10000 + p.y;", nullptr, well->handle),
            SettleNatPointCode(well->GetSpecialPointPos(3)));
  // No point of the type, no building, no entity: (-1, -1) and nothing drawn.
  CVXBuilding* bare = MakeBuilding("Block", 0, {600, 600});
  game->draws.clear();
  for (const auto& [script, building] : std::vector<std::pair<std::string, THandle>>{
           {"point p; p = b.GetFixSite(); return p.x * 10000 + p.y;", well->handle},
           {"point p; p = b.GetGoodsSource(); return p.x * 10000 + p.y;", well->handle},
           {enterExit, HANDLE_NONE},
           {enterExit, bare->handle}}) {
    // The missing point (-1, -1) gives -1 * 10000 - 1 = -10001 in the script's coding.
    EXPECT_EQ(Run(script, nullptr, building), -10001) << script;
  }
  // A call with no candidate must leave the random sequence as it was.
  EXPECT_TRUE(game->draws.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(SettleNativesTest, ASettlementDrawsAmongItsBuildingsWithThePointType) {
  CVXBuilding* shed = MakeBuilding("Shed", 0, {600, 1000});
  CVXBuilding* well = MakeBuilding("SettleNatWell", 0, {1000, 1000});
  CVXBuilding* gate = MakeBuilding("SettleNatGate", 0, {1400, 1000});
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {shed, well, gate});
  // Has only a shed, so none of the point types can be found in it.
  CVXSettlement* hamlet = MakeTown(0, 0, 0, 10, {MakeBuilding("Shed", 0, {400, 400})});
  // Answers 1 for the building passed as b, 2 for some other one and 0 for none.
  const std::string which = "Building w; w = a.GetEnterExit(); if (w == b) return 1; if (w) return 2; return 0;";
  game->draws.clear();
  std::set<i32> seen;
  for (int i = 0; i < 16; ++i) seen.insert(Run(which, town, well->handle));
  EXPECT_EQ(seen, (std::set<i32>{1, 2}));
  // The shed is no candidate, and the well counts once although two of its enter-exit points are
  // placed: the draw is among buildings, not among points.
  EXPECT_EQ(game->draws, (std::vector<std::pair<i32, i32>>(16, {0, 1})));
  game->draws.clear();
  EXPECT_EQ(Run("Building w; w = a.GetWaterSource(); if (w == b) return 1; return 0;", town, well->handle), 1);
  // A single candidate still costs a draw, from 0 to 0. With no candidate, as in the hamlet below,
  // there is none, and this difference matters to everything drawn later.
  EXPECT_EQ(game->draws, (std::vector<std::pair<i32, i32>>{{0, 0}}));
  game->draws.clear();
  for (const char* script :
       {"if (a.GetWaterSource()) return 1; return 0;", "if (a.GetFixSite()) return 1; return 0;",
        "if (a.GetEnterExit()) return 1; return 0;", "if (a.GetGoodsSource()) return 1; return 0;"}) {
    EXPECT_EQ(Run(script, hamlet), 0) << script;
  }
  EXPECT_TRUE(game->draws.empty());
}

TEST_F(SettleNativesTest, TheMostDamagedBuildingHasAnExitOrLaunchPointAndKeepsTheEarlierOnATie) {
  CVXBuilding* well = MakeBuilding("SettleNatWell", 0, {1000, 1000});
  CVXBuilding* gateA = MakeBuilding("SettleNatGate", 0, {1400, 1000});
  CVXBuilding* gateB = MakeBuilding("SettleNatGate", 0, {1400, 1400});
  CVXBuilding* dock = MakeBuilding("Dock", 0, {600, 1400});
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {well, gateA, gateB, dock});
  // In the order of the taken columns below, so that the index i joins a building with its damage.
  const std::vector<CVXBuilding*> members = {well, gateA, gateB, dock};
  // Only gates and dock compete. Equal damage of 5 and 5 keeps gate A, while 5 and 7 picks gate B.
  // A building needs damage above zero: with all at 0 there is no answer, and -3 loses to the
  // dock's 2.
  const struct {
    i32 taken[4];  // well, gate A, gate B, dock
    CVXBuilding* most;
  } cases[] = {
      {{0, 0, 0, 0}, nullptr}, {{90, 0, 0, 0}, nullptr},  // the well has neither point
      {{90, 5, 0, 0}, gateA},  {{0, 5, 5, 0}, gateA},    {{0, 5, 7, 0}, gateB}, {{0, 0, -3, 2}, dock},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < members.size(); ++i) members[i]->damagetaken = c.taken[i];
    // A wrong building answers 2 and not 0, so it fails both when another one is expected and when
    // none is.
    EXPECT_EQ(Run("Building w; w = a.MostDamagedBuilding(); if (w) { if (w == b) return 1; return 2; } return 0;", town,
                  c.most ? c.most->handle : HANDLE_NONE),
              c.most ? 1 : 0)
        << c.taken[0] << " " << c.taken[1] << " " << c.taken[2] << " " << c.taken[3];
  }
  // The last case left -3 on gate B and 2 on the dock, so clearing has to reset negative values
  // too.
  Run("a.ClearDamageTaken(); return 0;", town);
  for (CVXBuilding* member : members) EXPECT_EQ(member->damagetaken, 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SettleNativesTest, TheNearestEntranceComesFromBuildingsWithAnExitOrLaunchPoint) {
  CVXBuilding* gateA = MakeBuilding("SettleNatGate", 0, {800, 1000});
  // Stands between the gates with enter-exit points of its own, which lie nearer to many starts
  // than those of the gates.
  CVXBuilding* well = MakeBuilding("SettleNatWell", 0, {1150, 1000});
  CVXBuilding* gateB = MakeBuilding("SettleNatGate", 0, {1600, 1000});
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {gateA, well, gateB});
  CVXSettlement* docks =
      MakeTown(0, 0, 0, 10, {MakeBuilding("Dock", 0, {400, 400}), MakeBuilding("Shed", 0, {600, 400})});
  // Index 1 is the gate's enter-exit point; index 0 is the exit point that lets the gate take part
  // but is not the answer.
  const TPoint entranceA = gateA->GetSpecialPointPos(1);
  const TPoint entranceB = gateB->GetSpecialPointPos(1);
  ASSERT_NE(entranceA, g_NoPoint);
  ASSERT_NE(entranceB, g_NoPoint);
  // A distance has to be below 10000000: 9999999 straight down from entrance A is accepted, one
  // more is not. The start at INT_MIN also tests the arithmetic, since a coordinate difference
  // such as 800 - INT_MIN does not fit an i32.
  const struct {
    TPoint from;
    CVXSettlement* settlement;
    TPoint answer;
  } cases[] = {
      {{700, 1000}, town, entranceA},
      {{1700, 1000}, town, entranceB},
      // Beside the well's own points: the well takes no part.
      {well->GetSpecialPointPos(0), town, entranceA},
      {entranceB, town, entranceB},
      // Ten million units and more away: nothing is near enough.
      {{INT_MIN, INT_MIN}, town, g_NoPoint},
      {{entranceA.x, entranceA.y + 9999999}, town, entranceA},
      {{entranceA.x, entranceA.y + 10000000}, town, g_NoPoint},
      // The dock's points are of types 1 and 2, the shed has no exit or launch point.
      {{400, 400}, docks, g_NoPoint},
  };
  for (const auto& c : cases) {
    // INT_MIN is written as a sum: its digits alone do not fit an int.
    const auto text = [](i32 v) { return v == INT_MIN ? std::string("(-2147483647 - 1)") : std::to_string(v); };
    const std::string script = "point p; p = a.FindNearEnterExit(Point(" + text(c.from.x) + ", " + text(c.from.y) +
                               ")); return p.x * 10000 + p.y;";
    // The expected point goes through the same coding as the script's, so g_NoPoint needs no
    // branch of its own.
    EXPECT_EQ(Run(script, c.settlement), SettleNatPointCode(c.answer)) << script;
  }
}

TEST_F(SettleNativesTest, ObjectsAroundListEachObjectOnceInHandleOrder) {
  // The two buildings are 400 apart, so their circles overlap and a unit between them is met
  // twice.
  CVXBuilding* west = MakeBuilding("Keep", 0, {800, 1000});
  CVXBuilding* east = MakeBuilding("SettleNatGate", 0, {1200, 1000});
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {west, east});
  // Made in this order, so their handles rise: east only, west only, both.
  CVXUnit* nearEast = Unit("Footman", {1450, 1000});
  // About 224 from the west building and over 600 from the east one, so only the west circle can
  // find it.
  CVXUnit* nearWest = Unit("Wolf", {600, 1100});
  CVXUnit* between = Unit("Footman", {1000, 1000});
  CVXUnit* inside = Unit("Porter");
  // This unit has no place on the map, so it can only be found through the garrison.
  ASSERT_EQ(town->GetHolder()->TakeIn(*inside, true), true);
  // Not listed: dead, hidden, of another class, out of both circles.
  Unit("Footman", {850, 1050})->Die();
  Unit("Footman", {780, 980})->dwFlags |= MAPOBJ_HIDDEN;
  // Neither near the town nor of the class asked for.
  Make("Sentry", 0, {1, 1});
  // About 447 from each building, beyond both circles, whereas 250 from the east one was still
  // inside.
  Unit("Footman", {1000, 1400});
  ASSERT_LT(nearEast->handle, nearWest->handle);
  // The expected lists below are in handle order, so the test first makes sure that the units were
  // numbered as they were made.
  ASSERT_LT(between->handle, inside->handle);
  ObjList around;
  // The first flag adds the units in the garrison, the second those around the buildings. Both are
  // on here, but the porter inside is no Wolf.
  town->CollectObjects(true, true, "Wolf", around);
  EXPECT_EQ(around.handles, (std::deque<THandle>{nearWest->handle}));
  around.handles.clear();
  town->CollectObjects(true, false, "Soldier", around);
  EXPECT_EQ(around.handles, (std::deque<THandle>{inside->handle}));
  // The list is not cleared on purpose: it still holds the porter. The new objects have to be
  // merged in by handle, in front of the entry already there.
  town->CollectObjects(false, true, "Soldier", around);
  EXPECT_EQ(around.handles, (std::deque<THandle>{nearEast->handle, nearWest->handle, between->handle, inside->handle}));
  const struct {
    const char* script;
    THandle unit;
    i32 answer;
  } cases[] = {
      {"ObjList l; l = a.ObjectsAround(\"Soldier\"); if (l[0] == u) return l.count(); return 0;", nearEast->handle, 4},
      {"ObjList l; l = a.ObjectsAround(\"Soldier\"); if (l[3] == u) return 1; return 0;", inside->handle, 1},
      // The buildings are found around each other.
      {"return a.ObjectsAround(\"Block\").count();", HANDLE_NONE, 2},
      {"return a.ObjectsAround(\"Nobody\").count();", HANDLE_NONE, 0},
      {"return a.ObjectsAround(\"Soldier \").count();", HANDLE_NONE, 0},
  };
  // The class name is taken as written: an unknown one, or "Soldier " with a space at its end,
  // gives an empty list.
  for (const auto& c : cases) EXPECT_EQ(Run(c.script, town, HANDLE_NONE, c.unit), c.answer) << c.script;
}

TEST_F(SettleNativesTest, AnInvalidSettlementOrUnitIsReportedByItsOwnNameAndAnswersTheDefault) {
  // The only valid settlement here. Its stock and empty garrison are checked at the end, to show
  // that the calls that failed did not reach it.
  CVXSettlement* town = MakeTown(0, 100, 100, 10, {MakeBuilding("Keep", 0, {1000, 1000})});
  CVXUnit* soldier = Unit();
  CVXUnit* dead = Unit("Footman", {1500, 1500});
  dead->Die();
  // The default is not always zero or false: AddUnit, CanBeCaptured and IsFull answer true for an
  // invalid settlement, and player answers -1. The reported names are fixed text that does not
  // always follow the script name, as with SetLoan, which reports Settlement::RepayLoan.
  const struct {
    const char* script;
    THandle unit;
    i32 answer;
    // Being empty is itself a check: the silent functions must leave the reports untouched.
    std::string report;  // empty: none
  } cases[] = {
      {"return x.population();", HANDLE_NONE, 0, SettleNatInvalid("scSPopulation")},
      {"return x.max_population();", HANDLE_NONE, 0, SettleNatInvalid("scSMaxPopulation")},
      {"return x.loyalty();", HANDLE_NONE, 0, SettleNatInvalid("scSLoyalty")},
      {"if (x.name() == \"\") return 1; return 0;", HANDLE_NONE, 1, SettleNatInvalid("Settlement::GetName")},
      {"if (x.AddUnit(u)) return 1; return 0;", soldier->handle, 1, SettleNatInvalid("settlement::addunit")},
      {"x.ForceAddUnit(u); return 0;", soldier->handle, 0, SettleNatInvalid("settlement::forceaddunit")},
      {"if (x.CanBeCaptured(u)) return 1; return 0;", soldier->handle, 1,
       SettleNatInvalid("settlement::CanBeCaptured")},
      {"if (x.IsFull()) return 1; return 0;", HANDLE_NONE, 1, SettleNatInvalid("settlement::isfull")},
      {"ObjList l; l.Add(u); return x.AddUnits(l);", soldier->handle, 0, SettleNatInvalid("settlement::addunits")},
      {"return x.Units().count();", HANDLE_NONE, 0, SettleNatInvalid("settlement::getunits")},
      {"return x.UnitsCount();", HANDLE_NONE, 0, SettleNatInvalid("Settlement::UnitsCount")},
      {"return x.max_units();", HANDLE_NONE, 0, SettleNatInvalid("settlement::maxcount")},
      {"return x.health();", HANDLE_NONE, 0, SettleNatInvalid("settlement::health")},
      {"return x.max_health();", HANDLE_NONE, 0, SettleNatInvalid("settlement::maxhealth")},
      {"return x.gold();", HANDLE_NONE, 0, SettleNatInvalid("settlement::gold")},
      {"return x.max_gold();", HANDLE_NONE, 0, SettleNatInvalid("settlement::maxgold")},
      {"return x.food();", HANDLE_NONE, 0, SettleNatInvalid("settlement::food")},
      {"return x.max_food();", HANDLE_NONE, 0, SettleNatInvalid("settlement::maxfood")},
      {"x.SetGold(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("settlement::SetGold")},
      {"x.SetFood(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("settlement::SetFood")},
      {"x.SetPopulation(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::SetPopulation")},
      {"x.AddToPopulation(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::AddToPopulation")},
      {"x.AddToMaxPopulation(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::AddToMaxPopulation")},
      {"return x.player();", HANDLE_NONE, -1, SettleNatInvalid("Settlement::player")},
      {"x.SetPlayer(2); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::SetPlayer")},
      {"return x.loan();", HANDLE_NONE, 0, SettleNatInvalid("Settlement::GetLoan")},
      {"x.SetLoan(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::RepayLoan")},
      {"if (x.GetCentralBuilding()) return 1; return 0;", HANDLE_NONE, 0,
       SettleNatInvalid("Settlement::GetCentralBuilding")},
      {"return x.FoodProduction();", HANDLE_NONE, 0, SettleNatInvalid("Settlement::FoodProduction")},
      {"return x.GoldProduction();", HANDLE_NONE, 0, SettleNatInvalid("Settlement::GoldProduction")},
      {"x.SetFoodProduction(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::SetFoodProduction")},
      {"x.SetGoldProduction(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::SetGoldProduction")},
      {"return x.Buildings().count();", HANDLE_NONE, 0, SettleNatInvalid("settlement::Buildings")},
      {"if (x.FirstBldClass() == \"\") return 1; return 0;", HANDLE_NONE, 1,
       SettleNatInvalid("Settlement::FirstBldClass")},
      {"x.SetLoyalty(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::SetLoyalty")},
      {"x.DecreaseLoyalty(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::DecreaseLoyalty")},
      {"if (x.MostDamagedBuilding()) return 1; return 0;", HANDLE_NONE, 0,
       SettleNatInvalid("Settlement::MostDamagedBuilding")},
      {"x.GoldConverted(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::GoldConverted")},
      {"x.GoldSpent(5); return 0;", HANDLE_NONE, 0, SettleNatInvalid("Settlement::GoldSpent")},
      // Silent ones.
      {"if (x.Find(\"Keep\")) return 1; return 0;", HANDLE_NONE, 0, ""},
      {"if (x.GetEnterExit()) return 1; return 0;", HANDLE_NONE, 0, ""},
      {"if (x.GetWaterSource()) return 1; return 0;", HANDLE_NONE, 0, ""},
      {"if (x.GetGoodsSource()) return 1; return 0;", HANDLE_NONE, 0, ""},
      {"if (x.GetFixSite()) return 1; return 0;", HANDLE_NONE, 0, ""},
      {"return x.ObjectsAround(\"Soldier\").count();", HANDLE_NONE, 0, ""},
      {"x.ClearDamageTaken(); return 0;", HANDLE_NONE, 0, ""},
      {"point p; p = x.FindNearEnterExit(p); return p.x * 10000 + p.y;", HANDLE_NONE, -10001, ""},
      {"if (x.IsCity()) return 1; return 0;", HANDLE_NONE, 0, ""},
      {"return x.PopulationDied();", HANDLE_NONE, 0, ""},
      {"if (x.IsValid()) return 1; return 0;", HANDLE_NONE, 0, ""},
      {"Settlement y; y = GetSettlement(\"Nowhere\"); if (y.IsValid()) return 1; return 0;", HANDLE_NONE, 0,
       "Could not find settlement named 'Nowhere' in function 'GetSettlement'. Check the spelling."},
      // A valid settlement with no unit, or a dead one.
      {"if (a.AddUnit(u)) return 1; return 0;", HANDLE_NONE, 1, SettleNatBadParam("settlement::addunit")},
      {"if (a.AddUnit(u)) return 1; return 0;", dead->handle, 1, SettleNatBadParam("settlement::addunit")},
      {"a.ForceAddUnit(u); return a.UnitsCount();", dead->handle, 0, SettleNatBadParam("settlement::forceaddunit")},
      {"if (a.CanBeCaptured(u)) return 1; return 0;", HANDLE_NONE, 1, SettleNatBadParam("settlement::CanBeCaptured")},
      // A declared list is an empty list, not a missing one: nothing enters, nothing is reported.
      {"ObjList l; return a.AddUnits(l);", HANDLE_NONE, 0, ""},
  };
  for (const auto& c : cases) {
    // Cleared for each script, so the comparison below finds exactly one report or none, and no
    // leftovers.
    reports.clear();
    EXPECT_EQ(Run(c.script, town, HANDLE_NONE, c.unit), c.answer) << c.script;
    EXPECT_EQ(reports, c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report}) << c.script;
  }
  // The absent and dead units were refused by a valid town too, even when forced, so nobody is
  // inside.
  EXPECT_EQ(town->GetHolder()->units, 0);
  EXPECT_EQ(town->GetWarehouse()->stock[RESOURCE_GOLD], 100);
  // GoldConverted on the invalid settlement was reported and must not also reach the game as a
  // tribute.
  EXPECT_TRUE(buildingGame.outposts.empty());
}

}  // namespace
}  // namespace bldg_test
