/*
 * Checks the reduction of a picture's colours to a palette and the ordered dithering to 15 bits.
 * Histogram, boxes and palette are run as one chain, each fed by the result before it.
 */
#include "engine/render/ColourSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/engine/render/RenderTestSupport.h"
#include "zovm/base/ScopedMemory.h"

using namespace render_test;

TEST(ColourSpace, QuantiserKeepsFewColoursAndBoundsMany) {
  auto bitmap = MakeBitmap(40, 30, PIXEL_24);
  for (i32 y = 0; y < 30; ++y) {
    // Five values of the high byte and four of the low one give 20 colours over 1200 pixels. With
    // room for 256, each colour keeps its own box and the weights add up to the pixel count.
    for (i32 x = 0; x < 40; ++x) bitmap->SetPixel(x, y, static_cast<u32>((x % 5) * 0x300000 + (y % 4) * 0x50));
  }
  std::vector<TColourCount> colours = ColourHistogram24(*bitmap);
  ASSERT_EQ(colours.size(), 20u);
  std::vector<TColourBox> boxes = QuantiseColours(colours, 256);
  ASSERT_EQ(boxes.size(), 20u);
  u32 weight = 0;
  for (const TColourBox& box : boxes) {
    EXPECT_EQ(box.length, 1u);
    weight += box.weight;
  }
  EXPECT_EQ(weight, 1200u);
  boxes = QuantiseColours(colours, 6);
  EXPECT_EQ(boxes.size(), 6u);
  std::unique_ptr<CPalette> palette;
  ASSERT_EQ(PaletteFromBoxes(palette, boxes), nullptr);
  EXPECT_EQ(palette->GetCount(), 6u);
  // 15-bit pictures count their colours widened.
  auto b15 = MakeBitmap(2, 1, PIXEL_555);
  b15->SetPixel(0, 0, 0x7C00);
  b15->SetPixel(1, 0, 0x7C00);
  colours = ColourHistogram15(*b15);
  ASSERT_EQ(colours.size(), 1u);
  // The red field 31 is shifted up by three bits: 31 * 8 = 248, or 0xF8.
  EXPECT_EQ(colours[0].colour, 0xF80000u);
  EXPECT_EQ(colours[0].count, 2u);
  EXPECT_TRUE(ColourHistogram24(*b15).empty());
}

TEST(ColourSpace, DitherMatrixIsABayerMatrix) {
  i8 matrix[64];
  BuildDitherMatrix(matrix, 64);
  std::vector<i32> sorted(matrix, matrix + 64);
  std::sort(sorted.begin(), sorted.end());
  // The 64 ranks are centred on zero, so each value from -32 to 31 occurs once. Rank 48 at index 8
  // becomes 16.
  for (i32 i = 0; i < 64; ++i) EXPECT_EQ(sorted[i], i - 32);
  // Neighbours lie far apart in the order: 0 32 8 40 ... / 48 16 56 24 ...
  EXPECT_EQ(matrix[0], -32);
  EXPECT_EQ(matrix[1], 0);
  EXPECT_EQ(matrix[8], 16);
  EXPECT_EQ(matrix[9], -16);
  BuildDitherMatrix(matrix, 0);
  EXPECT_TRUE(std::all_of(matrix, matrix + 64, [](i8 v) { return v == 0; }));
  u16 out[1];
  const u8 in[3] = {1, 2, 3};
  EXPECT_EQ(DitherTo15Bit(in, out, 3, 2, 0, 1, matrix), ERR_BADPARAMS);
  EXPECT_EQ(DitherTo15Bit(in, out, 3, 2, 1, 1, nullptr), ERR_BADPARAMS);
}
