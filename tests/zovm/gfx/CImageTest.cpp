/*
 * Draws bitmap frames, bevelled buttons and centred text onto small 5-5-5 surfaces and reads the
 * pixels back. Source bitmaps hold coordinates as pixel values and surfaces start as 0x7FFF, so a
 * test can tell which source pixel landed where and how many were drawn. An image first gets its
 * bitmap or background with a grid, and the current frame then decides what Draw shows. The bitmap
 * tests set a frame before they draw, because it starts at (1, 1) and not at (0, 0).
 */
#include "zovm/gfx/CImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/gfx/FontTestSupport.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"

namespace {

// A 5-5-5 bitmap whose pixel (x, y) holds x + 64 * y, so every drawn pixel
// tells where it came from.
std::unique_ptr<CBitmap> Coordinates(i16 width, i16 height) {
  // Values stay distinct while the width is at most 64, the step between rows. A 64 x 32 bitmap
  // ends at 63 + 64 * 31 = 2047, well below the 0x7FFF that TSurface::Drawn takes for an untouched
  // pixel.
  auto bmp = std::make_unique<CBitmap>();
  if (bmp->Create(width, height, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) return nullptr;
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) bmp->SetPixel(x, y, static_cast<u32>(x + 64 * y));
  }
  return bmp;
}

// A cleared 5-5-5 surface of w x h pixels with value 0x7FFF.
struct TSurface {
  TSurface(i16 w, i16 h) {
    EXPECT_EQ(bitmap.Create(w, h, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    for (i32 y = 0; y < h; ++y) {
      for (i32 x = 0; x < w; ++x) bitmap.SetPixel(x, y, 0x7FFF);
    }
    dc = std::make_unique<CMemoryDC>(&bitmap);
  }
  u32 At(i32 x, i32 y) { return dc->GetPixel(static_cast<i16>(x), static_cast<i16>(y)); }
  // How many pixels were drawn over.
  i32 Drawn() {
    i32 n = 0;
    for (i32 y = 0; y < bitmap.GetHeight(); ++y) {
      for (i32 x = 0; x < bitmap.GetWidth(); ++x) n += At(x, y) != 0x7FFF;
    }
    return n;
  }
  // Must stand before dc: members are destroyed in reverse order, so the device context made from
  // this bitmap's address goes first.
  CBitmap bitmap;
  std::unique_ptr<CMemoryDC> dc;
};

TEST(CBitmapImage, FramesOfTheGridDrawTheirPartOfTheBitmap) {
  CBitmapImage image;
  ASSERT_EQ(image.SetBitmap(Coordinates(64, 32).release(), 4, 2, 1), nullptr);
  EXPECT_EQ(image.GetWidth(), 16);
  EXPECT_EQ(image.GetHeight(), 16);
  // The frame starts at (1, 1) until it is set.
  EXPECT_EQ(image.GetColumn(), 1);
  EXPECT_EQ(image.GetRow(), 1);
  // Frames are 64 / 4 = 16 wide and 32 / 2 = 16 high, so frame (3, 1) starts at source pixel (48,
  // 16).
  ASSERT_EQ(image.SetFrame(3, 1), nullptr);
  TSurface s(40, 40);
  // The asked 100 x 100 is more than the frame holds, so drawing has to stop at 16 x 16: target
  // (2, 3) shows source (48, 16) and target (17, 18) shows the frame's last pixel, (63, 31).
  image.Draw(s.dc.get(), 2, 3, 100, 100, 0, 0);
  EXPECT_EQ(s.At(2, 3), 48u + 64u * 16u);
  EXPECT_EQ(s.At(17, 18), 63u + 64u * 31u);
  EXPECT_EQ(s.Drawn(), 16 * 16);

  // A source offset of 10 leaves 6 columns of the 16.
  TSurface t(40, 40);
  // The offset counts from the frame's left edge, not the bitmap's: 48 + 10 = 58.
  image.Draw(t.dc.get(), 0, 0, 100, 100, 10, 0);
  EXPECT_EQ(t.At(0, 0), 58u + 64u * 16u);
  EXPECT_EQ(t.Drawn(), 6 * 16);
}

TEST(CBitmapImage, SetGridBringsTheFrameIntoTheGrid) {
  CBitmapImage image;
  ASSERT_EQ(image.SetBitmap(Coordinates(60, 20).release(), 5, 2, 1), nullptr);
  ASSERT_EQ(image.SetFrame(4, 1), nullptr);
  // Frame (4, 1) lies outside a 3 x 1 grid. The expected frame is the remainder, 4 % 3 = 1 and 1 %
  // 1 = 0; clamping to the last frame would give column 2.
  ASSERT_EQ(image.SetGrid(3, 1), nullptr);
  EXPECT_EQ(image.GetColumn(), 1);
  EXPECT_EQ(image.GetRow(), 0);
  EXPECT_EQ(image.GetWidth(), 20);
  EXPECT_EQ(image.GetHeight(), 20);
  // SetColumn and SetRow keep the other coordinate.
  ASSERT_EQ(image.SetRow(0), nullptr);
  ASSERT_EQ(image.SetColumn(2), nullptr);
  EXPECT_EQ(image.GetColumn(), 2);
  EXPECT_EQ(image.GetRow(), 0);
}

TEST(CBitmapImage, TransparencyAndProperties) {
  CBitmapImage image;
  auto bmp = Coordinates(8, 8);
  CBitmap* raw = bmp.get();
  ASSERT_EQ(image.SetBitmap(bmp.release(), 1, 1, 1), nullptr);
  EXPECT_FALSE(image.HasTransparency());
  // Zero is a real pixel value and so a usable key; turning transparency off takes 0xFFFFFFFF,
  // which no 16-bit pixel can equal.
  ASSERT_EQ(image.SetProperty(IMAGE_PROP_TRANSPARENT, 0), nullptr);
  EXPECT_TRUE(image.HasTransparency());
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_TRANSPARENT), 0u);
  ASSERT_EQ(image.SetProperty(IMAGE_PROP_TRANSPARENT, 0xFFFFFFFF), nullptr);
  EXPECT_FALSE(image.HasTransparency());
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_PIXELTYPE), static_cast<std::uintptr_t>(PIXEL_555));
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_BLOCKSIZE), raw->GetSize());
  EXPECT_EQ(image.SetProperty(99, 1), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(image.GetProperty(99), 0u);
  // Transparent pixels keep the surface.
  ASSERT_EQ(image.SetProperty(IMAGE_PROP_TRANSPARENT, 0), nullptr);
  ASSERT_EQ(image.SetFrame(0, 0), nullptr);
  TSurface s(8, 8);
  image.Draw(s.dc.get(), 0, 0, 8, 8, 0, 0);
  EXPECT_EQ(s.At(0, 0), 0x7FFFu);
  EXPECT_EQ(s.At(1, 0), 1u);
}

TEST(CBitmapImage, PalettePropertyLendsThePaletteToTheBitmap) {
  // Index 1 is red in the bitmap's own palette and blue in the lent one.
  auto own = gfxtest::MakePalette({0x000000, 0xFF0000});
  const CPalette* ownAddress = own.get();
  auto sprite = gfxtest::MakeBitmap(2, 1, PIXEL_PAL8, ROW_TOP_DOWN, std::move(own));
  gfxtest::Fill(*sprite, 1);
  auto lent = gfxtest::MakePalette({0x000000, 0x0000FF});
  {
    CBitmapImage image;
    ASSERT_EQ(image.SetBitmap(sprite.release(), 1, 1, 1), nullptr);
    ASSERT_EQ(image.SetFrame(0, 0), nullptr);
    ASSERT_EQ(image.SetProperty(IMAGE_PROP_PALETTE, reinterpret_cast<std::uintptr_t>(lent.get())), nullptr);
    EXPECT_EQ(image.GetProperty(IMAGE_PROP_PALETTE), reinterpret_cast<std::uintptr_t>(lent.get()));
    TSurface s(2, 1);
    image.Draw(s.dc.get(), 0, 0, 2, 1, 0, 0);
    // Index 1 through the lent palette is full blue, the low five bits; through the bitmap's own
    // palette it is full red, 0x7C00.
    EXPECT_EQ(s.At(0, 0), 0x001Fu);
    // Null returns to the bitmap's own palette.
    ASSERT_EQ(image.SetProperty(IMAGE_PROP_PALETTE, 0), nullptr);
    EXPECT_EQ(image.GetProperty(IMAGE_PROP_PALETTE), reinterpret_cast<std::uintptr_t>(ownAddress));
    TSurface t(2, 1);
    image.Draw(t.dc.get(), 0, 0, 2, 1, 0, 0);
    EXPECT_EQ(t.At(0, 0), 0x7C00u);
    // Lent once more so that the image is destroyed while it still refers to a palette it does not
    // own, the case where deleting it would be wrong.
    ASSERT_EQ(image.SetProperty(IMAGE_PROP_PALETTE, reinterpret_cast<std::uintptr_t>(lent.get())), nullptr);
  }
  // The image and its bitmap are gone; the lent palette is still the caller's.
  u32 entry = 0;
  EXPECT_EQ(lent->GetEntry(1, &entry), nullptr);
  EXPECT_EQ(entry & 0xFFFFFF, 0x0000FFu);
  CBitmapImage empty;
  EXPECT_EQ(empty.SetProperty(IMAGE_PROP_PALETTE, reinterpret_cast<std::uintptr_t>(lent.get())), ERR_WHATAMESS);
}

TEST(CBitmapImage, RefusesGridsWithFramesOfNoSize) {
  struct Case {
    const char* name;
    i16 width, height;
    i32 columns, rows;
    TErrorId want;
  };
  // Frame sizes come from whole-number division, so 9 columns over 8 pixels or 5 rows over 4 would
  // make frames of size 0. One pixel per frame, 8 x 4 here, is the finest grid accepted.
  const Case cases[] = {
      {"fine", 8, 4, 8, 4, nullptr},
      {"no columns", 8, 4, 0, 1, ERR_BADPARAMS},
      {"negative rows", 8, 4, 1, -2, ERR_BADPARAMS},
      {"more columns than pixels", 8, 4, 9, 1, ERR_BADPARAMS},
      {"more rows than pixels", 8, 4, 1, 5, ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBitmapImage image;
    EXPECT_EQ(image.SetBitmap(Coordinates(c.width, c.height).release(), c.columns, c.rows, 1), c.want);
    // A refused grid leaves the image as it was.
    if (c.want) {
      EXPECT_EQ(image.GetColumns(), 1);
      EXPECT_EQ(image.GetWidth(), 0);
    }
  }
  CBitmapImage image;
  ASSERT_EQ(image.SetBitmap(Coordinates(8, 4).release(), 2, 2, 1), nullptr);
  EXPECT_EQ(image.SetGrid(0, 1), ERR_BADPARAMS);
  EXPECT_EQ(image.SetGrid(16, 1), ERR_BADPARAMS);
  EXPECT_EQ(image.GetColumns(), 2);
}

class CBitmapImageFiles : public CurrentFolderTest {};

TEST_F(CBitmapImageFiles, LoadBitmapPassesTheReadersErrorAndRefusesBadGrids) {
  // A 4 x 2 picture, then broken copies of it.
  auto picture = Coordinates(4, 2);
  ASSERT_EQ(SaveBmp("good.bmp", picture.get()), nullptr);
  std::ifstream in("good.bmp", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream is a temporary that closes its file at the end of the statement, so the bytes are
  // written out before LoadBitmap opens it.
  std::ofstream("cut.bmp", std::ios::binary) << bytes.substr(0, 40);
  std::ofstream("text.bmp", std::ios::binary) << "not a picture at all, just some words";
  struct Case {
    const char* name;
    const char* path;
    i32 columns, rows;
    TErrorId want;
  };
  // The last case reads a good file and fails only on the grid, 3 rows over 2 pixels; even then
  // the image must hold no bitmap.
  const Case cases[] = {
      {"fine", "good.bmp", 2, 2, nullptr},
      {"missing file", "missing.bmp", 1, 1, ERR_FILENOTFOUND},
      {"not a BMP", "text.bmp", 1, 1, ERR_BMP_BADFILEFORMAT},
      {"cut short", "cut.bmp", 1, 1, ERR_BMP_BADFILEFORMAT},
      {"more rows than pixels", "good.bmp", 1, 3, ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBitmapImage image;
    EXPECT_EQ(image.LoadBitmap(c.path, c.columns, c.rows), c.want);
    EXPECT_EQ(image.GetBitmap() != nullptr, c.want == nullptr);
  }
}

TEST(CButtonImage, DrawsABevelInTheFramesColours) {
  CButtonImage image;
  image.Init(3, 3, 2, 1);
  const TImageColour light{0xE0, 0xE0, 0xE0, 0};
  // TImageColour lists blue, green, red: the 0x80 in third place is the red of D below, while
  // Pixel555 takes red first.
  const TImageColour dark{0x00, 0x00, 0x80, 0};
  const TImageColour fill{0x00, 0xFF, 0x00, 0};
  ASSERT_EQ(image.SetFrame(1, 0), nullptr);
  image.SetFrameColours(light, dark, fill);
  TSurface s(5, 5);
  // A width and height of 0 do not limit the button, which draws the full 3 x 3 given to Init.
  image.Draw(s.dc.get(), 1, 1, 0, 0, 0, 0);
  const u32 L = Pixel555(0xE0, 0xE0, 0xE0);
  const u32 D = Pixel555(0x80, 0, 0);
  const u32 F = Pixel555(0, 0xFF, 0);
  // Light runs along the top and left, dark along the right and bottom; the corners where they
  // meet, top right and bottom left, are dark.
  const u32 want[3][3] = {{L, L, D}, {L, F, D}, {L, D, D}};
  for (i32 y = 0; y < 3; ++y) {
    for (i32 x = 0; x < 3; ++x) EXPECT_EQ(s.At(x + 1, y + 1), want[y][x]) << x << "," << y;
  }
  EXPECT_EQ(s.Drawn(), 9);
  // Frame 0 keeps its own colours (black): the frames are independent.
  ASSERT_EQ(image.SetFrame(0, 0), nullptr);
  TSurface t(5, 5);
  image.Draw(t.dc.get(), 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(t.At(1, 1), 0u);
}

// A font of one glyph 'A': 6 wide with its box filling it, 8 high; ascent 8
// and descent 2.
std::unique_ptr<CAAFont> BoxFont() {
  // The advance is 0 + 6 + 0 = 6. The box corners are inclusive, so columns 0 to 5 and rows 0 to 7
  // need a run of 6 * 8 = 48 pixels.
  fonttest::TAbcfSpec spec;
  spec.defaultChar = 'A';
  spec.ranges.push_back({{fonttest::TTestGlyph{'A', 0, 6, 0, {0, 0, 5, 7}, fonttest::Runs(7, 48)}}, {}});
  return fonttest::OpenAbcf(fonttest::BuildAbcf(spec));
}

TEST(CTextImage, CentresTheTextAndKeepsFramesApart) {
  fonttest::TShadeCacheScope shades;
  auto background = std::make_unique<CButtonImage>();
  background->Init(40, 20, 2, 1);
  for (i32 column : {0, 1}) {
    ASSERT_EQ(background->SetFrame(column, 0), nullptr);
    background->SetFrameColours(TImageColour{0xC0, 0xC0, 0xC0, 0}, TImageColour{0x40, 0x40, 0x40, 0},
                                TImageColour{0xFF, 0xFF, 0xFF, 0});
  }
  // Back to frame 0, because CenterText and GetFrameText below work on the current frame.
  ASSERT_EQ(background->SetFrame(0, 0), nullptr);
  CTextImage image;
  std::unique_ptr<CAAFont> font = BoxFont();
  ASSERT_NE(font, nullptr);
  image.Init("AA", font.release(), std::move(background));
  EXPECT_EQ(image.GetWidth(), 40);
  EXPECT_EQ(image.GetColumns(), 2);
  image.CenterText();
  // 12 wide and 10 high in 40 x 20.
  ASSERT_NE(image.GetFrameText(), nullptr);
  // (40 - 12) / 2 = 14 and (20 - 10) / 2 = 5, where 12 is two glyphs of 6 and 10 is ascent plus
  // descent.
  EXPECT_EQ(image.GetFrameText()->x, 14);
  EXPECT_EQ(image.GetFrameText()->y, 5);
  // Frame 1 gets its own colour and offset.
  ASSERT_EQ(image.SetFrame(1, 0), nullptr);
  image.SetFrameText(0, 0, TImageColour{0, 0, 0xFF, 0});
  ASSERT_EQ(image.SetFrame(0, 0), nullptr);
  EXPECT_EQ(image.GetFrameText()->x, 14);
  EXPECT_EQ(image.GetFrameText()->colour.red, 0);

  TSurface s(40, 20);
  image.Draw(s.dc.get(), 0, 0, 40, 20, 0, 0);
  EXPECT_EQ(s.At(14, 5), 0u);       // black text at the centred offset
  // The second glyph covers columns 20 to 25, and row 12 = 5 + 8 - 1 is the last inked one, so
  // this is the bottom right corner of the text.
  EXPECT_EQ(s.At(25, 12), 0u);      // last column of the second glyph
  EXPECT_NE(s.At(26, 12), 0u);      // right of the text: the fill
  ASSERT_EQ(image.SetFrame(1, 0), nullptr);
  TSurface t(40, 20);
  image.Draw(t.dc.get(), 0, 0, 40, 20, 0, 0);
  EXPECT_EQ(t.At(0, 0), Pixel555(0xFF, 0, 0));  // red text at (0, 0)
}

TEST(CTextImage, WithoutBackgroundAnswersNothing) {
  CTextImage image;
  // The background supplies size, grid and frames, so without one the width is 0 and a change of
  // frame or grid is refused.
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.SetFrame(1, 1), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(image.SetGrid(1, 1), ERR_NOTIMPLEMENTED);
  EXPECT_TRUE(image.HasTransparency());
  image.CenterText();  // nothing to centre in
  TSurface s(4, 4);
  image.Draw(s.dc.get(), 0, 0, 4, 4, 0, 0);
  EXPECT_EQ(s.Drawn(), 0);
}

}  // namespace
