// Units ordered together to a place behind a wall: the members share a few
// searches and walk them at their offsets, every route clear; a game
// saved while the kept route serves the members still to start loads and runs
// on with the words of the run that went straight on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathServices.h"
#include "engine/world/SharedRoutes.h"
#include "game/commands/CVXCmdBase.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/ObjListNatives.h"
#include "tests/game/harness/GrownArmies.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"

namespace {

constexpr i32 SPACING = 120;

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
  // A wall of blocked cells drawn across open ground (the pass grid is saved
  // with the game), a block of columns x rows Gaul
  // axemen west of it and their place as far east of it, every member's
  // straight line there blocked; selected whole and ordered to move.
  TGroupOrder OrderAcrossAWall(i32 columns, i32 rows) {
    TGroupOrder order = PlaceAcrossAWall(columns, rows);
    if (order.members.empty()) return order;
    std::vector<THandle> handles;
    for (CVXScriptObj* unit : order.members) handles.push_back(unit->handle);
    grown_armies::OrderArmy(harness, 0, handles, "move", order.target);
    return order;
  }
  // The block and the wall of OrderAcrossAWall, not ordered yet.
  TGroupOrder PlaceAcrossAWall(i32 columns, i32 rows) {
    TGroupOrder order;
    const auto offsetOf = [&](i32 n) { return TPoint{(n % columns - columns / 2) * SPACING, (n / columns - rows / 2) * SPACING}; };
    // The place lies east by the block's width and more; the wall stands
    // halfway, longer than the block is high. Ground free of anything but
    // the wall from the block to its place and well round the wall's ends.
    const i32 halfW = columns / 2 * SPACING, halfH = rows / 2 * SPACING, apart = 2 * halfW + 240;
    const auto clear = [&](TPoint centre) {
      for (i32 y = centre.y - halfH - 320; y <= centre.y + halfH + 320; y += 16) {
        for (i32 x = centre.x - halfW - 64; x <= centre.x + apart + halfW + 64; x += 16) {
          if (!TPoint{x, y}.IsInRect(harness.Map()->GetBounds()) || harness.Map()->IsPassBlocked(x, y)) return false;
        }
      }
      return true;
    };
    TPoint centre{-1, -1};
    const TRect& bounds = harness.Map()->GetBounds();
    for (i32 y = bounds.top + 512; y < bounds.bottom - 512 && centre.x < 0; y += 256) {
      for (i32 x = bounds.left + 512; x < bounds.right - 512 - apart && centre.x < 0; x += 256) {
        if (clear({x, y})) centre = {x, y};
      }
    }
    if (centre.x < 0) {
      ADD_FAILURE() << "no open ground for the wall";
      return {};
    }
    const TPoint target{centre.x + apart, centre.y};
    for (i32 y = centre.y - halfH - 96; y <= centre.y + halfH + 96; y += 16) {
      harness.Map()->SetPassBlocked(centre.x + apart / 2, y, true);
    }
    for (i32 n = 0; n < columns * rows; ++n) {
      const TPoint at = centre.Add(offsetOf(n));
      CVXScriptObj* unit = harness.Make("GaulAxeman", 0, at);
      if (!unit) return {};
      order.members.push_back(unit);
      order.blocked.push_back(Blocked(at, target.Add(offsetOf(n))));
    }
    if (!harness.Tick()) return {};
    for (CVXScriptObj* unit : order.members) order.starts.push_back(unit->Pos);
    order.target = target;
    return order;
  }
  // The place of each member of `block` before any walked: the block's
  // target and the member's offset from the block's centre.
  std::vector<TPoint> PlacesOf(const TGroupOrder& block) {
    ObjList whole;
    for (CVXScriptObj* unit : block.members) whole.handles.push_back(unit->handle);
    const TScriptPoint centre = ObjListCentre(whole);
    std::vector<TPoint> places;
    for (const TPoint& start : block.starts) {
      places.push_back({block.target.x + start.x - centre.x, block.target.y + start.y - centre.y});
    }
    return places;
  }
  // Orders the members of `block` numbered in `chosen` to move by the
  // block's move, each to its own place.
  void OrderPart(const TGroupOrder& block, const std::vector<TPoint>& places, const std::vector<size_t>& chosen) {
    // Out of the selection first: an order goes to the whole selection.
    auto deselect = std::make_unique<CVXCmdSelRemove>();
    for (CVXScriptObj* unit : block.members) deselect->handles.push_back(unit->handle);
    deselect->Init(0);
    (void)harness.Game().PostCommand(std::move(deselect));
    ObjList part;
    for (size_t n : chosen) part.handles.push_back(block.members[n]->handle);
    const TScriptPoint centre = ObjListCentre(part);
    const TPoint offset = block.starts[chosen.front()].Add({-centre.x, -centre.y});
    const TPoint target = places[chosen.front()].Add({-offset.x, -offset.y});
    grown_armies::OrderArmy(harness, 0, std::vector<THandle>(part.handles.begin(), part.handles.end()), "move",
                            target);
  }

  static CVXSPath* RouteOf(CVXScriptObj& unit) {
    CVXPathRetry* route = PathObjMovementPath(unit);
    return route ? route->GetSPath() : nullptr;
  }
};

TEST_F(SharedRoutesHarnessTest, MembersOrderedTogetherShareOneSearchAtTheirOffsets) {
  const u64 taken = g_SharedRoutes.GetTaken(), kept = g_SharedRoutes.GetKept();
  const TGroupOrder order = OrderAcrossAWall(4, 3);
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
  // Each walks a route of clear segments; of those that cannot go straight
  // the most walk another member's route moved by their offset, whole or
  // through its turning points to their own end.
  const auto follows = [&](size_t n, size_t m) {
    const std::vector<TPoint>& points = RouteOf(*order.members[n])->GetPoints();
    const std::vector<TPoint>& shape = RouteOf(*order.members[m])->GetPoints();
    const TPoint moved{order.starts[n].x - order.starts[m].x, order.starts[n].y - order.starts[m].y};
    bool movedWhole = points.size() == shape.size() && points.size() > 2, throughCorners = movedWhole;
    for (size_t i = 1; i < points.size() && movedWhole; ++i) movedWhole = points[i] == shape[i].Add(moved);
    for (size_t i = 1; i + 1 < points.size() && throughCorners; ++i) throughCorners = points[i] == shape[i];
    return movedWhole || (throughCorners && points.back() == shape.back().Add(moved));
  };
  size_t sameShape = 0;
  for (size_t n = 0; n < order.members.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<TPoint>& points = RouteOf(*order.members[n])->GetPoints();
    ASSERT_GE(points.size(), 2u);
    for (size_t i = 1; i < points.size(); ++i) {
      TCellWalkResult walk;
      EXPECT_TRUE(WalkCellLine(*harness.Map(), PointCell(points[i - 1]), PointCell(points[i]), walk)) << i;
    }
    if (!order.blocked[n]) continue;
    bool shared = false;
    for (size_t m = 0; m < order.members.size() && !shared; ++m) shared = m != n && follows(n, m);
    sameShape += shared;
  }
  EXPECT_GE(sameShape * 2, blocked);
  // They walk there, each near its own place (the block's shape kept).
  TPoint mean{0, 0};
  for (const TPoint& p : order.starts) mean = mean.Add(p);
  mean = mean.Divide(static_cast<i32>(order.starts.size()));
  EXPECT_TRUE(harness.TickUntil(300, [&] {
    for (size_t n = 0; n < order.members.size(); ++n) {
      const TPoint own{order.target.x + order.starts[n].x - mean.x, order.target.y + order.starts[n].y - mean.y};
      if (PointDistance(order.members[n]->Pos, own) > 160) return false;
    }
    return true;
  }));
}

// Units with the same move share only when one order sent them: the odd and
// the even members of a row ordered apart on one tick each search once, and
// units ordered one by one share nothing.
TEST_F(SharedRoutesHarnessTest, OnlyMembersOfOneOrderShareRoutes) {
  const TGroupOrder block = PlaceAcrossAWall(4, 3);
  ASSERT_EQ(block.members.size(), 12u);
  for (size_t n = 0; n < block.members.size(); ++n) ASSERT_TRUE(block.blocked[n]) << n;
  const std::vector<TPoint> places = PlacesOf(block);
  struct TPhase {
    const char* name;
    std::vector<std::vector<size_t>> orders;
    u64 kept, taken;
  };
  const TPhase phases[] = {
      // In each order one searches, the other takes its route: not the
      // other order's, kept a moment before for the same move and nearer.
      {"two pairs of a row ordered apart on one tick", {{0, 1}, {2, 3}}, 2, 2},
      {"two of the next row one by one", {{4}, {5}}, 0, 0},
  };
  for (const TPhase& phase : phases) {
    SCOPED_TRACE(phase.name);
    const u64 kept = g_SharedRoutes.GetKept(), taken = g_SharedRoutes.GetTaken();
    std::vector<size_t> all;
    for (const auto& chosen : phase.orders) {
      OrderPart(block, places, chosen);
      all.insert(all.end(), chosen.begin(), chosen.end());
    }
    // Each walks to its own place before the next order.
    ASSERT_TRUE(harness.TickUntil(300, [&] {
      for (size_t n : all) {
        if (PointDistance(block.members[n]->Pos, places[n]) > 160) return false;
      }
      return true;
    }));
    EXPECT_EQ(g_SharedRoutes.GetKept() - kept, phase.kept);
    EXPECT_EQ(g_SharedRoutes.GetTaken() - taken, phase.taken);
  }
}

TEST_F(SharedRoutesHarnessTest, ASaveWhileMembersWaitForTheKeptRouteRunsOnWithTheStraightRunsWords) {
  constexpr u32 TICKS = 40;
  const TGroupOrder order = OrderAcrossAWall(6, 4);
  ASSERT_EQ(order.members.size(), 24u);
  std::vector<TVXGameHashes> words(TICKS + 1);
  words[0] = harness.Hashes();
  u32 saveTick = 0, clock = 0;
  size_t waitingAtSave = 0;
  for (u32 tick = 1; tick <= TICKS; ++tick) {
    ASSERT_TRUE(harness.Tick()) << tick;
    size_t waiting = 0;
    for (CVXScriptObj* unit : order.members) waiting += RouteOf(*unit) == nullptr;
    if (saveTick == 0 && g_SharedRoutes.GetCount() > 0) {
      saveTick = tick;
      waitingAtSave = waiting;
      ASSERT_EQ(SaveGame(Path("shared.sav").c_str()), nullptr);
      clock = harness.Clock();
      ClearComputedQueryResults();
    }
    words[tick] = harness.Hashes();
  }
  ASSERT_NE(saveTick, 0u) << "no route kept";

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
  // Members that had not asked yet took the kept route the save brought.
  if (waitingAtSave > 0) {
    EXPECT_GT(g_SharedRoutes.GetTaken(), taken);
  }
}

}  // namespace
