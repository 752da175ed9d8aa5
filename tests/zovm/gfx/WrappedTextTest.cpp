// Wrapped text: breaks, line feeds, alignment, the height limit and the two
// fonts, read back from the background fill of each line.
#include "zovm/gfx/WrappedText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/zovm/gfx/FontTestSupport.h"
#include "zovm/gfx/CDC.h"

namespace {

using fonttest::TAbcfSpec;
using fonttest::TTestGlyph;

constexpr u32 BACKGROUND = 0x7FFF;
constexpr u32 INK = 0x001F;
constexpr i32 LINE = 10;  // ascent 8 + descent 2

// Every letter a-z advances by `advance` (B advance - 1, C 1); blanks advance
// by the same with no box; '|' stands for itself.
std::unique_ptr<CAAFont> MonoFont(i32 advance) {
  TAbcfSpec spec;
  spec.ranges.push_back({{TTestGlyph{' ', 0, 0, advance, {0, 0, -1, -1}, {}}}, {}});
  fonttest::TTestRange letters;
  for (u32 c = 'a'; c <= 'z'; ++c) {
    letters.glyphs.push_back(TTestGlyph{
        c, 0, advance - 1, 1, {0, 1, advance - 2, 6}, fonttest::Runs(7, static_cast<u32>(6 * (advance - 1)))});
  }
  spec.ranges.push_back(letters);
  spec.ranges.push_back({{TTestGlyph{0x3000, 0, 0, advance, {0, 0, -1, -1}, {}}}, {}});
  spec.defaultChar = 'x';
  return fonttest::OpenAbcf(fonttest::BuildAbcf(spec));
}

// The first and last background column of each line (-1, -1 when the line
// has no fill).
using TSpans = std::vector<std::pair<i32, i32>>;

TSpans LineSpans(const CBitmap& bitmap, i32 lines) {
  TSpans spans;
  for (i32 line = 0; line < lines; ++line) {
    i32 first = -1, last = -1;
    for (i32 x = 0; x < bitmap.GetWidth(); ++x) {
      const u32 p = bitmap.GetPixel(x, line * LINE);
      if (p == BACKGROUND || p == INK) {
        if (first < 0) first = x;
        last = x;
      }
    }
    spans.emplace_back(first, last);
  }
  return spans;
}

struct TWrapResult {
  i16 size[2] = {0, 0};
  i16 measured[2] = {0, 0};
  TSpans spans;
};

TWrapResult Wrap(const std::u16string& text, u8 flags, i16 width = 100, i16 height = 80) {
  fonttest::TShadeCacheScope shades;
  auto font = MonoFont(8);
  auto bitmap = gfxtest::MakeBitmap(static_cast<i16>(width + 8), static_cast<i16>(height + 20), PIXEL_555);
  gfxtest::Fill(*bitmap, 0);
  TWrapResult result;
  const TWinRect rect{0, 0, static_cast<i16>(width - 1), static_cast<i16>(height - 1)};
  {
    CMemoryDC dc(bitmap.get());
    DrawWrappedText(rect, result.size, font.get(), text.c_str(), -1, &dc, INK, BACKGROUND, flags);
  }
  DrawWrappedText(rect, result.measured, font.get(), text.c_str(), static_cast<i32>(text.size()), nullptr,
                  WRAP_NO_PIXEL, WRAP_NO_PIXEL, flags);
  result.spans = LineSpans(*bitmap, (height + 19) / LINE);
  return result;
}

TEST(DrawWrappedText, BreaksAlignsAndMeasures) {
  constexpr u8 WORDS = WRAP_WORDS | WRAP_LINEFEEDS;
  struct Case {
    const char* name;
    std::u16string text;
    u8 flags;
    i16 width, height;
    TSpans spans;  // one per line, then (-1, -1) where nothing is
    i16 wantWidth, wantHeight;
  };
  // A rect 100 wide leaves 96 pixels: 12 letters of 8.
  const Case cases[] = {
      {"fits", u"abc def", WORDS, 100, 80, {{0, 55}, {-1, -1}}, 56, 10},
      {"last blank that fits", u"abcd efgh ijkl mn", WORDS, 100, 80, {{0, 71}, {0, 55}, {-1, -1}}, 72, 20},
      {"word longer than a line", u"abcdefghijklmnop", WORDS, 100, 80, {{0, 95}, {0, 31}, {-1, -1}}, 96, 20},
      {"no word wrap cuts anywhere", u"abcd efgh ijkl mn", WRAP_LINEFEEDS, 100, 80, {{0, 95}, {0, 39}}, 96, 20},
      {"ideographic space breaks", u"abcd efgh\u3000ijkl", WORDS, 100, 80, {{0, 71}, {0, 31}}, 72, 20},
      {"blanks after the cut are skipped", u"abcdefghijk    lm", WORDS, 100, 80, {{0, 87}, {0, 15}}, 88, 20},
      {"two line feeds leave an empty line",
       u"ab\n\ncd",
       WORDS,
       100,
       80,
       {{0, 15}, {-1, -1}, {0, 15}, {-1, -1}},
       16,
       30},
      {"trailing line feed adds no line", u"ab\n", WORDS, 100, 80, {{0, 15}, {-1, -1}}, 16, 10},
      {"right", u"ab", WORDS | WRAP_RIGHT, 100, 80, {{80, 95}}, 16, 10},
      // Leading and trailing blanks do not move the centre: "ab" is centred
      // (ink 40-55 around 48), the blanks' fill on either side.
      {"centre ignores outer blanks", u" ab  ", WORDS | WRAP_CENTRE, 100, 80, {{32, 71}}, 40, 10},
      {"centre", u"abcd", WORDS | WRAP_CENTRE, 100, 80, {{32, 63}}, 32, 10},
      // Lines stop at the first whose top reaches the rect's bottom (25):
      // tops 0, 10 and 20 are laid out, 30 is not.
      {"height limit", u"a\nb\nc\nd\ne", WORDS, 100, 25, {{0, 7}, {0, 7}, {0, 7}, {-1, -1}}, 8, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TWrapResult got = Wrap(c.text, c.flags, c.width, c.height);
    for (std::size_t i = 0; i < c.spans.size(); ++i) EXPECT_EQ(got.spans[i], c.spans[i]) << "line " << i;
    EXPECT_EQ(got.size[0], c.wantWidth);
    EXPECT_EQ(got.size[1], c.wantHeight);
    // Measuring alone gives the same size as drawing.
    EXPECT_EQ(got.measured[0], got.size[0]);
    EXPECT_EQ(got.measured[1], got.size[1]);
  }
}

TEST(DrawWrappedText, NothingWithoutTextFontOrRoom) {
  auto font = MonoFont(8);
  i16 size[2] = {5, 5};
  DrawWrappedText(TWinRect{0, 0, 99, 99}, size, font.get(), u"", -1, nullptr, INK, WRAP_NO_PIXEL, WRAP_WORDS);
  EXPECT_EQ(size[0] + size[1], 0);
  size[0] = size[1] = 5;
  DrawWrappedText(TWinRect{0, 0, 99, 99}, size, nullptr, u"ab", -1, nullptr, INK, WRAP_NO_PIXEL, WRAP_WORDS);
  EXPECT_EQ(size[0] + size[1], 0);
  DrawWrappedText(TWinRect{1, 1, 0, 0}, size, font.get(), u"ab", -1, nullptr, INK, WRAP_NO_PIXEL, WRAP_WORDS);
  EXPECT_EQ(size[0] + size[1], 0);
  // A line narrower than one glyph still advances one glyph a line.
  DrawWrappedText(TWinRect{0, 0, 5, 99}, size, font.get(), u"abc", -1, nullptr, INK, WRAP_NO_PIXEL, WRAP_WORDS);
  EXPECT_EQ(size[1], 3 * LINE);
}

TEST(DrawWrappedTextTwoFonts, TogglesFontsAndTheToggleTakesNoRoom) {
  auto normal = MonoFont(8);
  auto bold = MonoFont(10);
  struct Case {
    const char* name;
    std::u16string text;
    i16 wantWidth, wantHeight;
  };
  const Case cases[] = {
      {"one font", u"ab", 16, 10},
      {"toggle at the end", u"ab|", 16, 10},
      {"second font in the middle", u"a|b|a", 8 + 10 + 8, 10},
      {"font carries to the next line", u"a|bbbbbbbbbbbb", 8 + 8 * 10, 20},
      {"line feeds always break", u"ab\ncd", 16, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    i16 size[2] = {0, 0};
    DrawWrappedTextTwoFonts(TWinRect{0, 0, 99, 99}, size, normal.get(), bold.get(), u'|', c.text.c_str(), -1, nullptr,
                            WRAP_NO_PIXEL, WRAP_NO_PIXEL, WRAP_WORDS);
    EXPECT_EQ(size[0], c.wantWidth);
    EXPECT_EQ(size[1], c.wantHeight);
  }
  // Drawn, the second run uses the wider glyphs of the second font.
  fonttest::TShadeCacheScope shades;
  auto bitmap = gfxtest::MakeBitmap(40, 10, PIXEL_555);
  gfxtest::Fill(*bitmap, 0);
  {
    CMemoryDC dc(bitmap.get());
    DrawWrappedTextTwoFonts(TWinRect{0, 0, 39, 9}, nullptr, normal.get(), bold.get(), u'|', u"a|b|a", -1, &dc, INK,
                            WRAP_NO_PIXEL, WRAP_WORDS);
  }
  const std::string want =
      std::string(7, '#') + "." + std::string(9, '#') + "." + std::string(7, '#') + std::string(15, '.') + "\n";
  EXPECT_EQ(gfxtest::Render(*bitmap, {{0, '.'}, {INK, '#'}}).substr(41, 41), want);
}

}  // namespace
