// The sample game with the Romans played by the computer: after the first
// minute its economy script buys the first level of the Romans' camp
// ("Settlement::UpgradeBestBarrack", the camp's "barracklevel"), which lets
// the player's soldiers train to level 2; two fighters sent to train
// ("train", as "SquadList::Train" sends them) spar with each other, gain
// experience and stop at the level their camp teaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "game/ai/CVXAI.h"
#include "game/ai/Training.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXEnvironment.h"
#include "tests/game/harness/HarnessAIOn.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 TRAINING_ROMANS = 1;
// Ticks of 150 ms: some two and a half minutes of play.
constexpr u32 TRAINING_TICKS = 1000;

class AITrainingHarnessTest : public ::testing::Test {
 protected:
  void StartRun() {
    const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
      settings.playerdata[TRAINING_ROMANS].control = ctrComputer;
      settings.playerdata[TRAINING_ROMANS].aiscript = "default";
    });
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_NE(GetPlayerAI(TRAINING_ROMANS), nullptr);
  }

  // What the Romans' barracks teach ("maxtrainlevel", 0 before any level).
  static i32 Taught() {
    const std::string key = EnvPlayerKey(g_EnvironmentGame->MapName(), TRAINING_ROMANS + 1, MAX_TRAIN_LEVEL_KEY);
    return g_Environment ? EnvDecimalPrefix(g_Environment->ReadStringS(key)) : 0;
  }

  THarnessAIOn aiOn;
  CGameHarness harness;
};

TEST_F(AITrainingHarnessTest, TheRomansRaiseTheirCampAndTheirSoldiersTrainToWhatItTeaches) {
  StartRun();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Taught(), 0);
  u32 taughtAt = 0;
  for (u32 tick = 1; tick <= TRAINING_TICKS; ++tick) {
    ASSERT_TRUE(harness.Tick()) << tick;
    if (taughtAt == 0 && Taught() >= 3) taughtAt = tick;
  }
  // Nothing is bought in the first minute (400 ticks); the first level takes
  // its 20 seconds.
  EXPECT_GT(taughtAt, 400u + 130u);
  EXPECT_EQ(Taught(), 3) << "the first level only: the second waits for minute five";

  // The Gauls' camp teaching as much (the human player's, whose soldiers no
  // computer player sends elsewhere): two axemen in the open, sent to train.
  g_Environment->WriteStringS(EnvPlayerKey(g_EnvironmentGame->MapName(), 1, MAX_TRAIN_LEVEL_KEY),
                              std::to_string(Taught()));
  std::vector<THandle> pair;
  for (i32 i = 0; i < 2; ++i) {
    CVXScriptObj* made = harness.Make("GaulAxeman", 0, {6200 + 60 * i, 5600});
    ASSERT_NE(made, nullptr);
    CVXCmd* train = CVXScriptObj::CreateCommand(made, "train", CMDKIND_VOID);
    ASSERT_NE(train, nullptr) << "the fighters offer train";
    ASSERT_TRUE(made->ExecCommand(train, true));
    pair.push_back(made->handle);
  }
  for (u32 tick = 1; tick <= 1200; ++tick) ASSERT_TRUE(harness.Tick()) << tick;
  i32 gained = 0;
  for (THandle h : pair) {
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
    if (!unit) continue;
    gained += unit->experience > 0 ? 1 : 0;
    EXPECT_LE(CVXUnit::GetLevelForExperience(unit->experience), 2) << "no further than the camp teaches";
    if (CVXUnit::GetLevelForExperience(unit->experience) >= 2) EXPECT_FALSE(HasTrainingCommand(*unit));
  }
  EXPECT_GT(gained, 0) << "sparring partners gain experience";
}

}  // namespace
