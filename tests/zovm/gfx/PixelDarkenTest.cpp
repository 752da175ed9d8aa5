// The darkening of faded panels: each channel times alpha / 256 truncated
// (the vector path and the scalar tail alike, every pixel value), the top
// bit kept; over a surface only inside the area, the clip and the bounds,
// with the DC's origin.

#include <gtest/gtest.h>

#include <vector>

#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelDarken.h"

namespace {

TEST(PixelDarken, EachChannelTimesAlphaOver256Truncated) {
  struct Case {
    u16 pixel;
    i32 alpha;
    u16 want;
  };
  const Case cases[] = {
      {0x7FFF, 128, 0x3DEF},           // 31 * 128 / 256 = 15 in each channel
      {0x7FFF, 255, 0x7BDE},           // 30
      {0x7FFF, 1, 0x0000},             // 31 / 256 = 0
      {0x7FFF, 256, 0x7FFF},           // full: untouched
      {0x7FFF, 0, 0x0000},
      {0xFFFF, 128, 0xBDEF},           // the top bit stays
      {0x7C00, 200, 0x6000},           // red 31 -> 24
      {0x03E0, 200, 0x0300},           // green 31 -> 24
      {0x001F, 200, 0x0018},           // blue 31 -> 24
      {(9 << 10) | (17 << 5) | 3, 100, (3 << 10) | (6 << 5) | 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pixel << " at " << std::dec << c.alpha);
    // 19 copies: the vector path takes 16, the scalar one the rest.
    std::vector<u16> row(19, c.pixel);
    DarkenPixels555(row.data(), static_cast<i32>(row.size()), c.alpha);
    for (u16 p : row) EXPECT_EQ(p, c.want);
  }
  // Every pixel value at a few alphas against the formula.
  std::vector<u16> all(0x10000);
  for (i32 alpha : {1, 77, 128, 255}) {
    for (u32 p = 0; p < all.size(); ++p) all[p] = static_cast<u16>(p);
    DarkenPixels555(all.data(), static_cast<i32>(all.size()), alpha);
    for (u32 p = 0; p < all.size(); ++p) {
      const u32 r = ((p >> 10) & 31) * alpha / 256;
      const u32 g = ((p >> 5) & 31) * alpha / 256;
      const u32 b = (p & 31) * alpha / 256;
      ASSERT_EQ(all[p], (p & 0x8000) | r << 10 | g << 5 | b) << p << " " << alpha;
    }
  }
}

TEST(PixelDarken, AnAreaOfTheSurfaceWithinClipAndBounds) {
  CBitmap surface;
  ASSERT_EQ(surface.Create(20, 10, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  CMemoryDC dc(&surface);
  auto fill = [&] { dc.FillRect(TWinRect{0, 0, 19, 9}, 0x7FFF); };
  auto darkened = [&] {
    std::vector<std::pair<int, int>> at;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) {
        if (surface.GetPixel(x, y) != 0x7FFFu) at.emplace_back(x, y);
      }
    }
    return at;
  };
  // The area runs past the bounds: cut to them.
  fill();
  DarkenArea555(&dc, TWinRect{17, 8, 40, 40}, 128);
  EXPECT_EQ(darkened(), (std::vector<std::pair<int, int>>{{17, 8}, {18, 8}, {19, 8}, {17, 9}, {18, 9}, {19, 9}}));
  EXPECT_EQ(surface.GetPixel(18, 9), 0x3DEFu);
  // Moved by the origin and cut by the clip rectangle.
  fill();
  dc.OffsetOrigin(5, 2);
  dc.SetClipRect(TWinRect{0, 0, 1, 0});
  DarkenArea555(&dc, TWinRect{-3, -3, 3, 3}, 0);
  EXPECT_EQ(darkened(), (std::vector<std::pair<int, int>>{{5, 2}, {6, 2}}));
  EXPECT_EQ(surface.GetPixel(6, 2), 0u);
  // Full alpha leaves everything.
  fill();
  DarkenArea555(&dc, TWinRect{0, 0, 1, 0}, 256);
  EXPECT_TRUE(darkened().empty());
  DarkenArea555(nullptr, TWinRect{0, 0, 1, 0}, 1);
}

}  // namespace
