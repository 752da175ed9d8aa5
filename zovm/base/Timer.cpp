/*
 * Passes the engine's timing calls to the operating system layer and reshapes its answers for the
 * engine.
 */
#include "zovm/base/Timer.h"

#include "zovm/os/Clock.h"

void TimerNow(u64& stamp) { stamp = OsClockTicks(); }

// The product wraps at 32 bits, so spans of 4,294,968 ticks or more start again near 0.
u32 TimerElapsed(u64 stamp) { return (OsClockTicks() - static_cast<u32>(stamp)) * 1000u; }

void GetLocalDate(u16& year, u16& month, u16& day) {
  TOsDate date;
  if (!OsLocalDate(OsCalendarTime(), date)) {
    year = month = day = 0;
    return;
  }
  year = static_cast<u16>(date.year - 1900);
  month = static_cast<u16>(date.month);
  day = static_cast<u16>(date.day);
}

void TimerSleep(u32 milliseconds) { OsSleepMilliseconds(milliseconds); }
