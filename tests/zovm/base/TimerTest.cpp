/*
 * Checks the timer helpers and local date conversion against CClockOverride, so that expected
 * values come from a set clock instead of real time.
 */
#include "zovm/base/Timer.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "zovm/os/Clock.h"

namespace {

TEST(Timer, ElapsedIsInMicroseconds) {
  CClockOverride clock(1000, 0);
  u64 stamp = 0xFFFFFFFF00000000ull;
  TimerNow(stamp);
  EXPECT_EQ(stamp, 1000u);  // high half 0
  clock.Advance(25);
  EXPECT_EQ(TimerElapsed(stamp), 25000u);
}

TEST(Timer, ElapsedAcrossTheTickWrap) {
  // The tick wraps from 0xFFFFFFF0 to 0x10, yet the elapsed time must still be 0x20 ticks.
  CClockOverride clock(0xFFFFFFF0u, 0);
  u64 stamp = 0;
  TimerNow(stamp);
  clock.Advance(0x20);
  EXPECT_EQ(TimerElapsed(stamp), 0x20u * 1000);
}

// Runs the body with the local time zone set to UTC.
class CUtcZone {
 public:
  CUtcZone() {
    if (const char* tz = std::getenv("TZ")) {
      saved_ = tz;
      hadZone_ = true;
    }
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~CUtcZone() {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  // Tells an unset TZ from an empty one, so the destructor knows whether to restore or remove it.
  bool hadZone_ = false;
};

TEST(Timer, LocalDate) {
  CUtcZone utc;
  // 2024-02-29 12:00:00 UTC.
  CClockOverride clock(0, 1709208000);
  u16 year = 0;
  u16 month = 0;
  u16 day = 0;
  GetLocalDate(year, month, day);
  // Years count from 1900, months from 1.
  EXPECT_EQ(year, 124);
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 29);
}

}  // namespace
