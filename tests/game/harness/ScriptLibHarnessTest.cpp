// The game's script library in the running sample game: its intro (started
// by the victory script from the game folder's own environment) blocks the
// input, locks the view on the hero and counts a visit, then frees them;
// scripts that draw random offsets keep two games in step; and a save keeps
// the environment, the view lock and the followed unit.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXEnvironment.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 INTRO_TICKS = 200;
constexpr const char* SAMPLE_SCRIPT = "valley_war";

// Starts the sample game with its victory condition, which starts the intro.
TErrorId StartSample(CGameHarness& harness) {
  if (TErrorId err = harness.Start()) return err;
  return g_CurrentMap->StartVictoryScripts(SAMPLE_SCRIPT, "");
}

// The sample's hero of player 1 (index 0), put under "/hero" for scripts.
CVXScriptObj* GaulHero(CGameHarness& harness) {
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const CVXPlayer* owner = object->GetPlayer();
    if (!ObjectCast<CVXHero>(object) || !owner || owner->ID != 0) continue;
    if (g_Environment) g_Environment->SetRaw("/hero", EnvObjectText({object->handle, 0}));
    return object;
  }
  return nullptr;
}

TEST(ScriptLibHarness, TheSampleIntroFollowsTheHeroThenGivesTheViewBack) {
  CGameHarness harness;
  ASSERT_EQ(StartSample(harness), nullptr);
  ASSERT_NE(g_Environment, nullptr);
  CVXScriptObj* hero = GaulHero(harness);
  ASSERT_NE(hero, nullptr);
  // The intro starts with the victory scripts and follows the hero.
  ASSERT_TRUE(harness.TickUntil(INTRO_TICKS, [&] { return g_FollowedUnit == hero->handle; }));
  EXPECT_EQ(g_ViewLocked, 1);
  EXPECT_EQ(g_Environment->ReadString("/sample/visits"), "1");
  // Then the view is the player's again.
  ASSERT_TRUE(harness.TickUntil(INTRO_TICKS, [] { return g_ViewLocked == 0; }));
  EXPECT_EQ(g_FollowedUnit, HANDLE_NONE);
  // The upgrade entries of the game folder's environment stand, still empty.
  EXPECT_NE(g_Environment->FindRaw("/sample/Player1/Ironworking"), nullptr);
  EXPECT_EQ(g_Environment->ReadString("/sample/Player1/Ironworking"), "");
}

// Runs the sample game for a stretch with a script that moves a unit by
// random offsets every few ticks: the words of every tick.
std::vector<TVXGameHashes> RandomWalk(bool extraDraw) {
  CGameHarness harness;
  std::vector<TVXGameHashes> words;
  if (StartSample(harness) != nullptr) {
    ADD_FAILURE() << "no game";
    return words;
  }
  CVXScriptObj* hero = GaulHero(harness);
  if (!hero) {
    ADD_FAILURE() << "no hero";
    return words;
  }
  for (u32 tick = 0; tick < 60; ++tick) {
    if (tick % 10 == 0) {
      std::string text = "Unit u; point p; u = EnvReadObj(\"/hero\").AsUnit(); p = RandomOffset(200);"
                         "u.SetPos(u.pos + p); EnvWriteInt(\"/walk\", rand(1000));";
      if (extraDraw && tick == 30) text += "rand(7);";
      if (harness.Game().RunScriptText(text.c_str()) != nullptr) ADD_FAILURE() << text;
    }
    if (!harness.Tick()) ADD_FAILURE() << "tick " << tick;
    words.push_back(harness.Hashes());
  }
  return words;
}

TEST(ScriptLibHarness, TwoGamesRunningTheSampleScriptsKeepEqualWords) {
  const std::vector<TVXGameHashes> first = RandomWalk(false);
  const std::vector<TVXGameHashes> second = RandomWalk(false);
  ASSERT_EQ(first.size(), second.size());
  for (size_t n = 0; n < first.size(); ++n) EXPECT_EQ(first[n].Combined(), second[n].Combined()) << "tick " << n;
  // One draw more and the games part ways: the words see the generator.
  const std::vector<TVXGameHashes> drifted = RandomWalk(true);
  ASSERT_EQ(drifted.size(), first.size());
  EXPECT_NE(drifted.back().Combined(), first.back().Combined());
}

TEST(ScriptLibHarness, ASaveKeepsTheEnvironmentTheViewLockAndTheFollowedUnit) {
  CGameHarness harness;
  ASSERT_EQ(StartSample(harness), nullptr);
  CVXScriptObj* hero = GaulHero(harness);
  ASSERT_NE(hero, nullptr);
  ASSERT_TRUE(harness.TickUntil(INTRO_TICKS, [] { return g_ViewLocked == 0; }));
  // The load makes the objects anew, under the same handles.
  const THandle heroHandle = hero->handle;
  ASSERT_EQ(harness.Game().RunScriptText(
                "EnvWriteString(\"/empty\", \"\"); EnvWriteInt(\"/n\", 5); StartViewFollow(EnvReadObj(\"/hero\").AsUnit());"),
            nullptr);
  const std::map<std::string, std::string> entries = g_Environment->values;
  const THarnessSave saved = harness.SaveSettled();
  g_Environment->Clear();
  g_ViewLocked = 0;
  g_FollowedUnit = HANDLE_NONE;
  ASSERT_EQ(harness.LoadSettled(saved), nullptr);
  EXPECT_EQ(g_Environment->values, entries);
  EXPECT_EQ(g_ViewLocked, 1);
  EXPECT_EQ(g_FollowedUnit, heroHandle);
  EXPECT_EQ(harness.SaveSettled().bytes, saved.bytes);
}

}  // namespace
