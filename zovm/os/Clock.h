#pragma once

#include "zovm/base/Types.h"

// The system clocks the engine reads: a millisecond tick count and the
// calendar time. Both can be replaced for tests through CClockOverride.

// Milliseconds of CLOCK_MONOTONIC since process start; wraps as u32.
u32 OsClockTicks();
// Seconds since 1970-01-01 UTC.
i64 OsCalendarTime();

// A calendar date: full year, month 1..12, day 1..31.
struct TOsDate {
  i32 year = 0;
  i32 month = 0;
  i32 day = 0;
};
// The local date at a calendar time; false when the time cannot be converted.
bool OsLocalDate(i64 calendarTime, TOsDate& date);

// While it lives, OsClockTicks and OsCalendarTime answer its values instead of
// the system's. One at a time; for tests.
class CClockOverride {
 public:
  CClockOverride(u32 ticks, i64 calendarTime);
  ~CClockOverride();
  CClockOverride(const CClockOverride&) = delete;
  CClockOverride& operator=(const CClockOverride&) = delete;

  void Advance(u32 ms) { ticks_ += ms; }
  u32 Ticks() const { return ticks_; }
  i64 CalendarTime() const { return calendarTime_; }

 private:
  u32 ticks_;
  i64 calendarTime_;
};

// Blocks the calling thread for about the given number of milliseconds.
void OsSleepMilliseconds(u32 milliseconds);
