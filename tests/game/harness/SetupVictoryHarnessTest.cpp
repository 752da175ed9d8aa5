// The victory conditions the game setup offers, over the sample game: a
// player who gives everything away loses at the next look, unless the
// elimination's truce still holds.

#include <gtest/gtest.h>

#include <vector>

#include "engine/world/CVXMap.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 SETUP_VICTORY_PLAYERS = 4;
// More than one look of the watch (every 3333 ms of game time, 150 a tick).
constexpr u32 SETUP_VICTORY_LOOK_TICKS = 30;

TEST(SetupVictory, ConquestAndEliminationEndAPlayerWithNothingLeft) {
  struct Case {
    const char* script;
    const char* limit;
    i32 status;
  };
  const Case cases[] = {
      {"2 Conquest", "", PLAYER_STATUS_LOST},
      {"1 Elimination", "", PLAYER_STATUS_LOST},
      {"1 Elimination", "5", PLAYER_STATUS_PLAYING},  // five minutes of truce
  };
  for (const Case& c : cases) {
    CGameHarness fresh;
    ASSERT_EQ(fresh.Start(), nullptr);
    const TErrorId scripts = g_CurrentMap->StartVictoryScripts(c.script, c.limit);
    ASSERT_EQ(scripts, nullptr) << c.script << " " << scripts;
    for (u32 n = 0; n < SETUP_VICTORY_LOOK_TICKS; ++n) ASSERT_TRUE(fresh.Tick());
    for (i32 p = 0; p < SETUP_VICTORY_PLAYERS; ++p) {
      EXPECT_EQ(fresh.Game().GetPlayer(static_cast<u32>(p))->status, PLAYER_STATUS_PLAYING) << c.script;
    }
    for (CVXScriptObj* object : fresh.ScriptObjects()) {
      if (object->GetPlayerIndex() == 3) object->SetPlayer(2);
    }
    for (u32 n = 0; n < SETUP_VICTORY_LOOK_TICKS; ++n) ASSERT_TRUE(fresh.Tick());
    EXPECT_EQ(fresh.Game().GetPlayer(3)->status, c.status) << c.script << " " << c.limit;
    EXPECT_EQ(fresh.Game().GetPlayer(2)->status, PLAYER_STATUS_PLAYING) << c.script;
  }
}

}  // namespace
