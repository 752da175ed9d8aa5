// The sample game grown to 2,000 fighting units, the two armies ordered at
// each other: the armies close and fight, their units search many routes a
// tick (shared and spread over ticks). A second run from the same start has
// the first run's words at every tick, and a quick save taken at a random
// tick, loaded into a fresh game, runs on to them too. The sanitizer build
// plays a short stretch of the run; the release build the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/objects/CVXUnit.h"
#include "game/queries/CVXAQuery.h"
#include "tests/game/harness/GrownArmies.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"
#include "zovm/file/CCompressedFile.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr u32 GROWN_TICKS = 40;
constexpr u32 GROWN_SAVES = 1;
#else
constexpr u32 GROWN_TICKS = 1000;
constexpr u32 GROWN_SAVES = 4;
#endif
constexpr i32 GROWN_UNITS = 2000;
constexpr u32 GROWN_SAVE_SEED = 2000;

class GrownArmiesHashTest : public saved_games::SavedGamesFixture {
 protected:
  u32 FightingUnits() {
    u32 count = 0;
    for (CVXScriptObj* object : harness.ScriptObjects()) count += ObjectCast<CVXUnit>(object) && !object->IsDead();
    return count;
  }

  std::string SavePath(u32 tick) const { return Path("grown" + std::to_string(tick) + ".sav"); }

  // A tick of either run; at a save tick of the first, the quick save (twice:
  // the first stamps the clock the second holds) and the computed queries'
  // results emptied, as a load finds them.
  void RunTick(u32 tick, bool saving) {
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
    if (!std::binary_search(saveTicks.begin(), saveTicks.end(), tick)) return;
    if (saving) {
      for (int stamp = 0; stamp < 2; ++stamp) ASSERT_EQ(SaveGame(SavePath(tick).c_str()), nullptr) << tick;
      clocks.push_back(harness.Clock());
    }
    ClearComputedQueryResults();
  }

  // The armies grown afresh and played for GROWN_TICKS ticks: the words of
  // every tick (index 0: before the first).
  std::vector<TVXGameHashes> Run(bool saving) {
    std::vector<TVXGameHashes> words(GROWN_TICKS + 1);
    if (!grown_armies::GrowArmies(harness, GROWN_UNITS)) {
      ADD_FAILURE() << "the armies did not grow";
      return words;
    }
    startUnits = FightingUnits();
    words[0] = harness.Hashes();
    for (u32 tick = 1; tick <= GROWN_TICKS; ++tick) {
      RunTick(tick, saving);
      if (HasFatalFailure()) return words;
      words[tick] = harness.Hashes();
    }
    return words;
  }

  std::vector<u32> saveTicks = harness_run::SaveTicks(GROWN_SAVE_SEED, GROWN_TICKS, GROWN_SAVES);
  std::vector<u32> clocks;
  u32 startUnits = 0;
};

const auto DescribeWords = [](const TVXGameHashes& now, const TVXGameHashes& want) {
  return ::testing::Message() << "slots " << now.slots << " vs " << want.slots << ", pathfinder " << now.pathfinder
                              << " vs " << want.pathfinder << ", threads " << now.threads << " vs " << want.threads;
};

TEST_F(GrownArmiesHashTest, TwoRunsAndLoadedSavesKeepTheWordsOfEveryTick) {
  const std::vector<TVXGameHashes> first = Run(true);
  ASSERT_FALSE(HasFatalFailure());
  // The armies beside the towns' own people.
  ASSERT_GE(startUnits, static_cast<u32>(GROWN_UNITS));
  // The armies met: units fell, and the routes searched changed the
  // pathfinder word along the way.
  const u32 left = FightingUnits();
  EXPECT_LT(left, startUnits);
  EXPECT_NE(first[GROWN_TICKS].pathfinder, first[1].pathfinder);
  ASSERT_EQ(clocks.size(), saveTicks.size());

  const std::vector<TVXGameHashes> second = Run(false);
  ASSERT_FALSE(HasFatalFailure());
  for (u32 tick = 0; tick <= GROWN_TICKS; ++tick) {
    ASSERT_TRUE(second[tick] == first[tick]) << "first difference at tick " << tick << ": "
                                             << DescribeWords(second[tick], first[tick]);
  }
  EXPECT_EQ(FightingUnits(), left);

  for (size_t n = 0; n < saveTicks.size(); ++n) {
    const u32 saveTick = saveTicks[n];
    SCOPED_TRACE(saveTick);
    harness.SetClock(clocks[n]);
    const TErrorId loaded = LoadGame(SavePath(saveTick).c_str());
    ASSERT_EQ(loaded, nullptr) << loaded;
    harness.Game().Resume(0);
    harness_run::RunOnAndCompare(
        saveTick + 1, GROWN_TICKS, first, [this](u32 tick) { RunTick(tick, false); },
        [this] { return harness.Hashes(); }, DescribeWords);
    ASSERT_FALSE(HasFatalFailure());
  }
}

}  // namespace
