#pragma once

#include <string>

#include "game/commands/GameHashes.h"
#include "zovm/base/CObject.h"

class CFile;
class CHashIni;
class CVXPersistStream;
class CVXRecordedTicks;
class ThreadManager;

// The feeding service of the current map as game time drives it: it is due
// at a game time, and its step does the due work and moves that time on.
// The settlements code derives its manager from this.
class CVXGameTimeFeeding {
 public:
  virtual ~CVXGameTimeFeeding() = default;
  virtual u32 GetNextDueTime() const = 0;
  virtual void Step() = 0;
};

// What each unit of game time advances. The game fills it; null members are
// skipped. Replay ticks are given only while a replay plays back.
struct TVXGameTimeLinks {
  ThreadManager* localWheel = nullptr;
  ThreadManager* syncWheel = nullptr;
  CVXGameTimeFeeding* feeding = nullptr;
  CVXRecordedTicks* recordedTicks = nullptr;
};

// The tick count at which the game was decided, 0 while it is undecided.
// Game time stops once the tick count has passed it.
extern u32 g_GameEndTick;

// The clock of the simulation. Real time (OS milliseconds) is followed by a
// smoothed clock that catches up at most 1.2 times as fast and at most 200 ms
// a frame; each tick covers a window of that real time and a window of game
// time, and game time follows the smoothed clock inside the window one unit
// at a time, every unit advancing the timer wheels. All times are unsigned
// 32-bit. Main thread only.
class TVXGameTime {
 public:
  static constexpr u32 STALL_LIMIT = 2000;     // ms the clock may run ahead before a tick re-bases
  static constexpr u32 CATCH_UP_PERCENT = 120;  // the smoothed clock runs at most this fast
  static constexpr u32 MAX_FRAME_STEP = 200;    // ms the smoothed clock moves at most per update
  // The longest tick a save may hold: a minute of real time, and that minute
  // at the highest game speed.
  static constexpr u32 MAX_TICK_MS = 60000;
  static constexpr u32 MAX_TICK_UNITS = MAX_TICK_MS * 100;

  // Resets the clocks at now and reads the speed: the integer "GameSpeed" of
  // section "VXTIME" of the game-play constants. When it is missing or not a
  // number the reader's error is returned after a log line, and a negative
  // value gives INVALIDFORMAT; the clocks stay as they were then. A speed
  // above MAX_GAME_SPEED is cut to it. Leaves the game time paused.
  [[nodiscard]] TErrorId Init(u32 now, const CHashIni* constants);
  // Follows the clock to now and advances game time inside the current tick
  // (never to its end). Returns the game time.
  u32 Update(u32 now);
  // Opens the next tick: realDuration ms of real time plus extraDelay, and
  // realDuration x speed / 1000 units of game time unless paused.
  void StartTick(u32 realDuration, u32 extraDelay);
  // Steps game time up to target, running the feeding service when due.
  void AdvanceTo(u32 target);
  void Pause() { paused = 1; }
  // Starts game time again, moving the tick's real-time window so that the
  // current game time keeps its place in it.
  void Resume();
  // Whether g_GameEndTick is set and the tick count has passed it.
  bool IsPastEndTick() const;

  // The block "GameTime". Loading rebuilds the real-time window around the
  // last real time (Init, run just before, sets it to the clock) and pauses;
  // a negative speed or one above the game's highest (MAX_GAME_SPEED), a game
  // time past its tick's end or a tick longer than MAX_TICK_MS or
  // MAX_TICK_UNITS throws INVALIDFORMAT.
  void Persist(CVXPersistStream& stream);
  // The "[GAMETIME]" section of the desync dump.
  void AppendDump(std::string& out) const;
  // Writes the dump; the file's error.
  [[nodiscard]] TErrorId Dump(CFile& file) const;

  // Game-time units of the current tick.
  u32 GetTickLength() const { return gametimeTickEnd - gametimeTickStart; }

  TVXGameTimeLinks links;

  i32 paused = 0;
  i32 speed = -1;  // game-time units per second of real time
  u32 lastRealTime = 0;
  u32 smoothedRealTime = 0;
  u32 tickStartRealTime = 0;
  u32 tickEndRealTime = 0;
  u32 gametime = 0;
  u32 gametimeTickStart = 0;
  u32 gametimeTickEnd = 0;
  u32 tickCount = 0;

 private:
  // One unit: local wheel, synchronised wheel, then the replay records due.
  void Step();
  // The real time that gametime has used of a window of d ms.
  u32 UsedRealTime(u32 d) const;
};
