/*
 * Pins the text helpers: a small bounded formatter, comparisons, searches and copies, and the
 * conversions between UTF-16 and UTF-8. Many expectations mark where the helpers differ from their
 * C library namesakes, so swapping in the standard functions would change results. The formatting
 * tests go through std::string wrappers, while the tests of limits call the functions directly on
 * buffers filled with a marker such as 'Z', which shows the bytes that a call has to leave alone.
 */
#include "zovm/base/Strings.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string FormatV(const char* format, va_list args) {
  // Limits what the wrappers can show: longer output is cut to 127 characters.
  char buffer[128];
  FastFormatV(buffer, sizeof buffer, format, args);
  return buffer;
}

// Unchecked: also takes the formats that printf's checker rejects.
std::string FormatRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

// The attribute lets the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not accept it on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

TEST(Strings, FastFormatNumbers) {
  struct Case {
    i32 value;
    const char* want;
  };
  // The values around 1000 and 1000001 check that zeros inside a number are kept. The lowest i32
  // has no positive counterpart in 32 bits, so it cannot simply be negated.
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1000"},
      {1001, "1001"},
      {123456, "123456"},
      {1000001, "1000001"},
      {999999999, "999999999"},
      {1000000000, "1000000000"},
      {2147483647, "2147483647"},
      {-5, "-5"},
      {-1000, "-1000"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Format("%d", c.value), c.want);
  }
  EXPECT_EQ(Format("%u", 4294967295u), "4294967295");
  EXPECT_EQ(Format("%u", 3000000000u), "3000000000");
  // Always eight digits in capitals, with leading zeros, where printf would give "ff".
  EXPECT_EQ(Format("%x", 255u), "000000FF");
  EXPECT_EQ(Format("%x", 0xDEADBEEFu), "DEADBEEF");
}

TEST(Strings, FastFormatOtherConversions) {
  EXPECT_EQ(Format("a%sb", "xyz"), "axyzb");
  // A null text prints nothing, while SafeFormat writes "(null)".
  EXPECT_EQ(FormatRaw("[%s]", static_cast<const char*>(nullptr)), "[]");
  // A doubled "%" writes nothing at all, unlike in printf.
  EXPECT_EQ(Format("100%% sure"), "100 sure");
  // Both conversions print six significant digits, so %f turns to an exponent for 1234567 instead
  // of printing decimals.
  EXPECT_EQ(Format("%g|%f", 0.5, 1234567.0), "0.5|1.23457e+06");
  // Pointers are padded to two digits per byte: with 8-byte pointers that is 13 zeros and "ABC".
  EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0xABCu)), std::string(sizeof(void*) * 2 - 3, '0') + "ABC");
  EXPECT_EQ(Format("%d %s %u", -12, "ab", 34u), "-12 ab 34");
  // A format ending in a lone "%" ends the output there.
  EXPECT_EQ(FormatRaw("end%"), "end");
}

TEST(Strings, FastFormatIsBounded) {
  char buffer[8];
  std::memset(buffer, 'Z', sizeof buffer);
  // Size 6 leaves room for five characters and the terminator, so the byte at index 6 keeps its
  // marker.
  FastFormat(buffer, 6, "%s-%d", "abcdef", 123456);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(buffer[6], 'Z');

  // A number is cut like text: "12345678" keeps its leading digits.
  FastFormat(buffer, 4, "%x", 0x12345678u);
  EXPECT_STREQ(buffer, "123");
  FastFormat(buffer, 1, "abc");
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'Q';
  // With size 0 not even a terminator is written, so the buffer keeps its old content.
  FastFormat(buffer, 0, "abc");
  EXPECT_EQ(buffer[0], 'Q');
}

TEST(Strings, Comparisons) {
  EXPECT_EQ(StrCompare("abc", "abc"), 0);
  EXPECT_EQ(StrCompare("abc", "abd"), -1);
  // Read as unsigned, 0xE9 is 233 and lies above 'a', which is 97.
  EXPECT_EQ(StrCompare("\xE9", "a"), 1);  // unsigned bytes
  EXPECT_EQ(StrCompare("ab", "abc"), -1);

  EXPECT_EQ(StrDiff("abc", "abc"), 0);
  // StrDiff returns the distance of the first differing bytes, here 'd' - 'b' = 2, and not just a
  // sign.
  EXPECT_EQ(StrDiff("abd", "abb"), 2);
  // Read as signed, 0xE9 is -23, so the result is -23 - 97 = -120, the opposite order to
  // StrCompare.
  EXPECT_EQ(StrDiff("\xE9", "a"), static_cast<i8>(0xE9) - 'a');  // signed bytes

  EXPECT_EQ(StrICmp("HeLLo", "hello"), 0);
  EXPECT_EQ(StrICmp("[", "a"), -1);  // "[" is below "a" but above "A": only A..Z fold
  EXPECT_EQ(StrICmp("Z", "a"), 1);
  EXPECT_EQ(StrICmp("ab", "AB C"), -1);

  EXPECT_EQ(StrNICmp("abc", "ABD", 2), 0);
  EXPECT_EQ(StrNICmp("abc", "ABD", 3), -1);
  // The shorter text ends the comparison at its terminator, so a limit beyond both texts is
  // allowed.
  EXPECT_EQ(StrNICmp("abc", "ab", 5), 1);
  EXPECT_EQ(StrNICmp("ab", "abc", 5), -1);
  EXPECT_EQ(StrNICmp("ab", "AB", 5), 0);
  EXPECT_EQ(StrNICmp("x", "y", 0), 0);

  EXPECT_EQ(MemCompare("a\0b", "a\0c", 3), -1);  // a zero byte does not stop it
  EXPECT_EQ(MemCompare("\xFF", "\x01", 1), 1);
  EXPECT_EQ(MemICompare("A\0B", "a\0b", 3), 0);
  EXPECT_EQ(MemICompare("A\0B", "a\0c", 3), -1);
}

TEST(Strings, SearchCopyAndCase) {
  const char* text = "a/b/c";
  EXPECT_EQ(StrChr(text, '/'), text + 1);
  EXPECT_EQ(StrRChr(text, '/'), text + 3);
  EXPECT_EQ(StrChr(text, 'x'), nullptr);
  // The terminator is never a match, unlike with strchr, so a search for it gives null and not the
  // end of the text.
  EXPECT_EQ(StrChr(text, '\0'), nullptr);
  EXPECT_EQ(StrRChr(text, '\0'), nullptr);
  EXPECT_EQ(StrLength(text), 5u);
  EXPECT_EQ(StrLength(""), 0u);

  char buffer[16];
  EXPECT_EQ(StrCopy(buffer, "ab"), buffer);
  EXPECT_STREQ(StrAppend(buffer, "cd"), "abcd");

  char upper[] = "ab1-\xE9z";
  // Only the letters a to z change; the byte 0xE9 stays as it is.
  EXPECT_STREQ(StrUpper(upper), "AB1-\xE9Z");

  // StrNCopy writes the terminator only when the source ended first.
  std::memset(buffer, 'Z', sizeof buffer);
  // The result points just behind the last character copied, which allows further writing from
  // there.
  char* end = StrNCopy(buffer, "abc", 3);
  EXPECT_EQ(end, buffer + 3);
  EXPECT_EQ(buffer[3], 'Z');
  end = StrNCopy(buffer, "ab", 5);
  EXPECT_EQ(end, buffer + 2);
  EXPECT_STREQ(buffer, "ab");
  // The rest of the count is not filled with zeros, as strncpy would do: only "ab" and one
  // terminator are written.
  EXPECT_EQ(buffer[3], 'Z');

  char overlap[] = "abcdef";
  // Source and target overlap in both calls, once moving up and once down. Copying upwards from
  // the front would spread the first 'a' over the following bytes.
  MemMove(overlap + 1, overlap, 4);
  EXPECT_STREQ(overlap, "aabcdf");
  MemMove(overlap, overlap + 2, 3);
  EXPECT_STREQ(overlap, "bcdcdf");
}

TEST(Strings, WideStrings) {
  const char16_t text[] = u"h\u00E9llo";
  EXPECT_EQ(WStrLen(text), 5u);
  EXPECT_EQ(WStrLen(u""), 0u);
  EXPECT_EQ(WStrChr(text, u'l'), text + 2);
  EXPECT_EQ(WStrChr(text, u'\u00E9'), text + 1);
  EXPECT_EQ(WStrChr(text, u'x'), nullptr);
  EXPECT_EQ(WStrChr(text, u'\0'), nullptr);
}

TEST(Strings, Utf16ToUtf8Encodes) {
  struct Case {
    char16_t unit;
    const char* want;
  };
  // The values on both sides of each length change: up to 0x7F takes one byte, up to 0x7FF two,
  // and 0x800 and above three.
  const Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    const char16_t source[] = {c.unit, 0};
    char out[8];
    // A source count of -1 means the whole text together with its terminator.
    ASSERT_EQ(Utf16ToUtf8(out, sizeof out, source, -1), 1);
    EXPECT_STREQ(out, c.want);
  }
}

TEST(Strings, Utf16ToUtf8Capacity) {
  const char16_t source[] = u"a\u00E9b";  // 1 + 2 + 1 bytes, then the terminator
  char out[8];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Utf16ToUtf8(out, 5, source, -1), 1);
  EXPECT_STREQ(out, "a\xC3\xA9" "b");

  // Without room for the terminator: the part that fitted, unterminated.
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Utf16ToUtf8(out, 4, source, -1), 0);
  EXPECT_EQ(std::memcmp(out, "a\xC3\xA9" "bZ", 5), 0);

  // A two-byte character never goes in half.
  std::memset(out, 'Z', sizeof out);
  // After 'a' one byte is left, but the next character needs two, so that byte keeps its marker.
  EXPECT_EQ(Utf16ToUtf8(out, 2, source, -1), 0);
  EXPECT_EQ(std::memcmp(out, "aZ", 2), 0);

  // A count without the terminator leaves the target unterminated.
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Utf16ToUtf8(out, sizeof out, source, 2), 1);
  EXPECT_EQ(std::memcmp(out, "a\xC3\xA9Z", 4), 0);

  // A count past the terminator stops at it.
  const char16_t shortText[] = {u'x', 0, u'y', u'z'};
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Utf16ToUtf8(out, sizeof out, shortText, 4), 1);
  // The terminator itself is copied, and the units behind it are not read into the target.
  EXPECT_EQ(std::memcmp(out, "x\0Z", 3), 0);
}

TEST(Strings, Utf8ToUtf16Decodes) {
  char16_t out[8];
  ASSERT_EQ(Utf8ToUtf16(out, 8, "a\xC3\xA9\xE2\x82\xAC", -1), 1);
  EXPECT_EQ(std::u16string(out), u"a\u00E9\u20AC");

  // The count must fit the capacity (terminator included for -1).
  std::fill(std::begin(out), std::end(out), u'Z');
  // Three characters and the terminator need four units, so the call fails before it writes
  // anything, unlike Utf16ToUtf8, which leaves the part that fitted.
  EXPECT_EQ(Utf8ToUtf16(out, 3, "abc", -1), 0);
  EXPECT_EQ(out[0], u'Z');
  EXPECT_EQ(Utf8ToUtf16(out, 3, "abc", 4), 0);
  // No characters into no room is a success, not an error.
  EXPECT_EQ(Utf8ToUtf16(out, 0, "abc", 0), 1);

  // A count of characters, no terminator written.
  EXPECT_EQ(Utf8ToUtf16(out, 3, "ab\xC3\xA9z", 3), 1);
  // The fourth unit still holds the marker from the fill above, as the refused calls in between
  // wrote nothing.
  EXPECT_EQ(std::u16string(out, 4), u"ab\u00E9Z");

  // A count beyond the text stops at its terminator.
  std::fill(std::begin(out), std::end(out), u'Z');
  EXPECT_EQ(Utf8ToUtf16(out, 8, "ab", 6), 1);
  EXPECT_EQ(std::u16string(out, 4), std::u16string(u"ab\0Z", 4));
}

TEST(Strings, Utf8ToUtf16ReplacesMalformedSequences) {
  struct Case {
    const char* name;
    const char* source;
    std::u16string want;
  };
  // Each malformed sequence becomes one U+FFFD, however many bytes it has, so four bytes beyond
  // the 16-bit range give a single one. A sequence cut by a plain byte does not swallow it: "\xE2"
  // "ab" keeps both letters.
  const Case cases[] = {
      {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
      {"cut at the end", "a\xE2\x82", u"a\uFFFD"},
      {"cut by a plain byte", "\xE2" "ab", u"\uFFFDab"},
      {"two-byte lead before end", "\xC3", u"\uFFFD"},
      {"overlong", "\xC0\x80" "x", u"\uFFFDx"},
      {"four-byte sequence", "\xF0\x9F\x98\x80!", u"\uFFFD!"},
      {"invalid lead", "\xFF" "a", u"\uFFFDa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t out[16];
    // Counts the units that decoding will produce, replacements included, so a caller can size the
    // target before converting.
    const u32 n = Utf8DecodedLength(c.source);
    EXPECT_EQ(n, c.want.size());
    // Exactly the decoded length plus the terminator fits.
    ASSERT_EQ(Utf8ToUtf16(out, n + 1, c.source, -1), 1);
    EXPECT_EQ(std::u16string(out), c.want);
  }
}

TEST(Strings, Utf8RoundTrip) {
  const char16_t source[] = u"A\u00E9\u07FF\u0800\uFFFD\uFFFF z";
  char utf8[64];
  ASSERT_EQ(Utf16ToUtf8(utf8, sizeof utf8, source, -1), 1);
  // Counts characters and not bytes: these eight take 16 bytes. A genuine U+FFFD in the source
  // passes through like any other character.
  EXPECT_EQ(Utf8Length(utf8), 8u);
  char16_t back[16];
  ASSERT_EQ(Utf8ToUtf16(back, 16, utf8, -1), 1);
  EXPECT_EQ(std::u16string(back), std::u16string(source));
}

TEST(Strings, Utf8AdvanceAndLength) {
  const char* text = "a\xC3\xA9\xE2\x82\xAC" "b";  // a, e-acute, euro, b
  EXPECT_EQ(Utf8Length(text), 4u);
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Advance(text, 0), text);
  // Two characters forward skip 1 + 2 bytes. The character starts lie at 0, 1, 3 and 6, with the
  // terminator at 7.
  EXPECT_EQ(Utf8Advance(text, 2), text + 3);
  EXPECT_EQ(Utf8Advance(text, 4), text + 7);
  EXPECT_EQ(Utf8Advance(text, 10), text + 7);  // never past the terminator
  EXPECT_EQ(Utf8Advance(text + 7, -1), text + 6);
  // From 'b' at 6, back over the euro sign to 3 and then to 1; continuation bytes are passed over
  // until a lead byte is found.
  EXPECT_EQ(Utf8Advance(text + 6, -2), text + 1);
  // Backward moves stop at the given start, even over stray continuation bytes.
  const char* stray = "\x80\x80x";
  EXPECT_EQ(Utf8Advance(stray + 2, -1, stray), stray);
  EXPECT_EQ(Utf8Advance(text + 3, -5, text), text);
  // A text cut inside a character: forward stops at the terminator.
  const char cut[] = "\xE2\x82";
  // The lead byte announces three bytes but only two are there; trusting it would step over the
  // terminator.
  EXPECT_EQ(Utf8Advance(cut, 1), cut + 2);
}

TEST(Strings, Utf8CopyTruncatedNeverCutsACharacter) {
  struct Case {
    u32 size;
    const char* want;
  };
  const char* source = "ab\xC3\xA9" "c";
  // The size includes the terminator. Size 4 has one byte left after "ab", too little for the
  // two-byte character, so the text ends there; size 5 takes it whole.
  const Case cases[] = {
      {1, ""}, {2, "a"}, {3, "ab"}, {4, "ab"}, {5, "ab\xC3\xA9"}, {6, "ab\xC3\xA9" "c"}, {50, "ab\xC3\xA9" "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char out[64];
    std::memset(out, 'Z', sizeof out);
    Utf8CopyTruncated(out, source, c.size);
    EXPECT_STREQ(out, c.want);
  }
  char untouched = 'Q';
  // Size 0 writes nothing, so the target may then be smaller than a terminator needs.
  Utf8CopyTruncated(&untouched, source, 0);
  EXPECT_EQ(untouched, 'Q');
}

}  // namespace
