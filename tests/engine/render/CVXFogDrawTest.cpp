// The fog's picture against a reference drawn cell by cell, its shade and
// dither tables against their definitions, and its clipping.

#include <algorithm>

#include "engine/render/CVXFog.h"
#include "tests/engine/render/FogFixture.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "zovm/gfx/CDC.h"

namespace visible_test {
namespace {

// The base 8 x 8 ordered dither matrix.
constexpr i32 BASE_MATRIX[8][8] = {
    {0, 48, 12, 60, 3, 51, 15, 63}, {32, 16, 44, 28, 35, 19, 47, 31}, {8, 56, 4, 52, 11, 59, 7, 55},
    {40, 24, 36, 20, 43, 27, 39, 23}, {2, 50, 14, 62, 1, 49, 13, 61},  {34, 18, 46, 30, 33, 17, 45, 29},
    {10, 58, 6, 54, 9, 57, 5, 53},   {42, 26, 38, 22, 41, 25, 37, 21},
};

i32 Offset(i32 row, i32 col) { return (32 * (BASE_MATRIX[row & 7][col & 7] - 32) + 32) >> 6; }

// A pixel darkened to a level, channel by channel.
u16 Darken(u32 pixel, i32 level) {
  const i32 b = 68 * level / 31;
  if (b > 32) return static_cast<u16>(pixel & 0x7FFF);
  return render_test::PerChannel(pixel, pixel, [b](i32, i32 d) { return d * b >> 5; });
}

// What the fog makes of one pixel of value f with the dither offset o.
u16 Fogged(u32 pixel, i32 f, i32 o) { return f + o <= 0x3A00 ? Darken(pixel, (f + o) >> 10) : static_cast<u16>(pixel); }

TEST(FogTables, ShadeAndDitherFollowTheirDefinitions) {
  const TVXFogShadeTables& t = GetFogShadeTables();
  const i32 scales[17] = {0, 2, 4, 6, 8, 10, 13, 15, 17, 19, 21, 24, 26, 28, 30, 32, 35};
  for (i32 k = 0; k < 17; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(FogShadeScale(k), scales[k]);
    for (u32 p : {0x0000u, 0x7FFFu, 0x1234u, 0x5AD6u, 0x7C1Fu, 0x03E0u}) EXPECT_EQ(t.Shade(k, p), Darken(p, k)) << p;
  }
  EXPECT_EQ(t.Shade(16, 0x8421), 0x0421) << "the top bit of a pixel is not part of its colour";
}

class FogDrawTest : public FogTest {
 public:
  // The view ends on the screen row of a fog row boundary (map y 512), so
  // every block of the picture lies between four cells.
  static constexpr i32 WIDTH = 320, HEIGHT = 363;

  void SetUp() override {
    FogTest::SetUp();
    manager->SetViewRect({0, 0, WIDTH - 1, HEIGHT - 1});
    ClearDirty();
  }

  // Cells from values whose bands (value >> 9) all differ: 3 x 3 blocks of
  // one value with single odd cells, so that runs and gradients both occur.
  void FillPattern() {
    static constexpr u16 kValues[] = {0, 0x0600, 0x2000, 0x2A00, 0x3400, 0x3A00, 0x3C00, 0x3E00};
    u32 seed = 12345;
    for (i32 row = 0; row < fog->GetRows(); ++row) {
      for (i32 col = 0; col < fog->GetStride(); ++col) {
        seed = seed * 1103515245u + 12345u;
        const u32 block = static_cast<u32>((row / 3) * 131 + (col / 3) * 17);
        const u32 pick = (seed >> 16) % 7 == 0 ? seed >> 20 : block;
        fog->CurrentCells()[static_cast<size_t>(row * fog->GetStride() + col)] = kValues[pick % 8];
      }
    }
  }

  // The picture block by block: block k of a strip lies between the fog
  // row boundaries k - 1 and k, from the row below the previous boundary's
  // screen row down to its own. The strips run over the columns left to
  // right as the drawing cuts them (16-pixel groups); a strip's corner
  // values are the cells at its edges, interpolated along the row.
  void DrawReference(CBitmap& out, i32 left = 0, i32 right = WIDTH - 1) const {
    auto edge = [this](i32 x, i32 k) {
      const i32 a = fog->CurrentAt(x >> 4, k), b = fog->CurrentAt((x >> 4) + 1, k);
      return a + ((b - a) * (x & 15) >> 4);
    };
    for (i32 x1 = left; x1 <= right;) {
      const i32 x2 = std::min((x1 & ~15) + 16, right + 1), width = x2 - x1;
      for (i32 k = 1; 16 * k <= 512; ++k) {
        const i32 top = k == 1 ? 0 : (16 * (k - 1) * 181 >> 8) + 1, bottom = 16 * k * 181 >> 8;
        const i32 tl = edge(x1, k - 1), tr = edge(x2, k - 1);
        const i32 bl = edge(x1, k), br = edge(x2, k);
        const i32 rows = bottom - top + 1;
        const bool uniform = tl == tr && tl == bl && tl == br;
        const bool lit = std::min({tl, tr, bl, br}) >= 1024;
        for (i32 y = top; y <= bottom; ++y) {
          const i32 l = tl + (y - top) * ((bl - tl) / rows), r = tr + (y - top) * ((br - tr) / rows);
          for (i32 x = x1; x < x2; ++x) {
            const u32 pixel = out.GetPixel(x, y);
            u16 want = 0;
            if (uniform && tl <= 1023) {
              want = 0;
            } else if (uniform && tl > 0x3A00) {
              want = static_cast<u16>(pixel);  // clear: a uniform fill leaves even negative offsets
            } else if (uniform) {
              want = Fogged(pixel, tl, Offset(y, x) * 32);
            } else {
              const i32 f = l + (x - x1) * ((r - l) / width);
              want = Fogged(pixel, f, (lit ? Offset(y, x) : std::max(0, Offset(y, x))) * 32);
            }
            out.SetPixel(x, y, want);
          }
        }
      }
      x1 = x2;
    }
  }

  void DrawFog(CBitmap& target, const TWinRect& clip) {
    CMemoryDC dc(&target);
    dc.SetClipRect(clip);
    fog->Draw(dc, fog->zEntry);
  }
};

TEST_F(FogDrawTest, ThePictureEqualsAReferenceDrawnCellByCell) {
  FillPattern();
  auto picture = render_test::MakeTarget(WIDTH, HEIGHT);
  auto reference = render_test::MakeTarget(WIDTH, HEIGHT);
  DrawFog(*picture, {0, 0, WIDTH - 1, HEIGHT - 1});
  DrawReference(*reference);
  i32 differing = 0, black = 0, kept = 0, darkened = 0;
  const auto original = render_test::MakeTarget(WIDTH, HEIGHT);
  for (i32 y = 0; y < HEIGHT; ++y) {
    for (i32 x = 0; x < WIDTH; ++x) {
      const u32 p = picture->GetPixel(x, y), o = original->GetPixel(x, y);
      if (p != reference->GetPixel(x, y) && ++differing <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << p << " against " << reference->GetPixel(x, y);
      }
      black += p == 0;
      kept += p == o;
      darkened += p != o && p != 0;
    }
  }
  EXPECT_EQ(differing, 0);
  // The pattern shows all three kinds of pixel.
  EXPECT_GT(black, 1000);
  EXPECT_GT(kept, 1000);
  EXPECT_GT(darkened, 1000);
}

TEST_F(FogDrawTest, DrawsOnlyInsideTheClipAndNothingWithBothSwitchesOff) {
  FillPattern();
  auto full = render_test::MakeTarget(WIDTH, HEIGHT);
  DrawFog(*full, {0, 0, WIDTH - 1, HEIGHT - 1});
  auto part = render_test::MakeTarget(WIDTH, HEIGHT);
  // Strip-aligned sides; the bottom ends inside a block (row 192 closes map y 272).
  DrawFog(*part, {32, 0, 191, 200});
  const auto original = render_test::MakeTarget(WIDTH, HEIGHT);
  for (i32 y = 0; y < HEIGHT; ++y) {
    for (i32 x = 0; x < WIDTH; ++x) {
      const bool inside = x >= 32 && x <= 191 && y <= 200;
      if (!inside) {
        ASSERT_EQ(part->GetPixel(x, y), original->GetPixel(x, y)) << x << "," << y;
      } else if (y <= 192) {
        ASSERT_EQ(part->GetPixel(x, y), full->GetPixel(x, y)) << x << "," << y;
      }
    }
  }

  fog->Hide();
  fog->HideExploration();
  auto none = render_test::MakeTarget(WIDTH, HEIGHT);
  DrawFog(*none, {0, 0, WIDTH - 1, HEIGHT - 1});
  EXPECT_EQ(render_test::Pixels(*none), render_test::Pixels(*original));
}


// Random fog over random pixels (the top bit included), drawn into clips
// whose sides cut strips: the picture still equals the reference. Values
// of different cells lie in different bands, and the cells on either side
// of a cut column are equal, so every block has the reference's corners.
TEST_F(FogDrawTest, RandomFogOverRandomPixelsEqualsTheReference) {
  u32 seed = 99;
  auto next = [&seed](u32 n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto bandValue = [](u32 band) { return static_cast<u16>(band == 0 ? 0 : band == 31 ? 0x3E00 : band * 512 + 256); };
  for (i32 round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const i32 left = round == 0 ? 0 : static_cast<i32>(next(60));
    const i32 right = round == 0 ? WIDTH - 1 : WIDTH - 1 - static_cast<i32>(next(60));
    const i32 stride = fog->GetStride();
    for (i32 row = 0; row < fog->GetRows(); ++row) {
      for (i32 col = 0; col < stride; ++col) {
        u16& cell = fog->CurrentCells()[static_cast<size_t>(row * stride + col)];
        // Runs down the columns, so that uniform runs occur as well.
        cell = row > 0 && next(10) < 6 ? fog->CurrentAt(col, row - 1) : bandValue(next(32));
      }
      for (i32 cut : {left, right + 1}) {
        if (cut & 15) fog->CurrentCells()[static_cast<size_t>(row * stride + (cut >> 4) + 1)] = fog->CurrentAt(cut >> 4, row);
      }
    }
    auto picture = render_test::MakeBitmap(WIDTH, HEIGHT, PIXEL_555, round % 2 ? ROW_TOP_DOWN : ROW_BOTTOM_UP);
    for (i32 y = 0; y < HEIGHT; ++y) {
      for (i32 x = 0; x < WIDTH; ++x) picture->SetPixel(x, y, next(0x10000));
    }
    auto reference = render_test::MakeBitmap(WIDTH, HEIGHT, PIXEL_555);
    for (i32 y = 0; y < HEIGHT; ++y) {
      for (i32 x = 0; x < WIDTH; ++x) reference->SetPixel(x, y, picture->GetPixel(x, y));
    }
    DrawFog(*picture, {static_cast<i16>(left), 0, static_cast<i16>(right), HEIGHT - 1});
    DrawReference(*reference, left, right);
    i32 differing = 0;
    for (i32 y = 0; y < HEIGHT; ++y) {
      for (i32 x = 0; x < WIDTH; ++x) {
        if (picture->GetPixel(x, y) != reference->GetPixel(x, y) && ++differing <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << picture->GetPixel(x, y) << " against "
                        << reference->GetPixel(x, y);
        }
      }
    }
    ASSERT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace visible_test
