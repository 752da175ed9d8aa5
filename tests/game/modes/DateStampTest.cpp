// The local date stamp and the identifier text of a played game.

#include "game/modes/DateStamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "zovm/base/LocalClock.h"

namespace {

// The calendar time of a local date and time.
i64 LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Minus one lets mktime decide from the zone's rules whether summer time applies. Zero would
  // claim standard time and could shift a summer date by an hour.
  local.tm_isdst = -1;
  return static_cast<i64>(std::mktime(&local));
}

// Each case goes to calendar seconds through mktime and back through SetAt in the same local zone,
// so the expected fields don't depend on the machine's zone.
TEST(DateStamp, FillsTheSixFieldsFromTheLocalTime) {
  struct Case {
    int year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {2004, 1, 1, 0, 0, 1},  // one second past midnight on 1 January
      {2026, 12, 31, 23, 59, 59},
      {2000, 2, 29, 12, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    TVXDateTime stamp;
    ASSERT_TRUE(stamp.SetAt(LocalSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second)));
    EXPECT_EQ(stamp.year, c.year);
    EXPECT_EQ(stamp.month, c.month);
    EXPECT_EQ(stamp.day, c.day);
    EXPECT_EQ(stamp.hour, c.hour);
    EXPECT_EQ(stamp.minute, c.minute);
    EXPECT_EQ(stamp.second, c.second);
  }
}

TEST(DateStamp, SetNowReadsTheLocalClock) {
  TVXDateTime before, after;
  ASSERT_TRUE(before.SetAt(CalendarNow()));
  TVXDateTime now;
  now.SetNow();
  ASSERT_TRUE(after.SetAt(CalendarNow()));
  // The second may turn over between the three clock reads, so the stamp may match the reading on
  // either side of it.
  auto same = [](const TVXDateTime& a, const TVXDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
  };
  EXPECT_TRUE(same(now, before) || same(now, after));
  EXPECT_GE(now.year, 2000);
}

TEST(DateStamp, AnUnconvertibleTimeLeavesZeros) {
  TVXDateTime stamp;
  // A non-zero year beforehand shows that the failing call clears the field rather than leaving it
  // alone.
  stamp.year = 7;
  EXPECT_FALSE(stamp.SetAt(INT64_MAX));
  EXPECT_EQ(stamp.year, 0);
  EXPECT_EQ(stamp.second, 0);
}

TEST(GuidText, WritesHexDigitsByTheBufferSize) {
  const u8 guid[GUID_BYTES] = {0xAB, 0x01, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76,
                               0x98, 0xBA, 0xDC, 0xFE, 0x0F, 0xF0, 0x5A, 0xA5};
  const std::string all = "AB01CDEF1032547698BADCFE0FF05AA5";
  for (u32 size = 1; size <= 40; ++size) {
    SCOPED_TRACE(size);
    char buffer[48];
    // The filler makes a write past the terminator visible. The longest text is 32 digits, so
    // index 33 is the furthest one checked.
    std::memset(buffer, '#', sizeof(buffer));
    ASSERT_TRUE(WriteGuidText(buffer, size, guid));
    const u32 digits = size - 1;
    // One byte goes to the terminator and two digits to each whole byte. Size 6 leaves 5 digits:
    // two pairs "AB01", then the lone digit "c".
    const u32 pairs = std::min<u32>(16, digits / 2);
    std::string want = all.substr(0, 2 * pairs);
    // From size 34 on, an odd digit count has no identifier byte left. Without the pairs check the
    // expected text would gain a stray zero character.
    if (digits % 2 == 1 && pairs < 16) want += static_cast<char>(std::tolower(all[2 * pairs]));
    EXPECT_EQ(std::string(buffer), want);
    // Nothing beyond the terminator.
    EXPECT_EQ(buffer[want.size() + 1], '#');
  }
  // Size 8: three bytes and one lower-case digit; 33 on: all 32 digits.
  char eight[8];
  ASSERT_TRUE(WriteGuidText(eight, sizeof(eight), guid));
  EXPECT_STREQ(eight, "AB01CDe");
}

TEST(GuidText, CreateDrawsAFreshIdentifierAndRefusesNoRoom) {
  char untouched = '#';
  EXPECT_FALSE(CreateGuidText(&untouched, 0));
  EXPECT_EQ(untouched, '#');
  char one[1] = {'#'};
  // One byte holds just the terminator, so the call succeeds with an empty text.
  EXPECT_TRUE(CreateGuidText(one, 1));
  EXPECT_EQ(one[0], 0);
  char first[40], second[40];
  ASSERT_TRUE(CreateGuidText(first, sizeof(first)));
  ASSERT_TRUE(CreateGuidText(second, sizeof(second)));
  EXPECT_EQ(std::string(first).size(), 32u);
  EXPECT_EQ(std::string(first).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_STRNE(first, second);
}

// A random source that fails still gives every game an identifier of its
// own, made from the clock; a partly filled buffer is not used.
TEST(GuidText, TheClockStandsInForAFailedRandomSource) {
  auto failing = [](void* out, u32 size) {
    std::memset(out, 0x5A, size / 2);
    return false;
  };
  std::set<std::string> ids;
  for (int n = 0; n < 100; ++n) {
    char id[33];
    ASSERT_TRUE(CreateGuidText(id, sizeof(id), failing));
    EXPECT_EQ(std::string(id).size(), 32u);
    EXPECT_EQ(std::string(id).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Searching backwards from position 0 matches only at the start, so this rejects a text that
    // begins with the failed source's 0x5A bytes.
    EXPECT_NE(std::string(id).rfind("5A5A5A5A", 0), 0u) << id;
    ids.insert(id);
  }
  // The set drops duplicates, so a count of 100 means that no two identifiers were equal, even
  // when made in quick succession.
  EXPECT_EQ(ids.size(), 100u);
}

}  // namespace
