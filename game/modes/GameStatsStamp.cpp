#include "game/modes/DateStamp.h"
#include "game/modes/TVXGameStats.h"

// Reads the wall clock and the system's random source, so it stays out of the
// simulation sources: nothing of it reaches the synchronised state.
TVXStatsStamp MakeStatsStamp() {
  TVXStatsStamp stamp;
  char id[2 * GUID_BYTES + 1] = {};
  if (CreateGuidText(id, sizeof(id))) stamp.id = id;
  TVXDateTime now;
  now.SetNow();
  stamp.year = now.year;
  stamp.month = now.month;
  stamp.day = now.day;
  stamp.hour = now.hour;
  stamp.minute = now.minute;
  return stamp;
}
