#pragma once

#include "zovm/base/Types.h"

struct TLocalClock;

// The local date and time of a moment, as the game statistics keep it: no
// day of the week, no milliseconds.
struct TVXDateTime {
  u16 year = 0;    // full year, such as 2004
  u16 month = 0;   // 1..12
  u16 day = 0;     // 1..31
  u16 hour = 0;    // 0..23
  u16 minute = 0;  // 0..59
  u16 second = 0;  // 0..59

  // The local clock now (all fields 0 when it cannot be read).
  void SetNow();
  // The local time of a calendar time (seconds since 1970 UTC); false, with
  // every field 0, when it cannot be converted.
  bool SetAt(i64 calendarSeconds);
  // Copies a local time field by field.
  void SetFrom(const TLocalClock& local);
};

// Bytes of the identifier CreateGuidText draws.
inline constexpr u32 GUID_BYTES = 16;

// Writes the text of an identifier into a buffer of size bytes: size 0 writes
// nothing (false); size 1 the empty text; else for n = size - 1 the first
// min(16, n / 2) bytes as upper-case hex pairs, then, when n is odd and fewer
// than 16 bytes were written, the high half of the next byte as one
// lower-case digit. Always terminated.
bool WriteGuidText(char* buffer, u32 size, const u8 (&guid)[GUID_BYTES]);
// 16 bytes that no other call of this process or an earlier run gives: the
// calendar clock in nanoseconds, the monotonic clock and a count of the
// calls. For identifiers when the random source fails.
void ClockGuidBytes(u8 (&guid)[GUID_BYTES]);
// WriteGuidText of 16 fresh bytes from randomSource (the system's random
// source), or of ClockGuidBytes when it fails; false only for size 0.
bool CreateGuidText(char* buffer, u32 size, bool (*randomSource)(void*, u32) = nullptr);
