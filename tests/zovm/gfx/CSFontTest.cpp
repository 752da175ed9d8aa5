// Run-length fonts: run codes, the ink value, clipping, files and bad files.
#include "zovm/gfx/CSFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/zovm/gfx/FontTestSupport.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CDC.h"

namespace {

using fonttest::Bytes;

// Height 3, largest width 8, spacing 1. 'a' (width 6): a row 0x35, an empty
// row and a row 0x30 0x12 (3 skipped, nothing drawn, 1 skipped, 2 drawn).
// 'b' (width 4): rows 0x04, 0x13, 0x22. 'c' has width 0: skipped.
struct TSFontSpec {
  // These three parts are everything FileBytes writes after the magic, so a test changes a field
  // here and rebuilds the file to get a damaged one.
  TFontHeader header;
  i16 offsets[256] = {};
  Bytes data;
};

// Each glyph row is one byte holding the number of run codes, then the codes themselves; the high
// nibble of a code skips pixels and the low nibble draws them. 0x35 therefore reaches 3 + 5 = 8
// pixels, the largest width, although 'a' is only 6 wide: ink may run past a character's own
// width.
TSFontSpec TestSpec() {
  TSFontSpec spec;
  spec.header.SetHeight(3);
  spec.header.SetMaxWidth(8);
  spec.header.SetSpacing(1);
  spec.header.SetWidth('a', 6);
  spec.header.SetWidth('b', 4);
  spec.offsets[u8{'a'}] = 0;
  spec.data = {1, 0x35, 0, 2, 0x30, 0x12};
  // Taken before the rows of 'b' are appended, so it is where they start: 6, right after the six
  // bytes of 'a'. The finished data is 12 bytes long.
  spec.offsets[u8{'b'}] = static_cast<i16>(spec.data.size());
  for (u8 b : {1, 0x04, 1, 0x13, 1, 0x22}) spec.data.push_back(b);
  return spec;
}

// Writes the magic, the header, 256 offsets of two bytes, the data size and then the data. The
// size is taken from the vector, so it fits the data unless a test patches the finished bytes.
Bytes FileBytes(const TSFontSpec& spec) {
  Bytes out = {'S', 'F', 'N', 'T'};
  out.insert(out.end(), spec.header.bytes, spec.header.bytes + TFontHeader::SIZE);
  for (i16 offset : spec.offsets) {
    out.push_back(static_cast<u8>(offset));
    // The cast to u16 keeps the sign out of the shift: -2 is stored as 0xFE, 0xFF.
    out.push_back(static_cast<u8>(static_cast<u16>(offset) >> 8));
  }
  fonttest::AddU32(out, static_cast<u32>(spec.data.size()));
  out.insert(out.end(), spec.data.begin(), spec.data.end());
  return out;
}

// The bytes come by value because the file object needs a writable pointer. The copy dies on
// return, so a test that draws later relies on the font having its own glyph data.
TErrorId LoadBytes(CSFont& font, Bytes bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  return font.Load(&file);
}

std::unique_ptr<CSFont> TestSFont() {
  auto font = std::make_unique<CSFont>();
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(LoadBytes(*font, FileBytes(TestSpec())), nullptr);
  return font;
}

TEST(CSFont, DrawsRunCodesWithTheInkValue) {
  auto font = TestSFont();
  auto bitmap = gfxtest::MakeBitmap(16, 5, PIXEL_555);
  gfxtest::Fill(*bitmap, 0);
  {
    CMemoryDC dc(bitmap.get());
    const u32 ink = 0x7FFF;
    font->DrawTextMapped(&dc, 1, 1, "acb", -1, &ink, 1);
  }
  // 'a' at x 1: 0x35 leaves 3 and draws 5; 0x30 only moves; 'c' (width 0) is
  // skipped without advancing; 'b' at 1 + 6 - 1 = 6.
  const std::string want =
      "................\n"
      "....######......\n"
      ".......###......\n"
      ".....##.##......\n"
      "................\n";
  // The glyphs overlap in the top row: 'a' inks x 4 to 8 and 'b' inks 6 to 9, which makes the six
  // pixels from 4 to 9.
  EXPECT_EQ(gfxtest::Render(*bitmap, {{0, '.'}, {0x7FFF, '#'}}), want);
  fonttest::ExpectGoldenBmp("sfnt_text", *bitmap);
}

TEST(CSFont, InkComesFromTheMapTheColourOrTheValuesAndStays) {
  auto font = TestSFont();
  auto bitmap = gfxtest::MakeBitmap(8, 3, PIXEL_565);
  CMemoryDC dc(bitmap.get());
  // Row 0 of 'a' at x 0 skips 3 pixels and inks 3 to 7, so x 4 is inside the run.
  auto inkAt = [&]() { return bitmap->GetPixel(4, 0); };
  u8 map[256] = {};
  // Entry 1 of the map supplies the ink.
  map[1] = 0x21;
  font->DrawText(&dc, 0, 0, "a", 1, map);
  EXPECT_EQ(inkAt(), 0x21u);
  const u8 colour[4] = {0xFF, 0, 0, 0};  // blue
  font->DrawTextColors(&dc, 0, 0, "a", 1, colour, 1);
  EXPECT_EQ(inkAt(), 0x001Fu);
  const u32 value = 0xF800;
  font->DrawTextMapped(&dc, 0, 0, "a", 1, &value, 1);
  EXPECT_EQ(inkAt(), 0xF800u);
  // Clearing first matters: the pixel still holds 0xF800 from the last draw and would pass even if
  // the next one drew nothing.
  gfxtest::Fill(*bitmap, 0);
  font->DrawText(&dc, 0, 0, "a", 1, nullptr);
  EXPECT_EQ(inkAt(), 0xF800u);
}

TEST(CSFont, WritesEveryPixelWidth) {
  auto font = TestSFont();
  for (TPixelType type : {PIXEL_PAL8, PIXEL_555, PIXEL_24, PIXEL_32}) {
    SCOPED_TRACE(type);
    auto bitmap =
        gfxtest::MakeBitmap(8, 3, type, ROW_BOTTOM_UP, type == PIXEL_PAL8 ? gfxtest::MakePalette({0, 1}) : nullptr);
    gfxtest::Fill(*bitmap, 0);
    CMemoryDC dc(bitmap.get());
    const u32 ink = 0x00ABCDEF;
    font->DrawTextMapped(&dc, 0, 0, "a", 1, &ink, 1);
    // The ink is stored as a raw value cut to the pixel's size, not converted as a colour: 0xEF in
    // 8 bits, 0xCDEF in 16, 0xABCDEF in 24.
    const u32 mask = type == PIXEL_PAL8 ? 0xFF : type == PIXEL_555 ? 0xFFFF : 0xFFFFFF;
    EXPECT_EQ(bitmap->GetPixel(3, 0), type == PIXEL_32 ? ink : ink & mask);
    EXPECT_EQ(bitmap->GetPixel(2, 0), 0u);
    // The last inked pixel of the last row: 0x30 moves to x 3, then 0x12 skips one and draws 4 and
    // 5.
    EXPECT_EQ(bitmap->GetPixel(5, 2), type == PIXEL_32 ? ink : ink & mask);
  }
}

TEST(CSFont, ClipsAtEveryEdge) {
  auto font = TestSFont();
  auto draw = [&](CMemoryDC& dc, i32 x, i32 y) {
    const u32 ink = 0x7C1F;
    font->DrawTextMapped(&dc, static_cast<i16>(x), static_cast<i16>(y), "abab", -1, &ink, 1);
  };
  {
    SCOPED_TRACE("surface edges");
    // The text is 17 pixels wide (6 - 1 + 4 - 1 + 6 - 1 + 4). The 24 given here is deliberately no
    // tighter than that, as it sets how far outside the sweep begins. 11 and 4 are the last column
    // and row of the surface.
    fonttest::ExpectClipsLikeReference(12, 5, 24, 3, TWinRect{0, 0, 11, 4}, draw);
  }
  {
    SCOPED_TRACE("inner clip rectangle");
    fonttest::ExpectClipsLikeReference(20, 8, 24, 3, TWinRect{5, 2, 13, 5}, draw);
  }
}

// Text hanging over each edge of an inner clip rectangle, kept as a picture.
TEST(CSFont, ClippedTextLikeTheGoldenPicture) {
  auto font = TestSFont();
  auto bitmap = gfxtest::MakeBitmap(24, 12, PIXEL_555);
  for (i32 y = 0; y < 12; ++y) {
    for (i32 x = 0; x < 24; ++x) bitmap->SetPixel(x, y, fonttest::Pattern555(x, y));
  }
  {
    CMemoryDC dc(bitmap.get());
    dc.SetClipRect(TWinRect{2, 2, 20, 9});
    const u32 ink = 0x7FFF;
    // The first 'a' inks x -1 to 3 in its top row, so the clip edge at 2 cuts through the middle
    // of a run.
    font->DrawTextMapped(&dc, -4, 4, "abab", -1, &ink, 1);  // left edge
    font->DrawTextMapped(&dc, 16, 6, "ba", -1, &ink, 1);    // right edge
    // Rows 0 and 1 lie above the clip rectangle; only the third glyph row, at y 2, may show.
    font->DrawTextMapped(&dc, 8, 0, "ab", -1, &ink, 1);     // top edge
    font->DrawTextMapped(&dc, 9, 8, "ba", -1, &ink, 1);     // bottom edge
  }
  fonttest::ExpectGoldenBmp("sfnt_clipped", *bitmap);
}

TEST(CSFont, DrawsNothingWithoutABitmapOrData) {
  auto font = TestSFont();
  CDC plain;  // a surface without a bitmap
  const u32 ink = 1;
  // There is no result to compare: the call just has to return without touching pixels.
  font->DrawTextMapped(&plain, 0, 0, "ab", -1, &ink, 1);
  CSFont empty;
  auto bitmap = gfxtest::MakeBitmap(4, 4, PIXEL_555);
  gfxtest::Fill(*bitmap, 5);
  CMemoryDC dc(bitmap.get());
  empty.DrawTextMapped(&dc, 0, 0, "ab", -1, &ink, 1);
  EXPECT_EQ(bitmap->GetPixel(0, 0), 5u);
  // Large enough that a short buffer cannot be the reason for the error.
  Bytes out(4096);
  CBufFile file(out.data(), static_cast<u32>(out.size()));
  EXPECT_EQ(empty.Save(&file), ERR_NOFONTDATA);
  EXPECT_EQ(empty.SetFontData(nullptr, TFontHeader{}), ERR_NOTIMPLEMENTED);
}

TEST(CSFont, SavesTheBytesItLoaded) {
  const Bytes bytes = FileBytes(TestSpec());
  auto font = TestSFont();
  // The 16 spare bytes let a Save that writes too much show up as a wrong position instead of a
  // write error.
  Bytes out(bytes.size() + 16);
  CBufFile file(out.data(), static_cast<u32>(out.size()));
  ASSERT_EQ(font->Save(&file), nullptr);
  EXPECT_EQ(file.GetPosition(), bytes.size());
  out.resize(bytes.size());
  EXPECT_EQ(out, bytes);
  // Spacing is taken off between characters but not after the last one.
  EXPECT_EQ(font->GetTextWidth("ab", -1), 6 - 1 + 4);
}

TEST(CSFont, RefusesGlyphDataThatWouldBeReadOrDrawnOutside) {
  struct Case {
    const char* name;
    void (*spoil)(TSFontSpec&, Bytes&);
    TErrorId want;
  };
  // A case either edits the spec and rebuilds the bytes, which keeps the stored data size in step,
  // or patches the finished bytes directly, which leaves the rest of the file as it was.
  const Case cases[] = {
      {"magic", [](TSFontSpec&, Bytes& b) { b[3] = 'X'; }, ERR_BADFILEFORMAT},
      {"negative offset",
       [](TSFontSpec& s, Bytes& b) {
         s.offsets[u8{'a'}] = -2;
         b = FileBytes(s);
       },
       ERR_BADFILEFORMAT},
      {"offset past the data",
       [](TSFontSpec& s, Bytes& b) {
         s.offsets[u8{'b'}] = 400;
         b = FileBytes(s);
       },
       ERR_BADFILEFORMAT},
      {"rows run past the data",
       [](TSFontSpec& s, Bytes& b) {
         // Removes the only code of the last row of 'b', whose count byte still says 1.
         s.data.pop_back();
         b = FileBytes(s);
       },
       ERR_BADFILEFORMAT},
      {"row count past the data",
       [](TSFontSpec& s, Bytes& b) {
         // This is the count byte of the last row of 'b': it now claims 9 codes where one byte is
         // left.
         s.data[s.data.size() - 2] = 9;
         b = FileBytes(s);
       },
       ERR_BADFILEFORMAT},
      {"row wider than the largest width",
       [](TSFontSpec& s, Bytes& b) {
         // Skips 4 and draws 15, so the row ends at 19 where the largest width is 8.
         s.data[1] = 0x4F;
         b = FileBytes(s);
       },
       ERR_BADFILEFORMAT},
      {"data size past the file",
       [](TSFontSpec& s, Bytes& b) { fonttest::PutU32(b, CSFont::DATA_SIZE_AT, static_cast<u32>(s.data.size()) + 1); },
       ERR_BADFILEFORMAT},
      {"data size huge", [](TSFontSpec&, Bytes& b) { fonttest::PutU32(b, CSFont::DATA_SIZE_AT, 0xFFFFFFF0); },
       ERR_BADFILEFORMAT},
      // A character of width 0 is never drawn: its offset is not looked at.
      {"unused offset",
       [](TSFontSpec& s, Bytes& b) {
         s.offsets[u8{'z'}] = -9;
         b = FileBytes(s);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSFontSpec spec = TestSpec();
    Bytes bytes = FileBytes(spec);
    c.spoil(spec, bytes);
    CSFont font;
    EXPECT_EQ(LoadBytes(font, bytes), c.want);
    if (c.want) {
      // A refused file must leave no glyph data behind in the font.
      EXPECT_EQ(font.GetGlyphData(), nullptr);
    }
  }
  // Every cut of the file fails with a read error or the format word.
  const Bytes good = FileBytes(TestSpec());
  for (u32 size = 0; size < good.size(); ++size) {
    CSFont font;
    EXPECT_NE(LoadBytes(font, Bytes(good.begin(), good.begin() + size)), nullptr) << size;
  }
}

TEST(CSFont, DrawingStaysInsideGlyphDataGivenInMemory) {
  // Data handed over in memory is not checked: drawing bounds itself by the
  // size and the largest width.
  TSFontSpec spec = TestSpec();
  CSFont font;
  // The block comes from the default pool and is not freed here after it is handed to
  // SetGlyphData.
  u8* block = static_cast<u8*>(GetDefaultPtrPool()->Alloc(4));
  const u8 data[4] = {3, 0xFF, 0xFF, 0xFF};  // a row of 45 pixels, then nothing
  std::memcpy(block, data, 4);
  ASSERT_EQ(font.SetGlyphData(block, spec.header), nullptr);
  // All offsets are 0, so 'a' begins at the count byte. Its first row uses up all 4 bytes and the
  // other two rows would start at the end of the data.
  i16 offsets[256] = {};
  font.SetGlyphOffsets(offsets, 4);
  auto bitmap = gfxtest::MakeBitmap(64, 4, PIXEL_555);
  gfxtest::Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  const u32 ink = 0x7FFF;
  font.DrawTextMapped(&dc, 0, 0, "a", 1, &ink, 1);
  for (i32 x = 0; x < 64; ++x) EXPECT_EQ(bitmap->GetPixel(x, 0), 0u) << x;  // all 15 skipped first, then past width
}

}  // namespace
