#pragma once
// Game timers for fuzz targets. A target's map makes its own timers (its
// exploration) when the process state is made, so the process state holds
// a set current while the map is built; each input then runs on timers
// reset to new ones over a fresh handle table.
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"

// Current from its making; the process state clears g_GameTimers once its map stands.
struct TFuzzMapTimers {
  TFuzzMapTimers() { g_GameTimers = &timers; }
  u32 checksum = 0;
  CGameTimers timers{&checksum};
};

// One input's timers: the handle table reset and the process's timers reset
// to the state of new ones (making new ones, three wheels of buckets, cost
// more than many readers), current until the input ends, when they are
// reset again as new ones would be destroyed.
struct TFuzzInputTimers {
  TFuzzInputTimers() : timers(Process().timers) {
    HandleTableReset();
    timers.Reset();
    Process().checksum = 0;
    g_GameTimers = &timers;
  }
  ~TFuzzInputTimers() {
    timers.Reset();
    g_GameTimers = nullptr;
  }
  TFuzzInputTimers(const TFuzzInputTimers&) = delete;
  TFuzzInputTimers& operator=(const TFuzzInputTimers&) = delete;
  CGameTimers& timers;

 private:
  struct TProcess {
    u32 checksum = 0;
    CGameTimers timers{&checksum};
  };
  // Kept for the whole run (never destroyed, so nothing depends on the order
  // of the static destructors at exit).
  static TProcess& Process() {
    static TProcess* process = new TProcess;
    return *process;
  }
};
