// The sound entities' picks draw from the shared CRT generator, which no
// simulation state reads: a skirmish on the sample map played twice from the
// same start, the second time with entity picks between and inside the
// ticks' frames (as sounds would be picked while the game runs), gives the
// same hash words at every tick, while the game's own synchronised
// generator does draw numbers in the fight.

#include <gtest/gtest.h>

#include <vector>

#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/sound/TVXSoundEntity.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "zovm/base/Random.h"

namespace {

constexpr u32 SOUND_PICK_TICKS = 240;
// Gauls and Romans a short way apart, within each other's sight.
constexpr TPoint SOUND_PICK_GAULS{6150, 5600};
constexpr TPoint SOUND_PICK_ROMANS{6450, 5600};
constexpr i32 SOUND_PICK_FIGHTERS = 5;

// One run: the hash words after each tick and how far the game's own
// generator moved.
struct TSoundPickRun {
  std::vector<TVXGameHashes> hashes;
  bool syncDrawn = false;
};

TSoundPickRun PlaySkirmish(bool picks) {
  TSoundPickRun run;
  CrtSeed(1);
  CGameHarness harness;
  const TErrorId started = harness.Start();
  EXPECT_EQ(started, nullptr) << started;
  if (started) return run;
  for (i32 i = 0; i < SOUND_PICK_FIGHTERS; ++i) {
    const TPoint gaul{SOUND_PICK_GAULS.x, SOUND_PICK_GAULS.y + 40 * i};
    const TPoint roman{SOUND_PICK_ROMANS.x, SOUND_PICK_ROMANS.y + 40 * i};
    EXPECT_NE(harness.Make("GaulAxeman", 0, harness_run::FreePlace(harness.Map(), gaul, 20)), nullptr);
    EXPECT_NE(harness.Make("RomanLegionary", 1, harness_run::FreePlace(harness.Map(), roman, 20)), nullptr);
  }
  const u32 syncStart = harness.Game().GetSyncRandom().GetSeed();
  TVXSoundEntity entity;
  entity.entries = {{"a.wav", 40}, {"b.wav", 30}, {"", 30}};
  entity.entryCount = 3;
  for (u32 tick = 1; tick <= SOUND_PICK_TICKS; ++tick) {
    if (picks) {
      for (u32 k = 0; k < 1 + tick % 4; ++k) (void)entity.PickFile();
    }
    EXPECT_TRUE(harness.Tick()) << "tick " << tick;
    run.hashes.push_back(harness.Hashes());
  }
  run.syncDrawn = harness.Game().GetSyncRandom().GetSeed() != syncStart;
  return run;
}

TEST(SoundPicksHarness, PicksLeaveTheGameHashesAlone) {
  const TSoundPickRun silent = PlaySkirmish(false);
  const TSoundPickRun sounding = PlaySkirmish(true);
  ASSERT_EQ(silent.hashes.size(), SOUND_PICK_TICKS);
  ASSERT_EQ(sounding.hashes.size(), SOUND_PICK_TICKS);
  EXPECT_TRUE(silent.syncDrawn) << "the skirmish drew no synchronised numbers";
  for (u32 tick = 0; tick < SOUND_PICK_TICKS; ++tick) {
    ASSERT_TRUE(silent.hashes[tick] == sounding.hashes[tick]) << "tick " << tick + 1;
  }
}

}  // namespace
