#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/GameSteps.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/engine/world/WorldFakes.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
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

// The steps that read the world's files (the map, the terrain layers, the
// season's decorations): tests without them claim them too.
inline bool IsWorldFileStep(EVXGameStep step) {
  return step == EVXGameStep::LoadMap || step == EVXGameStep::LoadTerrainLayers ||
         step == EVXGameStep::LoadSeasonDecors;
}

inline TErrorId ClaimFolderSteps(EVXGameStep step, bool& claimed) {
  claimed = IsFolderStep(step) || IsWorldFileStep(step);
  return nullptr;
}

// The game's steps as a test takes part in them: `run` before each step (by
// default ClaimFolderSteps; none runs every body) and `persist` for the
// blocks of parts not linked into the game (by default none).
struct TTestGameSteps : IVXGameSteps {
  std::function<TErrorId(EVXGameStep, bool&)> run = &ClaimFolderSteps;
  std::function<void(EVXGameStep, CVXPersistStream&)> persist;
  TErrorId Run(EVXGameStep step, bool& claimed) override { return run ? run(step, claimed) : nullptr; }
  void Persist(EVXGameStep step, CVXPersistStream& stream) override {
    if (persist) persist(step, stream);
  }
};
using TTestGameStepsScope = TServiceScope<IVXGameSteps, TTestGameSteps>;

// The program around the game as a test sets it up: the profile of the run
// (the editor switch is the world's: world_test::TWorldModeScope).
struct TTestGameShell : IVXGameShell {
  TVXProfile* profile = nullptr;
  const TVXProfile* CurrentProfile() override { return profile; }
  TVXProfile* EditableProfile() override { return profile; }
};
using TTestGameShellScope = TServiceScope<IVXGameShell, TTestGameShell>;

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
    g_GameSettings.reset();
    gameSteps = std::make_unique<TTestGameStepsScope>(g_GameSteps);
    ASSERT_EQ(constants.SetInt("VXTIME", "GameSpeed", 1000), nullptr);
  }
  void TearDown() override {
    gameSteps.reset();
    g_GameSettings.reset();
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
  // The steps' part, claiming the folder steps (`gameSteps->impl`).
  std::unique_ptr<TTestGameStepsScope> gameSteps;
};
