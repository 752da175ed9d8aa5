#include "game/modes/TVXGameTime.h"

#include <algorithm>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/TextFormat.h"
#include "engine/core/ThreadManager.h"
#include "engine/world/MapScriptFunctions.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/CVXBasicGame.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

u32 g_GameEndTick = 0;
TErrorId TVXGameTime::Init(u32 now, const CHashIni* constants) {
  i32 newSpeed = 0;
  TErrorId err = constants ? constants->GetInt("VXTIME", "GameSpeed", newSpeed) : ERR_NOTFOUND;
  if (!err && newSpeed < 0) err = ERR_INVALIDFORMAT;
  if (err) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("Can't read GameSpeed from GameConstants file\n");
    return err;
  }
  lastRealTime = smoothedRealTime = tickStartRealTime = now;
  tickEndRealTime = now + 1;
  // Saves refuse a speed above the highest: a game never runs at one.
  speed = std::min(newSpeed, MAX_GAME_SPEED);
  gametime = 0;
  gametimeTickStart = 0;
  gametimeTickEnd = static_cast<u32>(speed) / 1000;
  if (gametimeTickEnd == 0) gametimeTickEnd = 1;
  paused = 1;
  return nullptr;
}

u32 TVXGameTime::Update(u32 now) {
  // Wide products: a long stall or a clock that went back must not wrap.
  u64 c = smoothedRealTime + static_cast<u64>(now - lastRealTime) * CATCH_UP_PERCENT / 100;
  if (c > static_cast<u64>(smoothedRealTime) + MAX_FRAME_STEP) c = static_cast<u64>(smoothedRealTime) + MAX_FRAME_STEP;
  if (c > now) c = now;
  if (c > tickEndRealTime) c = tickEndRealTime;
  smoothedRealTime = static_cast<u32>(c);
  lastRealTime = now;
  if (paused) return gametime;

  // A tick without game time (speed 0) has nothing to advance; an empty
  // real-time window has no time used in it.
  if (gametimeTickEnd <= gametimeTickStart) return gametime;
  const u32 window = tickEndRealTime - tickStartRealTime;
  const u32 elapsed = smoothedRealTime > tickStartRealTime ? smoothedRealTime - tickStartRealTime : 0;
  const u64 gained = window ? static_cast<u64>(elapsed) * (gametimeTickEnd - gametimeTickStart) / window : 0;
  // Never to the tick end itself: the next tick starts there.
  u64 result = gametimeTickStart + gained;
  if (result > gametimeTickEnd - 1) result = gametimeTickEnd - 1;
  if (result >= gametime && (g_GameEndTick == 0 || g_GameEndTick >= tickCount)) AdvanceTo(static_cast<u32>(result));
  return gametime;
}

void TVXGameTime::StartTick(u32 realDuration, u32 extraDelay) {
  ++tickCount;
  if (lastRealTime - smoothedRealTime > STALL_LIMIT) {
    // After a stall the tick starts at the clock instead of catching up.
    tickStartRealTime = smoothedRealTime = lastRealTime;
  } else {
    tickStartRealTime = tickEndRealTime;
  }
  tickEndRealTime = tickStartRealTime + realDuration + extraDelay;
  if (!paused) {
    gametimeTickStart = gametimeTickEnd;
    gametimeTickEnd += static_cast<u32>(static_cast<u64>(realDuration) * static_cast<u32>(speed) / 1000);
  }
}

void TVXGameTime::AdvanceTo(u32 target) {
  if (CVXGameTimeFeeding* feeding = links.feeding) {
    u32 due = feeding->GetNextDueTime();
    while (gametime <= due && due < target) {
      while (gametime <= due) Step();
      feeding->Step();
      due = feeding->GetNextDueTime();
    }
  }
  while (gametime < target) Step();
}

void TVXGameTime::Step() {
  ++gametime;
  if (links.localWheel) links.localWheel->AdvanceTo(gametime);
  if (links.syncWheel) links.syncWheel->AdvanceTo(gametime);
  // A new map a script of this step asked for, now that no script runs.
  RunPendingRandomTerrain();
  if (CVXRecordedTicks* ticks = links.recordedTicks) {
    while (ticks->IsNextDueAt(gametime)) ticks->PlayNext();
  }
}

u32 TVXGameTime::UsedRealTime(u32 d) const {
  if (gametime <= gametimeTickStart) return 0;
  const u32 span = gametimeTickEnd - gametimeTickStart;
  // With no game time in the window (speed 0) the whole window is used.
  if (span == 0) return d;
  const u64 scaled = static_cast<u64>(gametime - gametimeTickStart) * d;
  const u64 k = (scaled + span - 1) / span;
  return k > d ? d : static_cast<u32>(k);
}

void TVXGameTime::Resume() {
  paused = 0;
  if (smoothedRealTime >= tickEndRealTime) {
    tickStartRealTime += lastRealTime - tickEndRealTime;
    smoothedRealTime = tickEndRealTime = lastRealTime;
    return;
  }
  const u32 k = UsedRealTime(tickEndRealTime - tickStartRealTime);
  smoothedRealTime = lastRealTime;
  tickEndRealTime = tickEndRealTime + lastRealTime - tickStartRealTime - k;
  tickStartRealTime = lastRealTime - k;
}

bool TVXGameTime::IsPastEndTick() const { return g_GameEndTick != 0 && g_GameEndTick < tickCount; }

void TVXGameTime::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "GameTime");
  u32 tickSize = tickEndRealTime - tickStartRealTime;
  stream.PersistInt(speed, "speed");
  stream.PersistUInt(gametime, "gametime");
  stream.PersistUInt(gametimeTickStart, "gametimetickstart");
  stream.PersistUInt(gametimeTickEnd, "gametimetickend");
  stream.PersistUInt(tickSize, "ticksize");
  if (!stream.loading) return;
  // The window comes from a file: a game time past it, or a window so long
  // that one frame would step for minutes, is refused. A game time below the
  // window is what a running game holds right after a tick opened (the last
  // unit of the old window is not reached until the next frame) and while a
  // decided game's time stands still, so it loads. A speed above the
  // game's highest would make each tick millions of units long, stepped one
  // by one; 0 is what constants without a speed of play leave running.
  if (speed < 0 || speed > MAX_GAME_SPEED || gametime > gametimeTickEnd ||
      gametimeTickEnd - gametimeTickStart > MAX_TICK_UNITS || tickSize > MAX_TICK_MS) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  const u32 t = lastRealTime;
  const u32 k = UsedRealTime(tickSize);
  smoothedRealTime = t;
  tickStartRealTime = t - k;
  tickEndRealTime = t + tickSize - k;
  paused = 1;
}

void TVXGameTime::AppendDump(std::string& out) const {
  AppendFormat(out,
               "\n[GAMETIME]\ngamespeed = %d\ngametime = %08x\ngametimetickstart = %08x\ngametimetickend = %08x\n"
               "paused = %d\n",
               speed, gametime, gametimeTickStart, gametimeTickEnd, paused);
}

TErrorId TVXGameTime::Dump(CFile& file) const {
  std::string text;
  AppendDump(text);
  return WriteDumpText(file, text);
}
