// The environment's and the console's script functions in the running game:
// their keys name the game's map and its settlements, and the console
// commands reach the game's local player, pause and fog.

#include <gtest/gtest.h>

#include <string>

#include "engine/world/CVXMap.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXEnvironment.h"
#include "tests/harness/GameHarness.h"

namespace {

class ConsoleHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    previous = g_Environment;
    g_Environment = &env;
  }
  void TearDown() override { g_Environment = previous; }
  void Run(const std::string& text) {
    const TErrorId ran = harness.Game().RunScriptText(text.c_str());
    ASSERT_EQ(ran, nullptr) << text;
  }

  CGameHarness harness;
  CVXEnvironment env;
  CVXEnvironment* previous = nullptr;
};

TEST_F(ConsoleHarnessTest, KeysNameTheMapAndTheSettlementsOfTheGame) {
  const CVXSettlement* town = harness.Settlement("Dunocorum");
  ASSERT_NE(town, nullptr);
  const CVXBuilding* hall = town->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  const std::string map = harness.Game().mapName;
  ASSERT_FALSE(map.empty());
  Run("Settlement s; s = GetSettlement(\"Dunocorum\"); EnvWriteInt(s, \"gold\", 7);"
      "EnvWriteInt(s.GetCentralBuilding(), \"hits\", 3); EnvWriteString(2, \"mood\", \"grim\");");
  const std::string key = "/" + map + "/Settlement" + std::to_string(town->id);
  EXPECT_EQ(env.values,
            (std::map<std::string, std::string>{{"/" + map + "/Player2/mood", "grim"},
                                                {key + "/Bld" + std::to_string(hall->handle) + "/hits", "3"},
                                                {key + "/gold", "7"}}));
}

TEST_F(ConsoleHarnessTest, CommandsReachTheLocalPlayerAndThePause) {
  CVXGameSingle& game = harness.Game();
  Run("EnvWriteInt(\"/before\", CurPlayer()); SetPlayer(3); EnvWriteInt(\"/after\", CurPlayer()); SetPlayer(17);");
  EXPECT_EQ(env.ReadInt("/before"), 1);
  EXPECT_EQ(env.ReadInt("/after"), 3);
  ASSERT_NE(game.GetLocalPlayer(), nullptr);
  EXPECT_EQ(game.GetLocalPlayer()->ID, 2);

  const int paused = game.IsPaused();
  Run("Pause;");
  EXPECT_NE(game.IsPaused(), paused);
  Run("Pause;");
  EXPECT_EQ(game.IsPaused(), paused);
}

}  // namespace

namespace {

// A movie that cannot be played answers false at once, and the game runs on
// unpaused, as it does after one that played.
TEST_F(ConsoleHarnessTest, PlayMovieWithoutAPlayableFileLeavesTheGameRunning) {
  CVXGameSingle& game = harness.Game();
  const int pausedBefore = game.IsPaused();
  Run("EnvWriteInt(\"/played\", PlayMovie(\"none.ogv\")); EnvWriteInt(\"/empty\", PlayMovie(\"\"));");
  EXPECT_EQ(env.ReadInt("/played"), 0);
  EXPECT_EQ(env.ReadInt("/empty"), 0);
  EXPECT_EQ(game.IsPaused(), pausedBefore);
}

}  // namespace
