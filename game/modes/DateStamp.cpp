/*
 * Splits a calendar time into local date and time fields, and makes identifier texts in
 * hexadecimal. SetNow runs through SetAt, so a failed conversion leaves zeros in both.
 * CreateGuidText takes its bytes from a random source, or from ClockGuidBytes when that source
 * fails, and WriteGuidText then fits them to the buffer.
 */
#include "game/modes/DateStamp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "zovm/base/LocalClock.h"

// Reads the wall clock and the system's random source, so it stays out of the
// simulation sources: nothing of it reaches the synchronised state.

void TVXDateTime::SetFrom(const TLocalClock& local) {
  year = static_cast<u16>(local.year);
  month = static_cast<u16>(local.month);
  day = static_cast<u16>(local.day);
  hour = static_cast<u16>(local.hour);
  minute = static_cast<u16>(local.minute);
  second = static_cast<u16>(local.second);
}

bool TVXDateTime::SetAt(i64 calendarSeconds) {
  TLocalClock local;
  if (!LocalClockAt(calendarSeconds, local)) {
    *this = TVXDateTime{};
    return false;
  }
  SetFrom(local);
  return true;
}

void TVXDateTime::SetNow() { (void)SetAt(CalendarNow()); }

bool WriteGuidText(char* buffer, u32 size, const u8 (&guid)[GUID_BYTES]) {
  if (!buffer || size == 0) return false;
  const u32 digits = size - 1;
  // A buffer of 8 leaves 7 digits: three pairs, then the high half of guid[3], then the
  // terminator. From size 33 on all 16 bytes fit, and a larger buffer gets no more digits.
  const u32 pairs = std::min(GUID_BYTES, digits / 2);
  char* out = buffer;
  for (u32 n = 0; n < pairs; ++n) {
    std::snprintf(out, 3, "%02X", static_cast<unsigned>(guid[n]));
    out += 2;
  }
  if ((digits & 1) != 0 && pairs < GUID_BYTES) {
    std::snprintf(out, 2, "%1x", static_cast<unsigned>(guid[pairs] >> 4));
    ++out;
  }
  *out = 0;
  return true;
}

void ClockGuidBytes(u8 (&guid)[GUID_BYTES]) {
  static std::atomic<u32> calls{0};
  const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto steady = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Bytes go out lowest first: guid[0..7] hold the wall clock, guid[8..11] the call count and
  // guid[12..15] the low half of the steady clock.
  const u64 parts[2] = {static_cast<u64>(wall.count()),
                        (static_cast<u64>(steady.count()) << 32) | (calls.fetch_add(1) + 1u)};
  for (u32 n = 0; n < GUID_BYTES; ++n) guid[n] = static_cast<u8>(parts[n / 8] >> (8 * (n % 8)));
}

bool CreateGuidText(char* buffer, u32 size, bool (*randomSource)(void*, u32)) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  if (size == 1) return true;
  u8 guid[GUID_BYTES] = {};
  if (!(randomSource ? randomSource : SystemRandomBytes)(guid, GUID_BYTES)) ClockGuidBytes(guid);
  return WriteGuidText(buffer, size, guid);
}
