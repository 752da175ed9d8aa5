// The settlement economy's threads running on the game's synchronised
// manager: production against the loan into the warehouse with the
// statistics told, growth and decrease at their intervals, loyalty from the
// military inside and around, the repair pass over real buildings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/SettlementEconomy.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/SeamScopes.h"

namespace bldg_test {
namespace {

// What the settlements told the game.
class TEconThreadStats final : public IVXBuildingGame {
 public:
  void AddGoldTownhall(i32 player, i32 gold) override { townhall.emplace_back(player, gold); }
  void RebuildCmdList() override { ++rebuilds; }
  std::vector<std::pair<i32, i32>> townhall;
  i32 rebuilds = 0;
};

class EconomyThreadsTest : public BldgTest {
 public:
  void SetUp() override {
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    TVXSettlementConstants& k = g_SettlementConstants;
    k = DefaultSettlementConstants();
    // Passes far apart unless a test brings one near.
    k.productionInterval = k.repairInterval = k.populationGrowthInterval = 100000;
    k.populationDecreaseInterval = k.loyaltyInterval = k.loyaltyCapInterval = 100000;
    k.minPopulation = 5;
    k.loaded = true;
    savedRepairBase = CVXHolder::s_PopulationRepairBase;
  }
  void TearDown() override {
    CVXHolder::s_PopulationRepairBase = savedRepairBase;
    BldgTest::TearDown();
  }
  // A town of the player around a keep at (1000, 1000), threads started now.
  CVXSettlement* Town(i32 player, i32 gold, i32 population, std::initializer_list<CVXBuilding*> more = {}) {
    keep = MakeBuilding("Keep", player, {1000, 1000});
    std::vector<CVXBuilding*> members{keep};
    members.insert(members.end(), more.begin(), more.end());
    CVXSettlement* town = MakeTown(player, gold, 0, population, {});
    for (CVXBuilding* b : members) town->AddBuilding(b->handle);
    town->StartThreads();
    return town;
  }

  TServiceScope<IVXBuildingGame, TEconThreadStats> stats{g_BuildingGame};
  CVXBuilding* keep = nullptr;
  i32 savedRepairBase = -1;
};

TEST_F(EconomyThreadsTest, ProductionRepaysTheLoanThenStoresWhatIsLeft) {
  struct Case {
    const char* what;
    i32 loan, stock;
    i32 stockAfter, loanAfter, rebuilds;
  };
  // Population 500 at 10 percent: 50 gold a pass; the warehouse holds 10,000.
  const Case cases[] = {
      {"loan 30", 30, 0, 20, 0, 1},
      {"loan 50", 50, 0, 0, 0, 0},
      {"no loan", 0, 0, 50, 0, 1},
      {"loan 80", 80, 0, 0, 30, 0},
      {"full warehouse: production lost, still counted", 0, 10000, 10000, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    stats.impl = TEconThreadStats{};
    CVXSettlement* town = Town(2, k.stock, 500);
    town->goldProduction = 10;
    town->foodProduction = 4;
    town->loan = k.loan;
    RunTo(Now());
    EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_GOLD), k.stockAfter);
    EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_FOOD), 20);
    EXPECT_EQ(town->loan, k.loanAfter);
    EXPECT_EQ(stats.impl.rebuilds, k.rebuilds);
    EXPECT_EQ(stats.impl.townhall, (std::vector<std::pair<i32, i32>>{{2, 50}}));
    DestroyObjects();
    map->GetSettlements().clear();
  }
}

TEST_F(EconomyThreadsTest, ReservedOwnersNeitherProduceNorGrow) {
  g_SettlementConstants.populationGrowthInterval = 1000;
  CVXSettlement* town = Town(14, 0, 40);
  town->goldProduction = 10;
  town->maxPopulation = 100;
  RunTo(Now() + 3000);
  EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_GOLD), 0);
  EXPECT_EQ(town->population, 40);
  EXPECT_EQ(stats.impl.townhall, (std::vector<std::pair<i32, i32>>{{14, 0}}));
}

TEST_F(EconomyThreadsTest, PopulationGrowsAndShrinksAtItsIntervals) {
  TVXSettlementConstants& k = g_SettlementConstants;
  k.populationGrowthInterval = 1000;
  k.populationGrowthRate = 4;
  k.populationDecreaseInterval = 1500;
  k.populationDecreasePercent = 50;
  CVXSettlement* grows = Town(1, 0, 90);
  grows->maxPopulation = 100;
  const u32 start = Now();
  struct Step {
    u32 at;
    i32 population;
  };
  // Growth at 0, 1000, 2000 (capped at 100), then a script raises it above.
  for (const Step& step : {Step{0, 94}, Step{1000, 98}, Step{2000, 100}, Step{2999, 100}}) {
    RunTo(start + step.at);
    EXPECT_EQ(grows->population, step.population) << step.at;
  }
  grows->population = 131;
  RunTo(start + 3000);  // the decrease at 3000: (131 - 100) x 50 / 100 = 15
  EXPECT_EQ(grows->population, 116);
  RunTo(start + 4500);  // 8 more
  EXPECT_EQ(grows->population, 108);
}

TEST_F(EconomyThreadsTest, LoyaltyCountsTheOwnersMilitaryInsideAndAround) {
  TVXSettlementConstants& k = g_SettlementConstants;
  k.loyaltyInterval = 100;
  k.loyaltyCapInterval = 1000;
  k.loyaltyChangeCap = 1;  // 10 tenths a cap pass
  k.loyaltyIncreasePerUnit = 2;
  CVXSettlement* town = Town(3, 0, 50);
  // The keep sees 300, so the circle reaches 480.
  for (TPoint at : {TPoint{1000, 1000}, TPoint{1470, 1000}, TPoint{1000, 600}}) Make("Footman", 3, at);
  Make("Footman", 3, {1000, 1490});  // beyond the circle
  Make("Footman", 4, {1100, 1000});  // another owner
  Make("Soldier", 3, {1100, 1100});  // not military
  Make("Footman", 3, {900, 1000})->health = 0;  // dead
  for (const char* inside : {"Footman", "Footman", "Wolf"}) {
    auto* unit = ObjectCast<CVXUnit>(Make(inside, 3, g_NoPoint));
    if (unit) (void)town->GetHolder()->TakeIn(*unit, true);
  }
  const u32 start = Now();
  RunTo(start);  // a loyalty pass (5 units: 13) and a cap pass (at most 10)
  EXPECT_EQ(town->loyalty, 10);
  EXPECT_EQ(town->loyaltyCap, 0);
  RunTo(start + 950);  // nine loyalty passes since
  EXPECT_EQ(town->loyaltyCap, 9 * 13);
  EXPECT_EQ(town->loyalty, 10);
  town->DecreaseLoyalty(200);  // a script's decrease waits for the cap too
  RunTo(start + 1050);
  EXPECT_EQ(town->loyalty, 0) << "the cap pass moved it by at most 10 and kept it at or above 0";
}

TEST_F(EconomyThreadsTest, RepairHealsInTurnFromWhereTheLastPassStopped) {
  g_SettlementConstants.repairInterval = 1000;
  CVXBuilding* shed = MakeBuilding("Block", 0, {1400, 1000});
  CVXBuilding* barn = MakeBuilding("Block", 0, {1000, 1400});
  CVXSettlement* town = Town(0, 0, 100, {shed, barn});
  // After the holder read its constants: 100 people give 400 before the root.
  CVXHolder::s_PopulationRepairBase = 4;
  const i32 points = town->GetHolder()->GetRepairPoints();
  ASSERT_GT(points, 10);
  keep->SetHealth(1000);
  shed->SetHealth(1000 - points - 5);
  barn->SetHealth(1000 - 5);
  const u32 start = Now();
  RunTo(start);  // the keep needs nothing, the shed takes every point
  EXPECT_EQ(shed->health, 995);
  EXPECT_EQ(barn->health, 995);
  EXPECT_EQ(town->firstToRepair, 2u);
  RunTo(start + 1000);  // from the barn: 5 there, then the keep (full) and 5 to the shed
  EXPECT_EQ(barn->health, 1000);
  EXPECT_EQ(shed->health, 1000);
  EXPECT_EQ(town->firstToRepair, 0u) << "points were left: the next pass starts one building on";
  RunTo(start + 2000);
  EXPECT_EQ(town->firstToRepair, 1u);
}

TEST_F(EconomyThreadsTest, LoanIsStoredWithInterestAndReadWithout) {
  g_SettlementConstants.loanInterestPercent = 10;
  CVXSettlement* town = Town(0, 0, 10);
  town->SetLoan(100);
  EXPECT_EQ(town->loan, 110);
  EXPECT_EQ(town->GetLoanPrincipal(), 100);
  EXPECT_TRUE(town->HasLoan());
  EXPECT_EQ(stats.impl.rebuilds, 1);
}

}  // namespace
}  // namespace bldg_test
