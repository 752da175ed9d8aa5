#pragma once

#include "zovm/base/SeamServices.h"
#include "zovm/base/Types.h"

// What a command asks of the running game: the command id seed and the last
// command start time, both saved with the game. The game implements it while
// it runs; the defaults keep a seed and a time of their own.
class IVXCmdGameState {
 public:
  virtual ~IVXCmdGameState() = default;
  // The seed's value, which then advances by one ("CmdIdSeed").
  virtual i32 NextCmdId() { return nextId++; }
  // The game's last command start time ("lastcmdstarttime") and its update.
  virtual u32 GetLastCmdStartTime() { return lastStart; }
  virtual void SetLastCmdStartTime(u32 time) { lastStart = time; }

 private:
  i32 nextId = 0;
  u32 lastStart = 0;
};
extern TService<IVXCmdGameState> g_CmdGameState;
