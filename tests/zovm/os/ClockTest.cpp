/*
 * Checks the tick and calendar clocks, first as the system gives them, then under an override that
 * holds both still for as long as the object lives.
 */
#include "zovm/os/Clock.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Clock, SystemTicksCountFromProcessStart) {
  const u32 first = OsClockTicks();
  const u32 second = OsClockTicks();
  EXPECT_GE(second, first);
  // Counted from process start, not from the machine's boot.
  EXPECT_LT(second, 24u * 3600 * 1000);
  EXPECT_GT(OsCalendarTime(), 1600000000);
}

// Time moves only when the test moves it.
TEST(Clock, OverrideReplacesBothClocks) {
  {
    // The inner scope matters: the real calendar time must be back once the override is destroyed.
    CClockOverride clock(500, 86400);
    EXPECT_EQ(OsClockTicks(), 500u);
    EXPECT_EQ(OsClockTicks(), 500u);
    clock.Advance(7);
    EXPECT_EQ(OsClockTicks(), 507u);
    EXPECT_EQ(clock.Ticks(), 507u);
    EXPECT_EQ(OsCalendarTime(), 86400);
  }
  EXPECT_GT(OsCalendarTime(), 86400);
}

TEST(Clock, LocalDateInUtc) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the text getenv returned; afterwards the old pointer
  // serves only to tell unset from set.
  const std::string savedZone = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  TOsDate date;
  ASSERT_TRUE(OsLocalDate(0, date));
  EXPECT_EQ(date.year, 1970);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  ASSERT_TRUE(OsLocalDate(951782400, date));  // 2000-02-29
  EXPECT_EQ(date.year, 2000);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 29);
  if (saved) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
