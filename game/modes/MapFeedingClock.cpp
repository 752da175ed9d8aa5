/*
 * Passes the game clock's calls to the current map's feeder, looked up afresh each time so that a
 * change of map is followed.
 */
#include "game/modes/MapFeedingClock.h"

#include <limits>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/CVXMap.h"
#include "game/buildings/CVXFeeder.h"

#include "zovm/base/SyncGuard.h"

u32 CVXMapFeedingClock::GetNextDueTime() const {
  const CVXFeeder* feeder = GetMapFeeder(g_CurrentMap);
  // Without a feeder the largest u32 stands for a time that never comes.
  return feeder ? feeder->GetNextTick() : std::numeric_limits<u32>::max();
}

void CVXMapFeedingClock::Step() {
  if (CVXFeeder* feeder = GetMapFeeder(g_CurrentMap)) feeder->Tick();
}

void PersistMapFeeder(CVXPersistStream& stream, bool inSave, u32 now) {
  CVXFeeder* feeder = GetMapFeeder(g_CurrentMap);
  if (inSave) {
    // Without a map the block is written empty, or read and dropped.
    CVXFeeder none;
    (feeder ? *feeder : none).Persist(stream);
    return;
  }
  if (!feeder) return;
  *feeder = CVXFeeder(feeder->GetConstants());
  // The replacement keeps only the old constants, so it has to be brought up to now before the
  // clock next asks when it is due.
  feeder->CatchUp(now);
}
