/*
 * Feeds small bitmaps to CursorImageToArgb and compares the 32-bit ARGB pixels it writes for an OS
 * cursor. A CCursor only points at its image, so a local unique_ptr keeps the bitmap alive during
 * the conversion. The output is one square, OS_CURSOR_SIZE pixels to a row, so image pixel (x, y)
 * is found at y * OS_CURSOR_SIZE + x. The last test turns to CWinCursor, which is made from a
 * system cursor name instead of an image.
 */
#include "zovm/ui/CWinCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr u32 CLEAR = 0;
constexpr u32 BLACK = 0xFF000000u;
constexpr u32 WHITE = 0xFFFFFFFFu;

// Fills with raw pixel values, so what fill means depends on type: an index for PIXEL_PAL8, a
// packed colour otherwise. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::unique_ptr<CBitmap> Image(i16 width, i16 height, TPixelType type, u32 fill) {
  auto image = std::make_unique<CBitmap>();
  EXPECT_EQ(image->Create(width, height, type, type == PIXEL_PAL8 ? std::make_unique<CPalette>() : nullptr,
                          ROW_BOTTOM_UP, 0),
            nullptr);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) image->SetPixel(x, y, fill);
  }
  return image;
}

TEST(CWinCursor, EightBitImageBecomesBlackWhiteAndTransparent) {
  auto image = Image(3, 2, PIXEL_PAL8, 0);
  image->SetPixel(1, 0, 5);  // transparent value
  image->SetPixel(2, 0, 7);
  image->SetPixel(0, 1, 255);
  CCursor cursor;
  cursor.image = image.get();
  cursor.transparent = 5;
  // The filler equals none of the expected colours, so a pixel the conversion leaves unwritten
  // fails its check.
  std::vector<u32> argb(OS_CURSOR_SIZE * OS_CURSOR_SIZE, 0x12345678);
  ASSERT_TRUE(CursorImageToArgb(&cursor, argb.data()));
  // Raw 0 turns black and the other values, here 7 and 255, turn white. Row 0 of the image comes
  // first in the output although the bitmap is stored bottom up.
  EXPECT_EQ(argb[0], BLACK);
  EXPECT_EQ(argb[1], CLEAR);
  EXPECT_EQ(argb[2], WHITE);
  EXPECT_EQ(argb[OS_CURSOR_SIZE + 0], WHITE);
  EXPECT_EQ(argb[OS_CURSOR_SIZE + 1], BLACK);
  EXPECT_EQ(argb[3], CLEAR);                    // beside the image
  EXPECT_EQ(argb[2 * OS_CURSOR_SIZE], CLEAR);  // below it
}

TEST(CWinCursor, ImagesAreCutToTheCursorSizeAndOthersRefused) {
  auto big = Image(40, 40, PIXEL_PAL8, 1);
  CCursor cursor;
  cursor.image = big.get();
  std::vector<u32> argb(OS_CURSOR_SIZE * OS_CURSOR_SIZE);
  ASSERT_TRUE(CursorImageToArgb(&cursor, argb.data()));
  EXPECT_EQ(std::count(argb.begin(), argb.end(), WHITE), OS_CURSOR_SIZE * OS_CURSOR_SIZE);

  auto clear = Image(16, 16, PIXEL_PAL8, 9);
  cursor.image = clear.get();
  cursor.transparent = 9;
  // The buffer is still all white from the big image, so this also shows that the area beyond 16 x
  // 16 is cleared.
  ASSERT_TRUE(CursorImageToArgb(&cursor, argb.data()));
  EXPECT_EQ(std::count(argb.begin(), argb.end(), CLEAR), OS_CURSOR_SIZE * OS_CURSOR_SIZE);  // invisible

  auto none = std::make_unique<CBitmap>();
  cursor.image = none.get();  // no pixels
  EXPECT_FALSE(CursorImageToArgb(&cursor, argb.data()));
  cursor.image = nullptr;
  EXPECT_FALSE(CursorImageToArgb(&cursor, argb.data()));
  EXPECT_FALSE(CursorImageToArgb(nullptr, argb.data()));
}

TEST(CWinCursor, PicturesKeepTheirColours) {
  // 8-bit with a palette, 16-bit 5-5-5 and 24-bit: the colour, opaque; the
  // transparent raw value see-through.
  auto paletted = Image(2, 1, PIXEL_PAL8, 1);
  ASSERT_EQ(paletted->GetPalette()->SetSize(3), nullptr);
  ASSERT_EQ(paletted->GetPalette()->SetEntry(0, 0x000000), nullptr);
  ASSERT_EQ(paletted->GetPalette()->SetEntry(1, 0xC02010), nullptr);
  ASSERT_EQ(paletted->GetPalette()->SetEntry(2, 0xFF00FF), nullptr);
  paletted->SetPixel(1, 0, 2);
  // Five full bits widen to eight: 0x7C00 must come out as 0xFFFF0000, not as a slightly darker
  // red.
  auto high = Image(2, 1, PIXEL_555, 0x7C00);  // red
  high->SetPixel(1, 0, 0x001F);                 // blue
  auto rgb = Image(2, 1, PIXEL_24, 0x123456);
  struct Case {
    const char* name;
    CBitmap* image;
    u32 transparent;
    u32 want0;
    u32 want1;
  };
  // The transparent value is compared with the raw pixel, not with its colour: palette index 2,
  // the word 0x001F, or the 24-bit 0x123456.
  const Case cases[] = {
      {"8-bit palette", paletted.get(), 2, 0xFFC02010u, CLEAR},
      {"16-bit", high.get(), 0x001F, 0xFFFF0000u, CLEAR},
      {"16-bit, nothing see-through", high.get(), TRANSPARENT_NONE, 0xFFFF0000u, 0xFF0000FFu},
      {"24-bit", rgb.get(), 0x123456, CLEAR, CLEAR},
      {"24-bit opaque", rgb.get(), 0, 0xFF123456u, 0xFF123456u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCursor cursor;
    cursor.image = c.image;
    cursor.transparent = c.transparent;
    std::vector<u32> argb(OS_CURSOR_SIZE * OS_CURSOR_SIZE, 0x12345678);
    ASSERT_TRUE(CursorImageToArgb(&cursor, argb.data()));
    EXPECT_EQ(argb[0], c.want0);
    EXPECT_EQ(argb[1], c.want1);
    EXPECT_EQ(argb[2], CLEAR);
  }
}

TEST(CWinCursor, OnlyKnownNamesGiveCursors) {
  EXPECT_TRUE(CWinCursor::IsSystemName("IDC_WAIT"));
  EXPECT_TRUE(CWinCursor::IsSystemName("IDC_HAND"));
  EXPECT_FALSE(CWinCursor::IsSystemName("idc_wait"));  // exact spelling
  EXPECT_FALSE(CWinCursor::IsSystemName("IDC_ATTACK"));
  EXPECT_FALSE(CWinCursor::IsSystemName(nullptr));
  EXPECT_FALSE(CWinCursor("IDC_WAIT", 0).HasOsCursor());  // not loaded
  EXPECT_FALSE(CWinCursor("IDC_NOSUCHCURSOR", 1).HasOsCursor());
  EXPECT_FALSE(CWinCursor(nullptr, 1).HasOsCursor());
  CWinCursor named("IDC_ARROW", 1);
  // The cast starts from the base pointer, so it has to find the real class at run time.
  EXPECT_NE(ObjectCast<CWinCursor>(static_cast<CCursor*>(&named)), nullptr);
}

}  // namespace
