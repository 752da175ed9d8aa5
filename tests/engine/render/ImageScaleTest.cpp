/*
 * Generated 5-5-5 bitmaps are scaled from one rect to another, and the result is compared with
 * values worked out in the test. Shrinking is expected to average by covered area and enlarging to
 * repeat pixels. The clip and the destination's edges may only hide pixels, not shift the
 * sampling. ImageScaleRect's outcome is judged by pixels alone, so refused calls are recognised by
 * a fill that stays unchanged.
 */
#include "engine/render/ImageScale.h"

#include <gtest/gtest.h>

#include "tests/zovm/gfx/GfxTestUtil.h"

using gfxtest::MakeBitmap;

namespace {

// Channels are not masked here: a value above 31 would spill into the channel above it.
u16 Rgb(u32 r, u32 g, u32 b) { return static_cast<u16>(r << 10 | g << 5 | b); }

// A source of distinct channel values everywhere.
std::unique_ptr<CBitmap> ScalePattern(i16 w, i16 h) {
  auto b = MakeBitmap(w, h, PIXEL_555);
  for (i16 y = 0; y < h; ++y) {
    for (i16 x = 0; x < w; ++x) b->SetPixel(x, y, Rgb((x * 3 + y) % 32, (x + y * 5) % 32, (x * y) % 32));
  }
  return b;
}

// Both ends are inclusive, so a width of 32 is written 0 to 31. The casts keep only 16 bits, so
// callers must stay within -32768 to 32767.
TWinRect Rect(i32 l, i32 t, i32 r, i32 b) {
  return {static_cast<i16>(l), static_cast<i16>(t), static_cast<i16>(r), static_cast<i16>(b)};
}

const TWinRect NO_CLIP = Rect(-32768, -32768, 32767, 32767);

}  // namespace

TEST(ImageScaleRect, HalvingAveragesEachTwoByTwoBlock) {
  auto src = ScalePattern(64, 64);
  auto dst = MakeBitmap(32, 32, PIXEL_555);
  ImageScaleRect(*dst, Rect(0, 0, 31, 31), *src, Rect(0, 0, 63, 63), NO_CLIP);
  for (i32 y = 0; y < 32; ++y) {
    for (i32 x = 0; x < 32; ++x) {
      u32 sum[3] = {0, 0, 0};
      for (i32 dy = 0; dy < 2; ++dy) {
        for (i32 dx = 0; dx < 2; ++dx) {
          const u32 p = src->GetPixel(x * 2 + dx, y * 2 + dy);
          // The shifts bring red, green and blue down to 0-31 before adding, so carries cannot
          // cross channels. A sum of 6 gives (12 + 4) / 8 = 2, while 5 gives 14 / 8 = 1.
          sum[0] += p >> 10 & 31, sum[1] += p >> 5 & 31, sum[2] += p & 31;
        }
      }
      // trunc(sum / 4 + 0.5): halves round up.
      const u16 want = Rgb((sum[0] * 2 + 4) / 8, (sum[1] * 2 + 4) / 8, (sum[2] * 2 + 4) / 8);
      ASSERT_EQ(dst->GetPixel(x, y), want) << x << "," << y;
    }
  }
}

TEST(ImageScaleRect, DoublingRepeatsEachPixel) {
  auto src = ScalePattern(16, 12);
  auto dst = MakeBitmap(32, 24, PIXEL_555);
  ImageScaleRect(*dst, Rect(0, 0, 31, 23), *src, Rect(0, 0, 15, 11), NO_CLIP);
  for (i32 y = 0; y < 24; ++y) {
    // Integer division names the source: destination columns 6 and 7 both read column 3.
    for (i32 x = 0; x < 32; ++x) ASSERT_EQ(dst->GetPixel(x, y), src->GetPixel(x / 2, y / 2)) << x << "," << y;
  }
}

TEST(ImageScaleRect, ThirdsWeighPartlyCoveredPixels) {
  // Three source pixels 0, 30, 0 into two: each covers 1.5 pixels, so 10 and 10.
  auto src = MakeBitmap(3, 1, PIXEL_555);
  src->SetPixel(0, 0, 0), src->SetPixel(1, 0, Rgb(30, 30, 30)), src->SetPixel(2, 0, 0);
  auto dst = MakeBitmap(2, 1, PIXEL_555);
  // The left pixel takes all of source 0 and half of source 1: (0 + 30 * 0.5) / 1.5 = 10. The
  // right one mirrors it.
  ImageScaleRect(*dst, Rect(0, 0, 1, 0), *src, Rect(0, 0, 2, 0), NO_CLIP);
  EXPECT_EQ(dst->GetPixel(0, 0), Rgb(10, 10, 10));
  EXPECT_EQ(dst->GetPixel(1, 0), Rgb(10, 10, 10));
}

TEST(ImageScaleRect, ClipMovesTheSourceWithTheDestination) {
  auto src = ScalePattern(64, 64);
  auto whole = MakeBitmap(32, 32, PIXEL_555);
  auto clipped = MakeBitmap(32, 32, PIXEL_555);
  gfxtest::Fill(*clipped, 0x1234);
  ImageScaleRect(*whole, Rect(0, 0, 31, 31), *src, Rect(0, 0, 63, 63), NO_CLIP);
  // Destination (5, 7) must still average source columns 10-11 and rows 14-15, as in the unclipped
  // run. Restarting at the source's corner would shift the picture.
  ImageScaleRect(*clipped, Rect(0, 0, 31, 31), *src, Rect(0, 0, 63, 63), Rect(5, 7, 20, 30));
  for (i32 y = 0; y < 32; ++y) {
    for (i32 x = 0; x < 32; ++x) {
      const bool inside = x >= 5 && x <= 20 && y >= 7 && y <= 30;
      ASSERT_EQ(clipped->GetPixel(x, y), inside ? whole->GetPixel(x, y) : 0x1234u) << x << "," << y;
    }
  }
}

TEST(ImageScaleRect, RefusedInputLeavesTheDestination) {
  auto src = ScalePattern(8, 8);
  auto src24 = MakeBitmap(8, 8, PIXEL_24);
  struct Case {
    const char* name;
    const CBitmap* source;
    TWinRect destRect, sourceRect, clip;
  };
  // With inclusive ends, 3 to 2 is empty, and a source right edge of 8 asks for a ninth column of
  // an 8-wide bitmap.
  const Case cases[] = {
      {"24-bit source", src24.get(), Rect(0, 0, 3, 3), Rect(0, 0, 7, 7), NO_CLIP},
      {"empty destination", src.get(), Rect(3, 0, 2, 3), Rect(0, 0, 7, 7), NO_CLIP},
      {"empty source", src.get(), Rect(0, 0, 3, 3), Rect(0, 5, 7, 4), NO_CLIP},
      {"source past the bitmap", src.get(), Rect(0, 0, 3, 3), Rect(0, 0, 8, 7), NO_CLIP},
      {"source before the bitmap", src.get(), Rect(0, 0, 3, 3), Rect(-1, 0, 7, 7), NO_CLIP},
      {"clip outside", src.get(), Rect(0, 0, 3, 3), Rect(0, 0, 7, 7), Rect(10, 10, 20, 20)},
      {"destination outside the bitmap", src.get(), Rect(100, 100, 103, 103), Rect(0, 0, 7, 7), NO_CLIP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new filled target per case keeps one case's writes from showing up in the next.
    auto dst = MakeBitmap(4, 4, PIXEL_555);
    gfxtest::Fill(*dst, 0x5555);
    ImageScaleRect(*dst, c.destRect, *c.source, c.sourceRect, c.clip);
    for (i32 y = 0; y < 4; ++y) {
      for (i32 x = 0; x < 4; ++x) ASSERT_EQ(dst->GetPixel(x, y), 0x5555u);
    }
  }
}

TEST(ImageScaleRect, DestinationPartlyOutsideTheBitmapIsCut) {
  auto src = ScalePattern(8, 8);
  auto dst = MakeBitmap(4, 4, PIXEL_555);
  // 8 x 8 into (-4..3): only the right half of the result lands.
  ImageScaleRect(*dst, Rect(-4, -4, 3, 3), *src, Rect(0, 0, 7, 7), NO_CLIP);
  for (i32 y = 0; y < 4; ++y) {
    // Source and destination rects are both 8 x 8, so the scale is 1:1 and destination (0, 0)
    // shows source (4, 4).
    for (i32 x = 0; x < 4; ++x) ASSERT_EQ(dst->GetPixel(x, y), src->GetPixel(x + 4, y + 4));
  }
}
