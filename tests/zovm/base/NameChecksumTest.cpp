#include "zovm/base/NameChecksum.h"

#include <gtest/gtest.h>

namespace {

TEST(NameChecksum, KnownValues) {
  struct Case {
    const char* text;
    u16 start;
    u16 want;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"", 0x1234, 0x1234},  // an empty text keeps the start value
      {"A", 0, 130},
      {"AB", 0, 327},
      {"\xE9", 0, 0xFFFF},  // bytes from 0x80 on subtract 1
      {"\x80\x80", 0, 0xFFFD},  // 0xFFFF rotated is 0xFFFF; three times 0xFFFF wraps
      {"A", 1, 0x8000 + 1 + 130},  // the rotation carries the low bit to the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrHash16(c.text, c.start), c.want);
  }
}

}  // namespace
