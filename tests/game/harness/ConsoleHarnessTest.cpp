// The environment's and the console's script functions in the running game:
// their keys name the game's map and its settlements, and the console
// commands reach the game's local player, pause and fog.

#include <gtest/gtest.h>

#include <string>

#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/ConsoleBindings.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/TempDir.h"

namespace {

// Runs script text in a started harness game and checks what it leaves behind, in the
// environment's values, in the game's own state or in a file. The fixture puts its own environment
// behind g_Environment, so whatever a script writes with EnvWriteInt or EnvWriteString can be read
// back from env. The tests call Run and then compare, mostly against state taken from the game
// beforehand rather than fixed values.
class ConsoleHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    previous = g_Environment;
    g_Environment = &env;
  }
  // Must put the old pointer back here, because env is a member and dies with the fixture.
  void TearDown() override { g_Environment = previous; }
  // A failed ASSERT leaves only this helper, so the calling test carries on with its next line.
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
  // Three kinds of owner are tried: a settlement, a building within it and a bare player number.
  Run("Settlement s; s = GetSettlement(\"Dunocorum\"); EnvWriteInt(s, \"gold\", 7);"
      "EnvWriteInt(s.GetCentralBuilding(), \"hits\", 3); EnvWriteString(2, \"mood\", \"grim\");");
  const std::string key = "/" + map + "/Settlement" + std::to_string(town->id);
  // Comparing the whole map also catches stray keys. The settlement part uses its id, while the
  // building nested below it uses its handle.
  EXPECT_EQ(env.values,
            (std::map<std::string, std::string>{{"/" + map + "/Player2/mood", "grim"},
                                                {key + "/Bld" + std::to_string(hall->handle) + "/hits", "3"},
                                                {key + "/gold", "7"}}));
}

TEST_F(ConsoleHarnessTest, CommandsReachTheLocalPlayerAndThePause) {
  CVXGameSingle& game = harness.Game();
  // SetPlayer(17) comes after the last write, so only the check of the local player's ID below
  // shows that it changed nothing.
  Run("EnvWriteInt(\"/before\", CurPlayer()); SetPlayer(3); EnvWriteInt(\"/after\", CurPlayer()); SetPlayer(17);");
  EXPECT_EQ(env.ReadInt("/before"), 1);
  EXPECT_EQ(env.ReadInt("/after"), 3);
  ASSERT_NE(game.GetLocalPlayer(), nullptr);
  // Scripts count players from 1 and records from 0, so script player 3 has ID 2.
  EXPECT_EQ(game.GetLocalPlayer()->ID, 2);

  // Pause toggles, so one run must change the state and a second must bring it back.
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

namespace {

// The sample's heroes: HeroStats names each hero class with its entity in the
// developer folder; EqualHeroes gives each of their animations of the seven
// rows its total, spread over the frames.
TEST_F(ConsoleHarnessTest, HeroToolsListAndEqualTheSampleHeroes) {
  const TempDir folder;
  const std::string before = DevFolder();
  SetDevFolder(folder.Path());
  Run("HeroStats;");
  const std::string listed = folder.Read("HeroEntities.txt");
  // Restored before the first ASSERT that could leave the test early, and after the listing was
  // read.
  SetDevFolder(before);
  for (const char* hero : {"CarthageHero", "GaulHero", "IberianHero", "RomanHero"}) {
    EXPECT_NE(listed.find(std::string("class: ") + hero + "   entity: "), std::string::npos) << hero;
  }
  // A missing RomanHero would give npos and pass here, but the loop above has already reported it.
  EXPECT_LT(listed.find("class: CarthageHero"), listed.find("class: RomanHero")) << "in order of the names";

  Run("EqualHeroes;");
  struct TRow {
    i32 row;
    i32 total;
  };
  // Each pair is an index into animRecords and the total duration expected there.
  const TRow rows[] = {{0, 695}, {4, 892}, {8, 14234}, {12, 1361}, {17, 406}, {18, 380}, {19, 1716}};
  u32 checked = 0;
  for (const char* hero : {"CarthageHero", "GaulHero", "IberianHero", "RomanHero"}) {
    CVXScriptClass* heroClass = g_SCRegistry ? g_SCRegistry->FindClass(hero) : nullptr;
    ASSERT_NE(heroClass, nullptr) << hero;
    TVXEntityDesc* entity = heroClass->GetEntity();
    // Heroes without a named entity are passed over, as are empty rows below.
    if (!entity || !GetEntityDescNameOf(entity)) continue;
    auto* full = static_cast<TVXEntityDescFull*>(entity);
    for (const TRow& r : rows) {
      const TVXEntityAnim* anim = full->animRecords[static_cast<size_t>(r.row)].get();
      if (!anim || anim->frames == 0) continue;
      i64 sum = 0;
      // The frames must add up exactly: 695 over 10 frames is 69 each with 5 left over, which must
      // be handed out too.
      for (i32 f = 0; f < anim->frames; ++f) sum += anim->frameDuration[static_cast<size_t>(f)];
      EXPECT_EQ(anim->duration, r.total) << hero << " row " << r.row;
      EXPECT_EQ(sum, r.total) << hero << " row " << r.row;
      // The total is also held in the parallel anims entry, which must agree with the record.
      EXPECT_EQ(full->anims[static_cast<size_t>(r.row)].duration, static_cast<u32>(r.total));
      ++checked;
    }
  }
  // Without this count the test would pass even if every hero or row had been skipped.
  EXPECT_GT(checked, 0u) << "the sample heroes have animations in those rows";
}

}  // namespace
