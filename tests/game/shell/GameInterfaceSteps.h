#pragma once

#include <memory>

#include "game/shell/CVXGame.h"
#include "game/shell/GameSteps.h"
#include "zovm/file/CHashIni.h"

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
