// A person's side handed to the computer in a running sample game, as a
// dropped network player's or the Teutons' is: through the program's own
// take-over, the new AI plays on (its main script ranks the areas), the game
// runs the same twice with equal words at every tick, a save made after the
// take-over continues as the unsaved run, and "AIStop" hands the side back.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/ai/AIConfig.h"
#include "game/ai/AIControl.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/buildings/TownHallSpells.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "game/queries/CVXAQuery.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 TAKEOVER_PERSON = 0;
constexpr i32 TAKEOVER_COMPUTER = 1;
constexpr u32 TAKEOVER_AT_TICK = 20;
constexpr u32 TAKEOVER_TICKS = 240;
constexpr u32 TAKEOVER_SAVE_TICK = 120;

class AIControlHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { AIEnabled = 1; }
  void TearDown() override { AIEnabled = 0; }

  // The sample game, the Gauls a person's side and the Romans a computer
  // player; the Gauls' side is handed over at TAKEOVER_AT_TICK. The words of
  // every tick after it; every run saves at TAKEOVER_SAVE_TICK (a save still
  // changes what follows in a game with a computer player), the first keeps
  // its save.
  std::vector<TVXGameHashes> Run(CGameHarness& harness, u32 ticks, THarnessSave* save = nullptr) {
    const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
      settings.playerdata[TAKEOVER_PERSON].control = ctrHuman;
      TVXPlayerData& computer = settings.playerdata[TAKEOVER_COMPUTER];
      computer.control = ctrComputer;
      computer.aiscript = "DEFAULT";
      computer.difficulty = AI_DIFFICULTY_NORMAL;
    });
    EXPECT_EQ(started, nullptr) << started;
    std::vector<TVXGameHashes> hashes;
    if (started) return hashes;
    while (harness.TickCount() < TAKEOVER_AT_TICK && harness.Tick()) {
    }
    EXPECT_FALSE(g_BuildingSpellGame->AIRunsPlayer(TAKEOVER_PERSON));
    g_BuildingSpellGame->AITakeOverPlayer(TAKEOVER_PERSON, "Default", 3);
    for (u32 t = 0; t < ticks && harness.Tick(); ++t) {
      hashes.push_back(harness.Hashes());
      if (harness.TickCount() != TAKEOVER_SAVE_TICK) continue;
      THarnessSave settled = harness.SaveSettled();
      ClearComputedQueryResults();
      if (save) *save = std::move(settled);
    }
    return hashes;
  }

  // The program's AI services, as the running program registers them.
  CVXGameAIRegistration aiServices;
};

TEST_F(AIControlHarnessTest, APersonsSideHandedToTheComputerIsPlayedAlikeAndGivenBack) {
  THarnessSave saved;
  std::vector<TVXGameHashes> a;
  {
    CGameHarness first;
    a = Run(first, TAKEOVER_TICKS, &saved);
    ASSERT_EQ(a.size(), TAKEOVER_TICKS);
    const CVXAI* ai = GetPlayerAI(TAKEOVER_PERSON);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->Profile, "DEFAULT");
    EXPECT_EQ(ai->Difficulty, 3);
    EXPECT_TRUE(AIShowsItsWork(TAKEOVER_PERSON)) << "a person's side played by the computer";
    EXPECT_FALSE(AIShowsItsWork(TAKEOVER_COMPUTER));
    bool ranked = false;
    for (const LAIKA& view : ai->LAIKAs) ranked = ranked || (view.flags & LAIKA_PRIORITY_SET);
    EXPECT_TRUE(ranked) << "the new AI's main script ranked no area";
    // Given back: the side is the person's again and the game goes on.
    EXPECT_TRUE(AIStopPlayerById(TAKEOVER_PERSON + 1));
    EXPECT_FALSE(g_BuildingSpellGame->AIRunsPlayer(TAKEOVER_PERSON));
    for (u32 t = 0; t < 20; ++t) EXPECT_TRUE(first.Tick());
    first.End();
  }

  // The same run again: the same words at every tick.
  CGameHarness second;
  const std::vector<TVXGameHashes> b = Run(second, TAKEOVER_TICKS);
  ASSERT_EQ(b.size(), a.size());
  for (size_t t = 0; t < a.size(); ++t) ASSERT_TRUE(a[t] == b[t]) << "tick " << t;
  // The save made after the take-over continues as the unsaved run.
  ASSERT_FALSE(saved.bytes.empty());
  const TErrorId loaded = second.LoadSettled(saved);
  ASSERT_EQ(loaded, nullptr) << loaded;
  ASSERT_NE(GetPlayerAI(TAKEOVER_PERSON), nullptr) << "the AI of the handed-over side is saved";
  const size_t from = TAKEOVER_SAVE_TICK - TAKEOVER_AT_TICK;
  for (size_t t = from; t < a.size(); ++t) {
    ASSERT_TRUE(second.Tick());
    ASSERT_TRUE(second.Hashes() == a[t]) << "tick " << t;
  }
  second.End();
}

}  // namespace
