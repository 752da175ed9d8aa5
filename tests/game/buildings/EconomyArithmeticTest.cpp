// The settlement economy's rules on plain numbers: growth and decrease, gold
// against the loan, the loan's interest, the loyalty cap, the repair walk
// and the settlement keys of "GamePlay".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/buildings/SettlementEconomy.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

// Checks the settlement economy functions against small tables of inputs and hand-computed
// results. The calculations take their constants as an argument, so the tests share the pinned set
// built here and need no game objects. The repair walk reports through a callback, which a small
// recorder turns into a visit order and the remaining damage. The last two tests cover the loader
// instead, first on keys set in memory and then on the shipped ini, where the log from GetLog() is
// switched off during the load and restored afterwards.
TVXSettlementConstants EconTestConstants() {
  TVXSettlementConstants c = DefaultSettlementConstants();
  // The expected numbers in the tables below are worked out from these six values, so changing one
  // here means recomputing the rows that use it. Other fields keep their defaults.
  c.minPopulation = 5;
  c.populationGrowthRate = 5;
  c.populationDecreasePercent = 10;
  c.loanInterestPercent = 10;
  c.loyaltyChangeCap = 5;
  c.loyaltyIncreasePerUnit = 2;
  return c;
}

}  // namespace

// Growth adds the flat rate and clamps to the maximum: 48 + 5 would be 53, so 50 is expected.
// Decrease takes 10 percent of the excess, not of the population: 80 - 50 = 30, a share of 3,
// leaving 77. An excess under 10 gives a share of 0, and then one is lost, so a crowded settlement
// still shrinks.
TEST(EconomyArithmeticTest, GrowthAndDecreaseAtAndAroundTheMaximum) {
  const TVXSettlementConstants c = EconTestConstants();
  struct Case {
    const char* what;
    i32 population, maxPopulation, owner;
    i32 grown, decreased;
  };
  const Case cases[] = {
      {"at the maximum: neither", 50, 50, 0, 50, 50},
      {"one above: exactly one lost while the share is 0", 51, 50, 0, 51, 50},
      {"far above: a tenth of the excess", 80, 50, 0, 80, 77},
      {"growth stops at the maximum", 48, 50, 0, 50, 48},
      {"growth adds the rate", 20, 50, 0, 25, 20},
      {"below the least population: no growth", 4, 50, 0, 4, 4},
      {"below the least but above its maximum: still shrinks", 4, 2, 0, 4, 3},
      {"the least population itself grows", 5, 50, 0, 10, 5},
      {"owner 14 does not grow", 20, 50, 14, 20, 20},
      {"owner 15 does not grow", 20, 50, 15, 20, 20},
      {"no owner does not grow", 20, 50, -1, 20, 20},
      {"owner 14 above its maximum shrinks", 60, 50, 14, 60, 59},
  };
  for (const Case& k : cases) {
    // Both functions start from the same original population, so a row's two results are
    // independent. Decrease takes no owner, which is why owner 14 at 60 still drops to 59.
    EXPECT_EQ(SettlementGrownPopulation(k.population, k.maxPopulation, k.owner, c), k.grown) << k.what;
    EXPECT_EQ(SettlementDecreasedPopulation(k.population, k.maxPopulation, c), k.decreased) << k.what;
  }
}

TEST(EconomyArithmeticTest, GoldPaysTheLoanFirst) {
  const TVXSettlementConstants c = EconTestConstants();
  // Population 500 at 10 percent produces 50.
  struct Case {
    const char* what;
    i32 loan, population, owner;
    i32 produced, loanAfter, toWarehouse;
    // True when gold is left over for the warehouse, not whenever the loan reaches zero: a loan of
    // 50 against 50 produced ends at 0 with this false, while no loan at all gives true.
    bool cleared;
  };
  const Case cases[] = {
      {"loan 30: paid off, 20 stored, list rebuilt", 30, 500, 0, 50, 0, 20, true},
      {"loan 50: paid off, nothing stored, no rebuild", 50, 500, 0, 50, 0, 0, false},
      {"no loan: all stored, list rebuilt", 0, 500, 0, 50, 0, 50, true},
      {"loan 80: 30 still owed", 80, 500, 0, 50, 30, 0, false},
      {"owner 14 produces nothing and repays nothing", 10, 500, 14, 0, 10, 0, false},
      {"owner 15 with no loan: nothing, no rebuild", 0, 500, 15, 0, 0, 0, false},
      {"below the least population: no pass at all", 30, 4, 0, 0, 30, 0, false},
  };
  for (const Case& k : cases) {
    // Production is population times rate over 100, here 500 * 10 / 100 = 50. With a loan of 30,
    // that leaves 50 - 30 = 20 for the warehouse; with a loan of 80, nothing is stored and 30
    // stays owed.
    const TVXGoldPass pass = SettlementGoldPass(k.loan, 10, k.population, k.owner, c);
    EXPECT_EQ(pass.produced, k.produced) << k.what;
    EXPECT_EQ(pass.loan, k.loanAfter) << k.what;
    EXPECT_EQ(pass.toWarehouse, k.toWarehouse) << k.what;
    EXPECT_EQ(pass.loanCleared, k.cleared) << k.what;
  }
  EXPECT_EQ(SettlementGoldPass(30, 0, 500, 0, c).loan, 30) << "no gold production leaves the loan";
  // A huge population and rate do not wrap.
  EXPECT_EQ(SettlementGoldPass(0, 1000, 0x7FFFFFFF, 0, c).produced, 0x7FFFFFFF);

  // Food follows the same percentage rule, 500 * 20 / 100 = 100, but has no loan to serve. The
  // owner and least-population limits apply as they do for gold.
  EXPECT_EQ(SettlementFoodPass(20, 500, 0, c), 100);
  EXPECT_EQ(SettlementFoodPass(20, 500, 14, c), 0);
  EXPECT_EQ(SettlementFoodPass(20, 4, 0, c), 0);
  EXPECT_EQ(SettlementFoodPass(0, 500, 0, c), 0);
}

// Storing multiplies by (100 + interest) / 100 and reading back divides by it. For 7 at 33
// percent, 931 / 100 gives 9, then 900 / 133 gives 6, so a round trip can lose a unit and must not
// be assumed exact.
TEST(EconomyArithmeticTest, LoanInterestStoredAndReadBack) {
  TVXSettlementConstants c = EconTestConstants();
  struct Case {
    i32 interest, amount, stored, principal;
  };
  // Both ways truncate: 7 at 33 percent is stored as 9 and read as 6.
  const Case cases[] = {{10, 100, 110, 100}, {20, 100, 120, 100}, {0, 75, 75, 75},
                        {-50, 100, 50, 100}, {10, 0, 0, 0},       {33, 7, 9, 6}};
  for (const Case& k : cases) {
    c.loanInterestPercent = k.interest;
    EXPECT_EQ(SettlementLoanWithInterest(k.amount, c), k.stored) << k.interest << " " << k.amount;
    EXPECT_EQ(SettlementLoanPrincipal(k.stored, c), k.principal) << k.interest << " " << k.amount;
  }
  // A rate of -100 (which the reader refuses) would divide by zero.
  c.loanInterestPercent = -100;
  EXPECT_EQ(SettlementLoanPrincipal(40, c), 40);
}

TEST(EconomyArithmeticTest, LoyaltyMovesWithinTheCapAndTheRange) {
  const TVXSettlementConstants c = EconTestConstants();  // cap 5: 50 tenths a pass
  struct Case {
    i32 loyalty, pending, after;
  };
  // The pending change is limited to 50 tenths either way, then the result is held between 0 and
  // 1000: 500 with 120 pending gives 550, and 990 with 40 gives 1000. The row with 0x7FFFFFFF
  // pending needs the limit applied first, because adding it to 500 would overflow an i32.
  const Case cases[] = {{0, 3, 3},        {500, 120, 550}, {500, -120, 450}, {990, 40, 1000},
                        {10, -80, 0},     {1000, 50, 1000}, {0, -3, 0},      {500, 0x7FFFFFFF, 550},
                        {500, -0x7FFFFFFF, 450}};
  for (const Case& k : cases) {
    EXPECT_EQ(SettlementCappedLoyalty(k.loyalty, k.pending, c), k.after) << k.loyalty << " " << k.pending;
  }
  // No military anywhere: the pending change still grows by 3 a pass, so
  // loyalty climbs 3 tenths per pass pair until 1000.
  EXPECT_EQ(SettlementLoyaltyGain(0, c), 3);
  // Four units at 2 each add 8 to the base of 3.
  EXPECT_EQ(SettlementLoyaltyGain(4, c), 11);
  // The passes go 995, 998, 1000, 1000: the second is cut from 1001, and the third shows that the
  // value then holds.
  i32 loyalty = 995;
  for (int pass = 0; pass < 3; ++pass) loyalty = SettlementCappedLoyalty(loyalty, SettlementLoyaltyGain(0, c), c);
  EXPECT_EQ(loyalty, 1000);
}

namespace {

// Buildings missing the given health; repair takes min(points, missing).
struct TEconRepairRun {
  std::vector<i32> missing;
  std::vector<std::pair<u32, i32>> taken;  // (building, points used) in walk order

  // Runs one walk and returns the index where the next one should begin. The damage left and the
  // visits recorded stay in the struct, so a second call would continue from them.
  u32 Pass(u32 first, i32 points) {
    return SettlementRepairWalk(first, static_cast<u32>(missing.size()), points, [this](u32 at, i32 offered) {
      const i32 used = std::min(offered, missing[at]);
      missing[at] -= used;
      taken.emplace_back(at, used);
      // The walk learns from this value how many points were spent. An intact building reports 0,
      // which leaves the whole offer for the next one, though the visit is still recorded.
      return used;
    });
  }
};

}  // namespace

// When the points run out, the next start is the building after the last one visited, wrapping at
// the end: 15 points from building 1 spend 10 there and 5 on building 2, so the next start is 0.
// When points remain after a full circle, the start moves on by one. With no points or no
// buildings it is returned unchanged, even if it is past the end.
TEST(EconomyArithmeticTest, RepairWalksOnFromWhereTheLastPassStopped) {
  struct Case {
    const char* what;
    std::vector<i32> missing;
    u32 first;
    i32 points;
    std::vector<std::pair<u32, i32>> taken;
    std::vector<i32> missingAfter;
    u32 next;
  };
  const Case cases[] = {
      {"more points than all need: all healed, next pass one building on", {10, 20, 30}, 0, 100,
       {{0, 10}, {1, 20}, {2, 30}}, {0, 0, 0}, 1},
      {"the same from the middle", {10, 20, 30}, 1, 100, {{1, 20}, {2, 30}, {0, 10}}, {0, 0, 0}, 2},
      {"stops at the building that takes the rest", {10, 10, 10}, 1, 15, {{1, 10}, {2, 5}}, {10, 0, 5}, 0},
      {"wraps past the end", {10, 10, 10}, 2, 25, {{2, 10}, {0, 10}, {1, 5}}, {0, 5, 0}, 2},
      {"an intact building takes nothing and the walk goes on", {0, 10}, 0, 10, {{0, 0}, {1, 10}}, {0, 0}, 0},
      {"no points: nothing walked, same start", {10, 10}, 1, 0, {}, {10, 10}, 1},
      {"no buildings", {}, 3, 50, {}, {}, 3},
      {"a start past the list is taken modulo", {10, 10, 10}, 4, 5, {{1, 5}}, {10, 5, 10}, 2},
  };
  for (const Case& k : cases) {
    // The damage is copied into the recorder because the walk reduces it, while the case table is
    // const.
    TEconRepairRun run{k.missing, {}};
    EXPECT_EQ(run.Pass(k.first, k.points), k.next) << k.what;
    EXPECT_EQ(run.taken, k.taken) << k.what;
    EXPECT_EQ(run.missing, k.missingAfter) << k.what;
  }
}

TEST(EconomyArithmeticTest, SettlementKeysKeepTheirDefaultsWhenMissingOrOutOfRange) {
  const TVXSettlementConstants defaults = DefaultSettlementConstants();
  struct Case {
    const char* key;
    i32 value;
    // A pointer to member lets each row name the field its key should fill, so one loop can check
    // different fields.
    i32 TVXSettlementConstants::* field;
    bool taken;
  };
  // The rows sit on the edges of the accepted ranges. An interest of -99 still leaves a divisor of
  // 100 - 99 = 1, while -100 would make it 0 and is refused. Intervals must be above 0, and the
  // decrease percentage may not exceed 100.
  const Case cases[] = {
      {"LoanInterestPercent", -100, &TVXSettlementConstants::loanInterestPercent, false},
      {"LoanInterestPercent", -99, &TVXSettlementConstants::loanInterestPercent, true},
      {"ProductionInterval", 0, &TVXSettlementConstants::productionInterval, false},
      {"RepairInterval", -5, &TVXSettlementConstants::repairInterval, false},
      {"LoyaltyCapInterval", 1, &TVXSettlementConstants::loyaltyCapInterval, true},
      {"PopulationDecreasePercent", 101, &TVXSettlementConstants::populationDecreasePercent, false},
      {"PopulationDecreasePercent", 100, &TVXSettlementConstants::populationDecreasePercent, true},
      {"MinPopulation", -1, &TVXSettlementConstants::minPopulation, false},
      {"BaseFireRate", 0, &TVXSettlementConstants::baseFireRate, true},
      {"DamageAmplify", 250, &TVXSettlementConstants::damageAmplify, true},
  };
  for (const Case& k : cases) {
    // A new ini for each row keeps an earlier row's key from reaching the next one. SetInt returns
    // null on success.
    CHashIni ini(4, 16);
    ASSERT_EQ(ini.SetInt("GamePlay", k.key, k.value), nullptr);
    TVXSettlementConstants read;
    LoadSettlementConstants(&ini, read);
    EXPECT_TRUE(read.loaded);
    EXPECT_EQ(read.*k.field, k.taken ? k.value : defaults.*k.field) << k.key << "=" << k.value;
  }
  // With no ini at all, the production interval must still be the positive default.
  TVXSettlementConstants none;
  LoadSettlementConstants(nullptr, none);
  EXPECT_EQ(none.productionInterval, defaults.productionInterval);
  EXPECT_GT(none.productionInterval, 0);
}

namespace {

// TEST_F takes its suite name from a fixture class, so this empty one names the suite while
// keeping the FileSystemTest setup.
class EconomyShippedConstantsTest : public FileSystemTest {};

}  // namespace

TEST_F(EconomyShippedConstantsTest, EverySettlementKeyIsThereAndTaken) {
  CHashIni ini(8, 64);
  ASSERT_EQ(ini.Load((SourceDir() + "/content/packs/data/data/Const.ini").c_str()), nullptr);
  const char* keys[] = {"PopulationDecreasePercent", "PopulationDecreaseInterval", "PopulationGrowthRate",
                        "PopulationGrowthInterval",  "MinPopulation",              "RepairInterval",
                        "ProductionGoldBase",        "ProductionFoodBase",         "ProductionInterval",
                        "BaseFireRate",              "LoanInterestPercent",        "LoyaltyInterval",
                        "LoyaltyCapInterval",        "LoyaltyChangeCap",           "LoyaltyIncreasePerUnit",
                        "DamageAmplify"};
  for (const char* key : keys) {
    i32 value = 0;
    // GetInt returns null when the key was read, so a missing key fails here by name instead of
    // being hidden by the loader's default.
    EXPECT_EQ(ini.GetInt("GamePlay", key, value), nullptr) << key;
  }
  // Every shipped value lies in its range, so none falls back to a default.
  CLog& log = GetLog();
  // The previous setting is saved because the log object outlives this test. Keep fatal ASSERT
  // checks out of the stretch before the restore: they return from the test at once and would
  // leave the log off for later ones.
  const u8 wasEnabled = log.enabled;
  log.enabled = 0;
  TVXSettlementConstants read;
  LoadSettlementConstants(&ini, read);
  log.enabled = wasEnabled;
  // The expected values are read from the same ini rather than written here, so retuning these
  // keys within their ranges does not break the test.
  i32 interval = 0;
  ASSERT_EQ(ini.GetInt("GamePlay", "ProductionInterval", interval), nullptr);
  EXPECT_EQ(read.productionInterval, interval);
  i32 interest = 0;
  ASSERT_EQ(ini.GetInt("GamePlay", "LoanInterestPercent", interest), nullptr);
  EXPECT_EQ(read.loanInterestPercent, interest);
}
