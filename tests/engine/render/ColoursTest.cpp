/*
 * Checks the colour side of rendering: player colours read from an ini, their 64 shades,
 * conversion of bitmaps to 15 bits, overlapping moves within a bitmap, and outlines drawn over the
 * terrain. Expected values are worked out separately in the tests, pixel by pixel or point by
 * point, and compared with the results. Player colours, timers and handles are global, so the
 * fixtures put them back or clear them for the next test. Outlines take map coordinates and give
 * screen points, with y scaled by 181/256 and the ground height subtracted.
 */
#include "engine/render/Colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "zovm/gfx/ColorTools.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"

using namespace render_test;

namespace {

// Restores the player colours a test changes.
class PlayerColorsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::copy(std::begin(g_PlayerColors), std::end(g_PlayerColors), saved); }
  void TearDown() override { std::copy(std::begin(saved), std::end(saved), g_PlayerColors); }
  u32 saved[PLAYER_COLOR_COUNT] = {};
};

// Takes one 5-bit field out of a 15-bit colour: shift 0 is blue, 5 green and 10 red.
u32 Channel(u16 v, i32 shift) { return (v >> shift) & 31u; }

}  // namespace

// Keys count from 1 and the array from 0, so id1 fills entry 0 and id13 entry 12.
TEST_F(PlayerColorsTest, LoadsNarrowsAndKeepsMissingKeys) {
  CHashIni ini(8, 16);
  CStringFile text("[PlayerColors]\r\nid1=255,128,0\r\nid13=8, 16, 255\r\n");
  ASSERT_EQ(ini.Read(&text), nullptr);
  g_PlayerColors[1] = 0xAB102030;
  LoadPlayerColors(ini);
  EXPECT_EQ(g_PlayerColors[0], 0x00FF8300u);  // 128 becomes (128 / 8) * 255 / 31 = 131
  EXPECT_EQ(g_PlayerColors[12], 0x000810FFu);
  // A missing key keeps its colour and fourth byte; it is narrowed all the same.
  EXPECT_EQ(g_PlayerColors[1], 0xAB102031u);
  // Each byte is cut to 5 bits and widened again: 0x07 gives 0, 0x0F gives 1 * 255 / 31 = 8, and
  // 0x17 gives 2 * 255 / 31 = 16.
  g_PlayerColors[1] = 0x00070F17;
  LoadPlayerColors(ini);
  EXPECT_EQ(g_PlayerColors[1], 0x00000810u);
}

TEST(ColourShades, FollowValueAndSaturationSteps) {
  u16 shades[SHADE_COUNT];
  MakeColourShades(0, shades);
  EXPECT_TRUE(std::all_of(shades, shades + 64, [](u16 v) { return v == 0; }));
  // Red: from a sixteenth of its value and saturation to 4000/4096 of them.
  MakeColourShades(0x7C00, shades);
  // The index is eight times the value step plus the saturation step. Entry 0 is lowest in both,
  // entry 63 highest in both, and entry 56 has full value but little saturation, which turns red
  // into a near white of 30, 28, 28.
  EXPECT_EQ(shades[0], 0x0421);
  EXPECT_EQ(shades[63], 0x7800);
  EXPECT_EQ(shades[56], 0x7B9C);

  // Every player colour: the brightest, most saturated shade is about 0.98
  // of the colour, and more value never darkens a channel.
  for (i32 id = 0; id < PLAYER_COLOR_COUNT; ++id) {
    SCOPED_TRACE(id);
    const u16 base = ColourTo555(g_PlayerColors[id]);
    MakeColourShades(base, shades);
    for (i32 shift : {0, 5, 10}) {
      const i32 want = static_cast<i32>(Channel(base, shift) * 4000 / 4096);
      // One step of tolerance allows for rounding on the way through hue, saturation and value.
      EXPECT_LE(std::abs(static_cast<i32>(Channel(shades[63], shift)) - want), 1);
      for (i32 j = 0; j < 8; ++j) {
        // Compares shades of equal saturation that are one value step apart, eight entries from
        // each other.
        for (i32 k = 1; k < 8; ++k) EXPECT_GE(Channel(shades[8 * k + j], shift), Channel(shades[8 * (k - 1) + j], shift));
      }
    }
    // The shade index of the colour's own saturation and value is the top one.
    const u8 bgr[3] = {static_cast<u8>((base & 31) << 3), static_cast<u8>(Channel(base, 5) << 3),
                       static_cast<u8>(Channel(base, 10) << 3)};
    THsv hsv;
    RgbToHsv(hsv, bgr);
    if (hsv.saturation >= 4000 && hsv.value >= 4000) {
      EXPECT_EQ(ShadeIndexOf(hsv.saturation, hsv.value), 63);
    }
  }
}

TEST(ColourShades, IndexOfSaturationAndValue) {
  struct Case {
    i32 saturation, value, index;
  };
  // The steps start at 256 and are 534 wide, which is (4000 - 256) / 7 rounded down, so 789 is
  // still step 0 and 790 is step 1. The same rise in value moves the index by 8. Inputs beyond the
  // range are clamped: -5 counts as step 0 and 5000 as step 7, giving 7 * 8 + 0 = 56.
  const Case cases[] = {{0, 0, 0}, {4096, 4096, 63}, {789, 256, 0}, {790, 256, 1}, {256, 790, 8}, {3999, 3999, 63},
                        {-5, 5000, 56}};
  for (const Case& c : cases) EXPECT_EQ(ShadeIndexOf(c.saturation, c.value), c.index) << c.saturation << " " << c.value;
}

TEST(BitmapConversions, TruncateOrDitherTo15Bits) {
  // The rows are stored bottom-up, so a conversion that ignored the row order would put colours on
  // the wrong lines.
  auto source = MakeBitmap(16, 9, PIXEL_24, ROW_BOTTOM_UP);
  for (i32 y = 0; y < 9; ++y) {
    for (i32 x = 0; x < 16; ++x) source->SetPixel(x, y, static_cast<u32>(x * 0x0F1D07 + y * 0x1B0305) & 0xFFFFFF);
  }
  std::unique_ptr<CBitmap> plain;
  ASSERT_EQ(ConvertBitmapTo15(*source, plain, EDither::OFF), nullptr);
  ASSERT_EQ(plain->GetType(), PIXEL_555);
  std::unique_ptr<CBitmap> dithered;
  ASSERT_EQ(ConvertBitmapTo15(*source, dithered, EDither::ORDERED), nullptr);
  for (i32 y = 0; y < 9; ++y) {
    for (i32 x = 0; x < 16; ++x) {
      const u32 c = source->GetPixel(x, y);
      const u32 want = Pixel555(u8(c >> 16), u8(c >> 8), u8(c));
      EXPECT_EQ(plain->GetPixel(x, y), want);
      for (i32 shift : {0, 5, 10}) {
        // Both fields are made signed before the subtraction; unsigned, a dithered value one below
        // would wrap to a huge number.
        const i32 d = static_cast<i32>(Channel(u16(dithered->GetPixel(x, y)), shift)) - i32(Channel(u16(want), shift));
        EXPECT_LE(std::abs(d), 1);
      }
    }
  }
  // A flat colour between two 5-bit steps comes out as a mix of both.
  auto flat = MakeBitmap(8, 8, PIXEL_24);
  for (i32 y = 0; y < 8; ++y) {
    // 0x84 is 132, halfway between 16 * 8 = 128 and 17 * 8 = 136, so about 32 of the 64 pixels
    // should come out as 17. The limits below leave room on both sides.
    for (i32 x = 0; x < 8; ++x) flat->SetPixel(x, y, 0x848484);
  }
  ASSERT_EQ(ConvertBitmapTo15(*flat, dithered, EDither::ORDERED), nullptr);
  i32 high = 0;
  for (i32 y = 0; y < 8; ++y) {
    for (i32 x = 0; x < 8; ++x) high += Channel(u16(dithered->GetPixel(x, y)), 0) == 17;
  }
  EXPECT_GT(high, 16);
  EXPECT_LT(high, 48);
  auto paletted = MakeBitmap(4, 4, PIXEL_555);
  // A source that already has 15 bits is refused and not copied.
  EXPECT_EQ(ConvertBitmapTo15(*paletted, plain, EDither::OFF), ERR_BADPARAMS);
}

class ColourFilesTest : public CurrentFolderTest {};

TEST_F(ColourFilesTest, LoadBmpAs15TakesFifteenAndTwentyFourBits) {
  auto b15 = MakeTarget(5, 4, ROW_TOP_DOWN);
  auto b24 = MakeBitmap(5, 4, PIXEL_24);
  auto b32 = MakeBitmap(5, 4, PIXEL_32);
  ASSERT_EQ(SaveBmp("a15.bmp", b15.get()), nullptr);
  ASSERT_EQ(SaveBmp("a24.bmp", b24.get()), nullptr);
  ASSERT_EQ(SaveBmp("a32.bmp", b32.get()), nullptr);
  TErrorId error = ERR_UNKNOWN;
  auto loaded = LoadBmpAs15("a15.bmp", &error);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Pixels(*loaded), Pixels(*b15));
  loaded = LoadBmpAs15("a24.bmp", &error);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetType(), PIXEL_555);
  // The file reads without error but its depth is not accepted, so the result is null while the
  // error is cleared. Callers must test the bitmap and not just the error; only the absent file
  // sets one.
  error = ERR_UNKNOWN;
  EXPECT_FALSE(LoadBmpAs15("a32.bmp", &error));
  EXPECT_EQ(error, nullptr);
  EXPECT_FALSE(LoadBmpAs15("none.bmp", &error));
  EXPECT_NE(error, nullptr);
}

TEST(BitmapConversions, MoveBitmapRectIsOverlapSafeInBothRowOrders) {
  struct Case {
    i32 sx, sy, dx, dy, w, h;
  };
  // The pairs move the overlapping area down and up, along both diagonals, then right and left, so
  // a copy in one fixed direction would overwrite pixels it has yet to read. The last two reach
  // outside the 17 x 11 bitmap.
  const Case cases[] = {{2, 2, 2, 3, 10, 6},  {2, 3, 2, 2, 10, 6}, {1, 1, 4, 3, 9, 5},  {4, 3, 1, 1, 9, 5},
                        {0, 0, 5, 0, 12, 8},  {5, 0, 0, 0, 12, 8}, {-3, -2, 1, 1, 8, 5}, {10, 6, 12, 9, 10, 10}};
  for (TRowOrder order : {ROW_TOP_DOWN, ROW_BOTTOM_UP}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << order << ": " << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy);
      auto bitmap = MakeTarget(17, 11, order);
      auto original = MakeTarget(17, 11, order);
      auto expected = MakeTarget(17, 11, order);
      for (i32 y = 0; y < c.h; ++y) {
        for (i32 x = 0; x < c.w; ++x) {
          const i32 fx = c.sx + x, fy = c.sy + y, tx = c.dx + x, ty = c.dy + y;
          // A pixel is moved only if both its ends are inside, and clipping leaves the offset
          // unchanged. In the case starting at (-3, -2), the first pixel moved is (0, 0), which
          // lands on (4, 3).
          if (fx < 0 || fy < 0 || tx < 0 || ty < 0 || fx >= 17 || tx >= 17 || fy >= 11 || ty >= 11) continue;
          // Reads from an untouched copy, so the expected picture cannot suffer from the overlap
          // itself.
          expected->SetPixel(tx, ty, original->GetPixel(fx, fy));
        }
      }
      MoveBitmapRect(*bitmap, c.sx, c.sy, c.dx, c.dy, c.w, c.h);
      EXPECT_EQ(Pixels(*bitmap), Pixels(*expected));
    }
  }
}

namespace {

// A 2048 map; heights 0 unless a test raises them.
class OutlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(2048);
  }
  // The map goes first, while the timers still exist, and the global pointer is cleared before the
  // timers it refers to are freed.
  void TearDown() override {
    map.reset();
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
  }

  // Converts a map y to a screen y at height 0; 1000 becomes 707.
  static i32 Screen(i32 y) { return (y * 181) >> 8; }

  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
};

}  // namespace

TEST_F(OutlineTest, CirclesTakeMorePointsAsTheyGrow) {
  struct Case {
    i32 radius, points;
  };
  // The radii sit on both sides of the two limits: 16 points below 40, 32 from there and 64 from
  // 150.
  for (const Case& c : {Case{39, 16}, Case{40, 32}, Case{149, 32}, Case{150, 64}}) {
    std::vector<TPoint> points;
    CircleOutlinePoints(*map, 1000, 1000, c.radius, points);
    EXPECT_EQ(points.size(), static_cast<size_t>(c.points)) << c.radius;
    EXPECT_EQ(points[0], (TPoint{1000 + c.radius, Screen(1000)}));
    std::vector<TSegment> segments;
    CircleOutlineSegments(*map, 1000, 1000, c.radius, segments);
    ASSERT_EQ(segments.size(), points.size());
    // The last segment leads back to the first point, so there are as many segments as points.
    EXPECT_EQ(segments.back(), (TSegment{points.back().x, points.back().y, points[0].x, points[0].y}));
  }
  // A quarter turn of 6.28 radians falls just short of straight down.
  std::vector<TPoint> points;
  CircleOutlinePoints(*map, 1000, 1000, 100, points);
  // The sine is slightly below 1, so 99.99 is cut to 99 and the point lies at map y 1099 before
  // scaling.
  EXPECT_EQ(points[8], (TPoint{1000 + static_cast<i32>(100 * std::cos(6.28 * 8 / 32)),
                               Screen(1000 + static_cast<i32>(100 * std::sin(6.28 * 8 / 32)))}));
  EXPECT_EQ(CircleScreenRect(*map, 1000, 1000, 50), (TRect{950, 707 - 81, 1050, 707 - 81 + 162}));
}

TEST_F(OutlineTest, RectanglesFollowTheTerrainAndTheMapBorder) {
  std::vector<TPoint> points;
  RectOutlinePoints(*map, {100, 200, 163, 300}, points);
  // The outline runs from bottom left to top left, along the top in 16 points, down the right side
  // in two and back along the bottom in 16: 2 + 16 + 2 + 16. The rectangle is 64 units wide with
  // its last column included, hence the spacing of 4.
  ASSERT_EQ(points.size(), 36u);
  EXPECT_EQ(points[0], (TPoint{100, Screen(300)}));
  EXPECT_EQ(points[1], (TPoint{100, Screen(200)}));
  for (i32 i = 0; i < 16; ++i) {
    EXPECT_EQ(points[2 + i], (TPoint{100 + 4 * i, Screen(200)}));
    EXPECT_EQ(points[20 + i], (TPoint{163 - 4 * i, Screen(300)}));
  }
  EXPECT_EQ(points[18], (TPoint{163, Screen(200)}));
  EXPECT_EQ(points[19], (TPoint{163, Screen(300)}));
  EXPECT_EQ(RectOutlineScreenBounds(*map, {100, 200, 163, 300}), (TRect{100, Screen(200), 163, Screen(300)}));

  // Outside the map the outline runs along the border.
  RectOutlinePoints(*map, {-50, -70, 30, 5000}, points);
  for (const TPoint& p : points) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, 30);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.y, Screen(2047));
  }
  EXPECT_EQ(points[1], (TPoint{0, 0}));

  // A hill lifts the edges that cross it.
  for (u32 ny = 0; ny < 64; ++ny) {
    for (u32 nx = 0; nx < 64; ++nx) map->GetTerrain().SetHeight(nx, ny, 40);
  }
  RectOutlinePoints(*map, {100, 200, 163, 300}, points);
  // Higher ground means a smaller screen y, so the height is subtracted after the scaling.
  EXPECT_EQ(points[1], (TPoint{100, Screen(200) - map->GetHeightAt({100, 200})}));
  EXPECT_LT(RectOutlineScreenBounds(*map, {100, 200, 163, 300}).top, Screen(200));
}

TEST_F(OutlineTest, DrawsOutlinesAndEllipses) {
  auto target = MakeBitmap(400, 300, PIXEL_555);
  CMemoryDC surface(target.get());
  surface.FillRect({0, 0, 399, 299}, 0);
  DrawRectOutline(surface, *map, {100, 200, 163, 300}, 0x7FFF);
  EXPECT_EQ(target->GetPixel(100, Screen(250)), 0x7FFFu);
  EXPECT_EQ(target->GetPixel(130, Screen(200)), 0x7FFFu);
  // A point inside the rectangle keeps the background, since only the border is drawn.
  EXPECT_EQ(target->GetPixel(130, Screen(250)), 0u);
  DrawCircleOutline(surface, *map, 300, 200, 30, 0x03E0);
  EXPECT_EQ(target->GetPixel(330, Screen(200)), 0x03E0u);
  // The centre is given in screen pixels and needs no scaling. The result is the number of points,
  // which agrees with the circle's limits: 32 for radius 50 and 16 for radius 10.
  EXPECT_EQ(DrawScreenEllipse(surface, 200, 60, 50, 0x7C00), 32);
  EXPECT_EQ(target->GetPixel(250, 60), 0x7C00u);
  EXPECT_EQ(target->GetPixel(200, 60), 0u);
  EXPECT_EQ(DrawScreenEllipse(surface, 50, 250, 10, 0x7C00), 16);
}
