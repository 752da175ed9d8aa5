#include "editor/CVXEditGame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "editor/CVXEditBar.h"
#include "editor/EditorHost.h"
#include "editor/EditorWindows.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/GameRequests.h"
#include "game/shell/ShellWindow.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/XvfbFixture.h"
#include "zovm/ui/CDesktop.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The editor session over the harness's game data, in the harness's fresh
// folder: the build's new-scenario pack copied as "packs/emptyscn" and as
// the scenario "scenarios/test". The shadow store goes to the folder's own
// configuration folder.
class EditorSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<CGameHarness>();
    config = std::make_unique<CScopedEnv>("XDG_CONFIG_HOME", (fs::current_path() / "config").c_str());
    fs::create_directories("config");
    const fs::path pack = fs::path(BinaryDir()) / "run/Packs/emptyscn.BFZP";
    ASSERT_TRUE(fs::exists(pack)) << pack;
    for (const char* copy : {"packs/emptyscn.BFZP", "scenarios/test.bfzp"}) {
      fs::create_directories(fs::path(copy).parent_path());
      fs::copy_file(pack, copy);
    }
    g_EditorMode = 1;
  }
  void TearDown() override {
    Close();
    g_EditorMode = 0;
    g_GameRequests = TGameRequests{};
    config.reset();
    harness.reset();
  }

  // Opens the pack in a new session; the first error.
  TErrorId Open(const char* pack) {
    Close();
    TErrorId err = CreateGameSettings(pack, settings, GAME_KIND_EDIT, nullptr);
    if (err) return err;
    game = std::make_unique<CVXEditGame>();
    game->osClock = harness->ClockFunction();
    game->constants = harness->Constants();
    if ((err = game->LoadGameData())) return err;
    return game->Init(*settings);
  }
  void Close() {
    if (!game) return;
    (void)game->Close();
    (void)game->UnloadGameData();
    game.reset();
  }
  // The pack's game name as a fresh read of it gives.
  static std::string SavedName(const char* pack) {
    std::unique_ptr<TVXBasicGameSettings> read;
    if (TErrorId err = CreateGameSettings(pack, read, GAME_KIND_EDIT, nullptr)) return std::string("(unreadable: ") + err + ")";
    return read->gamedata.name;
  }

  std::unique_ptr<CGameHarness> harness;
  std::unique_ptr<CScopedEnv> config;
  std::unique_ptr<TVXBasicGameSettings> settings;
  std::unique_ptr<CVXEditGame> game;
};

TEST_F(EditorSessionTest, OpensTheEmptyScenarioAsANewGame) {
  ASSERT_EQ(Open("packs/emptyscn"), nullptr);
  EXPECT_EQ(g_EditGame, game.get());
  EXPECT_TRUE(game->IsNewGame());
  EXPECT_FALSE(game->IsReadOnly());
  EXPECT_STREQ(game->GetStartMapName(), "1");
  ASSERT_NE(game->GetMap(), nullptr);
  EXPECT_EQ(game->GetMap()->GetWidth(), 4096u);
  EXPECT_FALSE(IsEditorModified());
  // A new game is never saved under its template's name.
  EXPECT_EQ(game->Save("packs/emptyscn"), ERR_BADPARAMS);
}

TEST_F(EditorSessionTest, NewGameTextsComeInTheUsersLanguage) {
  std::ofstream("german.xml") << "<translationtable>\n"
                                 "<translationtableentry text=\"Player 1@map template\" result=\"Spieler 1\"/>\n"
                                 "<translationtableentry text=\"New scenario@map template\" result=\"Neues Szenario\"/>\n"
                                 "<translationtableentry text=\"New map@map template\" result=\"Neue Karte\"/>\n"
                                 "</translationtable>\n";
  CTranslationTable german;
  ASSERT_EQ(german.Load("german.xml"), nullptr);
  CTranslationTable* before = g_GameTranslationTable;
  g_GameTranslationTable = &german;
  const TErrorId opened = Open("packs/emptyscn");
  g_GameTranslationTable = before;
  ASSERT_EQ(opened, nullptr);
  EXPECT_EQ(game->GetPlayerData(0)->name, "Spieler 1");
  EXPECT_EQ(game->GetPlayerData(1)->name, "Player 2");  // no entry: as it is
  EXPECT_EQ(game->gameData.name, "Neues Szenario");
  EXPECT_EQ(game->GetMaps().at("1"), "Neue Karte");
  EXPECT_EQ(game->mapDescr.name, "Neue Karte");
  EXPECT_EQ(game->GetPlayerData(16), nullptr);
}

TEST_F(EditorSessionTest, SavingUnderItsOwnNameReplacesThePackAndLeavesNoOtherFile) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  game->gameData.name = "Edited";
  SetEditorModified();
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  EXPECT_FALSE(IsEditorModified());
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator("scenarios")) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"test.bfzp"});
  // The session goes on over the new file: a second save holds a second edit.
  game->gameData.name = "Edited twice";
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  Close();
  EXPECT_EQ(SavedName("scenarios/test"), "Edited twice");
}

TEST_F(EditorSessionTest, SaveAsLeavesTheOldPackByteIdentical) {
  const std::string before = ReadBytes("scenarios/test.bfzp");
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  game->gameData.name = "Copy";
  ASSERT_EQ(game->Save("scenarios/copy"), nullptr);
  EXPECT_EQ(ReadBytes("scenarios/test.bfzp"), before);
  EXPECT_EQ(game->GetPackName(), "scenarios/copy");
  Close();
  EXPECT_EQ(SavedName("scenarios/copy"), "Copy");
  EXPECT_EQ(SavedName("scenarios/test"), "New scenario");
}

// What the editor saves is a game: the saved scenario starts as a single
// game and plays 1,000 ticks.
TEST_F(EditorSessionTest, TheSavedScenarioPlaysInTheGame) {
  ASSERT_EQ(Open("packs/emptyscn"), nullptr);
  game->gameData.name = "Played";
  ASSERT_EQ(game->Save("scenarios/played"), nullptr);
  Close();
  // The editor opens it again as well.
  ASSERT_EQ(Open("scenarios/played"), nullptr);
  Close();
  g_EditorMode = 0;
  const TErrorId started = harness->Start([](TVXGameSingleSettings& played) {
    played.gamepath = "scenarios/played";
    played.gamedata.startMap = "1";
    played.gamedata.startPlayer = 0;
  });
  ASSERT_EQ(started, nullptr) << std::string(started ? started : "");
  ASSERT_NE(harness->Map(), nullptr);
  EXPECT_EQ(harness->Map()->GetWidth(), 4096u);
  for (u32 tick = 0; tick < 1000; ++tick) ASSERT_TRUE(harness->Tick()) << tick;
  harness->End();
}

TEST_F(EditorSessionTest, RefusesPackNamesOutsideTheGameFolders) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  for (const char* name : {"../outside", "/tmp/abs", "scenarios/../../x", "", "scenarios\\x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(game->Save(name), ERR_BADPARAMS) << (game->Save(name) ? game->Save(name) : "saved");
  }
}

// A disk that fills up at any point of a save: the old pack stays as it
// was, no temporary file is left, and the session keeps its edits, so a
// save once there is room writes them.
TEST_F(EditorSessionTest, AFailedSaveKeepsTheOldPackAndTheEdits) {
  fs::create_directories("full");
  fs::copy_file("scenarios/test.bfzp", "full/game.bfzp");
  CFailingFileService* disk = CFailingFileService::Register("full");
  ASSERT_NE(disk, nullptr);
  disk->AnswerFullPaths(true);
  const std::string before = ReadBytes("full/game.bfzp");
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  game->gameData.name = "Kept";
  const u64 size = before.size();
  for (u64 budget : {u64{0}, u64{1}, u64{1023}, u64{1024}, size / 2, size - 1}) {
    SCOPED_TRACE(budget);
    disk->SetBudget(budget);
    EXPECT_NE(game->Save("full/game"), nullptr);
    EXPECT_EQ(ReadBytes("full/game.bfzp"), before);
    EXPECT_FALSE(fs::exists("full/game.bfzp.tmp"));
    EXPECT_EQ(game->GetPackName(), "scenarios/test");
    EXPECT_EQ(game->gameData.name, "Kept");
  }
  disk->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(game->Save("full/game"), nullptr);
  Close();
  EXPECT_EQ(SavedName("full/game"), "Kept");
}

TEST_F(EditorSessionTest, CutOrForeignPacksAreRefusedAndTheSessionKeepsItsGame) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  const std::string whole = ReadBytes("scenarios/test.bfzp");
  std::ofstream("scenarios/cut.bfzp", std::ios::binary) << whole.substr(0, 100);
  std::ofstream("scenarios/foreign.bfzp", std::ios::binary) << "PK\x03\x04 not a block file";
  struct Case {
    const char* name;
    const char* pack;
  };
  const Case cases[] = {
      {"cut short", "scenarios/cut"},
      {"another kind of file", "scenarios/foreign"},
      {"missing", "scenarios/missing"},
  };
  g_GameSettings = std::move(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(game->Load(c.pack), nullptr);
    EXPECT_EQ(game->GetPackName(), "scenarios/test");
    EXPECT_NE(game->GetMap(), nullptr);
  }
  settings = std::move(g_GameSettings);
}

TEST_F(EditorSessionTest, PlainSaveOfANewOrReadOnlyGameAsksForAName) {
  ASSERT_EQ(Open("packs/emptyscn"), nullptr);
  RunEditorCommand(EDITCMD_SAVE);
  EXPECT_EQ(g_GameRequests.saveRequest, 0);
  fs::permissions("scenarios/test.bfzp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  if (!game->IsReadOnly()) GTEST_SKIP() << "the file system lets this user write a read-only file";
  RunEditorCommand(EDITCMD_SAVE);
  EXPECT_EQ(g_GameRequests.saveRequest, 0);
  fs::permissions("scenarios/test.bfzp", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  RunEditorCommand(EDITCMD_SAVE);
  EXPECT_EQ(g_GameRequests.saveRequest, 1);
  EXPECT_EQ(g_GameRequests.saveRequestName, "scenarios/test");
}

TEST_F(EditorSessionTest, TestPlayIsPreparedFromTheSession) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  game->gameData.name = "Tested";
  CEditorHost host;
  std::unique_ptr<TVXBasicGameSettings> test;
  // With changes the question comes first; no box to answer it is a cancel.
  SetEditorModified();
  EXPECT_EQ(host.PrepareTestPlay(test), ERR_UNKNOWN);
  EXPECT_EQ(test, nullptr);
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  ASSERT_EQ(host.PrepareTestPlay(test), nullptr);
  ASSERT_NE(test, nullptr);
  EXPECT_NE(ObjectCast<TVXGameSingleSettings>(test.get()), nullptr);
  EXPECT_EQ(test->gamepath, "scenarios/test");
  EXPECT_EQ(test->gamedata.startMap, "1");
  EXPECT_FALSE(IsEditorModified());
  Close();
  EXPECT_EQ(SavedName("scenarios/test"), "Tested");
}

TEST(EditorSeasons, StepOneTwoThreeThenOne) {
  const std::pair<i32, i32> cases[] = {{1, 2}, {2, 3}, {3, 1}, {0, 1}, {4, 1}, {-1, 1}};
  for (const auto& [from, to] : cases) EXPECT_EQ(NextSeason(from), to) << from;
}

TEST(EditorPacks, NewGameTemplatesAreKnownInAnyCase) {
  EXPECT_TRUE(IsNewGamePack("packs/emptyscn"));
  EXPECT_TRUE(IsNewGamePack("Packs/EmptyAdv"));
  EXPECT_FALSE(IsNewGamePack("packs/emptyscn2"));
  EXPECT_FALSE(IsNewGamePack("scenarios/emptyscn"));
}

}  // namespace
