/*
 * Checks a memory drawing surface by drawing on small bitmaps and reading the pixels back. A
 * typical test makes a bitmap, fills it with a known background, puts a CMemoryDC on it and draws.
 * It then compares the bitmap with single pixel values, a text picture in the test or a named
 * golden picture. Rectangles include both end coordinates, and clip rectangles are given relative
 * to the current origin, so the order of OffsetOrigin and SetClipRect matters. The bitmap is
 * declared before its surface because the surface holds a lock on the pixels until it is
 * destroyed.
 */
#include "zovm/gfx/CDC.h"

#include <gtest/gtest.h>

#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/base/CHandlePool.h"

using gfxtest::ExpectGoldenPicture;
using gfxtest::Fill;
using gfxtest::MakeBitmap;
using gfxtest::MakePalette;
using gfxtest::Render;

namespace {

// Legend for 8-bit pictures: index 0 is '.', 1..9 the digits, 10.. letters.
const std::map<u32, char>& Indices() {
  // Built once on first use. The symbols end at 35 ('A' + 35 - 10 = 'Z'), so test patterns must
  // keep their values below 36 to stay readable in a picture.
  static const std::map<u32, char> legend = [] {
    std::map<u32, char> m;
    m[0] = '.';
    for (u32 i = 1; i < 10; ++i) m[i] = static_cast<char>('0' + i);
    for (u32 i = 10; i < 36; ++i) m[i] = static_cast<char>('A' + i - 10);
    return m;
  }();
  return legend;
}

// A w x h 8-bit picture whose pixel (x, y) holds cell(x, y).
template <class Cell>
std::unique_ptr<CBitmap> Pattern8(i16 width, i16 height, Cell cell, TRowOrder order = ROW_TOP_DOWN) {
  auto bitmap = MakeBitmap(width, height, PIXEL_PAL8, order);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap->SetPixel(x, y, cell(x, y));
  }
  return bitmap;
}

// The pixels of a horizontal run that hold a value, as a string of x's.
std::string Row(const CBitmap& bitmap, int y) {
  // Any nonzero value gives an 'x', so this shows which pixels were drawn but not in which colour.
  std::string row;
  for (int x = 0; x < bitmap.GetWidth(); ++x) row += bitmap.GetPixel(x, y) ? 'x' : '.';
  return row;
}

}  // namespace

TEST(CDC, ClipRectFollowsBoundsAndOrigin) {
  auto bitmap = MakeBitmap(20, 10, PIXEL_PAL8);
  CMemoryDC dc(bitmap.get());
  EXPECT_EQ(dc.GetBounds(), (TWinRect{0, 0, 19, 9}));
  dc.SetClipRect(TWinRect{-50, -50, 500, 500});
  EXPECT_EQ(dc.GetClipRect(), (TWinRect{0, 0, 19, 9}));
  // Moving the origin renames the pixels without changing which ones the clip covers: surface
  // columns 0..19 become -10..9 and rows 0..9 become -5..4.
  dc.OffsetOrigin(10, 5);
  EXPECT_EQ(dc.GetOrigin().x, 10);
  EXPECT_EQ(dc.GetOrigin().y, 5);
  EXPECT_EQ(dc.GetClipRect(), (TWinRect{-10, -5, 9, 4}));
  dc.SetClipRect(TWinRect{0, 0, 3, 2});
  EXPECT_EQ(dc.GetClipRect(), (TWinRect{0, 0, 3, 2}));
  // Wholly outside: stored empty, and drawing does nothing.
  dc.SetClipRect(TWinRect{100, 100, 120, 120});
  EXPECT_TRUE(dc.GetClipRect().IsEmpty());
  Fill(*bitmap, 0);
  // The rectangle covers the whole surface in shifted coordinates, so only the empty clip can keep
  // it from drawing.
  dc.FillRect(TWinRect{-10, -5, 9, 4}, 1);
  dc.DrawLine(-10, -5, 9, 4, 1, 0xFFFF);
  dc.SetPixel(0, 0, 1);
  EXPECT_EQ(Render(*bitmap, Indices()).find('1'), std::string::npos);
}

TEST(CDC, PixelsReadInsideBoundsWriteInsideClip) {
  auto bitmap = MakeBitmap(4, 4, PIXEL_24, ROW_BOTTOM_UP);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  dc.SetClipRect(TWinRect{1, 1, 2, 2});
  dc.SetPixel(0, 0, 0x123456);  // outside the clip
  dc.SetPixel(1, 1, 0x123456);
  EXPECT_EQ(bitmap->GetPixel(0, 0), 0u);
  EXPECT_EQ(dc.GetPixel(1, 1), 0x123456u);
  EXPECT_EQ(dc.GetPixel(3, 3), 0u);  // reading ignores the clip
  EXPECT_EQ(dc.GetPixel(4, 0), PIXEL_INVALID);
  EXPECT_EQ(dc.GetPixel(-1, 0), PIXEL_INVALID);
  // Logical (0, 0) is now surface (1, 1), the pixel written above. Logical (3, 3) becomes surface
  // (4, 4), just past the 4 x 4 bitmap, so a coordinate that was readable before the move is now
  // invalid.
  dc.OffsetOrigin(1, 1);
  EXPECT_EQ(dc.GetPixel(0, 0), 0x123456u);
  EXPECT_EQ(dc.GetPixel(3, 3), PIXEL_INVALID);
  EXPECT_EQ(dc.GetBitmap(), bitmap.get());
  // A default-constructed bitmap has no pixel that can be read, yet a surface must still be
  // constructible on it and answer every read with PIXEL_INVALID.
  CBitmap none;
  CMemoryDC empty(&none);
  EXPECT_EQ(empty.GetPixel(0, 0), PIXEL_INVALID);
}

TEST(CDC, SurfaceKeepsItsBitmapLocked) {
  auto bitmap = MakeBitmap(2, 2, PIXEL_555);
  {
    // The inner scope ends the surface's life while the bitmap still exists, so the count can be
    // read both during the lock and after the destructor has released it.
    CMemoryDC dc(bitmap.get());
    EXPECT_EQ(MemHandleGetLockCount(bitmap->GetPixels()), 1u);
  }
  EXPECT_EQ(MemHandleGetLockCount(bitmap->GetPixels()), 0u);
}

TEST(CDC, ColourConversionPerType) {
  const u8 colour[3] = {0xFF, 0x80, 0x08};  // blue, green, red
  struct Case {
    TPixelType type;
    u32 pixel;
    u8 back[3];
  };
  // Going to 5-5-5, red 0x08 >> 3 = 1, green 0x80 >> 3 = 16 and blue 0xFF >> 3 = 31 pack to 0x0400
  // + 0x0200 + 0x001F = 0x061F. On the way back the lost low bits are filled with a fixed value,
  // not with zero: three lost bits come back as 3 (16 * 8 + 3 = 0x83), and the two lost bits of
  // 5-6-5 green come back as 1 (32 * 4 + 1 = 0x81). The 24 and 32 bit types lose nothing.
  const Case cases[] = {
      {PIXEL_555, 0x061F, {0xFB, 0x83, 0x0B}},
      {PIXEL_565, 0x0C1F, {0xFB, 0x81, 0x0B}},
      {PIXEL_24, 0x0880FF, {0xFF, 0x80, 0x08}},
      {PIXEL_32, 0x0880FF, {0xFF, 0x80, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto bitmap = MakeBitmap(1, 1, c.type);
    CMemoryDC dc(bitmap.get());
    u32 pixel = 0;
    dc.ColorToPixel(colour, &pixel);
    EXPECT_EQ(pixel, c.pixel);
    u8 back[3] = {};
    dc.PixelToColor(pixel, back);
    EXPECT_EQ(back[0], c.back[0]);
    EXPECT_EQ(back[1], c.back[1]);
    EXPECT_EQ(back[2], c.back[2]);
  }
  auto indexed = MakeBitmap(1, 1, PIXEL_PAL8, ROW_TOP_DOWN, MakePalette({0x000000, 0x0880FF, 0xFFFFFF}));
  CMemoryDC dc(indexed.get());
  // Starting from 99, which is no index of this palette, shows that the call really writes its
  // result. Entry 1 matches the colour exactly.
  u32 pixel = 99;
  dc.ColorToPixel(colour, &pixel);
  EXPECT_EQ(pixel, 1u);
  u8 back[3] = {1, 1, 1};
  dc.PixelToColor(2, back);
  EXPECT_EQ(back[0], 0xFF);
  dc.PixelToColor(3, back);  // past the palette: black
  EXPECT_EQ(back[0] | back[1] | back[2], 0);
  // An 8-bit bitmap made without a palette has nothing to search, and the result must then be
  // index 0 instead of the old 99.
  auto bare = MakeBitmap(1, 1, PIXEL_PAL8);
  CMemoryDC bareDc(bare.get());
  pixel = 99;
  bareDc.ColorToPixel(colour, &pixel);
  EXPECT_EQ(pixel, 0u);
}

TEST(CDC, LinePatternKeepsItsPhaseWhenClipped) {
  auto bitmap = MakeBitmap(12, 1, PIXEL_PAL8);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  // Pattern bits are used from the highest down, one per pixel. 0x5555 starts with a 0 bit, so x =
  // 0 stays empty and x = 1, 3, 5, 7, 9 are set. Both end points belong to the line.
  dc.DrawLine(0, 0, 9, 0, 1, 0x5555);
  EXPECT_EQ(Row(*bitmap, 0), ".x.x.x.x.x..");
  Fill(*bitmap, 0);
  dc.SetClipRect(TWinRect{1, 0, 11, 0});
  // The clip removes the first pixel of the line, but its pattern bit must still be used up. If
  // the pattern restarted at the clip edge, x = 1 would take the leading 0 bit and the dashes
  // would move by one.
  dc.DrawLine(0, 0, 9, 0, 1, 0x5555);
  EXPECT_EQ(Row(*bitmap, 0), ".x.x.x.x.x..");
  // Drawn backwards, the phase counts from the first end point.
  Fill(*bitmap, 0);
  // Pixel x is now step 9 - x, and odd steps are set: x = 8, 6, 4, 2 and 0. The clip from above is
  // still active and starts at column 1, which hides x = 0.
  dc.DrawLine(9, 0, 0, 0, 1, 0x5555);
  EXPECT_EQ(Row(*bitmap, 0), "..x.x.x.x...");
  // Equal end points draw one pixel whatever the pattern.
  Fill(*bitmap, 0);
  dc.DrawLine(4, 0, 4, 0, 1, 0);
  EXPECT_EQ(Row(*bitmap, 0), "....x.......");
}

TEST(CDC, LinesAndRectsMatchGolden) {
  auto bitmap = MakeBitmap(24, 16, PIXEL_PAL8);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  dc.DrawLine(0, 0, 23, 7, 1, 0xFFFF);     // shallow
  dc.DrawLine(2, 15, 6, 0, 2, 0xFFFF);     // steep, upwards
  dc.DrawLine(23, 15, 12, 10, 3, 0xF0F0);  // dashed, leftwards
  // The three lines above use plain surface coordinates. From here on everything is shifted by (2,
  // 2), so the clip below covers surface columns 8..20 and rows 8..14.
  dc.OffsetOrigin(2, 2);
  dc.SetClipRect(TWinRect{6, 6, 18, 12});
  // Clipped on every side, with a dash pattern that must stay in phase.
  dc.DrawRect(TWinRect{4, 4, 16, 10}, 4, 0xCCCC);
  dc.DrawRect(TWinRect{9, 8, 12, 10}, 5, 0xFFFF);
  ExpectGoldenPicture("lines_rects", *bitmap, Indices());
}

namespace {

struct TLineCase {
  i16 x1, y1, x2, y2;
  u32 value;
  u16 pattern;
};

// A star of lines from one centre, two per octant, and the axes and
// diagonals between them.
const TLineCase kStarLines[] = {
    {12, 10, 24, 13, 1, 0xFFFF}, {12, 10, 15, 20, 2, 0xFFFF}, {12, 10, 9, 20, 3, 0xFFFF},
    {12, 10, 0, 13, 4, 0xFFFF},  {12, 10, 0, 7, 5, 0xFFFF},   {12, 10, 9, 0, 6, 0xFFFF},
    {12, 10, 15, 0, 7, 0xFFFF},  {12, 10, 24, 7, 8, 0xFFFF},  {12, 10, 24, 10, 9, 0xFFFF},
    {12, 10, 12, 20, 10, 0xFFFF}, {12, 10, 2, 0, 11, 0xFFFF}, {12, 10, 22, 0, 12, 0xFFFF},
    {12, 10, 2, 20, 13, 0xF0F0},
};

// Lines crossing a clip rectangle on every side, some dashed, under a
// moved origin; the last ones lie outside or span nearly all of i16.
const TLineCase kClippedLines[] = {
    {-5, 3, 25, 9, 1, 0xFFFF},   {25, 0, -4, 12, 2, 0xF0F0},       {6, -6, 10, 20, 3, 0xCCCC},
    {14, 20, 4, -3, 4, 0xFFFF},  {0, 0, 30, 30, 5, 0xAAAA},         {20, -2, -3, 21, 6, 0xFFFF},
    {50, 50, 60, 55, 7, 0xFFFF}, {-30000, 5, 30000, 6, 8, 0xFFFF}, {9, 32000, 11, -32000, 9, 0xE0E0},
};

// The value v spread over every byte of a pixel of the type, so that a
// write of the wrong width or at the wrong place shows.
u32 Spread(u32 v, TPixelType type) {
  // The value must fit in one byte, or the multiplication would carry into the next one. On 16
  // bits, 13 becomes 0x0D0D, and a half-written pixel such as 0x000D matches no entry of the
  // legend.
  switch (type) {
    case PIXEL_PAL8:
      return v;
    case PIXEL_555:
    case PIXEL_565:
      return v * 0x0101u;
    case PIXEL_24:
      return v * 0x010101u;
    default:
      return v * 0x01010101u;
  }
}

// The 25 x 21 star bitmap lets lines from the centre (12, 10) end exactly on its edges. In the
// clipped case the origin (3, 2) puts the clip at surface columns 5..20 and rows 3..13. That
// leaves a margin on all sides of the 24 x 16 bitmap, where a pixel drawn outside the clip would
// be visible.
std::unique_ptr<CBitmap> DrawLines(TPixelType type, TRowOrder order, bool clipped) {
  auto bitmap = MakeBitmap(clipped ? 24 : 25, clipped ? 16 : 21, type, order);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  if (clipped) {
    dc.OffsetOrigin(3, 2);
    dc.SetClipRect(TWinRect{2, 1, 17, 11});
    // The line from x = -30000 to 30000 spans 60000, more than an i16 can hold, so the line
    // arithmetic has to be wider than its arguments. The dash phase must also survive a long skip.
    // The line starting at y = 32000 enters the clip at y = 11 after 31989 steps, and 31989 % 16 =
    // 5 selects a 0 bit of 0xE0E0, so its first visible pixel is a gap.
    for (const TLineCase& line : kClippedLines) {
      dc.DrawLine(line.x1, line.y1, line.x2, line.y2, Spread(line.value, type), line.pattern);
    }
  } else {
    // All these lines share the centre pixel, so the drawing order is part of the expected
    // picture: the last line has value 13 and a leading 1 bit, which leaves a 'D' there.
    for (const TLineCase& line : kStarLines) {
      dc.DrawLine(line.x1, line.y1, line.x2, line.y2, Spread(line.value, type), line.pattern);
    }
  }
  return bitmap;
}

// Maps each spread value back to the character of its plain value, so pictures from all depths can
// be compared as equal strings.
std::map<u32, char> SpreadIndices(TPixelType type) {
  std::map<u32, char> legend;
  for (const auto& [value, c] : Indices()) legend[Spread(value, type)] = c;
  return legend;
}

}  // namespace

// Every octant, clipped on every side, on every depth and row order: the
// same pixels as the 8-bit top-down golden.
TEST(CDC, LinesInEveryOctantMatchGoldenOnEveryDepth) {
  for (bool clipped : {false, true}) {
    SCOPED_TRACE(clipped ? "clipped" : "star");
    // Only the 8-bit top-down picture is held against the golden. The ten combinations of type and
    // row order below are compared with its text, so a depth or row order that goes wrong shows up
    // separately from a change in the line shape itself.
    auto reference = DrawLines(PIXEL_PAL8, ROW_TOP_DOWN, clipped);
    ExpectGoldenPicture(clipped ? "lines_clipped" : "lines_octants", *reference, Indices());
    const std::string picture = Render(*reference, Indices());
    for (TPixelType type : {PIXEL_PAL8, PIXEL_555, PIXEL_565, PIXEL_24, PIXEL_32}) {
      for (TRowOrder order : {ROW_TOP_DOWN, ROW_BOTTOM_UP}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " order " << order);
        EXPECT_EQ(Render(*DrawLines(type, order, clipped), SpreadIndices(type)), picture);
      }
    }
  }
}

TEST(CDC, DashedRectContinuesAroundCorners) {
  auto bitmap = MakeBitmap(6, 5, PIXEL_PAL8);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  // The outline has 18 pixels, two more than the pattern has bits. Counting clockwise from the top
  // left, the top edge takes steps 0..5, so (5, 1) is step 6 and set, while the corner (5, 4) is
  // step 9 and empty. On the left edge (0, 2) is step 16, where the pattern starts again with a
  // set bit. Counting a corner twice would flip every pixel after it.
  dc.DrawRect(TWinRect{0, 0, 5, 4}, 1, 0xAAAA);
  // One dash bit per pixel of the outline, each corner counted once.
  EXPECT_EQ(Render(*bitmap, Indices()),
            "1.1.1.\n"
            ".....1\n"
            "1.....\n"
            ".....1\n"
            "1.1.1.\n");
}

TEST(CDC, FillRectClipsAndWritesEveryDepth) {
  for (TPixelType type : {PIXEL_PAL8, PIXEL_555, PIXEL_24, PIXEL_32}) {
    SCOPED_TRACE(type);
    auto bitmap = MakeBitmap(5, 4, type, ROW_BOTTOM_UP);
    Fill(*bitmap, 0);
    CMemoryDC dc(bitmap.get());
    dc.OffsetOrigin(1, 1);
    // With the origin at (1, 1) the rectangle covers surface -2..2 by -2..1, which the bounds cut
    // to columns 0..2 and rows 0..1. The mask keeps only the bits a pixel can store, 0xC3 on 8
    // bits, and needs a 64-bit 1 because shifting a 32-bit one by 32 is undefined.
    dc.FillRect(TWinRect{-3, -3, 1, 0}, 0x00A1B2C3 & ((1ull << bitmap->GetBitsPerPixel()) - 1));
    EXPECT_EQ(Render(*bitmap, {{0, '.'}, {0x00A1B2C3 & ((1ull << bitmap->GetBitsPerPixel()) - 1), '#'}}),
              "###..\n"
              "###..\n"
              ".....\n"
              ".....\n");
  }
}

TEST(CDC, CirclesOnSixteenBitOnly) {
  auto bitmap = MakeBitmap(16, 13, PIXEL_555);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  dc.DrawCircle(6, 6, 5, 0x7FFF);
  dc.DrawCircle(14, 3, 4, 0x001F);  // crosses the right and top edges
  dc.DrawCircle(1, 11, 0, 0x7C00);
  dc.DrawCircle(8, 8, -1, 0x7C00);
  ExpectGoldenPicture("circles", *bitmap, {{0, '.'}, {0x7FFF, 'o'}, {0x001F, 'b'}, {0x7C00, 'r'}});
  auto deep = MakeBitmap(8, 8, PIXEL_24);
  Fill(*deep, 0);
  CMemoryDC deepDc(deep.get());
  deepDc.DrawCircle(4, 4, 2, 0xFFFFFF);
  // The legend knows only the background, so any pixel the circle had written would render as '?'.
  EXPECT_EQ(Render(*deep, {{0, '.'}}).find('?'), std::string::npos);
}

TEST(CDC, FrameUsesTwoColours) {
  auto bitmap = MakeBitmap(5, 4, PIXEL_24);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  // Both greys use the same byte for blue, green and red, so the expected pixel values do not
  // depend on the channel order.
  const u8 light[3] = {0xFF, 0xFF, 0xFF};
  const u8 dark[3] = {0x40, 0x40, 0x40};
  dc.DrawFrame(TWinRect{0, 0, 4, 3}, light, dark);
  // The top-right and bottom-left corners go to whichever side draws last.
  EXPECT_EQ(Render(*bitmap, {{0, '.'}, {0xFFFFFF, 'L'}, {0x404040, 'd'}}),
            "LLLLd\n"
            "L...d\n"
            "L...d\n"
            "Ldddd\n");
}

TEST(CDC, BlitClipsSourceAndTarget) {
  auto source = Pattern8(8, 3, [](int x, int y) { return static_cast<u32>(1 + x + y * 8); });
  auto bitmap = MakeBitmap(20, 3, PIXEL_PAL8);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  // Source x -3: column 0 lands 3 to the right, 3 columns fewer.
  dc.DrawBitmap(source.get(), 10, 0, 6, 1, -3, 0, TRANSPARENT_NONE, nullptr);
  // The request covers source columns -3..2, of which only 0..2 exist. They land at 13..15 with
  // the values 1, 2, 3. The 21 characters are one row of 20 pixels and its line break.
  EXPECT_EQ(Render(*bitmap, Indices()).substr(0, 21), ".............123....\n");
  Fill(*bitmap, 0);
  dc.OffsetOrigin(-2, 0);
  dc.SetClipRect(TWinRect{0, 1, 21, 1});  // clip in surface rows 1 only, columns 0..19
  // Origin -2 puts source columns 0 and 1 left of the surface, so column 2 of row 1 comes first,
  // with value 1 + 2 + 8 = 11 or 'B'. The size 100 x 100 is cut to what the source holds, which
  // ends the row at column 7, 'G'.
  dc.DrawBitmap(source.get(), 0, 0, 100, 100, 0, 0, TRANSPARENT_NONE, nullptr);
  EXPECT_EQ(Render(*bitmap, Indices()),
            "....................\n"
            "BCDEFG..............\n"
            "....................\n");
}

TEST(CDC, BlitHonoursBothRowOrders) {
  for (TRowOrder sourceOrder : {ROW_TOP_DOWN, ROW_BOTTOM_UP}) {
    for (TRowOrder targetOrder : {ROW_TOP_DOWN, ROW_BOTTOM_UP}) {
      SCOPED_TRACE(testing::Message() << sourceOrder << " onto " << targetOrder);
      // Each pixel has its own value, so a flipped or shifted row shows in the picture. All four
      // pairings of row order must give the same result.
      auto source = Pattern8(3, 3, [](int x, int y) { return static_cast<u32>(1 + x + y * 3); }, sourceOrder);
      auto bitmap = MakeBitmap(4, 4, PIXEL_PAL8, targetOrder);
      Fill(*bitmap, 0);
      CMemoryDC dc(bitmap.get());
      dc.DrawBitmap(source.get(), 1, 1, 2, 3, 1, 0, TRANSPARENT_NONE, nullptr);
      EXPECT_EQ(Render(*bitmap, Indices()),
                "....\n"
                ".23.\n"
                ".56.\n"
                ".89.\n");
      Fill(*bitmap, 0);
      // Three rows are requested from source row 1 on, but only rows 1 and 2 exist. The third
      // target row must keep its background.
      dc.CopyBitmap(source.get(), 0, 0, 3, 3, 0, 1);
      EXPECT_EQ(Render(*bitmap, Indices()),
                "456.\n"
                "789.\n"
                "....\n"
                "....\n");
    }
  }
}

TEST(CDC, TransparentBlitMatchesGolden) {
  // A sprite with a colour key, drawn three times overlapping and clipped.
  const u16 key = 0x7C1F;
  auto sprite = MakeBitmap(6, 5, PIXEL_555, ROW_BOTTOM_UP);
  const char* shape[] = {"..##..", ".#oo#.", "#oooo#", ".#oo#.", "..##.."};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) sprite->SetPixel(x, y, shape[y][x] == '.' ? key : shape[y][x] == '#' ? 0x03E0 : 0x7FFF);
  }
  auto bitmap = MakeBitmap(14, 8, PIXEL_565);
  Fill(*bitmap, 0x0010);
  CMemoryDC dc(bitmap.get());
  // The key is given in the sprite's own 5-5-5 format, not in that of the 5-6-5 target. Drawn
  // pixels are widened on the way: full green 0x03E0 becomes 0x07E0, so green 31 turns into 63 and
  // not 62, and white 0x7FFF becomes 0xFFFF.
  dc.DrawBitmap(sprite.get(), 0, 0, 6, 5, 0, 0, key, nullptr);
  dc.DrawBitmap(sprite.get(), 3, 2, 6, 5, 0, 0, key, nullptr);
  dc.DrawBitmap(sprite.get(), 10, 5, 6, 5, 0, 0, key, nullptr);
  dc.DrawBitmap(sprite.get(), -2, 4, 6, 5, 0, 0, TRANSPARENT_NONE, nullptr);  // no key: the box shows
  ExpectGoldenPicture("transparent_blit", *bitmap, {{0x0010, '.'}, {0x07E0, '#'}, {0xFFFF, 'o'}, {0xF81F, 'k'}});
}

TEST(CDC, PalettisedOnFiveSixFiveSkipsIndexZero) {
  auto sprite = MakeBitmap(4, 1, PIXEL_PAL8, ROW_TOP_DOWN, MakePalette({0xFF0000, 0x00FF00}));
  for (int x = 0; x < 4; ++x) sprite->SetPixel(x, 0, static_cast<u32>(x % 2));
  auto bitmap = MakeBitmap(4, 1, PIXEL_565);
  Fill(*bitmap, 0x1234);
  CMemoryDC dc(bitmap.get());
  // The indices run 0, 1, 0, 1. Palette entry 0 is red, which would arrive as 0xF800, so the
  // untouched 0x1234 at the even columns proves that those pixels were skipped.
  dc.DrawBitmap(sprite.get(), 0, 0, 4, 1, 0, 0, 0, nullptr);
  EXPECT_EQ(Render(*bitmap, {{0x1234, '.'}, {0x07E0, 'g'}}), ".g.g\n");
}

TEST(CDC, UnsupportedPairsDrawNothing) {
  struct Case {
    TPixelType source, target;
  };
  const Case cases[] = {{PIXEL_565, PIXEL_24}, {PIXEL_565, PIXEL_PAL8}, {PIXEL_32, PIXEL_555},
                        {PIXEL_32, PIXEL_565}, {PIXEL_32, PIXEL_PAL8}, {PIXEL_24, PIXEL_PAL8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
    auto sprite = MakeBitmap(2, 2, c.source);
    // The source is filled with ones in its colour bits, so a conversion that did take place would
    // hardly leave the target pixel at zero.
    Fill(*sprite, 0x00FFFFFF & ((1ull << sprite->GetBitsPerPixel()) - 1));
    auto bitmap = MakeBitmap(2, 2, c.target);
    Fill(*bitmap, 0);
    CMemoryDC dc(bitmap.get());
    dc.DrawBitmap(sprite.get(), 0, 0, 2, 2, 0, 0, TRANSPARENT_NONE, nullptr);
    const bool drawn = bitmap->GetPixel(0, 0) != 0;
    // 24 -> 8 exists but needs a target palette: without one it draws nothing too.
    EXPECT_FALSE(drawn);
  }
  // A palette-built colour map is refused unless both sides are 8-bit.
  auto sprite = MakeBitmap(1, 1, PIXEL_PAL8, ROW_TOP_DOWN, MakePalette({0xFFFFFF}));
  Fill(*sprite, 0);
  auto bitmap = MakeBitmap(1, 1, PIXEL_555);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  dc.DrawBitmap(sprite.get(), 0, 0, 1, 1, 0, 0, TRANSPARENT_NONE, COLOR_MAP_FROM_PALETTES);
  EXPECT_EQ(bitmap->GetPixel(0, 0), 0u);
  // The same blit without the colour map does draw, so the empty result above comes from the map
  // and not from the pair of depths. Index 0 counts as an ordinary colour here and gives the
  // palette's white.
  dc.DrawBitmap(sprite.get(), 0, 0, 1, 1, 0, 0, TRANSPARENT_NONE, nullptr);
  EXPECT_EQ(bitmap->GetPixel(0, 0), 0x7FFFu);
}

TEST(CDC, TilesCoverTheAreaOnAGrid) {
  // A 16 x 16 tile over a 40 x 20 area: a 3 x 2 grid cut by the area.
  auto tile = Pattern8(16, 16, [](int x, int y) { return static_cast<u32>(x == 0 && y == 0 ? 1 : 2); });
  auto bitmap = MakeBitmap(50, 30, PIXEL_PAL8);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  // The area is 40 x 20, so tiles start at x = 5, 21, 37 and y = 5, 21. The last column of tiles
  // is cut to 8 pixels and the last row to 4. Only a tile's top left pixel is 1, which makes six
  // of them, and no tile pixel is 0, so a zero means uncovered.
  dc.DrawTiled(TWinRect{5, 5, 44, 24}, tile.get(), TWinRect{0, 0, 15, 15}, TRANSPARENT_NONE, nullptr, 0, 0);
  int corners = 0;
  int covered = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 50; ++x) {
      const u32 v = bitmap->GetPixel(x, y);
      const bool inside = x >= 5 && x <= 44 && y >= 5 && y <= 24;
      EXPECT_EQ(v != 0, inside) << x << "," << y;
      covered += v != 0;
      if (v == 1) {
        ++corners;
        EXPECT_EQ((x - 5) % 16, 0);
        EXPECT_EQ((y - 5) % 16, 0);
      }
    }
  }
  EXPECT_EQ(corners, 6);
  EXPECT_EQ(covered, 40 * 20);
}

TEST(CDC, TilingWithPhaseMatchesGoldenAndTheGenericPath) {
  // The remainder keeps all values inside the legend. The part used as the tile ends at 1 + 5 + 24
  // = 30, so it never wraps and its twelve pixels stay distinct.
  auto source = Pattern8(8, 6, [](int x, int y) { return static_cast<u32>(1 + x + y * 8) % 36; });
  // Tile = columns 2..5, rows 1..3 of the source (values A..).
  const TWinRect tileRect{2, 1, 5, 3};
  auto fast = MakeBitmap(20, 12, PIXEL_PAL8);
  auto generic = MakeBitmap(20, 12, PIXEL_PAL8, ROW_BOTTOM_UP);
  Fill(*fast, 0);
  Fill(*generic, 0);
  CMemoryDC fastDc(fast.get());
  CMemoryDC genericDc(generic.get());
  // Origin and clip are the same on both surfaces, so their pictures may differ only through the
  // drawing path or the row order.
  for (CMemoryDC* dc : {&fastDc, &genericDc}) {
    dc->OffsetOrigin(1, 1);
    dc->SetClipRect(TWinRect{0, 0, 16, 9});
  }
  // Negative phases count like positive ones.
  fastDc.DrawTiled(TWinRect{1, 1, 17, 12}, source.get(), tileRect, TRANSPARENT_NONE, nullptr, 1, -2);
  // The qualified name calls the CDC version directly, without virtual dispatch. Its phases have
  // the opposite signs of the call above and must still give the same picture.
  genericDc.CDC::DrawTiled(TWinRect{1, 1, 17, 12}, source.get(), tileRect, TRANSPARENT_NONE, nullptr, -1, 2);
  ExpectGoldenPicture("tiled_phase", *fast, Indices());
  EXPECT_EQ(Render(*fast, Indices()), Render(*generic, Indices()));
  // The clip was restored.
  EXPECT_EQ(fastDc.GetClipRect(), (TWinRect{0, 0, 16, 9}));
}

TEST(CDC, NineSliceMatchesGolden) {
  // A 6 x 5 frame image of distinct pixels: columns 2 | 2 | 2, rows 2 | 1 | 2.
  auto source = Pattern8(6, 5, [](int x, int y) { return static_cast<u32>(1 + x + 6 * y); });
  auto bitmap = MakeBitmap(16, 11, PIXEL_PAL8);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  // The target is 14 x 9. Borders of 2 pixels leave a middle of 10 x 5, which the 2 x 1 centre
  // piece fills in whole repeats. One pixel of background remains around the target to reveal
  // overdrawing.
  dc.DrawFrameTiled(TWinRect{1, 1, 14, 9}, source.get(), TWinRect{0, 0, 5, 4}, 2, 2, 2, 1, TRANSPARENT_NONE,
                    nullptr);
  ExpectGoldenPicture("nine_slice", *bitmap, Indices());
}

TEST(CDC, CursorIsDrawnAtItsHotSpot) {
  auto image = Pattern8(3, 3, [](int x, int y) { return static_cast<u32>(x == y ? 7 : 0); });
  CCursor cursor;
  cursor.image = image.get();
  cursor.hotX = 1;
  cursor.hotY = 1;
  cursor.transparent = 0;
  auto bitmap = MakeBitmap(4, 4, PIXEL_PAL8);
  Fill(*bitmap, 1);
  CMemoryDC dc(bitmap.get());
  // The hot spot is what lands on the given point, so the image's top left goes to (1 - 1, 2 - 1)
  // = (0, 1). Its diagonal then covers (0, 1), (1, 2) and (2, 3), and the zeros beside it leave
  // the background alone.
  dc.DrawCursor(&cursor, TWinPoint{1, 2});
  EXPECT_EQ(Render(*bitmap, Indices()),
            "1111\n"
            "7111\n"
            "1711\n"
            "1171\n");
  CCursor none;
  // A cursor that was never given an image must be accepted by the call. No pixels are compared
  // afterwards.
  dc.DrawCursor(&none, TWinPoint{0, 0});
  EXPECT_EQ(std::string(none.GetClassId()), "CCursor");
}

TEST(CDC, CopyBitmapNeedsEqualDepth) {
  auto source = MakeBitmap(2, 2, PIXEL_565);
  Fill(*source, 0xFFFF);
  auto bitmap = MakeBitmap(2, 2, PIXEL_555);
  Fill(*bitmap, 0);
  CMemoryDC dc(bitmap.get());
  dc.CopyBitmap(source.get(), 0, 0, 2, 2, 0, 0);  // raw: no conversion to 5-5-5
  EXPECT_EQ(bitmap->GetPixel(1, 1), 0xFFFFu);
  auto deep = MakeBitmap(2, 2, PIXEL_24);
  Fill(*deep, 0x010101);
  // The depths differ this time, so the copy must leave the target alone, and the 0xFFFF from the
  // copy before has to survive.
  dc.CopyBitmap(deep.get(), 0, 0, 2, 2, 0, 0);
  EXPECT_EQ(bitmap->GetPixel(1, 1), 0xFFFFu);
}
