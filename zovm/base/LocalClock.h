#pragma once

#include "zovm/base/Types.h"

// The local calendar clock and the system's random source, for records that
// stamp a game with its real date and a fresh identifier. Never read by
// simulation code.

// A local date and time, field by field.
struct TLocalClock {
  i32 year = 0;    // full year
  i32 month = 0;   // 1..12
  i32 day = 0;     // 1..31
  i32 hour = 0;    // 0..23
  i32 minute = 0;  // 0..59
  i32 second = 0;  // 0..60
};

// Seconds since 1970-01-01 UTC (a test's clock override answers instead).
i64 CalendarNow();
// The local time of a calendar time; false when it cannot be converted.
bool LocalClockAt(i64 calendarSeconds, TLocalClock& out);
// Fills size bytes from the system's random source; false when it fails.
bool SystemRandomBytes(void* out, u32 size);
