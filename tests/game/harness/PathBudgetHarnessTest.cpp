// The search budget of a window of game time: a unit's walk that asks past
// it stands until the next window and then walks, served before the others; armies that spend it tick after tick turn routes away, and a
// game saved while routes are carried loads and runs on with the words of
// the run that went straight on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathBudget.h"
#include "engine/world/PathServices.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXAQuery.h"
#include "tests/game/harness/GrownArmies.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"

namespace {

// Keeps the budget's nodes for the test and gives the program's back.
class BudgetScope {
 public:
  explicit BudgetScope(u32 nodes) { g_PathBudget.SetWindowNodes(nodes); }
  ~BudgetScope() { g_PathBudget.SetWindowNodes(CVXPathBudget::DEFAULT_WINDOW_NODES); }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
};

class PathBudgetHarnessTest : public saved_games::SavedGamesFixture {
 protected:
  CVXPathRetry* RouteOf(CVXScriptObj& unit) { return PathObjMovementPath(unit); }
  bool TurnedAway(CVXScriptObj& unit) {
    CVXPathRetry* route = RouteOf(unit);
    return route && (route->GetFlags() & RETRY_DEFERRED) != 0;
  }
};

TEST_F(PathBudgetHarnessTest, AWalkTurnedAwayStandsUntilTheNextWindowAndThenWalks) {
  const TPoint from = harness_run::FreePlace(harness.Map(), {5400, 5300}, 16);
  const TPoint to = harness_run::FreePlace(harness.Map(), {5900, 5300}, 16);
  CVXScriptObj* first = harness.Make("GaulAxeman", 0, from);
  CVXScriptObj* second = harness.Make("GaulAxeman", 0, harness_run::FreePlace(harness.Map(), {5400, 5400}, 16));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(harness.Tick());
  const TPoint secondAt = second->Pos;

  {
    // A spent window: both walks are turned away and stand, carried in
    // handle order.
    BudgetScope spent(0);
    ASSERT_EQ(harness.Order(0, second, "move", to), nullptr);
    ASSERT_EQ(harness.Order(0, first, "move", to), nullptr);
    // The orders reach the walks a tick or two after they are given.
    ASSERT_TRUE(harness.TickUntil(10, [&] { return TurnedAway(*first) && TurnedAway(*second); }));
    ASSERT_TRUE(harness.Tick());
    EXPECT_TRUE(TurnedAway(*first));
    EXPECT_TRUE(TurnedAway(*second));
    EXPECT_EQ(first->Pos, from);
    EXPECT_EQ(second->Pos, secondAt);
    // Among the town's people turned away as well.
    std::vector<THandle> both{first->handle, second->handle};
    std::sort(both.begin(), both.end());
    const std::vector<THandle> carried = g_PathBudget.GetCarried();
    EXPECT_TRUE(std::ranges::all_of(both, [&](THandle h) { return std::ranges::count(carried, h) == 1; }));
  }
  // Room again: the next window serves them and they walk towards the place.
  ASSERT_TRUE(harness.Tick());
  EXPECT_FALSE(TurnedAway(*first));
  EXPECT_FALSE(TurnedAway(*second));
  EXPECT_TRUE(std::ranges::none_of(g_PathBudget.GetCarried(), [&](THandle h) {
    return h == first->handle || h == second->handle;
  }));
  // Their routes lead to the place (round what stands between), and they
  // walk them.
  for (CVXScriptObj* unit : {first, second}) {
    CVXPathRetry* route = RouteOf(*unit);
    ASSERT_NE(route, nullptr);
    ASSERT_NE(route->GetSPath(), nullptr);
    EXPECT_LE(PointDistance(route->GetEndPoint(), to), 100u);
    EXPECT_GT(route->GetRemaining(), 0);
  }
  const i32 firstLeft = RouteOf(*first)->GetRemaining(), secondLeft = RouteOf(*second)->GetRemaining();
  EXPECT_TRUE(harness.TickUntil(10, [&] {
    return RouteOf(*first)->GetRemaining() < firstLeft - 100 && RouteOf(*second)->GetRemaining() < secondLeft - 100;
  }));
}

TEST_F(PathBudgetHarnessTest, AStopWhileTurnedAwayIsNotUndoneByTheNextWindow) {
  const TPoint from = harness_run::FreePlace(harness.Map(), {5400, 5300}, 16);
  const TPoint to = harness_run::FreePlace(harness.Map(), {5900, 5300}, 16);
  CVXScriptObj* unit = harness.Make("GaulAxeman", 0, from);
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(harness.Tick());
  {
    BudgetScope spent(0);
    ASSERT_EQ(harness.Order(0, unit, "move", to), nullptr);
    ASSERT_TRUE(harness.TickUntil(10, [&] { return TurnedAway(*unit); }));
    ASSERT_EQ(harness.Order(0, unit, "stop", unit->Pos), nullptr);
    ASSERT_TRUE(harness.Tick());
  }
  // The unit may give way to its neighbours, but never walks the order it
  // was told to stop.
  for (int tick = 0; tick < 20; ++tick) {
    ASSERT_TRUE(harness.Tick());
    ASSERT_GE(PointDistance(unit->Pos, to), PointDistance(from, to)) << "tick " << tick;
  }
}

// Armies whose searches spend the window tick after tick; a save taken while
// routes are carried loads into the words of the straight run.
TEST_F(PathBudgetHarnessTest, ASaveWhileRoutesAreCarriedRunsOnWithTheStraightRunsWords) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr u32 TICKS = 30;
#else
  constexpr u32 TICKS = 120;
#endif
  BudgetScope small(4000);
  ASSERT_TRUE(grown_armies::GrowArmies(harness, 400));
  std::vector<TVXGameHashes> words(TICKS + 1);
  words[0] = harness.Hashes();
  u32 saveTick = 0, clock = 0;
  size_t carriedMost = 0;
  for (u32 tick = 1; tick <= TICKS; ++tick) {
    ASSERT_TRUE(harness.Tick()) << tick;
    const size_t carried = g_PathBudget.GetCarried().size();
    carriedMost = std::max(carriedMost, carried);
    if (saveTick == 0 && carried >= 3 && tick >= 3) {
      saveTick = tick;
      for (int stamp = 0; stamp < 2; ++stamp) ASSERT_EQ(SaveGame(Path("carried.sav").c_str()), nullptr);
      clock = harness.Clock();
      ClearComputedQueryResults();
    }
    words[tick] = harness.Hashes();
  }
  ASSERT_NE(saveTick, 0u) << "no routes carried over a tick; most " << carriedMost;

  g_PathBudget.Reset();
  harness.SetClock(clock);
  const TErrorId loaded = LoadGame(Path("carried.sav").c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_FALSE(g_PathBudget.GetCarried().empty());
  harness.Game().Resume(0);
  harness_run::RunOnAndCompare(
      saveTick + 1, TICKS, words, [this](u32 tick) { ASSERT_TRUE(harness.Tick()) << tick; },
      [this] { return harness.Hashes(); },
      [](const TVXGameHashes& now, const TVXGameHashes& want) {
        return ::testing::Message() << "pathfinder " << now.pathfinder << " vs " << want.pathfinder;
      });
}

}  // namespace
