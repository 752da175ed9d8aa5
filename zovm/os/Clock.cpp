/*
 * Reads the system's clocks, after first consulting one atomic pointer to a replacement. A
 * CClockOverride enters itself there when constructed and clears the pointer when destroyed; in
 * between, the tick count and calendar time come from it. Sleeping and local dates do not go
 * through it.
 */
#include "zovm/os/Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

u64 MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u64>(now.tv_sec) * 1000u + static_cast<u64>(now.tv_nsec) / 1000000u;
}

// Taken during static initialisation, before main runs.
const u64 g_StartMs = MonotonicMs();

std::atomic<const CClockOverride*> g_Override{nullptr};

}  // namespace

u32 OsClockTicks() {
  if (const CClockOverride* fake = g_Override.load(std::memory_order_acquire)) return fake->Ticks();
  // The difference is cut from 64 to 32 bits, so the count starts again at 0 after 4294967296 ms,
  // about 49.7 days.
  return static_cast<u32>(MonotonicMs() - g_StartMs);
}

i64 OsCalendarTime() {
  if (const CClockOverride* fake = g_Override.load(std::memory_order_acquire)) return fake->CalendarTime();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<i64>(now.tv_sec);
}

bool OsLocalDate(i64 calendarTime, TOsDate& date) {
  const auto t = static_cast<time_t>(calendarTime);
  tm local{};
  if (!localtime_r(&t, &local)) return false;
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  return true;
}

CClockOverride::CClockOverride(u32 ticks, i64 calendarTime) : ticks_(ticks), calendarTime_(calendarTime) {
  g_Override.store(this, std::memory_order_release);
}

CClockOverride::~CClockOverride() { g_Override.store(nullptr, std::memory_order_release); }

void OsSleepMilliseconds(u32 milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted sleep writes the time left into delay, so the next round waits only for the
  // rest.
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}
