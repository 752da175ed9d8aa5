#include "zovm/gfx/ColorTools.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"

namespace {

// A bitmap of the given type whose pixels are set by fn(x, y) -> raw value.
template <class Fn>
void FillPixels(CBitmap& bitmap, i16 width, i16 height, TPixelType type, Fn fn) {
  ASSERT_EQ(bitmap.Create(width, height, type, nullptr, ROW_TOP_DOWN, 0), nullptr);
  TMemLock lock(bitmap.GetPixels());
  ASSERT_TRUE(lock);
  for (i16 y = 0; y < height; ++y) {
    for (i16 x = 0; x < width; ++x) bitmap.SetPixel(x, y, fn(x, y));
  }
}

u32 Entry(const CPalette& palette, u32 i) {
  u32 entry = 0;
  EXPECT_EQ(palette.GetEntry(i, &entry), nullptr);
  return entry;
}

TEST(ColorTools, HundredColoursGiveHundredExactEntries) {
  // 24-bit: colours (red 10 i, green 255 - 2 i, blue i) for i < 100, each on a row of 3 pixels.
  CBitmap bitmap;
  FillPixels(bitmap, 3, 100, PIXEL_24, [](i16, i16 y) { return u32(y) | u32(255 - 2 * y) << 8 | u32(10 * y % 256) << 16; });
  TQuantColors colors;
  ASSERT_EQ(CountColors24(bitmap, colors), nullptr);
  ASSERT_EQ(colors.GetCount(), 100u);
  // Newest first: the last row's colour leads.
  EXPECT_EQ(colors[0].blue, 99u);
  EXPECT_EQ(colors[0].count, 3u);
  TQuantColors boxes;
  ASSERT_EQ(SplitColorBoxes(boxes, colors.Get(), colors.GetCount(), 256), nullptr);
  ASSERT_EQ(boxes.GetCount(), 100u);
  std::unique_ptr<CPalette> palette;
  ASSERT_EQ(MakeQuantPalette(palette, boxes.Get(), boxes.GetCount()), nullptr);
  ASSERT_EQ(palette->GetCount(), 100u);
  std::set<u32> want, got;
  for (u32 y = 0; y < 100; ++y) want.insert(y | (255 - 2 * y) << 8 | (10 * y % 256) << 16);
  for (u32 i = 0; i < 100; ++i) got.insert(Entry(*palette, i));
  EXPECT_EQ(got, want);
}

TEST(ColorTools, SingleColourAndFifteenBitCounts) {
  CBitmap one;
  FillPixels(one, 4, 4, PIXEL_555, [](i16, i16) { return u32(Pixel555(0xF8, 0x80, 0x08)); });
  TQuantColors colors;
  ASSERT_EQ(CountColors16(one, colors), nullptr);
  ASSERT_EQ(colors.GetCount(), 1u);
  EXPECT_EQ(colors[0].red, 0xF8 * 2);
  EXPECT_EQ(colors[0].green, 0x80 * 3);
  EXPECT_EQ(colors[0].blue, 0x08);
  EXPECT_EQ(colors[0].count, 16u);
  TQuantColors boxes;
  ASSERT_EQ(SplitColorBoxes(boxes, colors.Get(), 1, 192), nullptr);
  ASSERT_EQ(boxes.GetCount(), 1u);
  std::unique_ptr<CPalette> palette;
  ASSERT_EQ(MakeQuantPalette(palette, boxes.Get(), 1), nullptr);
  EXPECT_EQ(Entry(*palette, 0), 0xF88008u);

  // Ascending 15-bit order; the high bit is ignored.
  CBitmap two;
  FillPixels(two, 2, 1, PIXEL_555, [](i16 x, i16) { return x ? 0x8001u : 0x7C00u; });
  ASSERT_EQ(CountColors16(two, colors), nullptr);
  ASSERT_EQ(colors.GetCount(), 2u);
  EXPECT_EQ(colors[0].blue, 8u);
  EXPECT_EQ(colors[1].red, 31u * 16);
}

TEST(ColorTools, SplitsByCountThenBySpread) {
  // Four colours: two near black (many pixels), two far apart (few pixels).
  TQuantColor records[4] = {{0, 0, 0, 100}, {2, 3, 1, 100}, {500, 0, 0, 1}, {0, 700, 255, 1}};
  TQuantColors boxes;
  ASSERT_EQ(SplitColorBoxes(boxes, records, 4, 2), nullptr);
  ASSERT_EQ(boxes.GetCount(), 2u);
  // Green has the largest range: the split runs at green 350.
  u32 total = boxes[0].count + boxes[1].count;
  EXPECT_EQ(total, 202u);
  const TQuantColor& low = boxes[0].green < boxes[1].green ? boxes[0] : boxes[1];
  EXPECT_EQ(low.count, 201u);
  // (500 + 201 / 2) / 201 rounds to 2 for red; (300 + 100) / 201 to 1 for green.
  EXPECT_EQ(low.red, (0 * 100 + 2 * 100 + 500 + 100) / 201);
  EXPECT_EQ(low.green, (3 * 100 + 100) / 201);
  EXPECT_EQ(PickSplitBox(nullptr, 0, 0), 0u);
  TQuantBox picks[3] = {};
  picks[0].spread = 5, picks[0].count = 2;
  picks[1].spread = 9, picks[1].count = 3;
  picks[2].spread = 0, picks[2].count = 9;
  EXPECT_EQ(PickSplitBox(picks, 3, 5), 1u);  // 5 < 6: largest spread
  picks[0].count = 4;
  EXPECT_EQ(PickSplitBox(picks, 3, 6), 0u);  // most records among those that can split
  EXPECT_EQ(SplitColorBoxes(boxes, records, 0, 4), ERR_UNKNOWN);
}

TEST(ColorTools, CountersRefuseWhatTheyCannotRead) {
  CBitmap empty;
  TQuantColors colors;
  EXPECT_EQ(CountColors16(empty, colors), ERR_UNKNOWN);
  EXPECT_EQ(CountColors24(empty, colors), ERR_NOTIMPLEMENTED);
  CBitmap wide;
  ASSERT_EQ(wide.Create(2, 2, PIXEL_32, nullptr, ROW_BOTTOM_UP, 0), nullptr);
  {
    TMemLock lock(wide.GetPixels());
    for (i16 y = 0; y < 2; ++y) {
      for (i16 x = 0; x < 2; ++x) wide.SetPixel(x, y, 0xFF000000u | u32(x));
    }
  }
  // The fourth byte does not count.
  ASSERT_EQ(CountColors24(wide, colors), nullptr);
  EXPECT_EQ(colors.GetCount(), 2u);
}

TEST(ColorTools, FewColoursStayExactManyAreBounded) {
  // 20 colours over 40 x 30 pixels, as the image builders count them.
  CBitmap bitmap;
  FillPixels(bitmap, 40, 30, PIXEL_24, [](i16 x, i16 y) { return u32((x % 5) * 0x300000 + (y % 4) * 0x50); });
  TQuantColors colors;
  ASSERT_EQ(CountColors24(bitmap, colors), nullptr);
  ASSERT_EQ(colors.GetCount(), 20u);
  TQuantColors boxes;
  ASSERT_EQ(SplitColorBoxes(boxes, colors.Get(), colors.GetCount(), 256), nullptr);
  ASSERT_EQ(boxes.GetCount(), 20u);
  std::set<u32> want, got;
  u32 pixels = 0;
  for (u32 i = 0; i < 20; ++i) {
    want.insert((i / 4) * 0x300000 + (i % 4) * 0x50);
    got.insert(QuantColorValue(boxes[i]));
    pixels += boxes[i].count;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(pixels, 1200u);
  ASSERT_EQ(SplitColorBoxes(boxes, colors.Get(), colors.GetCount(), 6), nullptr);
  EXPECT_EQ(boxes.GetCount(), 6u);
  std::unique_ptr<CPalette> palette;
  ASSERT_EQ(MakeQuantPalette(palette, boxes.Get(), boxes.GetCount()), nullptr);
  EXPECT_EQ(palette->GetCount(), 6u);
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(Entry(*palette, i), QuantColorValue(boxes[i]));
}

TEST(ColorTools, DitherMatrix) {
  i8 m[64];
  MakeDitherMatrix(m, 64);
  std::set<int> values(m, m + 64);
  EXPECT_EQ(values.size(), 64u);
  EXPECT_EQ(*values.begin(), -32);
  EXPECT_EQ(*values.rbegin(), 31);
  EXPECT_EQ(m[0], -32);
  EXPECT_EQ(m[1], 48 - 32);
  EXPECT_EQ(m[8], 32 - 32);
  EXPECT_EQ(m[9], 16 - 32);
  MakeDitherMatrix(m, 0);
  for (i8 v : m) EXPECT_EQ(v, 0);
}

TEST(ColorTools, DitherTo555) {
  i8 m[64];
  MakeDitherMatrix(m, 64);
  // 2 x 2 pixels: mid grey, white, black, and a transparent magenta.
  const u8 source[2 * 6] = {100, 100, 100, 255, 255, 255, 0, 0, 0, 255, 0, 255};
  u8 target[2 * 4] = {0, 0, 0, 0, 0, 0, 0xAA, 0xBB};
  ASSERT_EQ(DitherTo555(source, target, 6, 4, 2, 2, 0xFF00FF, m), nullptr);
  auto pixel = [&](int i) { return u16(target[2 * i] | target[2 * i + 1] << 8); };
  auto dithered = [](int grey, int add) {
    const int v = grey + add < 0 ? 0 : grey + add > 255 ? 255 : grey + add;
    return u16((v & 0xF8) << 7 | (v & 0xF8) << 2 | v >> 3);
  };
  // Pixel (x, y) takes the entry at row (1 - y) & 7, column (1 - x) & 7.
  EXPECT_EQ(m[9], -16);
  EXPECT_EQ(pixel(0), dithered(100, m[1 * 8 + 1]));
  EXPECT_EQ(pixel(1), dithered(255, m[1 * 8 + 0]));
  EXPECT_EQ(pixel(2), dithered(0, m[0 * 8 + 1]));
  EXPECT_EQ(pixel(2), u16(16 << 7 | 16 << 2 | 2));
  EXPECT_EQ(pixel(3), 0xBBAAu);
  EXPECT_EQ(DitherTo555(source, target, 6, 4, 0, 2, -1, m), ERR_UNKNOWN);
  EXPECT_EQ(DitherTo555(source, target, 6, 4, 2, 2, -1, nullptr), ERR_UNKNOWN);
  EXPECT_EQ(DitherTo555(nullptr, target, 6, 4, 2, 2, -1, m), ERR_UNKNOWN);
}

TEST(ColorTools, RoundingBiasKeepsAFlatColoursMean) {
  // 132 lies halfway between the 5-bit steps 128 and 136. The matrix of
  // amplitude 8 (entries -4..4) alone truncates nearly everything down;
  // with half a step added about half the pixels go up.
  i8 m[64];
  MakeDitherMatrix(m, 8);
  u8 source[8 * 8 * 3];
  for (u8& b : source) b = 132;
  struct Case {
    i32 bias;
    int minHigh, maxHigh;
  };
  for (const Case& c : {Case{DITHER_TRUNCATE, 0, 8}, Case{DITHER_ROUND, 24, 40}}) {
    SCOPED_TRACE(c.bias);
    u8 target[8 * 8 * 2] = {};
    ASSERT_EQ(DitherTo555(source, target, 24, 16, 8, 8, -1, m, c.bias), nullptr);
    int high = 0;
    for (int i = 0; i < 64; ++i) {
      const u16 pixel = u16(target[2 * i] | target[2 * i + 1] << 8);
      EXPECT_EQ(pixel & 0x1F, (pixel >> 5) & 0x1F);  // grey stays grey
      high += (pixel & 0x1F) == 17;
    }
    EXPECT_GE(high, c.minHigh);
    EXPECT_LE(high, c.maxHigh);
  }
}

TEST(ColorTools, HueSaturationValue) {
  struct Case {
    const char* name;
    u8 blue, green, red;
    u16 hue, saturation, value;
    bool roundTrip;
  };
  const Case cases[] = {
      {"red", 0, 0, 255, 0, 4096, 4080, true},
      {"green", 0, 255, 0, 1364, 4096, 4080, true},
      {"blue", 255, 0, 0, 2728, 4096, 4080, true},
      {"grey", 128, 128, 128, HSV_HUE_UNDEFINED, 0, 2048, true},
      {"black", 0, 0, 0, HSV_HUE_UNDEFINED, 0, 0, true},
      // The fixed point loses a little: magenta comes back with blue 253.
      {"magenta side", 255, 0, 255, 4096 - 682, 4096, 4080, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u8 colour[3] = {c.blue, c.green, c.red};
    THsv hsv;
    RgbToHsv(hsv, colour);
    EXPECT_EQ(hsv.hue, c.hue);
    EXPECT_EQ(hsv.saturation, c.saturation);
    EXPECT_EQ(hsv.value, c.value);
    u8 back[4] = {1, 2, 3, 4};
    HsvToRgb(back, hsv);
    EXPECT_EQ(back[3], 0);
    if (!c.roundTrip) continue;
    EXPECT_EQ(back[0], c.blue);
    EXPECT_EQ(back[1], c.green);
    EXPECT_EQ(back[2], c.red);
  }
  // The last hues wrap to the first sector instead of leaving the colour as it was.
  u8 out[4] = {9, 9, 9, 9};
  HsvToRgb(out, THsv{4093, 4096, 4080});
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
