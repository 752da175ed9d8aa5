// Units ordered together to a place behind a building: the members share the
// first one's search and walk it at their offsets, every route clear; a game
// saved while the kept route serves the members still to start loads and runs
// on with the words of the run that went straight on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathServices.h"
#include "engine/world/SharedRoutes.h"
#include "game/queries/CVXAQuery.h"
#include "tests/game/harness/GrownArmies.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"

namespace {

constexpr i32 SPACING = 40;

struct TGroupOrder {
  std::vector<CVXScriptObj*> members;
  // Whether the member's straight line to its place is blocked.
  std::vector<bool> blocked;
  std::vector<TPoint> starts;
  TPoint target;
};

class SharedRoutesHarnessTest : public saved_games::SavedGamesFixture {
 protected:
  bool Blocked(TPoint from, TPoint to) {
    TCellWalkResult walk;
    return !WalkCellLine(*harness.Map(), PointCell(from), PointCell(to), walk);
  }
  bool Open(TPoint centre, i32 columns, i32 rows) {
    for (i32 r = 0; r < rows; ++r) {
      for (i32 c = 0; c < columns; ++c) {
        if (harness.Map()->IsPassBlocked(centre.x + (c - columns / 2) * SPACING, centre.y + (r - rows / 2) * SPACING)) {
          return false;
        }
      }
    }
    return true;
  }

  // A block of columns x rows Gaul axemen on open ground on one side of a
  // building of the map, and the open place as far on its other side, the
  // most members' straight lines there blocked by the building (at least
  // two thirds); selected whole and ordered to move.
  TGroupOrder OrderAcrossABuilding(i32 columns, i32 rows) {
    TGroupOrder order;
    const auto offsetOf = [&](i32 n) { return TPoint{(n % columns - columns / 2) * SPACING, (n / columns - rows / 2) * SPACING}; };
    const i32 count = columns * rows;
    i32 bestBlocked = 0;
    TPoint bestCentre{}, bestTarget{};
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (!(object->dwFlags & MAPOBJ_BUILDING)) continue;
      const TPoint b = object->Pos;
      for (const TPoint d : {TPoint{1, 0}, TPoint{0, 1}, TPoint{-1, 0}, TPoint{0, -1}}) {
        for (const i32 apart : {300, 420, 560}) {
          const TPoint centre{b.x - d.x * apart, b.y - d.y * apart}, target{b.x + d.x * apart, b.y + d.y * apart};
          if (!Open(centre, columns, rows) || !Open(target, columns, rows)) continue;
          i32 blocked = 0;
          for (i32 n = 0; n < count; ++n) blocked += Blocked(centre.Add(offsetOf(n)), target.Add(offsetOf(n)));
          if (blocked > bestBlocked) bestBlocked = blocked, bestCentre = centre, bestTarget = target;
        }
      }
    }
    if (bestBlocked * 3 < count * 2) {
      ADD_FAILURE() << "no building with open ground on two sides; most blocked " << bestBlocked;
      return {};
    }
    std::vector<THandle> handles;
    for (i32 n = 0; n < count; ++n) {
      const TPoint at = bestCentre.Add(offsetOf(n));
      CVXScriptObj* unit = harness.Make("GaulAxeman", 0, at);
      if (!unit) return {};
      order.members.push_back(unit);
      order.blocked.push_back(Blocked(at, bestTarget.Add(offsetOf(n))));
      handles.push_back(unit->handle);
    }
    if (!harness.Tick()) return {};
    for (CVXScriptObj* unit : order.members) order.starts.push_back(unit->Pos);
    order.target = bestTarget;
    grown_armies::OrderArmy(harness, 0, handles, "move", bestTarget);
    return order;
  }

  static CVXSPath* RouteOf(CVXScriptObj& unit) {
    CVXPathRetry* route = PathObjMovementPath(unit);
    return route ? route->GetSPath() : nullptr;
  }
};

TEST_F(SharedRoutesHarnessTest, MembersOrderedTogetherShareOneSearchAtTheirOffsets) {
  const u64 taken = g_SharedRoutes.GetTaken(), kept = g_SharedRoutes.GetKept();
  const TGroupOrder order = OrderAcrossABuilding(4, 3);
  ASSERT_EQ(order.members.size(), 12u);
  ASSERT_TRUE(harness.TickUntil(20, [&] {
    for (CVXScriptObj* unit : order.members) {
      if (!RouteOf(*unit)) return false;
    }
    return true;
  }));
  // Few searched; the most of those that cannot go straight took a kept route.
  const size_t blocked = static_cast<size_t>(std::count(order.blocked.begin(), order.blocked.end(), true));
  EXPECT_LE(g_SharedRoutes.GetKept() - kept, 4u);
  EXPECT_GE(g_SharedRoutes.GetTaken() - taken + 4, blocked);
  // Each walks a route of clear segments to its own place at its offset; of
  // those that cannot go straight the most walk the first one's route moved
  // by their offset.
  const size_t first = static_cast<size_t>(std::find(order.blocked.begin(), order.blocked.end(), true) - order.blocked.begin());
  ASSERT_LT(first, order.members.size());
  const std::vector<TPoint>& shape = RouteOf(*order.members[first])->GetPoints();
  size_t sameShape = 0;
  for (size_t n = 0; n < order.members.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<TPoint>& points = RouteOf(*order.members[n])->GetPoints();
    ASSERT_GE(points.size(), 2u);
    for (size_t i = 1; i < points.size(); ++i) {
      TCellWalkResult walk;
      EXPECT_TRUE(WalkCellLine(*harness.Map(), PointCell(points[i - 1]), PointCell(points[i]), walk)) << i;
    }
    const TPoint shift{order.starts[n].x - order.starts[0].x, order.starts[n].y - order.starts[0].y};
    EXPECT_LE(PointDistance(points.back(), order.target.Add(shift)), 40u);
    if (!order.blocked[n]) continue;
    const TPoint moved{order.starts[n].x - order.starts[first].x, order.starts[n].y - order.starts[first].y};
    bool same = points.size() == shape.size();
    for (size_t i = 1; same && i < points.size(); ++i) same = points[i] == shape[i].Add(moved);
    sameShape += same;
  }
  EXPECT_GE(sameShape * 2, blocked);
  // They walk there.
  EXPECT_TRUE(harness.TickUntil(200, [&] {
    for (size_t n = 0; n < order.members.size(); ++n) {
      const TPoint shift{order.starts[n].x - order.starts[0].x, order.starts[n].y - order.starts[0].y};
      if (PointDistance(order.members[n]->Pos, order.target.Add(shift)) > 120) return false;
    }
    return true;
  }));
}

TEST_F(SharedRoutesHarnessTest, ASaveWhileMembersWaitForTheKeptRouteRunsOnWithTheStraightRunsWords) {
  constexpr u32 TICKS = 40;
  const TGroupOrder order = OrderAcrossABuilding(8, 6);
  ASSERT_EQ(order.members.size(), 48u);
  std::vector<TVXGameHashes> words(TICKS + 1);
  words[0] = harness.Hashes();
  u32 saveTick = 0, clock = 0;
  for (u32 tick = 1; tick <= TICKS; ++tick) {
    ASSERT_TRUE(harness.Tick()) << tick;
    size_t waiting = 0;
    for (CVXScriptObj* unit : order.members) waiting += RouteOf(*unit) == nullptr;
    if (saveTick == 0 && g_SharedRoutes.GetCount() > 0 && waiting >= 8) {
      saveTick = tick;
      ASSERT_EQ(SaveGame(Path("shared.sav").c_str()), nullptr);
      clock = harness.Clock();
      ClearComputedQueryResults();
    }
    words[tick] = harness.Hashes();
  }
  ASSERT_NE(saveTick, 0u) << "no kept route while members waited";

  g_SharedRoutes.Reset();
  harness.SetClock(clock);
  const TErrorId loaded = LoadGame(Path("shared.sav").c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_GT(g_SharedRoutes.GetCount(), 0u);
  const u64 taken = g_SharedRoutes.GetTaken();
  harness.Game().Resume(0);
  harness_run::RunOnAndCompare(
      saveTick + 1, TICKS, words, [this](u32 tick) { ASSERT_TRUE(harness.Tick()) << tick; },
      [this] { return harness.Hashes(); },
      [](const TVXGameHashes& now, const TVXGameHashes& want) {
        return ::testing::Message() << "pathfinder " << now.pathfinder << " vs " << want.pathfinder;
      });
  EXPECT_GT(g_SharedRoutes.GetTaken(), taken);
}

}  // namespace
