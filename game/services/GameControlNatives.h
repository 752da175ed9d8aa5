#pragma once

#include <string>

#include "engine/script/CScriptVM.h"
#include "zovm/base/SeamServices.h"

class CHashIni;
class CRandom;

// The game-control and script-running script functions: SetSpeed,
// GetSpeed, TogglePause, GetTime, _Run, Run (six forms), Settlement::Run,
// IRun (six forms), ToggleFPS, GetConst, GetConstStr, rand, RandomOffset,
// BlockUserInput, UnblockUserInput, IsMultiplayer, SetDifficulty and
// GetDifficulty. Answers 0.
i32 RegisterGameControlFunctions(CScriptVM& vm);

// The speed TogglePause restores (0 until the first pause); lives for the
// process. Tests set it back.
extern i32 g_SpeedBeforePause;

// What these functions need of the running game. The game registers it
// while it lives; without one the defaults answer (no game: speed 0, time 0,
// no generator, no constants, no map to run scripts on).
class IVXControlScriptGame {
 public:
  virtual ~IVXControlScriptGame() = default;
  // The game speed; 0 without a game.
  virtual i32 Speed() { return 0; }
  // Whether the game's settings fix the speed.
  virtual bool SpeedFixed() { return false; }
  // Posts a speed command of the local player for the next tick.
  virtual void PostSpeed(i32 speed) { (void)speed; }
  // The game time (150 units a tick).
  virtual u32 GameTime() { return 0; }
  // The game's synchronised generator; null without a game.
  virtual CRandom* SyncRandom() { return nullptr; }
  // The game-play constants ("data/Const.ini"); null without them.
  virtual const CHashIni* Constants() { return nullptr; }
  // Blocks or frees the player's input (the command bars with it).
  virtual void SetInputBlocked(bool blocked) { (void)blocked; }
  // Flips the frame-rate display.
  virtual void ToggleFps() {}
  virtual i32 Difficulty() { return 0; }
  virtual void SetDifficulty(i32 difficulty) { (void)difficulty; }
  // Whether a multiplayer transport has any of the first eight players.
  virtual bool IsMultiplayer() { return false; }
  // Starts the compiled script of that name on the current map (its own
  // thread); false without a map or when the start fails.
  virtual bool StartMapScript(const std::string& name) {
    (void)name;
    return false;
  }
};
extern TService<IVXControlScriptGame> g_ControlScriptGame;
