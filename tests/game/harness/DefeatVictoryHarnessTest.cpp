// Defeat and victory in the running game over the sample map: a loser's
// units stop where they are while the others march on, the last enemy's
// loss decides the game, the map is explored for everyone once nobody human
// plays on, and the game time stops after the deciding tick.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameDefeat.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXQueryKinds.h"
#include "game/queries/ObjListNatives.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 DEFEAT_PLAYERS = 3;
constexpr i32 DEFEAT_UNITS_EACH = 3;
constexpr i32 DEFEAT_ROW_STEP = 60;
constexpr i32 DEFEAT_LEGS = 40;
// Each player's units stand in a row on open ground, far from the others,
// and march off along the sample map's tracks when the test starts.
const TPoint DEFEAT_ROW_AT[DEFEAT_PLAYERS] = {{4100, 5000}, {7600, 5000}, {3277, 9588}};
const TPoint DEFEAT_MARCH_TO[DEFEAT_PLAYERS] = {{5200, 5000}, {6500, 5200}, {5197, 10288}};

class DefeatVictoryHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    CVXGameSingle& game = harness.Game();
    // Three enemies, the local player 0 the only human. The others are out
    // of the game: an object the sample map's scripts make for one of them
    // (the harbour's ship) would bring a player without status into play.
    for (i32 n = 0; n < PLAYER_COUNT; ++n) {
      CVXPlayer& p = *game.GetPlayer(static_cast<u32>(n));
      p.status = n < DEFEAT_PLAYERS ? PLAYER_STATUS_PLAYING : PLAYER_STATUS_LOST;
      p.control = n == 0 ? 0 : 1;
      p.allied = 1;
      for (i32 other = 0; other < DEFEAT_PLAYERS; ++other) {
        if (other != n && n < DEFEAT_PLAYERS) p.SetDiplomacy(*game.GetPlayer(static_cast<u32>(other)), 0);
      }
    }
    for (i32 player = 0; player < DEFEAT_PLAYERS; ++player) {
      for (i32 k = 0; k < DEFEAT_UNITS_EACH; ++k) {
        const TPoint at{DEFEAT_ROW_AT[player].x + k * DEFEAT_ROW_STEP, DEFEAT_ROW_AT[player].y};
        CVXScriptObj* unit = harness.Make("GaulAxeman", player, at);
        ASSERT_NE(unit, nullptr);
        units[player].push_back(unit->handle);
      }
    }
    ASSERT_TRUE(harness.Tick());
    // Every unit marches to and fro along its track, far longer than the
    // test lasts.
    for (i32 player = 0; player < DEFEAT_PLAYERS; ++player) {
      for (i32 k = 0; k < DEFEAT_UNITS_EACH; ++k) {
        CVXScriptObj* unit = Unit(units[player][static_cast<size_t>(k)]);
        const TPoint home = unit->Pos;
        const TPoint away{DEFEAT_MARCH_TO[player].x + k * DEFEAT_ROW_STEP, DEFEAT_MARCH_TO[player].y};
        for (i32 leg = 0; leg < DEFEAT_LEGS; ++leg) Queue(unit, leg % 2 ? home : away, leg == 0);
      }
    }
    ASSERT_TRUE(harness.Tick());
    for (i32 player = 0; player < DEFEAT_PLAYERS; ++player) {
      ASSERT_EQ(Marching(player), DEFEAT_UNITS_EACH) << "player " << player << "'s units march";
    }
  }

  void Queue(CVXScriptObj* unit, TPoint to, bool replace) {
    TVXCmdTarget target;
    target.kind = ECmdTargetKind::POINT;
    target.point = {to.x, to.y};
    CVXCmd* command = CVXScriptObj::CreateCommandFor(unit, "move", target);
    ASSERT_NE(command, nullptr);
    if (replace) {
      ASSERT_TRUE(unit->ExecCommand(command, true));
    } else {
      ASSERT_TRUE(unit->AddCommand(command, false));
    }
  }
  CVXScriptObj* Unit(THandle handle) { return ObjectCast<CVXScriptObj>(HandleGet(handle)); }
  // How many of the player's units are on their march (a "move" in front).
  i32 Marching(i32 player) {
    i32 count = 0;
    for (const THandle handle : units[player]) {
      CVXScriptObj* unit = Unit(handle);
      const CVXCmd* front = unit ? unit->GetCommand(0) : nullptr;
      if (front && front->method == "move") ++count;
    }
    return count;
  }
  // What the player's units have queued beyond their idling: nothing once
  // they were stopped.
  i32 Queued(i32 player) {
    i32 count = 0;
    for (const THandle handle : units[player]) {
      CVXScriptObj* unit = Unit(handle);
      for (i32 n = 0; unit && n < unit->GetCommandCount(); ++n) {
        if (unit->GetCommand(n)->method != "idle") ++count;
      }
    }
    return count;
  }
  std::vector<TPoint> Places(i32 player) {
    std::vector<TPoint> places;
    for (const THandle handle : units[player]) places.push_back(Unit(handle)->Pos);
    return places;
  }
  i32 Status(i32 player) { return harness.Game().GetPlayer(static_cast<u32>(player))->status; }

  CGameHarness harness;
  std::vector<THandle> units[DEFEAT_PLAYERS];
};

TEST_F(DefeatVictoryHarnessTest, LosersStopAndTheDecidedGameEnds) {
  CVXGameSingle& game = harness.Game();
  CVXExploration& exploration = harness.Map()->GetExploration();
  ASSERT_FALSE(exploration.IsAllExplored());

  // Player 2 loses: two enemies are left, nothing is decided. Its units
  // stop where they are; the others march on.
  game.CheckPlayersDefeat(2, 1);
  EXPECT_EQ(Status(0), PLAYER_STATUS_PLAYING);
  EXPECT_EQ(Status(1), PLAYER_STATUS_PLAYING);
  EXPECT_EQ(Status(2), PLAYER_STATUS_LOST);
  EXPECT_EQ(game.gameOver, 0);
  EXPECT_EQ(Queued(2), 0);
  EXPECT_GT(Queued(0), DEFEAT_UNITS_EACH);
  EXPECT_GT(Queued(1), DEFEAT_UNITS_EACH);
  // A unit caught between two steps finishes its step, then stands.
  ASSERT_TRUE(harness.Tick());
  const std::vector<TPoint> stopped = Places(2);
  const std::vector<TPoint> before = Places(0);
  const u32 timeBefore = harness.GameTime();
  for (i32 n = 0; n < 3; ++n) ASSERT_TRUE(harness.Tick());
  EXPECT_GT(harness.GameTime(), timeBefore);
  EXPECT_EQ(Places(2), stopped);
  EXPECT_NE(Places(0), before);
  EXPECT_EQ(Queued(2), 0);
  EXPECT_EQ(Marching(0), DEFEAT_UNITS_EACH);
  EXPECT_EQ(Marching(1), DEFEAT_UNITS_EACH);
  EXPECT_FALSE(exploration.IsAllExplored());

  // Player 1 loses too: player 0 is left alone and wins; nobody human plays
  // on, so the map is explored and the game time ends with this tick.
  game.CheckPlayersDefeat(1, 1);
  EXPECT_EQ(Status(0), PLAYER_STATUS_WON);
  EXPECT_EQ(Status(1), PLAYER_STATUS_LOST);
  EXPECT_EQ(game.gameOver, 1);
  EXPECT_EQ(Queued(1), 0);
  EXPECT_EQ(Marching(0), DEFEAT_UNITS_EACH) << "the winner's units are not stopped";
  EXPECT_TRUE(exploration.IsAllExplored());
  EXPECT_EQ(game.IsFogOfWar(), 0);
  EXPECT_EQ(g_GameEndTick, harness.TickCount());

  // The deciding tick runs to its end; after it the game time stands still
  // while frames and ticks go on.
  const u32 lastUnit = game.GetGameTime().gametimeTickEnd - 1;
  ASSERT_TRUE(harness.Tick());
  EXPECT_GT(harness.TickCount(), g_GameEndTick);
  EXPECT_EQ(harness.GameTime(), lastUnit);
  const std::vector<TPoint> frozen = Places(0);
  for (i32 n = 0; n < 10; ++n) ASSERT_TRUE(harness.Tick());
  EXPECT_EQ(harness.GameTime(), lastUnit);
  EXPECT_EQ(Places(0), frozen);

  // A decided game takes no more results.
  game.CheckPlayersDefeat(0, 1);
  EXPECT_EQ(Status(0), PLAYER_STATUS_WON);
}

// A unit inside a building stands in no map cell: the player's objects
// ("ClassPlayerObjs", which the sample's defeat script counts) hold it all
// the same, and a defeat stops it with the rest.
TEST_F(DefeatVictoryHarnessTest, ALosersUnitInsideABuildingCountsAndStops) {
  CVXGameSingle& game = harness.Game();
  CVXSettlement* town = nullptr;
  for (const auto& slot : harness.Map()->GetSettlements()) {
    auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (settlement && settlement->GetHolder() && settlement->GetCentralBuilding()) town = settlement;
  }
  ASSERT_NE(town, nullptr);
  auto* inside = ObjectCast<CVXUnit>(Unit(units[2][0]));
  ASSERT_NE(inside, nullptr);
  ASSERT_TRUE(town->GetHolder()->TakeIn(*inside, true));
  ASSERT_EQ(inside->Pos, g_NoPoint);
  Queue(inside, DEFEAT_MARCH_TO[2], false);
  ASSERT_GT(Queued(2), 0);

  CVXClassPlayerAreaQuery* owned = CVXClassPlayerAreaQuery::FindOrCreate(2, "GaulAxeman", HANDLE_NONE);
  ASSERT_NE(owned, nullptr);
  owned->AddRef();
  owned->Refresh();
  EXPECT_TRUE(owned->result.handles.Holds(inside->handle));
  for (const THandle handle : units[2]) EXPECT_TRUE(owned->result.handles.Holds(handle)) << handle;
  (void)owned->Release();

  game.CheckPlayersDefeat(2, 1);
  EXPECT_EQ(Status(2), PLAYER_STATUS_LOST);
  EXPECT_EQ(Queued(2), 0) << "the unit inside stops too";
}

TEST_F(DefeatVictoryHarnessTest, TheLocalPlayerLosesWhileComputersFightOn) {
  CVXGameSingle& game = harness.Game();
  game.CheckPlayersDefeat(0, 1);
  EXPECT_EQ(Status(0), PLAYER_STATUS_LOST);
  EXPECT_EQ(Status(1), PLAYER_STATUS_PLAYING);
  EXPECT_EQ(Status(2), PLAYER_STATUS_PLAYING);
  EXPECT_EQ(game.gameOver, 1);
  EXPECT_EQ(Queued(0), 0);
  // The computers' units are left as they were; the map is shown.
  EXPECT_EQ(Marching(1), DEFEAT_UNITS_EACH);
  EXPECT_EQ(Marching(2), DEFEAT_UNITS_EACH);
  EXPECT_TRUE(harness.Map()->GetExploration().IsAllExplored());
  EXPECT_EQ(g_GameEndTick, harness.TickCount());
}

}  // namespace
