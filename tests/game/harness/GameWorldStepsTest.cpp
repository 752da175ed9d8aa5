// The game's own data load, map and teardown over the sample game's files:
// the load's order and where it stops, the services it makes and releases,
// the map the game owns, the settlements a start adjusts and the script
// objects nothing holds at the world's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/Blink.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameSteps.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/PlaceNatives.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/DebugBindings.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CHashIni.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// The steps seen, over the harness's own part; failAt fails with NOTFOUND.
struct TStepRecorder final : IVXGameSteps {
  Names steps;
  EVXGameStep failAt = EVXGameStep::Count;
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    steps.push_back(GameStepName(step));
    claimed = false;
    return step == failAt ? ERR_NOTFOUND : nullptr;
  }
};

// The sample data file as the harness copied it.
void RestoreDataFile(const char* path) {
  fs::copy_file(SourceDir() + "/content/packs/data/" + path, path, fs::copy_options::overwrite_existing);
}

class GameWorldStepsTest : public ::testing::Test {
 protected:
  // A game of the harness's folder that has loaded nothing yet.
  std::unique_ptr<CVXGameSingle> FreshGame() {
    auto game = std::make_unique<CVXGameSingle>();
    game->constants = &constants;
    game->osClock = [] { return 1000u; };
    return game;
  }

  CGameHarness harness;
  CHashIni constants{32, 128};
};

TEST_F(GameWorldStepsTest, TheDataLoadStopsAtItsFirstMissingFile) {
  ASSERT_EQ(constants.Load("data/Const.ini"), nullptr);
  const Names all = {"GridOffsets",    "CreateGameServices", "LoadScriptClasses",
                     "LoadItems",      "ResolveCmdMaps",     "LoadAttackBonuses",
                     "LoadFormations", "LoadConsoleKeys",    "CompilePathfinderInit"};
  struct Case {
    const char* name;
    const char* file;  // removed, or rewritten with text
    const char* text;  // null: removed
    TErrorId want;
    size_t stepsRun;  // of `all`
    bool formationsRead;
  };
  const Case cases[] = {
      {"every file", nullptr, nullptr, nullptr, all.size(), true},
      // Classes, items and command maps were read first; formations are not.
      {"no attack bonuses", "data/bonus.xml", nullptr, ERR_FILENOTFOUND, 6, false},
      {"no pathfinder script", "data/pathfinderinit.vs", nullptr, ERR_WHATAMESS, all.size(), true},
      {"a pathfinder script that does not compile", "data/pathfinderinit.vs", "// void\nthis is no script(",
       ERR_WHATAMESS, all.size(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_AttackBonusTable.Clear();
    g_FormationTable.Clear();
    if (c.file && c.text) {
      std::ofstream(c.file, std::ios::trunc) << c.text;
    } else if (c.file) {
      fs::remove(c.file);
    }
    TStepRecorder recorder;
    TServiceRegistration<IVXGameSteps> recording(g_GameSteps, recorder);
    auto game = FreshGame();
    EXPECT_EQ(game->LoadGameData(), c.want);
    EXPECT_EQ(recorder.steps, Names(all.begin(), all.begin() + static_cast<long>(c.stepsRun)));
    ASSERT_NE(g_SCRegistry, nullptr);
    EXPECT_TRUE(g_SCRegistry->IsLoaded());
    EXPECT_EQ(g_FormationTable.GetClasses().empty(), !c.formationsRead);
    // The services were made before any file was read; the unload takes them.
    EXPECT_NE(g_BlinkManager, nullptr);
    EXPECT_NE(g_Environment, nullptr);
    EXPECT_EQ(game->UnloadGameData(), nullptr);
    EXPECT_EQ(g_BlinkManager, nullptr);
    EXPECT_EQ(g_Environment, nullptr);
    if (c.file) RestoreDataFile(c.file);
  }
}

TEST_F(GameWorldStepsTest, ClassesAreReadOnceAndAnUnloadTakesOnlyWhatItsLoadMade) {
  ASSERT_EQ(harness.Start(), nullptr);
  const CVXScriptClass* axeman = g_SCRegistry->FindClass("GaulAxeman");
  ASSERT_NE(axeman, nullptr);
  CVXEnvironment* running = g_Environment;
  ASSERT_NE(running, nullptr);
  // A game whose load failed at its first step made nothing: its unload
  // leaves the running game's services alone.
  {
    TStepRecorder recorder;
    recorder.failAt = EVXGameStep::GridOffsets;
    TServiceRegistration<IVXGameSteps> recording(g_GameSteps, recorder);
    auto failed = FreshGame();
    EXPECT_EQ(failed->LoadGameData(), ERR_NOTFOUND);
    EXPECT_EQ(recorder.steps, Names{"GridOffsets"});
    EXPECT_EQ(failed->UnloadGameData(), nullptr);
    EXPECT_EQ(g_Environment, running);
    EXPECT_NE(g_BlinkManager, nullptr);
  }
  // The next game keeps the classes of the run.
  ASSERT_EQ(harness.Start(), nullptr);
  EXPECT_EQ(g_SCRegistry->FindClass("GaulAxeman"), axeman);
}

TEST_F(GameWorldStepsTest, TheGameOwnsItsMapAndDeletesWhatWasLeftOffIt) {
  ASSERT_EQ(harness.Start(), nullptr);
  CVXMap* map = harness.Map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(g_CurrentMap, map);
  // A key script that waits finds its slot beside the game's own scripts.
  EXPECT_GT(map->GetMaxScripts(), KEY_SCRIPT_THREAD_SLOT);
  CVXScriptObj* onMap = harness.Make("GaulAxeman", 0, {6200, 5600});
  ASSERT_NE(onMap, nullptr);
  // A summon off the map links into no cell: the map does not hold it.
  const THandle off = SummonObjectAt("GaulAxeman", 0, {-4000, -4000});
  ASSERT_NE(off, HANDLE_NONE);
  const THandle on = onMap->handle;
  ASSERT_EQ(harness.Game().Close(), nullptr);
  EXPECT_EQ(HandleGet(on), nullptr);
  EXPECT_EQ(HandleGet(off), nullptr);
  EXPECT_EQ(harness.Map(), nullptr);
  EXPECT_EQ(g_CurrentMap, nullptr);
}

// Without a view the world has its team status panel all the same: its
// refresh thread runs on the synchronised wheel (as on a machine with a
// view), a status line from a script reaches it, save, load, save keeps the
// bytes with the loaded panel holding the line, and the world's end deletes
// it.
TEST_F(GameWorldStepsTest, AWorldWithoutAViewHasItsTeamPanel) {
  ASSERT_EQ(harness.Start(), nullptr);
  ASSERT_NE(g_TeamStatus, nullptr);
  EXPECT_EQ(g_TeamStatus->GetThreadManager(), &harness.Game().GetTimers().syncManager);
  EXPECT_NE(g_TeamStatus->FindThread(TEAM_STATUS_THREAD_ID), nullptr);
  EXPECT_EQ(g_TeamStatus->GetStatusLines(), nullptr) << "nothing to draw without a view";
  const u32 refreshes = g_TeamStatus->refreshCount;
  for (int n = 0; n < 5; ++n) ASSERT_TRUE(harness.Tick());
  TeamStatusLines().SetStatus(0, 1, "Hold the bridge", 1);
  ASSERT_EQ(g_TeamStatus->lists[0].size(), 2u);
  EXPECT_EQ(g_TeamStatus->lists[0][1].text, "Hold the bridge");
  const u32 before = harness.Hashes().Combined();
  const auto saved = harness.SaveSettled();
  ASSERT_EQ(harness.LoadSettled(saved), nullptr);
  ASSERT_NE(g_TeamStatus, nullptr);
  ASSERT_EQ(g_TeamStatus->lists[0].size(), 2u);
  EXPECT_EQ(g_TeamStatus->lists[0][1], (TVXStatusEntry{"Hold the bridge", 1}));
  EXPECT_NE(g_TeamStatus->FindThread(TEAM_STATUS_THREAD_ID), nullptr);
  EXPECT_EQ(harness.Hashes().Combined(), before);
  EXPECT_EQ(harness.Save(), saved.bytes) << "save, load, save changed the bytes";
  // Its thread refreshes it once a second of game time.
  const u32 loadedRefreshes = g_TeamStatus->refreshCount;
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(harness.Tick());
  EXPECT_GT(g_TeamStatus->refreshCount, loadedRefreshes);
  EXPECT_GT(refreshes, 0u);
  ASSERT_EQ(harness.Game().Close(), nullptr);
  EXPECT_EQ(g_TeamStatus, nullptr);
}

TEST_F(GameWorldStepsTest, AStartAdjustsTheSettlementsButPlayer14s) {
  struct TTown {
    i32 owner;
    i32 goldProduction;
    i32 maxPopulation;
    i32 gold;
    i32 maxGold;
  };
  const auto towns = [&] {
    std::vector<TTown> out;
    for (auto& slot : harness.Map()->GetSettlements()) {
      const auto* town = ObjectCast<CVXSettlement>(slot.get());
      if (!town) continue;
      const CVXWarehouse* store = town->GetWarehouse();
      out.push_back({town->GetPlayerIndex(), town->goldProduction, town->maxPopulation,
                     store ? store->GetStock(RESOURCE_GOLD) : -1, store ? store->GetMax(RESOURCE_GOLD) : -1});
    }
    return out;
  };
  ASSERT_EQ(harness.Start(), nullptr);
  const std::vector<TTown> plain = towns();
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(harness.Start([](TVXGameSingleSettings& s) {
    s.worldpop = 50;
    s.startinggold = 777;
  }),
            nullptr);
  const std::vector<TTown> adjusted = towns();
  ASSERT_EQ(adjusted.size(), plain.size());
  for (size_t n = 0; n < plain.size(); ++n) {
    SCOPED_TRACE(n);
    const TTown& was = plain[n];
    const TTown& is = adjusted[n];
    if (was.owner == 14) {
      EXPECT_EQ(is.maxPopulation, was.maxPopulation);
      EXPECT_EQ(is.gold, was.gold);
      continue;
    }
    // Half, an odd count losing the half unit.
    EXPECT_EQ(is.maxPopulation, was.maxPopulation / 2);
    if (was.goldProduction != 0 && was.gold >= 0) {
      EXPECT_EQ(is.gold, std::min(777, was.maxGold));
    } else {
      EXPECT_EQ(is.gold, was.gold);
    }
  }
  // Without starting gold the stores keep theirs.
  ASSERT_EQ(harness.Start([](TVXGameSingleSettings& s) { s.startinggold = -1; }), nullptr);
  const std::vector<TTown> kept = towns();
  for (size_t n = 0; n < plain.size(); ++n) EXPECT_EQ(kept[n].gold, plain[n].gold) << n;
}

}  // namespace
