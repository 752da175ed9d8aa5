#include "game/randommap/HeightStrokes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/world/TerrainGrids.h"
#include "tests/game/randommap/TemplateFixtures.h"
#include "zovm/base/Random.h"

namespace {

using template_fixtures::CScriptedRandom;

u32 HashHeights(const CVXTerrainGrids& t) {
  u32 hash = 2166136261u;
  for (u32 i = 0; i < t.heights.GetDataSize(); ++i) hash = (hash ^ t.heights.GetData()[i]) * 16777619u;
  return hash;
}

TEST(HeightStrokes, ConesStayInsideTheMapAndOnlyRaise) {
  CVXTerrainGrids t(2048, 2048);
  RaiseHeightCone(t, 0, 0, 255);
  struct {
    u32 nx, ny, h;
  } const corner[] = {{0, 0, 255}, {1, 0, 235}, {0, 1, 235}, {1, 1, 215}, {11, 0, 35}, {6, 6, 15}, {12, 0, 0}, {11, 1, 15}, {11, 2, 0}};
  for (const auto& c : corner) EXPECT_EQ(t.GetHeight(c.nx, c.ny), c.h) << c.nx << "," << c.ny;
  // The far corner: samples stop at the map's edge.
  RaiseHeightCone(t, 2047, 2047, 255);
  EXPECT_EQ(t.GetHeight(63, 63), 255u);
  EXPECT_EQ(t.GetHeight(62, 63), 255u - 20u);
  // A lower cone changes nothing under a higher one; a cone off the map nothing at all.
  const u32 before = HashHeights(t);
  RaiseHeightCone(t, 0, 0, 100);
  RaiseHeightCone(t, -5000, 300, 255);
  RaiseHeightCone(t, 300, 9000, 255);
  EXPECT_EQ(HashHeights(t), before);
}

TEST(HeightStrokes, StrokeStepsAndDraws) {
  struct {
    i32 x2;
    u32 draws;
  } const cases[] = {{1000, 0}, {1149, 0}, {1150, 18}, {1300, 36}, {1449, 36}};
  for (const auto& c : cases) {
    CVXTerrainGrids t(4096, 4096);
    CScriptedRandom random;
    MountainStroke(t, random, 1000, 2000, 200, c.x2, 2000, 200);
    EXPECT_EQ(random.draws, c.draws) << c.x2;
    EXPECT_EQ(t.GetHeight(1000 / 32, 2000 / 32) > 0, c.draws > 0) << c.x2;
  }
  // A seeded stroke is pinned.
  CVXTerrainGrids t(4096, 4096);
  CLcgRandom random;
  random.Seed(31);
  MountainStroke(t, random, 500, 600, 255, 3500, 3300, 128);
  EXPECT_EQ(HashHeights(t), 3547006298u);
}

TEST(HeightStrokes, RidgesKeepOffPlayersAndExactlyTheChangedCellsTurnToRock) {
  const std::vector<TRidgeSegment> ridges = {{500, 1000, 7500, 1000}, {500, 4000, 7500, 4000}, {500, 7000, 7500, 7000}};
  struct {
    std::vector<TPoint> keepOff;
    bool drawn[3];
  } const cases[] = {
      {{}, {true, true, true}},
      {{{4000, 1000}}, {true, true, true}},         // by the middle, ends far: drawn
      {{{500 - 2303, 1000}}, {false, true, true}},  // an end 2303 away: kept off
      {{{500 - 2304, 1000}}, {true, true, true}},   // 2304 away: drawn
      {{{500, 4000}}, {true, false, true}},
  };
  for (const auto& c : cases) {
    CVXTerrainGrids t(8192, 8192);
    for (u32 r = 0; r < 128; ++r) {
      for (u32 col = 0; col < 128; ++col) t.SetType(col, r, 3);
    }
    CLcgRandom random;
    random.Seed(8);
    ApplyMountainRidges(t, random, ridges, c.keepOff);
    for (size_t i = 0; i < ridges.size(); ++i) {
      const u32 row = static_cast<u32>(ridges[i].y1 / 32);
      EXPECT_EQ(t.GetHeight(4000 / 32, row) > 0, c.drawn[i]) << i;
    }
    // Rock exactly where a sampled height cell changed (all started at 0).
    for (u32 r = 0; r < 128; ++r) {
      for (u32 col = 0; col < 128; ++col) {
        const bool changed = t.GetHeight(2 * col, 2 * r) != 0 || t.GetHeight(2 * col + 1, 2 * r + 1) != 0;
        ASSERT_EQ(t.GetType(col, r), changed ? TERRAIN_ROCK : 3u) << col << "," << r;
      }
    }
  }
}

// The smoothing as written down: every cell of the rectangle, rows outer,
// summing its window from the grid as it stands.
void SmoothByWindowSums(CVXTerrainGrids& t, const TRect& cells, i32 r) {
  const i32 lastColumn = static_cast<i32>(t.GetWidth() / 32) - 1, lastRow = static_cast<i32>(t.GetHeightUnits() / 32) - 1;
  for (i32 y = std::max(cells.top, 0); y <= std::min(cells.bottom, lastRow); ++y) {
    for (i32 x = std::max(cells.left, 0); x <= std::min(cells.right, lastColumn); ++x) {
      i32 sum = 0, count = 0;
      for (i64 v = std::max<i64>(i64{y} - r, 0); v <= std::min<i64>(i64{y} + r, lastRow); ++v) {
        for (i64 u = std::max<i64>(i64{x} - r, 0); u <= std::min<i64>(i64{x} + r, lastColumn); ++u) {
          if (u != x || v != y) {
            sum += static_cast<i32>(t.GetHeight(static_cast<u32>(u), static_cast<u32>(v)));
            ++count;
          }
        }
      }
      if (count > 0) t.SetHeight(static_cast<u32>(x), static_cast<u32>(y), static_cast<u32>(sum / count));
    }
  }
}

TEST(HeightStrokes, SmoothingMatchesPlainWindowSumsEverywhere) {
  struct Case {
    u32 width, height;  // map units
    TRect cells;
    i32 r;
  } const cases[] = {
      {1280, 768, {0, 0, 60000, 60000}, 1},   // whole map, wider than high
      {1280, 768, {0, 0, 60000, 60000}, 3},
      {768, 1280, {0, 0, 60000, 60000}, 7},   // higher than wide
      {1280, 768, {5, 3, 17, 9}, 2},          // inner rectangle: cells outside are read, not written
      {1280, 768, {-4, -9, 2, 30}, 4},        // clamped at the top-left
      {1280, 768, {30, 20, 80, 80}, 5},       // clamped at the bottom-right
      {1280, 768, {0, 0, 60000, 60000}, 31},  // windows reach past every edge
      {1280, 768, {0, 0, 60000, 60000}, 36},   // wider than 32, narrower than the map
      {1280, 768, {0, 0, 60000, 60000}, 1000},
      {1280, 768, {3, 3, 9, 9}, 2147483647},  // the whole grid, no bound overflows
      {32, 1280, {0, 0, 60000, 60000}, 2},    // one column
      {1280, 768, {12, 12, 11, 20}, 2},       // empty rectangle
  };
  for (const Case& c : cases) {
    CVXTerrainGrids fast(c.width, c.height), plain(c.width, c.height);
    CLcgRandom random;
    random.Seed(c.width + 7u * static_cast<u32>(c.r));
    for (u32 y = 0; y < c.height / 32; ++y) {
      for (u32 x = 0; x < c.width / 32; ++x) {
        const u32 h = static_cast<u32>(random.Range(0, 255));
        fast.SetHeight(x, y, h);
        plain.SetHeight(x, y, h);
      }
    }
    SmoothHeightsRect(fast, c.cells, c.r);
    SmoothByWindowSums(plain, c.cells, c.r);
    EXPECT_EQ(HashHeights(fast), HashHeights(plain)) << c.width << "x" << c.height << " r " << c.r;
  }
}

TEST(HeightStrokes, SmoothingAndFlatMarks) {
  CVXTerrainGrids t(128, 128);  // 4 x 4 height cells
  const u32 start[4][4] = {{0, 0, 0, 0}, {0, 90, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 80}};
  for (u32 y = 0; y < 4; ++y) {
    for (u32 x = 0; x < 4; ++x) t.SetHeight(x, y, start[y][x]);
  }
  const u32 before = HashHeights(t);
  SmoothHeights(t, 0);
  EXPECT_EQ(HashHeights(t), before) << "radius 0 changes nothing";
  TRect one{1, 1, 1, 1};
  SmoothHeightsRect(t, one, 1);
  EXPECT_EQ(t.GetHeight(1, 1), 0u) << "the cell itself is left out";
  t.SetHeight(1, 1, 90);
  SmoothHeights(t, 1);
  // In place, rows outer: (0,0) sees 90 among 3 neighbours, then (1,0) sees the new (0,0).
  EXPECT_EQ(t.GetHeight(0, 0), 30u);
  EXPECT_EQ(t.GetHeight(1, 0), (30u + 90u) / 5u);
  SmoothHeights(t, 1000);  // taken as 32: every other cell of the grid
  EXPECT_LE(t.GetHeight(3, 3), 80u);

  CVXTerrainGrids f(256, 256);  // 8 x 8 height cells, 4 x 4 terrain cells
  for (u32 y = 0; y < 8; ++y) {
    for (u32 x = 0; x < 8; ++x) f.SetHeight(x, y, x >= 4 ? 50 : 10);
  }
  f.SetHeight(5, 5, 99);
  for (u32 y = 0; y < 4; ++y) {
    for (u32 x = 0; x < 4; ++x) f.SetType(x, y, 3);
  }
  MarkFlatTerrain(f);
  // The step at column 4 is overruled by the later, flat sample of its cell;
  // the bump at (5, 5) unflattens the four cells whose last samples see it.
  const u32 want[4][4] = {{11, 11, 11, 11}, {11, 11, 11, 11}, {11, 11, 0, 0}, {11, 11, 0, 0}};
  for (u32 y = 0; y < 4; ++y) {
    for (u32 x = 0; x < 4; ++x) EXPECT_EQ(f.GetType(x, y), want[y][x]) << x << "," << y;
  }
}

}  // namespace
