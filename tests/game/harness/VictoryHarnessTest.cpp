// The sample game's victory condition over the sample map: every player's
// thread keeps watch, and a player left without buildings and units loses at
// its next look while the others play on.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "game/buildings/CVXHolder.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr const char* VICTORY_SCRIPT = "valley_war";
constexpr i32 VICTORY_PLAYERS = 4;
// More than one look of the watch (every 3333 ms of game time, 150 a tick).
constexpr u32 VICTORY_LOOK_TICKS = 30;

class VictoryHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    const TErrorId scripts = g_CurrentMap->StartVictoryScripts(VICTORY_SCRIPT, "");
    ASSERT_EQ(scripts, nullptr) << scripts;
  }
  std::vector<i32> Statuses() {
    std::vector<i32> statuses;
    for (i32 n = 0; n < VICTORY_PLAYERS; ++n) statuses.push_back(harness.Game().GetPlayer(static_cast<u32>(n))->status);
    return statuses;
  }
  void RunTicks(u32 ticks) {
    for (u32 n = 0; n < ticks; ++n) ASSERT_TRUE(harness.Tick());
  }
  // Hands every object of one player to another, the units inside
  // buildings and ships too: they count as the player's.
  void GiveAway(i32 from, i32 to) {
    std::vector<CVXScriptObj*> objects = harness.ScriptObjects();
    for (THandle handle : HeldUnitHandles()) objects.push_back(ObjectCast<CVXScriptObj>(HandleGet(handle)));
    i32 given = 0;
    for (CVXScriptObj* object : objects) {
      if (!object || object->GetPlayerIndex() != from) continue;
      object->SetPlayer(to);
      ++given;
    }
    ASSERT_GT(given, 0);
  }

  CGameHarness harness;
};

TEST_F(VictoryHarnessTest, APlayerWithoutBuildingsAndUnitsLoses) {
  const std::vector<i32> playing(VICTORY_PLAYERS, PLAYER_STATUS_PLAYING);
  ASSERT_EQ(Statuses(), playing) << "the four peoples of the sample game play";
  RunTicks(VICTORY_LOOK_TICKS);
  EXPECT_EQ(Statuses(), playing) << "nobody loses while owning something";

  // The Iberians' hill fort and people go over to the Carthaginians.
  GiveAway(3, 2);
  RunTicks(VICTORY_LOOK_TICKS);
  EXPECT_EQ(Statuses(), (std::vector<i32>{PLAYER_STATUS_PLAYING, PLAYER_STATUS_PLAYING, PLAYER_STATUS_PLAYING,
                                          PLAYER_STATUS_LOST}));
}

TEST_F(VictoryHarnessTest, TheWatchGoesOnAfterALoad) {
  RunTicks(3);
  const THarnessSave saved = harness.SaveSettled();
  ASSERT_EQ(harness.LoadSettled(saved), nullptr);
  GiveAway(1, 0);
  RunTicks(VICTORY_LOOK_TICKS);
  EXPECT_EQ(Statuses(), (std::vector<i32>{PLAYER_STATUS_PLAYING, PLAYER_STATUS_LOST, PLAYER_STATUS_PLAYING,
                                          PLAYER_STATUS_PLAYING}));
}

}  // namespace
