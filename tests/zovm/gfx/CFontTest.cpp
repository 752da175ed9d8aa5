// Shared font measuring and the bitmap font: widths, fitting, glyph numbers,
// colours, files.
#include "zovm/gfx/CFont.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/zovm/gfx/FontTestSupport.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CDC.h"

namespace {

using fonttest::Bytes;

// Height 2, glyphs: 0 blank, 1 'A' (width 3, shade 1 and 2), 2 'B' (width 2,
// shade 1). 'C' has glyph number 7, beyond the count of 3.
std::unique_ptr<CBMPFont> TestBmpFont(u16 spacing = 1) {
  auto bitmap =
      gfxtest::MakeBitmap(3, 6, PIXEL_PAL8, ROW_BOTTOM_UP, gfxtest::MakePalette({0x000000, 0xFFFFFF, 0x808080}));
  gfxtest::Fill(*bitmap, 0);
  for (i32 x = 0; x < 3; ++x) bitmap->SetPixel(x, 2, 1);
  bitmap->SetPixel(1, 3, 2);
  bitmap->SetPixel(0, 4, 1);
  bitmap->SetPixel(1, 5, 1);
  TFontHeader header;
  header.SetHeight(2);
  header.SetMaxWidth(3);
  header.SetSpacing(spacing);
  header.SetGlyphCount(3);
  header.SetWidth('A', 3);
  header.SetGlyphNumber('A', 1);
  header.SetWidth('B', 2);
  header.SetGlyphNumber('B', 2);
  header.SetWidth('C', 4);
  header.SetGlyphNumber('C', 7);
  CBMPFont made;
  EXPECT_EQ(made.SetFontData(std::move(bitmap), header), nullptr);
  // Through its file, so that the transparent value is the background.
  Bytes bytes(4096);
  CBufFile out(bytes.data(), static_cast<u32>(bytes.size()));
  EXPECT_EQ(made.Save(&out), nullptr);
  auto font = std::make_unique<CBMPFont>();
  CBufFile in(bytes.data(), out.GetPosition());
  EXPECT_EQ(font->Load(&in), nullptr);
  return font;
}

TEST(CFont, MeasuresAndFitsByWidthLessSpacing) {
  struct Case {
    u8 width1, width2;
    u16 spacing;
    const char* text;
    i32 length;
    i16 fitWidth;
    u16 wantWidth;
    i32 wantFit;
  };
  const Case cases[] = {
      {5, 7, 1, "AB", -1, 10, 11, 2},  // 10 - 4 - 6 = 0 still fits
      {5, 7, 1, "AB", -1, 9, 11, 1},  {5, 7, 0, "AB", -1, 12, 12, 2}, {5, 7, 0, "AB", 1, 4, 5, 0},
      {5, 7, 0, "", -1, 100, 0, 0},   {1, 7, 1, "AA", -1, 0, 0, 2},  // advances of 0: no width at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " spacing " + std::to_string(c.spacing) + " fit " + std::to_string(c.fitWidth));
    TFontHeader header;
    header.SetSpacing(c.spacing);
    header.SetWidth('A', c.width1);
    header.SetWidth('B', c.width2);
    CBMPFont font;
    ASSERT_EQ(font.SetFontData(nullptr, header), nullptr);
    EXPECT_EQ(font.GetTextWidth(c.text, c.length), c.wantWidth);
    EXPECT_EQ(font.FitChars(c.fitWidth, c.text, c.length), c.wantFit);
  }
  CBMPFont font;
  EXPECT_EQ(font.GetTextWidth(nullptr, -1), 0);
  EXPECT_EQ(font.FitChars(10, nullptr, -1), 0);
}

TEST(CBMPFont, DrawsGlyphRowsAndSkipsGlyphsBeyondTheCount) {
  auto font = TestBmpFont();
  auto bitmap = gfxtest::MakeBitmap(8, 4, PIXEL_PAL8, ROW_TOP_DOWN, gfxtest::MakePalette({0, 0xFF, 0xFF00, 0xFF0000}));
  gfxtest::Fill(*bitmap, 3);
  {
    CMemoryDC dc(bitmap.get());
    u8 map[256] = {};
    map[1] = 1;
    map[2] = 2;
    // 'C' draws nothing and does not advance; 'B' follows 'A' at 3 - 1.
    font->DrawText(&dc, 1, 1, "ACB", -1, map);
  }
  const std::string want =
      "........\n"
      ".###....\n"
      "..%.#...\n"
      "........\n";
  EXPECT_EQ(gfxtest::Render(*bitmap, {{3, '.'}, {1, '#'}, {2, '%'}}), want);
}

TEST(CBMPFont, ColoursReplaceTheShades) {
  auto font = TestBmpFont();
  // 8-bit surfaces: pixel value i draws shade i + 1.
  auto pal8 = gfxtest::MakeBitmap(4, 2, PIXEL_PAL8, ROW_TOP_DOWN, gfxtest::MakePalette({0, 1, 2, 3, 4, 5, 6, 7}));
  gfxtest::Fill(*pal8, 0);
  {
    CMemoryDC dc(pal8.get());
    const u32 values[2] = {5, 6};
    font->DrawTextMapped(&dc, 0, 0, "A", 1, values, 2);
  }
  EXPECT_EQ(pal8->GetPixel(0, 0), 5u);
  EXPECT_EQ(pal8->GetPixel(1, 1), 6u);
  // 16-bit surfaces: the glyph palette carries the colours; 300 colours are
  // cut to 256, so the palette grows to 257 entries.
  auto rgb = gfxtest::MakeBitmap(4, 2, PIXEL_555);
  gfxtest::Fill(*rgb, 0);
  std::vector<u8> colours(300 * 4, 0);
  colours[0] = 0xF8;      // colour 0: blue
  colours[4 + 1] = 0xF8;  // colour 1: green
  {
    CMemoryDC dc(rgb.get());
    font->DrawTextColors(&dc, 0, 0, "A", 1, colours.data(), 300);
  }
  EXPECT_EQ(font->GetGlyphBitmap()->GetPalette()->GetCount(), 257u);
  EXPECT_EQ(rgb->GetPixel(0, 0), 0x001Fu);
  EXPECT_EQ(rgb->GetPixel(1, 1), 0x03E0u);
}

TEST(CBMPFont, ColoursReachSixteenBitSurfacesOfBothKinds) {
  struct Case {
    const char* name;
    TPixelType type;
    bool glyphPalette;
    u32 blue, green;
  };
  const Case cases[] = {
      {"5-5-5, glyphs made without a palette", PIXEL_555, false, 0x001F, 0x03E0},
      {"5-6-5, glyphs made without a palette", PIXEL_565, false, 0x001F, 0x07E0},
      {"5-6-5, glyphs read from a file", PIXEL_565, true, 0x001F, 0x07E0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CBMPFont> font = TestBmpFont();
    if (!c.glyphPalette) {
      auto bare = gfxtest::MakeBitmap(3, 6, PIXEL_PAL8, ROW_BOTTOM_UP);
      gfxtest::Fill(*bare, 0);
      for (i32 x = 0; x < 3; ++x) bare->SetPixel(x, 2, 1);
      bare->SetPixel(1, 3, 2);
      TFontHeader header = font->GetHeader();
      ASSERT_EQ(font->SetFontData(std::move(bare), header), nullptr);
    }
    // Drawn twice in other colours: the second colours must show, not what
    // the first draw left in the glyph palette's tables.
    const u32 firstValues[2] = {0x1234, 0x1234};
    const u32 values[2] = {c.blue, c.green};
    auto surface = gfxtest::MakeBitmap(4, 2, c.type);
    for (const u32* draw : {firstValues, values}) {
      gfxtest::Fill(*surface, 0);
      CMemoryDC dc(surface.get());
      font->DrawTextMapped(&dc, 0, 0, "A", 1, draw, 2);
    }
    EXPECT_EQ(surface->GetPixel(0, 0), c.blue);
    EXPECT_EQ(surface->GetPixel(1, 1), c.green);
  }
}

TEST(CBMPFont, SavesAndLoadsItsFile) {
  auto font = TestBmpFont();
  Bytes bytes(4096);
  CBufFile out(bytes.data(), static_cast<u32>(bytes.size()));
  ASSERT_EQ(font->Save(&out), nullptr);
  bytes.resize(out.GetPosition());
  CBMPFont loaded;
  CBufFile in(bytes.data(), static_cast<u32>(bytes.size()));
  ASSERT_EQ(loaded.Load(&in), nullptr);
  EXPECT_EQ(std::memcmp(loaded.GetHeader().bytes, font->GetHeader().bytes, TFontHeader::SIZE), 0);
  EXPECT_EQ(loaded.GetTransparent(), 0u);  // pixel (0, 0) of the glyph bitmap
  ASSERT_TRUE(loaded.GetGlyphBitmap());
  EXPECT_EQ(loaded.GetGlyphBitmap()->GetPixel(1, 3), 2u);

  // Broken files: no BMP after the header, a glyph count beyond the rows, a
  // cut header.
  Bytes noBmp(bytes.begin(), bytes.begin() + TFontHeader::SIZE + 10);
  CBufFile noBmpFile(noBmp.data(), static_cast<u32>(noBmp.size()));
  EXPECT_NE(loaded.Load(&noBmpFile), nullptr);
  EXPECT_EQ(loaded.GetGlyphBitmap(), nullptr);
  Bytes tooMany = bytes;
  tooMany[TFontHeader::GLYPH_COUNT_AT] = 4;
  CBufFile tooManyFile(tooMany.data(), static_cast<u32>(tooMany.size()));
  EXPECT_EQ(loaded.Load(&tooManyFile), ERR_BADFILEFORMAT);
  CBufFile cut(bytes.data(), 100);
  EXPECT_NE(loaded.Load(&cut), nullptr);

  CBMPFont empty;
  EXPECT_EQ(empty.Save(&out), ERR_NOFONTDATA);
  CFont base;
  EXPECT_EQ(base.Load(&in), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(base.Save(&out), ERR_NOTIMPLEMENTED);
}

}  // namespace
