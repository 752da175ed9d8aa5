/*
 * Passes clock and random requests to the OS layer, copying the local time field by field and
 * turning its non-zero error code into false.
 */
#include "zovm/base/LocalClock.h"

#include "zovm/os/Clock.h"
#include "zovm/os/OsFile.h"
#include "zovm/os/OsRandom.h"

i64 CalendarNow() { return OsCalendarTime(); }

bool LocalClockAt(i64 calendarSeconds, TLocalClock& out) {
  TOsCalendarTime local;
  if (OsLocalTime(calendarSeconds, local) != 0) return false;
  out = {local.year, local.month, local.day, local.hour, local.minute, local.second};
  return true;
}

bool SystemRandomBytes(void* out, u32 size) { return OsRandomBytes(out, size); }
