#pragma once

#include "zovm/base/Types.h"

// Millisecond timing for developer traces and the local calendar date.

// Stores the millisecond tick count in the low half, 0 in the high half.
void TimerNow(u64& stamp);
// Microseconds, not milliseconds, since the stamp: (ticks now - the stamp's
// low half) * 1000, as a 32-bit count. Divide by 1000 to print milliseconds
// (the random map generator's trace does).
u32 TimerElapsed(u64 stamp);
// The local date: year - 1900, month 1..12, day of the month. All 0 when the
// clock cannot be read.
void GetLocalDate(u16& year, u16& month, u16& day);

// Lets the thread wait about the given number of milliseconds (the main loop's
// pause between frames; never used by simulation code).
void TimerSleep(u32 milliseconds);
