#include "game/randommap/CoastLabels.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/game/randommap/TemplateFixtures.h"

namespace {

using template_fixtures::CScriptedRandom;

// '.' water, '#' land; rows of equal length, as many as the row length.
CCoastLabels CoastGrid(const std::vector<std::string>& rows) {
  std::vector<u8> water;
  for (const std::string& row : rows) {
    for (char c : row) water.push_back(c == '.');
  }
  return CCoastLabels(static_cast<u32>(rows.size()), water);
}

TEST(CoastLabels, SmallLakesAndIslandsMakeNoCoast) {
  CCoastLabels grid = CoastGrid({
      "########",
      "#.######",  // a one-cell lake
      "########",
      "####....",
      "###.....",
      "###..#..",  // a one-cell island
      "###.....",
      "###.....",
  });
  grid.LabelBodies(2);
  // Land mass, its lake refilled as land, the sea, the island refilled as water.
  EXPECT_EQ(grid.Get(0, 0), COAST_LAND_BASE);
  EXPECT_EQ(grid.Get(1, 1), COAST_LAND_BASE + 1);
  EXPECT_EQ(grid.Get(4, 3), COAST_WATER_BASE + 1);
  EXPECT_TRUE(IsWaterBody(grid.Get(5, 5)));
  EXPECT_NE(grid.Get(5, 5), grid.Get(4, 3));
  CScriptedRandom random;
  const std::vector<TCoast> coasts = grid.CollectCoasts(random);
  // Only the big land and the sea meet.
  ASSERT_EQ(coasts.size(), 1u);
  EXPECT_EQ(coasts[0].land, COAST_LAND_BASE);
  EXPECT_EQ(coasts[0].water, COAST_WATER_BASE + 1);
  std::set<std::pair<i32, i32>> cells;
  for (const TCoastCell& c : coasts[0].cells) {
    cells.insert({c.x, c.y});
    EXPECT_EQ(grid.Get(c.x, c.y), COAST_CELL_BASE);
    EXPECT_LT(c.x, 7);  // the last column and row never count
    EXPECT_LT(c.y, 7);
  }
  const std::set<std::pair<i32, i32>> want = {{4, 2}, {5, 2}, {6, 2}, {2, 4}, {2, 5}, {2, 6}, {3, 3}};
  EXPECT_EQ(cells, want);

  // With every region big enough the lake and the island make coasts too.
  CCoastLabels open = CoastGrid({"####", "#.##", "####", "####"});
  open.LabelBodies(1);
  const std::vector<TCoast> lake = open.CollectCoasts(random);
  ASSERT_EQ(lake.size(), 1u);
  EXPECT_EQ(lake[0].cells.size(), 3u);  // left of the lake, above it and the lake itself
}

TEST(CoastLabels, LabelsDoNotRunOutOnManyBodies) {
  // A checkerboard of 300 x 300 single cells: 90000 bodies, far past what
  // 16-bit labels could number.
  const u32 side = 300;
  std::vector<u8> water(side * side);
  for (u32 y = 0; y < side; ++y) {
    for (u32 x = 0; x < side; ++x) water[y * side + x] = (x + y) % 2;
  }
  CCoastLabels grid(side, water);
  grid.LabelBodies(1);
  const std::vector<u32> all = grid.CopyLabels();
  std::set<u32> labels(all.begin(), all.end());
  EXPECT_EQ(labels.size(), side * side);
  EXPECT_EQ(grid.Get(side - 1, side - 1), COAST_LAND_BASE + side * side / 2 - 1);
}

TEST(CoastLabels, PlacingAlongCoastsEnds) {
  struct Case {
    const char* name;
    i32 same, diff;
    bool fits;
    u32 want;
  };
  // Two islands in one sea: coasts of 4 + 4 + ... cells.
  const std::vector<std::string> map = {
      "........",
      ".##..##.",
      ".##..##.",
      "........",
      "........",
      "........",
      "........",
      "........",
  };
  u32 total = 0;
  {
    CCoastLabels grid = CoastGrid(map);
    grid.LabelBodies(1);
    CScriptedRandom random;
    for (const TCoast& c : grid.CollectCoasts(random)) total += static_cast<u32>(c.cells.size());
  }
  const Case cases[] = {
      {"no distance: every cell once", 0, 0, true, total},
      {"nothing fits", 4, 4, false, 0},
      {"a far other bound leaves the first island's coast alone", 0, 100, true, total / 2},
      {"far bounds empty every coast at once", 100, 100, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCoastLabels grid = CoastGrid(map);
    grid.LabelBodies(1);
    CScriptedRandom random;
    std::vector<TCoast> coasts = grid.CollectCoasts(random);
    ASSERT_EQ(coasts.size(), 2u);
    u32 calls = 0;
    const u32 placed = PlaceAlongCoasts(coasts, c.same, c.diff, random, [&](const TCoastCell&) {
      ++calls;
      return c.fits;
    });
    EXPECT_EQ(placed, c.want);
    EXPECT_LE(calls, total);
  }
}

}  // namespace
