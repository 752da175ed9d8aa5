// A command-bar order given to a selection in the real game: the selection
// splits into the groups that stand together, the groups are served newest
// first, each member's point keeps its offset from its own group's centre,
// and two games given the same orders stay alike tick by tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXSCRegistry.h"
#include "game/buildings/CVXHolder.h"
#include "game/commands/CCmdRegistry.h"
#include "tests/game/harness/DispatchObjectsHarness.h"
#include "zovm/file/CHashIni.h"

namespace {

using dispatch_harness::AddOrder;
using dispatch_harness::CDispatchHarness;
using dispatch_harness::PosOf;
using dispatch_harness::QueuedCommand;

// The unit flag of a unit that was given an order.
constexpr u32 SPLIT_UNDER_ORDERS = 0x80000;

// A selection standing in clusters (each cluster's members at the offsets
// from its centre, the first member of every cluster first in the
// selection, then the second...) ordered to a point given from the middle
// of the map.
struct TSplitScene {
  const char* name;
  std::vector<TPoint> clusters;
  std::vector<TPoint> offsets;
  TPoint target;
};

// "SubdivDelta" 100 is below 45 * isqrt(12 - 1) = 135: members 120 to 127
// from their cluster's first member still join it, while the clusters
// stand more than a thousand apart.
constexpr i32 SPLIT_SUBDIV_DELTA = 100;

const TSplitScene SPLIT_SCENES[] = {
    {"three clusters of four",
     {{-1200, -600}, {0, 900}, {1200, -600}},
     {{0, 0}, {120, 0}, {0, -120}, {-90, 90}},
     {100, 50}},
    {"one unit", {{300, 200}}, {{0, 0}}, {-400, 250}},
};

struct TSplitMember {
  THandle handle;
  size_t cluster;
};

TEST(CmdSplitHarnessTest, GroupsAreServedNewestFirstAndKeepTheirShape) {
  for (const TSplitScene& scene : SPLIT_SCENES) {
    SCOPED_TRACE(scene.name);
    // The game's constants with another "SubdivDelta"; they outlive the game.
    CHashIni constants(32, 128);
    CDispatchHarness game;
    ASSERT_TRUE(game.started);
    ASSERT_EQ(constants.Load("data/Const.ini"), nullptr);
    ASSERT_EQ(constants.SetInt("GamePlay", "SubdivDelta", SPLIT_SUBDIV_DELTA), nullptr);
    game.harness.Game().constants = &constants;
    TVXCmdInfo& hold = AddOrder({"dispatch_hold", "hold", 1});

    std::vector<TSplitMember> members;
    std::vector<THandle> selection;
    for (const TPoint& offset : scene.offsets) {
      for (size_t c = 0; c < scene.clusters.size(); ++c) {
        const TPoint at{game.middle.x + scene.clusters[c].x + offset.x, game.middle.y + scene.clusters[c].y + offset.y};
        CVXUnit* unit = game.MakeUnit("DispatchSoldier", 0, at);
        ASSERT_NE(unit, nullptr);
        members.push_back({unit->handle, c});
        selection.push_back(unit->handle);
      }
    }
    game.Ticks(1);
    const TPoint target{game.middle.x + scene.target.x, game.middle.y + scene.target.y};
    ASSERT_EQ(game.OrderSelection(0, selection, hold, target, true), nullptr);
    game.TicksAfterOrder();

    // Each cluster's centre: the integer mean of its members' positions.
    std::vector<TPoint> sums(scene.clusters.size());
    std::vector<i32> counts(scene.clusters.size());
    for (const TSplitMember& member : members) {
      const TPoint at = PosOf(*ObjectCast<CVXScriptObj>(HandleGet(member.handle)));
      sums[member.cluster].x += at.x;
      sums[member.cluster].y += at.y;
      ++counts[member.cluster];
    }
    std::map<size_t, std::pair<i32, i32>> idRange;  // cluster: lowest and highest command id
    for (const TSplitMember& member : members) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(member.handle));
      ASSERT_NE(unit, nullptr);
      EXPECT_NE(unit->HasFlag(SPLIT_UNDER_ORDERS), 0u);
      const auto* command = dynamic_cast<const CVXCmdPoint*>(QueuedCommand(*unit, "hold"));
      ASSERT_NE(command, nullptr) << "unit " << member.handle << " got no hold";
      EXPECT_EQ(command->cmd, &hold);
      const TPoint centre{sums[member.cluster].x / counts[member.cluster],
                          sums[member.cluster].y / counts[member.cluster]};
      const TPoint at = PosOf(*unit);
      EXPECT_EQ(command->pt.x, target.x + at.x - centre.x) << "unit " << member.handle;
      EXPECT_EQ(command->pt.y, target.y + at.y - centre.y) << "unit " << member.handle;
      auto [range, fresh] = idRange.try_emplace(member.cluster, command->id, command->id);
      if (!fresh) {
        range->second.first = std::min(range->second.first, command->id);
        range->second.second = std::max(range->second.second, command->id);
      }
    }
    // The cluster whose first member came first formed first and was
    // served last: every command of a later cluster is older.
    for (size_t c = 1; c < scene.clusters.size(); ++c) {
      EXPECT_LT(idRange[c].second, idRange[c - 1].first) << "cluster " << c << " before cluster " << c - 1;
    }
  }
}

TEST(CmdSplitHarnessTest, APointBeyondTheMapIsClampedIntoIt) {
  CDispatchHarness game;
  ASSERT_TRUE(game.started);
  TVXCmdInfo& hold = AddOrder({"dispatch_hold", "hold", 1});
  CVXUnit* unit = game.MakeUnit("DispatchSoldier", 0, game.middle);
  ASSERT_NE(unit, nullptr);
  game.Ticks(1);
  const TRect& bounds = game.harness.Map()->GetBounds();
  const TPoint beyond{bounds.right + 5000, bounds.top - 5000};
  ASSERT_EQ(game.OrderSelection(0, {unit->handle}, hold, beyond, true), nullptr);
  game.TicksAfterOrder();
  const auto* command = dynamic_cast<const CVXCmdPoint*>(QueuedCommand(*unit, "hold"));
  ASSERT_NE(command, nullptr);
  EXPECT_GE(command->pt.x, bounds.left);
  EXPECT_LE(command->pt.x, bounds.right);
  EXPECT_GE(command->pt.y, bounds.top);
  EXPECT_LE(command->pt.y, bounds.bottom);
  EXPECT_LT(command->pt.x, beyond.x);
  EXPECT_GT(command->pt.y, beyond.y);
}

// A right click on open ground: the selection splits as for a command-bar
// order, and each group's soldiers get their class's default command (the
// shipped "move", whose group script sends each member to its own place
// around the point) keeping their group's shape.
TEST(CmdSplitHarnessTest, ARightClickWalksEachGroupInItsShape) {
  CDispatchHarness game;
  ASSERT_TRUE(game.started);
  // The game's data load resolves the classes' default commands.
  ASSERT_EQ(ResolveGameCmdMaps(*g_SCRegistry), nullptr);
  const TPoint clusters[] = {{-900, -400}, {900, 500}};
  const TPoint offsets[] = {{0, 0}, {100, 20}, {-40, 90}, {60, -80}};
  std::vector<TSplitMember> members;
  std::vector<TPoint> placed;
  std::vector<THandle> selection;
  TPoint sums[2] = {};
  for (const TPoint& offset : offsets) {
    for (size_t c = 0; c < 2; ++c) {
      const TPoint at{game.middle.x + clusters[c].x + offset.x, game.middle.y + clusters[c].y + offset.y};
      CVXUnit* unit = game.MakeUnit("DispatchSoldier", 0, at);
      ASSERT_NE(unit, nullptr);
      members.push_back({unit->handle, c});
      placed.push_back(PosOf(*unit));
      sums[c].x += placed.back().x;
      sums[c].y += placed.back().y;
      selection.push_back(unit->handle);
    }
  }
  game.Ticks(1);
  CVXPlayer* player = game.harness.Game().GetPlayer(0);
  ASSERT_NE(player, nullptr);
  player->selection.Clear();
  for (THandle handle : selection) player->selection.Add(handle);
  auto click = std::make_unique<CVXCmdDefault>();
  const TPoint target{game.middle.x + 200, game.middle.y - 100};
  click->x = target.x;
  click->y = target.y;
  click->replace = 1;
  click->Init(0);
  ASSERT_EQ(game.harness.Game().PostCommand(std::move(click)), nullptr);
  game.TicksAfterOrder();

  // The soldiers stood still until the order: each walk's point is the
  // click plus the soldier's offset from its own group's centre then.
  for (size_t i = 0; i < members.size(); ++i) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(members[i].handle));
    ASSERT_NE(unit, nullptr);
    const auto* walk = dynamic_cast<const CVXCmdPoint*>(QueuedCommand(*unit, "move"));
    ASSERT_NE(walk, nullptr) << "unit " << members[i].handle;
    const TPoint& sum = sums[members[i].cluster];
    EXPECT_EQ(walk->pt.x, target.x + placed[i].x - sum.x / 4) << "unit " << members[i].handle;
    EXPECT_EQ(walk->pt.y, target.y + placed[i].y - sum.y / 4) << "unit " << members[i].handle;
  }
}

// A game of soldiers in three clusters and two more aboard a boat (their
// points are scattered by the synchronised generator), given walks through
// the pump at fixed ticks; each tick folds the eight hash words, the
// soldiers' positions and the points of their walks.
constexpr u32 SPLIT_SYNC_TICKS = 80;

std::vector<u64> PlaySyncedOrders() {
  std::vector<u64> folds;
  CDispatchHarness game;
  if (!game.started) return folds;
  TVXCmdInfo& walk = AddOrder({"dispatch_walk", "move", 1});
  std::vector<THandle> soldiers;
  const TPoint clusters[] = {{-900, -500}, {0, 700}, {900, -500}};
  const TPoint offsets[] = {{0, 0}, {110, 0}, {0, -110}, {-80, 80}};
  for (const TPoint& offset : offsets) {
    for (const TPoint& cluster : clusters) {
      CVXUnit* unit = game.MakeUnit("DispatchSoldier", 0,
                                    {game.middle.x + cluster.x + offset.x, game.middle.y + cluster.y + offset.y});
      if (unit) soldiers.push_back(unit->handle);
    }
  }
  CVXUnit* boat = game.MakeUnit("DispatchBoat", 0, {game.middle.x - 300, game.middle.y + 300});
  EXPECT_NE(boat, nullptr);
  if (!boat) return folds;
  auto* aboard = new CVXHolder(HANDLE_NONE, 4);
  aboard->SetOwnerObj(boat->handle);
  std::vector<THandle> crew;
  for (i32 i = 0; i < 2; ++i) {
    CVXUnit* unit = game.MakeUnit("DispatchSoldier", 0, {game.middle.x - 300, game.middle.y + 400 + 50 * i});
    if (unit && aboard->TakeIn(*unit, true)) crew.push_back(unit->handle);
  }
  EXPECT_EQ(crew.size(), 2u);

  for (u32 tick = 0; tick < SPLIT_SYNC_TICKS; ++tick) {
    TErrorId posted = nullptr;
    if (tick == 2) posted = game.OrderSelection(0, soldiers, walk, {game.middle.x + 600, game.middle.y + 400}, true);
    if (tick == 3) posted = game.OrderSelection(0, crew, walk, {game.middle.x - 500, game.middle.y + 300}, true);
    if (tick == 30) posted = game.OrderSelection(0, soldiers, walk, {game.middle.x - 400, game.middle.y - 300}, false);
    EXPECT_EQ(posted, nullptr) << "tick " << tick;
    if (!game.harness.Tick()) {
      ADD_FAILURE() << "no tick " << tick;
      break;
    }
    const TVXGameHashes words = game.harness.Hashes();
    u64 fold = HARNESS_FOLD_START;
    for (u32 word : {words.slots, words.threads, words.pathfinder, words.exploration, words.scriptstate, words.netcmds,
                     words.extra, words.ai}) {
      fold = HarnessFold(fold, word);
    }
    for (THandle handle : crew) soldiers.push_back(handle);
    for (THandle handle : soldiers) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      if (!unit) continue;
      const TPoint at = PosOf(*unit);
      fold = HarnessFold(HarnessFold(fold, at.x), at.y);
      if (const auto* command = dynamic_cast<const CVXCmdPoint*>(QueuedCommand(*unit, "move"))) {
        fold = HarnessFold(HarnessFold(fold, command->pt.x), command->pt.y);
      }
    }
    soldiers.resize(soldiers.size() - crew.size());
    folds.push_back(fold);
  }
  delete aboard;
  return folds;
}

TEST(CmdSplitHarnessTest, TwoGamesGivenTheSameOrdersAgreeTickByTick) {
  const std::vector<u64> first = PlaySyncedOrders();
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::vector<u64> second = PlaySyncedOrders();
  ASSERT_EQ(first.size(), SPLIT_SYNC_TICKS);
  ASSERT_EQ(second.size(), SPLIT_SYNC_TICKS);
  for (u32 tick = 0; tick < SPLIT_SYNC_TICKS; ++tick) {
    ASSERT_EQ(first[tick], second[tick]) << "first difference at tick " << tick;
  }
}

}  // namespace
