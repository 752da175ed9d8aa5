// Anti-aliased fonts: layout by ABC widths and kerning, the default
// character, glyph runs and their clipping, shade tables, bad files.
#include "zovm/gfx/CAAFont.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/zovm/gfx/FontTestSupport.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/TextShadeCache.h"

namespace {

using fonttest::Bytes;
using fonttest::Cat;
using fonttest::Runs;
using fonttest::TAbcfSpec;
using fonttest::TTestGlyph;

// Levels of a w x h box, row by row, one run per pixel where the level
// changes: a diagonal gradient, so misplaced or skipped runs show.
Bytes Gradient(u32 w, u32 h) {
  Bytes runs;
  for (u32 y = 0; y < h; ++y) {
    // A run byte holds the level in its top three bits and the length minus one in its low five,
    // so a low part of 0 means one pixel. At x = 3, y = 6 the level is 9 % 8 = 1 and the byte
    // 0x20.
    for (u32 x = 0; x < w; ++x) runs.push_back(static_cast<u8>(((x + y) % 8) << 5));
  }
  return runs;
}

// ' ' (advance 4), '?' (the default), 'A' (A -2, B 10, C 1), 'B', 'C'; the
// pair A-B kerns by -1 and B-C by +2.
TAbcfSpec TestFont() {
  TAbcfSpec spec;
  // Right and bottom of -1 make an empty box, since box edges are inclusive. The space has no
  // runs, and its whole advance of 4 sits in C.
  spec.ranges.push_back({{TTestGlyph{' ', 0, 0, 4, {0, 0, -1, -1}, {}}}, {}});
  spec.ranges.push_back(
      {{TTestGlyph{'?', 1, 3, 1, {0, 1, 2, 8}, Cat(Runs(7, 3), Runs(4, 3), Runs(0, 18), Runs(7, 3))}}, {}});
  // 'B' covers columns 0 to 3 and rows 0 to 9, 40 pixels, given as runs of 4, 32 and 4. The
  // kerning pairs are stored with the range that holds their glyphs. Ranges must be listed in
  // ascending code order, or the font refuses the file.
  spec.ranges.push_back({{TTestGlyph{'A', -2, 10, 1, {0, 2, 9, 7}, Gradient(10, 6)},
                          TTestGlyph{'B', 1, 4, 1, {0, 0, 3, 9}, Cat(Runs(7, 4), Runs(2, 32), Runs(7, 4))},
                          TTestGlyph{'C', 0, 5, 0, {0, 3, 4, 7}, Cat(Runs(6, 5), Runs(1, 15), Runs(7, 5))}},
                         {{'A', 'B', -1}, {'B', 'C', 2}}});
  return spec;
}

// For a character, pen is the position where its A begins and left the column where its box
// starts, that is pen plus A. Both lists carry one more entry for the end of the text, where the
// two agree.
struct TLayout {
  std::vector<i32> left;
  std::vector<i32> pen;
};

TLayout LayoutOf(const CGlyphFont& font, const std::u16string& text) {
  // One entry more than there are characters, because Layout also stores the end position.
  TLayout out{std::vector<i32>(text.size() + 1), std::vector<i32>(text.size() + 1)};
  EXPECT_TRUE(font.Layout(text.c_str(), static_cast<i32>(text.size()), nullptr, nullptr, out.left.data(),
                          out.pen.data(), nullptr, 2048));
  return out;
}

TEST(CAAFont, LaysOutByAbcWidthsKerningAndTheDefaultCharacter) {
  auto font = fonttest::OpenAbcf(fonttest::BuildAbcf(TestFont()));
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<i32> left;
    std::vector<i32> pen;
  };
  // Traced for "CA": C advances 0 + 5 + 0 = 5, the A of -2 pulls the next box back to 3, and the
  // end is 5 - 2 + 10 + 1 = 14. For "A?Z" the default character's 1 + 3 + 1 = 5 is counted twice,
  // so the pen goes 0, 11, 16, 21.
  const Case cases[] = {
      // A negative A of the first character is ignored; the width counts C.
      {"first A -2", u"A", {0, 11}, {0, 11}},
      // pen after A = 10 + C 1 + kerning -1; B's box starts 1 further.
      {"kerning -1", u"AB", {0, 11, 16}, {0, 10, 16}},
      {"kerning +2", u"BC", {1, 8, 13}, {0, 8, 13}},
      {"no pair", u"CA", {0, 3, 14}, {0, 5, 14}},
      {"space advances by C", u"A B", {0, 11, 16, 21}, {0, 11, 15, 21}},
      // 'Z' is not in the font: it takes the default character's widths.
      {"missing code", u"Z", {1, 5}, {0, 5}},
      {"missing like default", u"A?Z", {0, 12, 17, 21}, {0, 11, 16, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLayout got = LayoutOf(*font, c.text);
    EXPECT_EQ(got.left, c.left);
    EXPECT_EQ(got.pen, c.pen);
  }
  // A count of -1 measures up to the terminator, while 2 stops after "AB" in the longer text,
  // hence the same width.
  EXPECT_EQ(FontMeasureText(font.get(), "AB", -1), 16);
  EXPECT_EQ(FontMeasureText(font.get(), "ABC", 2), 16);
  EXPECT_FLOAT_EQ(font->GetKerning('A', 'B'), -1.0f);
  // Pairs are ordered: A before B kerns, B before A does not.
  EXPECT_FLOAT_EQ(font->GetKerning('B', 'A'), 0.0f);
  // The missing 'Z' borrows the default character's widths in layout, but it gets no kerning.
  EXPECT_FLOAT_EQ(font->GetKerning('Z', 'B'), 0.0f);
}

TEST(CAAFont, CodeWithoutAnyGlyphMeasuresZeroAndDrawsNothing) {
  TAbcfSpec spec = TestFont();
  spec.defaultChar = 0x2603;  // not in the font either
  auto font = fonttest::OpenAbcf(fonttest::BuildAbcf(spec));
  const TGlyphABC abc = font->GetABC('Z');
  EXPECT_EQ(abc.a + abc.b + abc.c, 0.0f);
  const TGlyphBox box = font->GetGlyphBox('Z');
  // Edges are inclusive, so a right edge of -1 stands for a box without columns.
  EXPECT_EQ(box.right, -1);
  EXPECT_FALSE(font->HasGlyph('Z'));
  EXPECT_TRUE(font->HasGlyph('B'));
  EXPECT_EQ(FontMeasureText(font.get(), "Z", -1), 0);
  fonttest::TShadeCacheScope shades;
  auto bitmap = gfxtest::MakeBitmap(8, 8, PIXEL_555);
  // A known fill makes any stray pixel visible, since the failed draw must leave the surface as it
  // was.
  gfxtest::Fill(*bitmap, 0x1234);
  CMemoryDC dc(bitmap.get());
  EXPECT_EQ(font->DrawGlyph(&dc, 0, 0, 'Z', 0x7FFF), ERR_UNKNOWN);
  for (i32 y = 0; y < 8; ++y) {
    for (i32 x = 0; x < 8; ++x) ASSERT_EQ(bitmap->GetPixel(x, y), 0x1234u);
  }
}

TEST(CAAFont, LayoutClassesIndexMapAndCapacity) {
  auto font = fonttest::OpenAbcf(fonttest::BuildAbcf(TestFont()));
  const std::u16string text = u"A 1\u3000B";
  char16_t copy[8];
  i32 map[8];
  i8 classes[8];
  ASSERT_TRUE(font->Layout(text.c_str(), -1, copy, map, nullptr, nullptr, classes, 8));
  EXPECT_EQ(std::u16string(copy), text);
  // The letters give 1, the digit 0, and both the plain space and U+3000 give 2. The entry after
  // the last character is -1.
  const i8 wantClasses[] = {1, 2, 0, 2, 1, -1};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(classes[i], wantClasses[i]) << i;
  for (i32 i = 0; i < 6; ++i) EXPECT_EQ(map[i], i);
  // Five characters need six places, the last for the end entry, so a capacity of 5 is refused.
  EXPECT_FALSE(font->Layout(text.c_str(), 5, nullptr, nullptr, nullptr, nullptr, nullptr, 5));
  EXPECT_FALSE(font->Layout(nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 8));
  // Texts of 2048 characters or more are neither measured nor drawn.
  EXPECT_EQ(FontMeasureText(font.get(), std::string(2047, 'B').c_str(), -1), 2047 * 6 - 1 + 1);
  // One character more turns the result into 0, not into a shortened width: 2047 letters of 1 + 4
  // + 1 = 6 still measured 12282.
  EXPECT_EQ(FontMeasureText(font.get(), std::string(2048, 'B').c_str(), -1), 0);
  char16_t buffer[4];
  EXPECT_EQ(font->MapText(u"AB", buffer, 4), buffer);
  // The text must be shorter than the buffer, as the terminator needs a place too. Refusal shows
  // as a null result, so callers must test it before use.
  EXPECT_EQ(font->MapText(u"ABCD", buffer, 4), nullptr);
}

TEST(CAAFont, NamesFacesMetricsAndFlags) {
  auto font = fonttest::OpenAbcf(fonttest::BuildAbcf(TestFont()));
  EXPECT_STREQ(font->GetName(), "Test Sans");
  EXPECT_STREQ(font->GetStyleName(), "Book");
  EXPECT_EQ(font->GetDefaultChar(), u32{'?'});
  EXPECT_TRUE(font->HasFlags(1));
  // HasFlags wants every bit it is given: bit 0 is set in this font but bit 1 is not, so 3 fails.
  EXPECT_FALSE(font->HasFlags(3));
  const TFaceKey key{12.0f, 400, 0.0f};
  EXPECT_EQ(font->GetFace(), key);
  EXPECT_TRUE(font->HasFace(key));
  EXPECT_EQ(font->SelectFace(key), nullptr);
  EXPECT_FALSE(font->HasFace(TFaceKey{12.0f, 700, 0.0f}));
  // A face is found by its exact key. A request that differs in one field is an error and is not
  // matched to the nearest face.
  EXPECT_EQ(font->SelectFace(TFaceKey{12.0f, 700, 0.0f}), ERR_UNKNOWN);
  float metrics[GLYPH_METRIC_COUNT];
  font->GetMetrics(metrics);
  EXPECT_EQ(metrics[0] + metrics[4], 10.0f);
}

TEST(CAAFont, RunBytesFillSkipAndEndEarly) {
  fonttest::TShadeCacheScope shades;
  auto bitmap = gfxtest::MakeBitmap(40, 2, PIXEL_555);
  gfxtest::Fill(*bitmap, 0x0421);
  CMemoryDC dc(bitmap.get());
  // 0x1F leaves 32 pixels, 0xE3 sets 4 to the text colour; the box is 40
  // wide, so the runs end before the first row does.
  const u8 runs[] = {0x1F, 0xE3};
  ASSERT_EQ(DrawAAGlyph(&dc, 0, 0, 0x7C00, TGlyphBox{0, 0, 39, 1}, runs, 2), nullptr);
  // Pixels 0 to 31 fall to the level-0 run and 32 to 35 to the level-7 run. The last four of row 0
  // and the whole of row 1 come after the runs have ended and keep the background.
  for (i32 x = 0; x < 40; ++x) {
    EXPECT_EQ(bitmap->GetPixel(x, 0), x >= 32 && x < 36 ? 0x7C00u : 0x0421u) << x;
    EXPECT_EQ(bitmap->GetPixel(x, 1), 0x0421u) << x;
  }
}

TEST(CAAFont, ShadesMixInSevenths) {
  fonttest::TShadeCacheScope shades;
  struct Case {
    TPixelType type;
    u32 background;
    u32 text;
    u32 level;
    // Some cases take their expected channels from MixChannel(background, text, level). These
    // check how channels are unpacked and packed; the cases with plain numbers pin the mixing
    // formula itself.
    u32 want;
  };
  // Level 3 of black towards white: (16 * 31 * 3 / 7 + 8) / 16 = 13 per
  // 5-bit channel, 27 for the 6-bit green; level 0 keeps, level 7 replaces.
  const Case cases[] = {
      {PIXEL_555, 0x0000, 0x7FFF, 3, 13u << 10 | 13u << 5 | 13},
      {PIXEL_565, 0x0000, 0xFFFF, 3, 13u << 11 | 27u << 5 | 13},
      {PIXEL_555, 0x7FFF, 0x0000, 7, 0x0000},
      {PIXEL_555, 0x1234, 0x7FFF, 0, 0x1234},
      // Bit 15 of a 5-5-5 pixel means nothing: the mix is that of 0x0000 / 0x7C1F.
      {PIXEL_555, 0x8000, 0x7FFF, 3, 13u << 10 | 13u << 5 | 13},
      {PIXEL_555, 0xFC1F, 0x0000, 3, static_cast<u32>(MixChannel(31, 0, 3)) << 10 | MixChannel(31, 0, 3)},
      {PIXEL_32, 0x00FF0000, 0x000000FF, 4, static_cast<u32>(MixChannel(255, 0, 4)) << 16 | MixChannel(0, 255, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 100 + c.level);
    auto bitmap = gfxtest::MakeBitmap(1, 1, c.type);
    bitmap->SetPixel(0, 0, c.background);
    CMemoryDC dc(bitmap.get());
    // One run of one pixel: level 3 gives 0x60, with the length bits at 0.
    const u8 run = static_cast<u8>(c.level << 5);
    ASSERT_EQ(DrawAAGlyph(&dc, 0, 0, c.text, TGlyphBox{0, 0, 0, 0}, &run, 1), nullptr);
    EXPECT_EQ(bitmap->GetPixel(0, 0), c.want);
  }
}

TEST(CAAFont, EightBitShadesAreNearestPaletteEntries) {
  fonttest::TShadeCacheScope shades;
  auto bitmap = gfxtest::MakeBitmap(3, 1, PIXEL_PAL8, ROW_TOP_DOWN,
                                    gfxtest::MakePalette({0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF}));
  for (i32 x = 0; x < 3; ++x) bitmap->SetPixel(x, 0, 0);
  CMemoryDC dc(bitmap.get());
  const u8 runs[] = {0x00, 0x80, 0xE0};  // levels 0, 4, 7
  // On an 8-bit surface the text colour is a palette index, here 4 for white, not an RGB value.
  ASSERT_EQ(DrawAAGlyph(&dc, 0, 0, 4, TGlyphBox{0, 0, 2, 0}, runs, 3), nullptr);
  EXPECT_EQ(bitmap->GetPixel(0, 0), 0u);
  // 255 * 4 / 7 is about 146 per channel, 18 away from 0x80 and 46 away from 0xC0.
  EXPECT_EQ(bitmap->GetPixel(1, 0), 2u);  // 4/7 of white is nearest to 0x808080
  EXPECT_EQ(bitmap->GetPixel(2, 0), 4u);
}

TEST(TextShadeCache, KeepsSixteenTablesAndReusesTheLeastRecentlyUsed) {
  // A cache of its own, so the slots and their ages depend on nothing that other tests have drawn.
  TextShadeCache cache;
  auto colour = [](u8 i) { return std::array<u8, 3>{i, static_cast<u8>(i * 3), 7}; };
  for (u8 i = 1; i <= 16; ++i) ASSERT_NE(cache.Get(colour(i).data(), PIXEL_555, nullptr), nullptr);
  // Using colour 1 again makes colour 2 the least recently used.
  const void* first = cache.Get(colour(1).data(), PIXEL_555, nullptr);
  EXPECT_EQ(cache.Get(colour(1).data(), PIXEL_555, nullptr), first);
  // All sixteen slots are taken, so this colour has to displace one. A stamp of 0 in the checks
  // below means that the cache holds no table for that colour.
  ASSERT_NE(cache.Get(colour(17).data(), PIXEL_555, nullptr), nullptr);
  EXPECT_EQ(cache.GetStamp(colour(2).data(), PIXEL_555), 0u);
  EXPECT_NE(cache.GetStamp(colour(1).data(), PIXEL_555), 0u);
  EXPECT_NE(cache.GetStamp(colour(3).data(), PIXEL_555), 0u);
  EXPECT_NE(cache.GetStamp(colour(17).data(), PIXEL_555), 0u);
  // One colour keeps separate tables for 16-bit and 24-bit surfaces; 24-bit
  // and 32-bit share one.
  const void* t16 = cache.Get(colour(17).data(), PIXEL_555, nullptr);
  // The cache is still full, so this table displaces another. The 16-bit one was used just before
  // and cannot be the oldest, so the two pointers must differ.
  const void* t24 = cache.Get(colour(17).data(), PIXEL_24, nullptr);
  EXPECT_NE(t16, t24);
  EXPECT_EQ(cache.Get(colour(17).data(), PIXEL_32, nullptr), t24);
  EXPECT_EQ(cache.Get(colour(17).data(), PIXEL_4444, nullptr), nullptr);
  EXPECT_EQ(cache.Get(colour(17).data(), PIXEL_PAL8, nullptr), nullptr);  // no palette
}

TEST(CAAFont, DrawsTextLikeTheGoldenPicture) {
  fonttest::TShadeCacheScope shades;
  auto font = fonttest::OpenAbcf(fonttest::BuildAbcf(TestFont()));
  auto bitmap = gfxtest::MakeBitmap(48, 14, PIXEL_555);
  for (i32 y = 0; y < 14; ++y) {
    // A patterned background shows when a partial level mixes with the wrong pixel, which a flat
    // one could hide.
    for (i32 x = 0; x < 48; ++x) bitmap->SetPixel(x, y, fonttest::Pattern555(x, y));
  }
  {
    CMemoryDC dc(bitmap.get());
    // The text takes in a kerned pair, the default character both directly and in place of the
    // missing 'Z', and a space.
    FontDrawText(&dc, font.get(), 1, 2, "AB?Z C", -1, Pixel555(255, 230, 120));
  }
  fonttest::ExpectGoldenBmp("aa_text", *bitmap);
}

TEST(CAAFont, ClipsAtEveryEdge) {
  fonttest::TShadeCacheScope shades;
  auto font = fonttest::OpenAbcf(fonttest::BuildAbcf(TestFont()));
  const i32 width = FontMeasureText(font.get(), "AB", -1);
  auto draw = [&](CMemoryDC& dc, i32 x, i32 y) { FontDrawText(&dc, font.get(), x, y, "AB", -1, 0x7FFF); };
  {
    SCOPED_TRACE("surface edges");
    // The surface is 12 x 8 and the text 16 x 10, so it can hang over opposite edges at once. The
    // last rectangle has inclusive edges and covers the whole surface.
    fonttest::ExpectClipsLikeReference(12, 8, width, 10, TWinRect{0, 0, 11, 7}, draw);
  }
  {
    SCOPED_TRACE("inner clip rectangle");
    // The clip is 11 x 7 inside a larger surface, so pixels drawn outside the clip but still on
    // the surface are caught as well.
    fonttest::ExpectClipsLikeReference(20, 14, width, 10, TWinRect{4, 3, 14, 9}, draw);
  }
}

// Text hanging over each edge of an inner clip rectangle, kept as a picture.
TEST(CAAFont, ClippedTextLikeTheGoldenPicture) {
  fonttest::TShadeCacheScope shades;
  auto font = fonttest::OpenAbcf(fonttest::BuildAbcf(TestFont()));
  auto bitmap = gfxtest::MakeBitmap(32, 24, PIXEL_555);
  for (i32 y = 0; y < 24; ++y) {
    for (i32 x = 0; x < 32; ++x) bitmap->SetPixel(x, y, fonttest::Pattern555(x, y));
  }
  {
    CMemoryDC dc(bitmap.get());
    dc.SetClipRect(TWinRect{3, 2, 28, 20});
    const u32 ink = Pixel555(255, 255, 255);
    // "AB" is 16 wide, so from x = -7 it spans columns -7 to 8, of which 3 to 8 lie inside the
    // clip.
    FontDrawText(&dc, font.get(), -7, 6, "AB", -1, ink);   // left edge
    FontDrawText(&dc, font.get(), 20, 9, "BA", -1, ink);   // right edge
    FontDrawText(&dc, font.get(), 9, -5, "AC", -1, ink);   // top edge
    FontDrawText(&dc, font.get(), 8, 16, "CB?", -1, ink);  // bottom edge
  }
  fonttest::ExpectGoldenBmp("aa_clipped", *bitmap);
}

TEST(CAAFont, RefusesFilesThatLeaveTheirBounds) {
  fonttest::TAbcfLayout at;
  // The builder reports where it placed the parts of the file, so the cases below can patch single
  // fields relative to them.
  const Bytes good = fonttest::BuildAbcf(TestFont(), &at);
  const u32 block = at.blocks[2];  // the range of 'A'..'C'
  // A block starts with 16 bytes, then come glyph records of 32 bytes, then the kerning pairs. The
  // record of 'B' is thus at aRecord + 32, that of 'C' at aRecord + 64, and the first pair at
  // block + 16 + 3 * 32.
  const u32 aRecord = block + 16;
  struct Case {
    const char* name;
    u32 offset;
    u32 value;
  };
  // Several counts are picked so that a 32-bit product wraps: 0x08000000 glyph records of 32 bytes
  // come to 2^32, which reads as 0, and would pass a plain size comparison. 0x8000 in a 32-bit
  // field is 32768, one past the largest signed 16-bit value.
  const Case cases[] = {
      {"magic", 0, 0x46434241 + 1},
      {"size beyond the file", 4, static_cast<u32>(good.size()) + 1},
      {"size below the header", 4, 31},
      {"name outside", 8, 0xFFFFFF00},
      {"face count 0", 24, 0},
      {"face count beyond the file", 24, 0x10000000},
      {"face table outside", 28, 0xFFFFFFF0},
      {"face data outside", at.faceRecord + 12, 0xFFFFFFF0},
      {"face data too small", at.faceRecord + 16, 8},
      {"range count beyond the face", at.faceData + 56, 0x0FFFFFFF},
      {"block outside", at.rangeRecords + 32, 0x7FFFFFF0},
      {"block size wraps", at.rangeRecords + 36, 0xFFFFFFFF},
      {"glyph count beyond the block", at.rangeRecords + 44, 0x08000000},
      {"kerning count beyond the block", block + 4, 0x15555556},
      {"kerning offset outside", block, 0xFFFFFFF8},
      {"run data beyond the block", block + 12, 0x7FFFFFFF},
      {"glyph runs past the run data", aRecord + 28, 0xFFFFFF00},
      {"glyph runs going back", aRecord + 64 + 28, 0},  // C's runs start after B's
      {"ranges not ascending", at.rangeRecords + 16 + 8, 'B'},
      {"A beyond 16 bits", aRecord, 0x8000},
      {"box beyond 16 bits", aRecord + 32 + 24, 0xFFFF0000},
      {"kerning beyond 16 bits", block + 16 + 3 * 32 + 8, 0x00100000},
      {"metric beyond 16 bits", at.faceData, 0x40000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    fonttest::PutU32(bad, c.offset, c.value);
    CAAFont font;
    EXPECT_EQ(font.OpenBytes(bad.data(), static_cast<u32>(bad.size())), ERR_BADFILEFORMAT);
    // A refused file must leave the font unopened, without a name pointing into the rejected
    // bytes.
    EXPECT_EQ(font.GetName(), nullptr);
  }
  // Every cut of the file is refused (the declared size no longer fits).
  for (u32 size = 0; size < good.size(); ++size) {
    CAAFont font;
    ASSERT_EQ(font.OpenBytes(good.data(), size), ERR_BADFILEFORMAT) << size;
  }
  // An unterminated style name at the very end of the file.
  Bytes unterminated = good;
  // Offset 12 is pointed at the file's last byte, which is no longer zero, so a search for the end
  // of the name would run past the file.
  unterminated.back() = 'x';
  fonttest::PutU32(unterminated, 12, static_cast<u32>(unterminated.size()) - 1);
  CAAFont font;
  EXPECT_EQ(font.OpenBytes(unterminated.data(), static_cast<u32>(unterminated.size())), ERR_BADFILEFORMAT);
}

TEST(CAAFont, LoadsThroughTheFileApi) {
  TempDir dir;
  const Bytes bytes = fonttest::BuildAbcf(TestFont());
  dir.Write("font.abcf", std::string(bytes.begin(), bytes.end()));
  // The file system has to be up before the file service can be registered with it; the end of the
  // test undoes both in reverse order.
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  TErrorId error = nullptr;
  std::unique_ptr<CAAFont> font = LoadAAFont((dir / "font.abcf").c_str(), &error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(FontMeasureText(font.get(), "AB", -1), 16);
  EXPECT_EQ(LoadAAFont((dir / "missing.abcf").c_str(), &error), nullptr);
  EXPECT_NE(error, nullptr);
  // The text is longer than a 32-byte header, so it is refused for its content and not for being
  // too short.
  dir.Write("bad.abcf", "ABCX and more bytes than a header holds, surely more");
  EXPECT_EQ(LoadAAFont((dir / "bad.abcf").c_str(), &error), nullptr);
  EXPECT_EQ(error, ERR_BADFILEFORMAT);
  // The font is released while the file system it was loaded through is still up.
  font.reset();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

}  // namespace
