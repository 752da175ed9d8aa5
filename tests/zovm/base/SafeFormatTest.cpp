#include "zovm/base/SafeFormat.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Without the format attribute, for formats the compiler would warn about.
u32 Unchecked(char* target, u32 size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const u32 length = SafeFormatV(target, size, format, args);
  va_end(args);
  return length;
}

TEST(SafeFormat, FormatsAsPrintfDoes) {
  char got[128];
  char want[128];
#define ZV_SAME(...)                                    \
  do {                                                  \
    SafeFormat(got, sizeof(got), __VA_ARGS__);          \
    std::snprintf(want, sizeof(want), __VA_ARGS__);     \
    EXPECT_STREQ(got, want) << #__VA_ARGS__;            \
  } while (0)
  ZV_SAME("%d %d %d", 0, -5, 2147483647);
  ZV_SAME("%d", -2147483647 - 1);
  ZV_SAME("%u %x %X %08x %04x", 4294967295u, 255u, 255u, 0xABCu, 0x12345u);
  ZV_SAME("%02x %02x", 7u, 0x1FFu);
  ZV_SAME("%lld %llu %016llx", -9223372036854775807ll - 1, 18446744073709551615ull, 0x1234ull);
  ZV_SAME("%zu %ld", static_cast<size_t>(77), -3l);
  ZV_SAME("[%-64s]", "path");
  ZV_SAME("[%8d] [%-8d] [%08d]", 42, 42, -42);
  ZV_SAME("[%*s] [%.*s]", 5, "ab", 2, "abcdef");
  ZV_SAME("%c%c %5c", 'a', 'b', 'c');
  ZV_SAME("100%% %s", "done");
  // Values wider than the length modifier: the formatter narrows them as
  // printf does (clang warns about the mismatch it is here to test).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat"
#endif
  ZV_SAME("%hhu %hd", 300, 70000);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#undef ZV_SAME
}

TEST(SafeFormat, CutsAtTheSizeAndCountsTheWhole) {
  char text[6] = "xxxxx";
  EXPECT_EQ(SafeFormat(text, sizeof(text), "%s-%d", "abcdef", 12), 9u);
  EXPECT_STREQ(text, "abcde");
  EXPECT_EQ(SafeFormat(text, 1, "abc"), 3u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(SafeFormat(nullptr, 0, "%d", 123), 3u);
  // A null text and an unknown conversion do not crash.
  Unchecked(text, sizeof(text), "%s", static_cast<const char*>(nullptr));
  EXPECT_STREQ(text, "(null");
  char wide[16];
  Unchecked(wide, sizeof(wide), "%q %");
  EXPECT_STREQ(wide, "%q %");
}

}  // namespace
