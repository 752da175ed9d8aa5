// A game's start on its own folders and files: the game path a start or a
// save names stays inside the games' folder, the initial environment, the
// peoples drawn for the slots, the season's decorations read once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/PathServices.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXScriptServices.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/engine/world/WorldFakes.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/game/modes/GamePack.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

// A game on its own game and map folders (a test pack "games/sample" with
// the map "meadow"); the world's file steps (map, terrain layers,
// decorations) are claimed, as the pack holds no such files.
class GameStartTest : public CurrentFolderTest {
 public:
  // The log flag is saved before it is cleared, so that TearDown can put back the value the test
  // found. The handle table and the global game settings are emptied because they are shared by
  // the whole process and would carry state from one test into the next.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameSettings.reset();
    gameSteps = std::make_unique<TTestGameStepsScope>(g_GameSteps);
    // The step hook writes claimed on each call: true skips a world file step, false leaves the
    // step to the game. The null error lets the start go on past a claimed step.
    gameSteps->impl.run = [](EVXGameStep step, bool& claimed) {
      claimed = IsWorldFileStep(step);
      return TErrorId{nullptr};
    };
    ASSERT_EQ(constants.SetInt("VXTIME", "GameSpeed", 1000), nullptr);
    // A save holds the settings record and the game's pathfinder.
    const TClassRegistrar registrars[] = {&RegisterSettingsClasses, &RegisterPathClasses,
                                          &RegisterSmartPathfinderClasses, &RegisterScriptServiceClasses};
    CreateClassRegistry(registrars);
    // The pack is found by the game path plus its extension, and its one map folder has to match
    // the startMap that Settings() fills in.
    MakeGamePack("games/sample.BFZP", {{"game.xml", "<game/>"}, {"Maps/meadow/map.xml", R"(<map name="Meadow"/>)"}});
  }
  // The step hook is released while the fixture is still whole, and the base class, set up first,
  // is torn down last.
  void TearDown() override {
    DestroyClassRegistry();
    gameSteps.reset();
    HandleTableReset();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  std::unique_ptr<CVXGameSingle> MakeGame() { return MakeTestGame(now, constants); }

  static TVXGameSingleSettings Settings(const char* gamePath = "games/sample") {
    TVXGameSingleSettings settings;
    settings.gamepath = gamePath;
    settings.gamedata.startMap = "meadow";
    return settings;
  }

  CHashIni constants{8, 8};
  u32 now = 10000;
  u8 savedLog = 1;
  std::unique_ptr<TTestGameStepsScope> gameSteps;
};

// Checks the path twice: first by mounting directly, then through a save whose bytes are patched
// to name another pack.
TEST_F(GameStartTest, TheGamePathOfAStartOrASaveStaysInsideTheGamesFolder) {
  // Each refused path leads to a pack that exists: only the check stops it.
  MakeGamePack("games/sam.BFZP", {{"game.xml", "<game/>"}, {"Maps/meadow/map.xml", R"(<map name="Meadow"/>)"}});
  MakeGamePack("sam.BFZP", {{"game.xml", "<game/>"}, {"Maps/meadow/map.xml", R"(<map name="Meadow"/>)"}});
  // This names the very pack that "games/sample" mounts, so a refusal can only come from the form
  // of the path.
  const std::string absolute = std::filesystem::current_path().string() + "/games/sample";
  struct Case {
    std::string path;
    bool mounts;
  };
  // The path is judged by its text, not by where it leads: "games/./sample" names the same pack as
  // the first case and is still refused.
  const Case cases[] = {{"games/sample", true},   {"games/sam", true},      {"games/../sam", false},
                        {absolute, false},        {"games\\sample", false}, {"games/./sample", false},
                        {"C:games/sample", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto game = MakeGame();
    const TErrorId err = game->MountGameFolder(c.path.c_str());
    EXPECT_EQ(err == nullptr, c.mounts) << err;
    // A mounted pack appears under CurrentGame. For a refused path this also shows that the
    // previous case's unmount took effect, as a leftover game.xml would be found here.
    EXPECT_EQ(FileExists("CurrentGame/game.xml"), c.mounts);
    (void)game->UnmountGameFolder();
  }

  // A save naming a game outside the folder is refused as a changed game.
  auto game = MakeGame();
  TVXGameSingleSettings settings = Settings();
  ASSERT_EQ(game->Init(settings), nullptr);
  // The game has to be started before it is saved, since the save must hold the game path that
  // gets patched below.
  Bytes saved = PersistSave([&](CVXPersistStream& s) { game->Persist(s); });
  ASSERT_EQ(game->Close(), nullptr);
  game.reset();
  const std::string from = "games/sample";
  const std::string to = "games/../sam";
  // Both texts are 12 characters long, so overwriting in place moves no other byte of the save and
  // leaves any stored length right.
  ASSERT_EQ(from.size(), to.size());
  u32 replaced = 0;
  // Patches each occurrence of the path. The copy returns the end of the written text, and the
  // next search goes on from there.
  for (auto at = std::search(saved.begin(), saved.end(), from.begin(), from.end()); at != saved.end();
       at = std::search(at, saved.end(), from.begin(), from.end())) {
    at = std::copy(to.begin(), to.end(), at);
    ++replaced;
  }
  // Without a replacement the save would still name the good game, and the load below would test
  // nothing.
  ASSERT_GT(replaced, 0u);
  struct TErrorShown : IVXGameParts {
    std::string text;
    void ShowGameError(const char* shown) override { text = shown; }
  };
  TServiceScope<IVXGameParts, TErrorShown> parts(g_GameParts);
  auto back = MakeGame();
  // These settings still name the good path, so the refusal below must come from the path in the
  // save.
  TVXGameSingleSettings loading = Settings();
  loading.loading = 1;
  ASSERT_EQ(back->Init(loading), nullptr);
  EXPECT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) { back->Persist(s); }), ERR_MAPNOTTHESAME);
  EXPECT_NE(parts.impl.text.find("(games/../sam.bfzp)"), std::string::npos) << parts.impl.text;
  EXPECT_FALSE(FileExists("CurrentGame/game.xml"));
  EXPECT_EQ(back->Close(), nullptr);
}

// Each case starts a game with a different env.42 in the pack and then looks at what is left in
// the global environment store.
TEST_F(GameStartTest, TheInitialEnvironmentComesFromTheGameFolder) {
  CVXEnvironment written;
  written.SetRaw("/gold", "500");
  const Bytes bytes = PersistSave(written);
  ASSERT_GT(bytes.size(), 8u);
  const std::string whole(bytes.begin(), bytes.end());
  struct Case {
    const char* name;
    const std::string* file;  // env.42's bytes, null for none
    bool fails;
    const char* gold;  // "/gold" afterwards, null for an empty store
  };
  // Dropping the last three bytes leaves a file that begins correctly and ends too early, so the
  // fault only shows while it is being read.
  const std::string cut = whole.substr(0, whole.size() - 3);
  const Case cases[] = {
      {"the folder's values", &whole, false, "500"},
      {"no file: an empty store", nullptr, false, nullptr},
      {"a damaged file ends the start", &cut, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> files = {{"game.xml", "<game/>"},
                                                {"Maps/meadow/map.xml", R"(<map name="Meadow"/>)"}};
    if (c.file) files["env.42"] = *c.file;
    MakeGamePack("games/sample.BFZP", files);
    CVXEnvironment store;
    // A value from before the start. It must be gone in all three cases, even with no file or a
    // damaged one, so the store has to be emptied whatever the file holds.
    store.SetRaw("/stale", "1");
    CVXEnvironment* previous = g_Environment;
    g_Environment = &store;
    auto game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    const TErrorId err = game->Init(settings);
    EXPECT_EQ(err != nullptr, c.fails) << err;
    EXPECT_EQ(store.FindRaw("/stale"), nullptr);
    const std::string* gold = store.FindRaw("/gold");
    EXPECT_EQ(gold ? *gold : std::string("(none)"), c.gold ? c.gold : "(none)");
    (void)game->Close();
    // The store is local to this pass of the loop, so the global pointer must be put back before
    // it goes out of scope.
    g_Environment = previous;
  }
}

TEST_F(GameStartTest, ARandomOrMutablePeopleIsDrawnForTheFirstEightSlotsOnlyInAGame) {
  struct Case {
    const char* name;
    bool editor;
    u32 slot;
    i32 race;
    bool drawn;
  };
  // Slots count from 0, so the first eight are 0 to 7 and slot 9 keeps its rRandom even in a game.
  const Case cases[] = {
      {"random in a game", false, 2, rRandom, true},   {"random in the editor", true, 2, rRandom, false},
      {"mutable in a game", false, 3, rMutable, true}, {"mutable in the editor", true, 3, rMutable, false},
      {"random in slot 9", false, 9, rRandom, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_test::TWorldModeScope mode(g_WorldMode);
    mode.impl.editor = c.editor;
    TVXGameSingleSettings settings = Settings();
    settings.playerdata[c.slot].race = c.race;
    auto game = MakeGame();
    ASSERT_EQ(game->Init(settings), nullptr);
    // Init writes the drawn people back into the caller's settings, which is why they are read
    // again here.
    const i32 race = settings.playerdata[c.slot].race;
    if (c.drawn) {
      EXPECT_GE(race, 0);
      EXPECT_LE(race, 3);
      EXPECT_EQ(settings.rmsettings.race[c.slot], race);
    } else {
      EXPECT_EQ(race, c.race);
    }
    // Sixteen draws whatever was resolved.
    CLcgRandom twin;
    twin.Seed(settings.syncseed);
    for (int n = 0; n < 16; ++n) (void)twin.Range(0, 3);
    // Equal seeds mean that the start used exactly sixteen draws. The synchronised sequence after
    // a start therefore does not depend on how many slots were random, nor on the editor mode.
    EXPECT_EQ(game->GetSyncRandom().GetSeed(), twin.GetSeed());
    (void)game->Close();
  }
}

TEST_F(GameStartTest, TheSeasonsDecorationsAreReadOnlyWhenTheSeasonChanges) {
  // Replaces the fixture's hook so that the decorations step is no longer claimed and really reads
  // decors.ini.
  gameSteps->impl.run = [](EVXGameStep step, bool& claimed) {
    claimed = step == EVXGameStep::LoadMap || step == EVXGameStep::LoadTerrainLayers;
    return TErrorId{nullptr};
  };
  // The decoration types are global and outlive each game, which is what lets a later start reuse
  // them. They are cleared here and at the end so that no other test meets this one's season.
  g_DecorTypes = TDecorTypes{};
  std::filesystem::create_directories("MapObjects/decors");
  std::ofstream("MapObjects/decors/decors.ini") << "[Tree]\ntype=1\nName=Tree\nEntity=tree\n";
  const auto start = [&](i32 season) {
    TVXGameSingleSettings settings = Settings();
    settings.gamedata.season = season;
    auto game = MakeGame();
    const TErrorId err = game->Init(settings);
    // A season of 0 is the first one, stored back.
    if (!err) {
      EXPECT_EQ(game->gameData.season, season == 0 ? 1 : season);
    }
    (void)game->Close();
    return err;
  };
  ASSERT_EQ(start(1), nullptr);
  EXPECT_TRUE(g_DecorTypes.loaded);
  EXPECT_EQ(g_DecorTypes.season, 1);
  // The file is gone: a game of the same season does not read it again, and
  // season 0 counts as the first season.
  std::filesystem::remove("MapObjects/decors/decors.ini");
  EXPECT_EQ(start(1), nullptr);
  EXPECT_EQ(start(0), nullptr);
  // Another season reads it anew.
  EXPECT_NE(start(2), nullptr);
  g_DecorTypes = TDecorTypes{};
}

}  // namespace
