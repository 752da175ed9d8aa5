/*
 * Exercises the split of a random map's ground among four peoples, first the nearest-point rule
 * alone and then the grid built from it. The builder takes four lists of points, indexed by
 * people, and fills a grid with one cell per 128 map units. A scripted random source counts draws,
 * while a seeded one gives repeatable borders that can be checked and hashed.
 */
#include "game/randommap/RaceTerritory.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/world/GridCells.h"
#include "tests/game/randommap/TemplateFixtures.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Random.h"

namespace {

using template_fixtures::CScriptedRandom;

// Squared distances decide the cases: from (600, 0), list 0 is 360000 + 1000000 away and list 1
// only 160000, so people 1 wins. The far corner pair reaches 2 * 32767 * 32767 = 2147352578, just
// below 2^31.
TEST(RaceTerritory, NearestPeople) {
  struct {
    std::vector<TPoint> lists[4];
    i32 x, y, people;
  } const cases[] = {
      {{{}, {}, {}, {}}, 500, 500, 0},                                  // nobody: 0
      {{{}, {}, {{9000, 9000}}, {}}, 0, 0, 2},                          // empty lists never win
      {{{{0, 1000}}, {{1000, 0}}, {}, {}}, 0, 0, 0},                    // a tie: the lower people
      {{{{0, 1000}}, {{1000, 0}}, {}, {}}, 600, 0, 1},
      {{{{5000, 5000}, {100, 100}}, {{300, 300}}, {}, {}}, 0, 0, 0},   // any point of a list
      {{{}, {}, {{32767, 32767}}, {{0, 32767}}}, 32767, 0, 2},          // far corners: no overflow
  };
  for (const auto& c : cases) EXPECT_EQ(NearestRace(c.lists, c.x, c.y), c.people) << c.x << "," << c.y;
}

TEST(RaceTerritory, OnePeopleTakesTheWholeMap) {
  for (i32 people = 0; people < 4; ++people) {
    std::vector<TPoint> lists[4];
    lists[people] = {{1000, 1000}, {7000, 3000}};
    CRaceGrid grid;
    CScriptedRandom random;
    ASSERT_EQ(BuildRaceTerritory(grid, 8192, 8192, lists, random), nullptr);
    // Two draws are spent even when a single people leaves no border to displace.
    EXPECT_EQ(random.draws, 2u);
    EXPECT_EQ(grid.GetWidth(), 8192u);
    for (u32 r = 0; r < 64; ++r) {
      for (u32 c = 0; c < 64; ++c) ASSERT_EQ(GridGetCell(grid, c, r), static_cast<u32>(people)) << c << "," << r;
    }
  }
}

TEST(RaceTerritory, EdgesKeepTheirNearestPeopleAndBordersWander) {
  // People 1 in the west, 3 in the east: the displacement fades to nothing at
  // the map's edges, so the outer columns are never pulled across.
  std::vector<TPoint> lists[4];
  lists[1] = {{1000, 8192}};
  lists[3] = {{15000, 8192}};
  u32 wandering = 0;
  for (u32 seed = 1; seed <= 5; ++seed) {
    CRaceGrid grid;
    CLcgRandom random;
    random.Seed(seed);
    ASSERT_EQ(BuildRaceTerritory(grid, 16384, 16384, lists, random), nullptr);
    for (u32 r = 0; r < 128; ++r) {
      EXPECT_EQ(GridGetCell(grid, 0, r), 1u) << seed << ": row " << r;
      EXPECT_EQ(GridGetCell(grid, 127, r), 3u) << seed << ": row " << r;
      // Length of the row's leading run of people 1, which is also the column where the border is
      // crossed.
      u32 firstEast = 0;
      while (firstEast < 128 && GridGetCell(grid, firstEast, r) == 1) ++firstEast;
      if (firstEast != 64) ++wandering;
    }
  }
  EXPECT_GT(wandering, 0u);
}

TEST(RaceTerritory, RefusalsAndPinnedTerritory) {
  std::vector<TPoint> lists[4];
  lists[0] = {{2000, 2000}};
  lists[1] = {{6000, 2500}};
  lists[2] = {{4000, 6500}};
  CRaceGrid grid;
  CScriptedRandom random;
  // A refused size must leave both the random sequence and the caller's grid untouched.
  EXPECT_EQ(BuildRaceTerritory(grid, 100, 8192, lists, random), ERR_BADPARAMS);
  EXPECT_EQ(random.draws, 0u);
  EXPECT_EQ(grid.GetWidth(), 0u);

  CLcgRandom seeded;
  seeded.Seed(2024);
  ASSERT_EQ(BuildRaceTerritory(grid, 8192, 8192, lists, seeded), nullptr);
  // FNV-1a over the raw cells, wrapping modulo 2^32, so a change in a single cell shows.
  u32 hash = 2166136261u;
  for (u32 i = 0; i < grid.GetDataSize(); ++i) hash = (hash ^ grid.GetData()[i]) * 16777619u;
  EXPECT_EQ(hash, 376952141u);
}

}  // namespace
