#pragma once
// What the tests of saved games and replays over the harness share: the
// harness as the host that makes and drops the games a load rebuilds, the
// start of the sample game as the program starts it, and the fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/world/WorldLoadState.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CCompressedFile.h"

namespace saved_games {

class CHarnessHost : public IVXSavedGameHost {
 public:
  explicit CHarnessHost(CGameHarness& games) : harness(games) {}
  CVXGameSingle* MakeSingleGame() override { return harness.Replace(); }
  void DropGame() override { harness.End(); }

 private:
  CGameHarness& harness;
};

// Starts the sample game as the program starts a game: from the program's
// settings record g_GameSettings, which the start completes (the peoples
// drawn for random slots) and a save then stores. The start's error.
inline TErrorId StartAsTheProgram(CGameHarness& harness) {
  // The harness's own start loads the classes and tables once.
  if (TErrorId err = harness.Start()) return err;
  auto record = std::make_unique<TVXGameSingleSettings>();
  record->gamepath = CGameHarness::GAME_PATH;
  record->gamedata.startMap = CGameHarness::MAP_NAME;
  record->gamedata.startPlayer = 0;
  g_GameSettings = std::move(record);
  CVXGameSingle* game = harness.Replace();
  if (TErrorId err = game->Init(*g_GameSettings)) return err;
  game->Resume(0);
  return nullptr;
}

// A test over saved games and replays: the harness as their host, saves read
// back through the decompressing open as the program's are, the sample game
// started as the program starts it, files in the harness's folder.
class SavedGamesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallCompressedFileHook();
    const TErrorId started = StartAsTheProgram(harness);
    ASSERT_EQ(started, nullptr) << started;
    folder = std::filesystem::current_path().string();
  }
  void TearDown() override {
    harness.End();
    g_GameSettings.reset();
    g_LastSavedGame.clear();
    g_SavedGameVersion = SAVED_GAME_VERSION;
    RemoveCompressedFileHook();
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }

  CGameHarness harness;
  CHarnessHost host{harness};
  TServiceRegistration<IVXSavedGameHost> hostRegistration{g_SavedGameHost, host};
  std::string folder;
};

}  // namespace saved_games
