// The siege's decision whether catapults are needed, and its plan: builders
// given to catapults nearest first, each catapult's builders made a squad
// of their own, those left over joining the attackers.
#include <algorithm>
#include <climits>
#include <utility>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/ai/Sieges.h"
#include "tests/game/ai/SquadFixture.h"

namespace squad_test {
namespace {

TEST(SiegeNeedTest, StrengthAgainstHealthAndTheGarrison) {
  struct TCase {
    const char* what;
    bool isMain;
    i64 health, maxHealth, garrison, power;
    bool need;
  };
  const TCase cases[] = {
      {"a wall of 600 against 100: 500 < 600", false, 600, 600, 0, 100, true},
      {"a wall of 500 against 100", false, 500, 500, 0, 100, false},
      {"a hall: the garrison is at -31 in the second turn", true, 100, 1000, 150, 100, false},
      {"a hall: the garrison keeps 208 after five turns", true, 1000, 1000, 300, 100, true},
      {"a garrison of five times the power", true, 100, 1000, 500, 100, true},
      {"no attacker that can hit", true, 100, 1000, 1, 0, true},
      {"a hall of no maximum health divides nothing", true, 100, 0, 150, 100, false},
      {"values past 32 bits", false, i64{INT_MAX} * 8, INT_MAX, 0, INT_MAX, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SiegeNeedsCatapults(c.isMain, c.health, c.maxHealth, c.garrison, c.power), c.need) << c.what;
  }
}

class SiegePlanTest : public SquadWorldTest {
 public:
  void SetUp() override {
    SquadWorldTest::SetUp();
    previousSink = SetScriptReportSink(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &reports, &previousContext);
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    SquadWorldTest::TearDown();
  }

  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

TEST_F(SiegePlanTest, BuildersGoToTheNearestCatapultAndFormItsSquad) {
  // Two catapults (plain objects stand in for them) and five builders at
  // growing distances from the first.
  CVXScriptObj* near = Make("Hut", 0, {300, 300});
  CVXScriptObj* far = Make("Hut", 0, {300, 900});
  const std::vector<CVXUnit*> builders = Row("Footman", 0, {340, 300}, 5, 40);
  CSiegePlan plan;
  // Listed farthest first: the plan sorts them.
  for (auto it = builders.rbegin(); it != builders.rend(); ++it) plan.AddBuilder((*it)->handle);
  EXPECT_EQ(plan.Free(), 5u);

  EXPECT_TRUE(plan.Assign(*near, 2));
  EXPECT_EQ(plan.Free(), 3u);
  // A crew larger than what is left takes the rest.
  EXPECT_FALSE(plan.Assign(*far, 10));
  EXPECT_EQ(plan.Free(), 0u);
  const std::vector<THandle> nearCrew = {builders[0]->handle, builders[1]->handle};
  const std::vector<THandle> farCrew = {builders[2]->handle, builders[3]->handle, builders[4]->handle};
  for (const CSiegePlan::TEntry& e : plan.Entries()) {
    const bool inNear = std::find(nearCrew.begin(), nearCrew.end(), e.unit) != nearCrew.end();
    EXPECT_EQ(e.catapult, inNear ? near->handle : far->handle) << e.unit;
  }

  // These units have no "build_catapult": each is reported and none counts,
  // but every catapult's builders still become a squad of their own.
  std::vector<THandle> attackers;
  EXPECT_EQ(plan.Execute(7, attackers), 0);
  EXPECT_TRUE(attackers.empty());
  EXPECT_EQ(reports, std::vector<std::string>(5, "CSiegePlan::Execute - Command build_catapult not found"));
  const TVXSquad* a = GetUnitSquad(builders[0]);
  const TVXSquad* b = GetUnitSquad(builders[2]);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(HandlesOf(a->Units), nearCrew);
  EXPECT_EQ(HandlesOf(b->Units), farCrew);
  EXPECT_EQ(a->State, 7);
  EXPECT_EQ(b->State, 7);
  // The plan's order: by catapult handle, then nearest first.
  std::vector<std::pair<THandle, THandle>> order;
  for (const CSiegePlan::TEntry& e : plan.Entries()) order.emplace_back(e.catapult, e.unit);
  std::vector<std::pair<THandle, THandle>> want;
  const THandle first = std::min(near->handle, far->handle);
  for (THandle cat : {first, first == near->handle ? far->handle : near->handle}) {
    for (THandle unit : cat == near->handle ? nearCrew : farCrew) want.emplace_back(cat, unit);
  }
  EXPECT_EQ(order, want);
}

TEST_F(SiegePlanTest, BuildersLeftOverJoinTheAttackersAndAnEmptyPlanOrdersNothing) {
  CVXScriptObj* catapult = Make("Hut", 0, {300, 300});
  const std::vector<CVXUnit*> builders = Row("Footman", 0, {340, 300}, 3, 40);
  CSiegePlan plan;
  std::vector<THandle> attackers = {7};
  EXPECT_EQ(plan.Execute(1, attackers), 0);
  EXPECT_EQ(attackers, std::vector<THandle>{7});
  for (CVXUnit* unit : builders) plan.AddBuilder(unit->handle);
  EXPECT_TRUE(plan.Assign(*catapult, 1));
  EXPECT_TRUE(plan.Assign(*catapult, 0)) << "no crew wanted leaves the builders free";
  (void)plan.Execute(1, attackers);
  EXPECT_EQ(attackers, (std::vector<THandle>{7, builders[1]->handle, builders[2]->handle}));
  EXPECT_EQ(GetUnitSquad(builders[1]), nullptr);
  ASSERT_NE(GetUnitSquad(builders[0]), nullptr);
  EXPECT_EQ(GetUnitSquad(builders[0])->Units.handles.size(), 1u);
}

}  // namespace
}  // namespace squad_test
