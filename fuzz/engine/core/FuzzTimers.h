#pragma once
// Game timers for fuzz targets. A target's map makes its own timers (its
// exploration) when the process state is made, so the process state holds
// a set current while the map is built; each input then runs on timers of
// its own over a fresh handle table.
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"

// Current from its making; the process state clears g_GameTimers once its map stands.
struct TFuzzMapTimers {
  TFuzzMapTimers() { g_GameTimers = &timers; }
  u32 checksum = 0;
  CGameTimers timers{&checksum};
};

// One input's timers: the handle table reset, current until the input ends.
struct TFuzzInputTimers {
  TFuzzInputTimers() {
    HandleTableReset();
    g_GameTimers = &timers;
  }
  ~TFuzzInputTimers() { g_GameTimers = nullptr; }
  TFuzzInputTimers(const TFuzzInputTimers&) = delete;
  TFuzzInputTimers& operator=(const TFuzzInputTimers&) = delete;
  u32 checksum = 0;
  CGameTimers timers{&checksum};
};
