#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "editor/CVXEditGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/GameRequests.h"
#include "game/shell/ShellWindow.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/XvfbFixture.h"

// A file's whole bytes; empty when it cannot be read.
inline std::string EditorFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The editor session over the harness's game data, in the harness's fresh
// folder: the build's new-scenario pack copied as "packs/emptyscn" and as
// the scenario "scenarios/test". The shadow store goes to the folder's own
// configuration folder.
class CEditorSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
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
    // The modified flag is the program's own: the next test starts clean.
    ClearEditorModified();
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
  // "scenarios/test" copied as folder + "/game" behind a write-protected
  // service (as a read-only file answers, whoever runs the test); null when
  // the service cannot be registered.
  CFailingFileService* WriteProtectedCopy(const char* folder) {
    CFailingFileService* disk = ServedCopy(folder);
    if (disk) disk->SetWriteProtected(true);
    return disk;
  }
  // The same behind a service whose writes fail when told (a full disk,
  // answering for the full paths too).
  CFailingFileService* FailingCopy(const char* folder) {
    CFailingFileService* disk = ServedCopy(folder);
    if (disk) disk->AnswerFullPaths(true);
    return disk;
  }
  CFailingFileService* ServedCopy(const char* folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy_file("scenarios/test.bfzp", fs::path(folder) / "game.bfzp");
    return CFailingFileService::Register(folder);
  }
  void Close() {
    if (!game) return;
    (void)game->Close();
    (void)game->UnloadGameData();
    game.reset();
  }

  std::unique_ptr<CGameHarness> harness;
  std::unique_ptr<CScopedEnv> config;
  std::unique_ptr<TVXBasicGameSettings> settings;
  std::unique_ptr<CVXEditGame> game;
};
