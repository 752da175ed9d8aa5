#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/CHandleObject.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameSteps.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

// The steps that reach the file system's game and map folders: tests of the
// game without a game pack claim them, so the rest of a start runs as it is.
inline bool IsFolderStep(EVXGameStep step) {
  switch (step) {
    case EVXGameStep::MountGameFolder:
    case EVXGameStep::UnmountGameFolder:
    case EVXGameStep::MountMapFolder:
    case EVXGameStep::UnmountMapFolder:
    case EVXGameStep::RemountGameFolder:
    case EVXGameStep::RemountMapFolder:
      return true;
    default:
      return false;
  }
}

inline TErrorId ClaimFolderSteps(EVXGameStep step, bool* claimed) {
  *claimed = IsFolderStep(step);
  return nullptr;
}

// Installs ClaimFolderSteps for its lifetime.
struct TClaimFolders {
  TClaimFolders() { g_GameStepHooks.run = &ClaimFolderSteps; }
  ~TClaimFolders() { g_GameStepHooks = TVXGameStepHooks{}; }
};

// A single game on a test's fake clock (read at every call) and constants.
inline std::unique_ptr<CVXGameSingle> MakeTestGame(const u32& now, const CHashIni& constants) {
  auto game = std::make_unique<CVXGameSingle>();
  game->osClock = [&now] { return now; };
  game->constants = &constants;
  return game;
}

// The running game's surroundings: constants, a fake OS clock, a clean handle
// table and hashes, a quiet log, and no game settings.
class GameTest : public FileSystemTest {
 public:
  void SetUp() override {
    FileSystemTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameHashes.Clear();
    g_GameEndTick = 0;
    g_GameHooks = TVXGameHooks{};
    g_GameSettings.reset();
    g_GameStepHooks.run = &ClaimFolderSteps;
    ASSERT_EQ(constants.SetInt("VXTIME", "GameSpeed", 1000), nullptr);
  }
  void TearDown() override {
    g_GameStepHooks = TVXGameStepHooks{};
    g_GameSettings.reset();
    g_GameHooks = TVXGameHooks{};
    g_ShowFps = 0;
    HandleTableReset();
    GetLog().enabled = savedLog;
    FileSystemTest::TearDown();
  }

  // A single game on the fake clock and the constants.
  std::unique_ptr<CVXGameSingle> MakeGame() { return MakeTestGame(now, constants); }

  // A single game's settings: seeds 111 and 22, start player 1.
  static TVXGameSingleSettings Settings() {
    TVXGameSingleSettings settings;
    settings.gamedata.startMap = "sample";
    settings.gamedata.startPlayer = 1;
    return settings;
  }

  CHashIni constants{8, 8};
  u32 now = 10000;
  u8 savedLog = 1;
};
