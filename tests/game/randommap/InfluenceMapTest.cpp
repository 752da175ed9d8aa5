/*
 * Tests a map of 128-unit cells, each holding an influence value and a fade. Build seeds cells
 * from buildings, water, borders and ridges, then spreads each value to its neighbours, less the
 * fade at every step, until nothing changes. Later tests build a map with default settings and
 * write cells directly, to check how they are packed, stamped and searched downhill. The last one
 * reads the settings from an ini by key name.
 */
#include "game/randommap/InfluenceMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/randommap/CVXPerlinMap.h"
#include "zovm/base/CObject.h"
#include "zovm/file/CHashIni.h"

namespace {

// A 1024 x 1024 map (8 x 8 cells) of land at 0.5 with the 32-unit cells
// listed at 0 (water at level 0.2).
struct TInfluenceFixture {
  CVXPerlinMap base{32};
  TInfluenceSources sources;
  TInfluenceSettings settings;
  CInfluenceMap map;

  explicit TInfluenceFixture(std::vector<std::pair<u32, u32>> water = {}) {
    for (u32 i = 0; i < 32 * 32; ++i) base.GetValues()[i] = 0.5f;
    for (const auto& [c, r] : water) *base.At(c, r) = 0.0f;
    sources.mapWidth = sources.mapHeight = 1024;
    // The sources hold a pointer to the fixture's own base layer, so a copied fixture would still
    // point at the layer of the first one.
    sources.base = &base;
    sources.waterLevel = 0.2f;
  }
  // Samples 5 units inside each cell, so the rows also show that positions are rounded down to
  // their cell.
  std::vector<i32> Row(i32 r) const {
    std::vector<i32> values;
    for (i32 c = 0; c < 8; ++c) values.push_back(map.GetValue(c * 128 + 5, r * 128 + 5));
    return values;
  }
};

TEST(InfluenceMap, BorderSeeds) {
  TInfluenceFixture f;
  f.settings.borderSeed = 100;
  f.settings.borderFade = 5;
  f.map.Build(f.sources, f.settings);
  EXPECT_EQ(f.Row(0), (std::vector<i32>{110, 110, 110, 110, 110, 110, 110, 110}));
  EXPECT_EQ(f.Row(1), (std::vector<i32>{105, 105, 105, 105, 105, 105, 105, 105}));
  // Row 3 lies three steps below the top row: 110 - 3 * 5 = 95. Its two end cells belong to the
  // side borders and keep their seed of 100, which is higher than what reaches them from above.
  EXPECT_EQ(f.Row(3), (std::vector<i32>{100, 95, 95, 95, 95, 95, 95, 100}));
  EXPECT_EQ(f.Row(7), f.Row(0));
  EXPECT_EQ(f.map.GetFade(0, 300), 5);
  EXPECT_EQ(f.map.GetMinStep(), 75);  // row 6 before the bottom row reached it
  EXPECT_GE(f.map.GetPasses(), 2);
  // Fades past what a cell holds are taken as 0..7: the relaxation ends.
  f.settings.borderFade = 40;
  f.map.Build(f.sources, f.settings);
  EXPECT_EQ(f.map.GetFade(0, 300), 7);
  f.settings.borderFade = -3;
  f.map.Build(f.sources, f.settings);
  // A fade of -3 is taken as 0, so the border value loses nothing on its way in and the whole row
  // reaches 100.
  EXPECT_EQ(f.Row(3), (std::vector<i32>{100, 100, 100, 100, 100, 100, 100, 100}));
}

TEST(InfluenceMap, SourcesFadeAndLaterSeedsWin) {
  // A 2048 map, 16 x 16 cells. Building at cell (4, 4); water under cell
  // (12, 12) and, over a building, under cell (1, 1); a long ridge on row 14
  // seeds its ends and its middle.
  TInfluenceFixture f;
  // 2048 / 32 needs 64 cells a side, so this layer replaces the fixture's. Four of its cells span
  // one influence cell: 48 / 4 = 12 and 4 / 4 = 1.
  CVXPerlinMap base(64);
  for (u32 i = 0; i < 64 * 64; ++i) base.GetValues()[i] = 0.5f;
  *base.At(48, 48) = 0.0f;
  *base.At(4, 4) = 0.1f;
  f.sources.base = &base;
  f.sources.mapWidth = f.sources.mapHeight = 2048;
  // Pairs of seed and fade, in the order buildings, water, border, mountains. The border pair is
  // 0, 0, so the edges add nothing to the rows below.
  f.settings = {30, 7, 20, 7, 0, 0, 14, 7};
  // 522 / 128 and 530 / 128 both give 4, and (200, 200) falls in cell (1, 1). The last two points
  // lie off the map.
  f.sources.buildings = {{522, 530}, {200, 200}, {-5, 40}, {5000, 10}};
  // The ends at x = 10 and x = 1000 fall in columns 0 and 7, and the middle, x = 505, in column 3.
  f.sources.ridges = {{10, 1800, 1000, 1800}};
  f.map.Build(f.sources, f.settings);
  auto row = [&](i32 r) {
    std::vector<i32> values;
    for (i32 c = 0; c < 16; ++c) values.push_back(f.map.GetValue(c * 128, r * 128));
    return values;
  };
  // The seed of 30 drops by 7 a step to 2, and the next cell stays at 0 instead of going to -5.
  EXPECT_EQ(row(4), (std::vector<i32>{2, 9, 16, 23, 30, 23, 16, 9, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(row(12), (std::vector<i32>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 13, 20, 13, 6, 0}));
  // The 6 in column 12 comes from the water two rows above, 20 - 2 * 7, and not from the ridge.
  EXPECT_EQ(row(14), (std::vector<i32>{14, 7, 7, 14, 7, 0, 7, 14, 7, 0, 0, 0, 6, 0, 0, 0}));
  EXPECT_EQ(f.map.GetValue(128, 128), 20);  // water over the building
  // IsZeroCell looks at the 32-unit cells of the base layer and asks for exactly 0. Water at 0.1
  // does not count, and positions off the map answer 0.
  EXPECT_EQ(f.map.IsZeroCell(48 * 32 + 31, 48 * 32), 1);
  EXPECT_EQ(f.map.IsZeroCell(4 * 32, 4 * 32), 0);  // water, not zero
  EXPECT_EQ(f.map.IsZeroCell(47 * 32, 48 * 32), 0);
  EXPECT_EQ(f.map.IsZeroCell(-1, 0), 0);
  EXPECT_EQ(f.map.IsZeroCell(2048, 0), 0);
}

TEST(InfluenceMap, CellBitsAndMissingMap) {
  // A map that was never built reads as 0, hands the stamp's fade back unchanged and finds nothing
  // lower.
  CInfluenceMap none;
  i32 x = 300, y = 300;
  EXPECT_EQ(none.GetValue(300, 300), 0);
  EXPECT_EQ(none.StampInfluence(300, 300, 50, 10), 10);
  EXPECT_FALSE(none.FindLowerInfluence(x, y, 100));
  TInfluenceFixture f;
  f.map.Build(f.sources, f.settings);
  // A cell packs a signed 11-bit value and a signed 4-bit fade into 15 bits. SetCell does not
  // clamp: 1024 wraps to -1024, a fade of 8 to -8 and 15 to -1. The top bit of the raw cell must
  // stay clear.
  struct {
    i32 value, fade, readValue, readFade;
  } const cases[] = {{1023, 7, 1023, 7}, {-1024, -8, -1024, -8}, {1024, 8, -1024, -8}, {-1, 15, -1, -1}, {5, 0, 5, 0}};
  for (const auto& c : cases) {
    f.map.SetCell(2, 3, c.value, c.fade);
    EXPECT_EQ(f.map.GetValue(256, 384), c.readValue) << c.value;
    EXPECT_EQ(f.map.GetFade(256, 384), c.readFade) << c.fade;
    EXPECT_EQ(f.map.GetRawCell(2, 3) >> 15, 0u);
  }
}

TEST(InfluenceMap, StampRings) {
  TInfluenceFixture f;
  f.map.Build(f.sources, f.settings);
  // Three steps from the centre the stamp would bring 28 - 3 * 7 = 7. The 90 already there is
  // higher, so the cell keeps both its value and its fade.
  f.map.SetCell(6, 3, 90, 0);
  EXPECT_EQ(f.map.StampInfluence(3 * 128 + 64, 3 * 128, 28, 7), 7);
  EXPECT_EQ(f.Row(3), (std::vector<i32>{7, 14, 21, 28, 21, 14, 90, 0}));
  EXPECT_EQ(f.Row(1), (std::vector<i32>{0, 0, 7, 14, 7, 0, 0, 0}));
  EXPECT_EQ(f.map.GetFade(128, 384), 7);
  EXPECT_EQ(f.map.GetFade(6 * 128, 384), 0);  // higher already: kept
  // Rings that change nothing stop the stamp: a weaker one leaves all.
  const std::vector<i32> before = f.Row(3);
  f.map.StampInfluence(3 * 128, 3 * 128, 14, 7);
  EXPECT_EQ(f.Row(3), before);
}

TEST(InfluenceMap, FindLowerWalksDownhill) {
  TInfluenceFixture f;
  f.map.Build(f.sources, f.settings);
  // A valley from (5, 2) west: 60, 50, 40, 30; a pit at (6, 6) of 20 ringed by 50.
  const i32 valley[] = {30, 40, 50, 60};
  for (i32 c = 0; c < 8; ++c) {
    // A plateau of 80 everywhere gives the search no way down except through the cells lowered
    // next.
    for (i32 r = 0; r < 8; ++r) f.map.SetCell(c, r, 80, 0);
  }
  for (i32 i = 0; i < 4; ++i) f.map.SetCell(2 + i, 2, valley[i], 0);
  f.map.SetCell(6, 6, 20, 0);
  struct {
    i32 x, y, limit;
    bool found;
    i32 outX, outY;
  } const cases[] = {
      {5 * 128 + 7, 2 * 128 + 9, 60, true, 5 * 128 + 7, 2 * 128 + 9},  // low enough already
      {5 * 128 + 7, 2 * 128 + 9, 45, true, 3 * 128, 2 * 128},          // walks west to 40
      {5 * 128 + 7, 3 * 128 + 9, 30, true, 2 * 128, 2 * 128},          // north, then west
      {5 * 128 + 7, 2 * 128 + 9, 10, false, 5 * 128 + 7, 2 * 128 + 9},  // a minimum of 30
      {6 * 128 + 1, 6 * 128 + 1, 10, false, 6 * 128 + 1, 6 * 128 + 1},  // the pit
      {7 * 128, 6 * 128, 25, true, 6 * 128, 6 * 128},                    // into the pit
      {1024, 0, 100, false, 1024, 0},                                    // off the map
  };
  for (const auto& c : cases) {
    // The search writes its answer into x and y, so it works on copies. After a walk they hold the
    // corner of the cell found; on failure, or when the start is already low enough, they stay as
    // given. The limit is inclusive.
    i32 x = c.x, y = c.y;
    EXPECT_EQ(f.map.FindLowerInfluence(x, y, c.limit), c.found) << c.x << "," << c.y << " " << c.limit;
    EXPECT_EQ(x, c.outX) << c.x << "," << c.y << " " << c.limit;
    EXPECT_EQ(y, c.outY) << c.x << "," << c.y << " " << c.limit;
  }
}

TEST(InfluenceMap, SettingsReadByName) {
  const char* const keys[] = {"BuildingInfSeed", "BuildingInfFade", "WaterInfSeed",    "WaterInfFade",
                              "BorderInfSeed",   "BorderInfFade",   "MountainInfSeed", "MountainInfFade"};
  // Reading refuses what Build would clamp: a fade must be 0 to 7 and a seed -1024 to 1023, the
  // range a cell can hold. Only the named key changes in each case, so the bad key reported must
  // be that one.
  struct {
    const char* key;
    const char* value;  // null: left out
    TErrorId error;
  } const cases[] = {
      {nullptr, nullptr, nullptr},           {"WaterInfFade", nullptr, ERR_NOTFOUND},
      {"BorderInfSeed", "x", ERR_INVALIDFORMAT}, {"BuildingInfFade", "8", ERR_INVALIDFORMAT},
      {"MountainInfFade", "-1", ERR_INVALIDFORMAT}, {"WaterInfSeed", "1024", ERR_INVALIDFORMAT},
      {"WaterInfSeed", "-1024", nullptr},   {"BorderInfFade", "7", nullptr},
  };
  for (const auto& c : cases) {
    CHashIni ini(8, 32);
    for (const char* key : keys) {
      const bool named = c.key != nullptr && std::string(key) == c.key;
      if (named && c.value == nullptr) continue;
      ASSERT_EQ(ini.SetString("RandomMap", key, named ? c.value : "5"), nullptr);
    }
    TInfluenceSettings out;
    std::string badKey;
    EXPECT_EQ(ReadInfluenceSettings(ini, out, badKey), c.error) << (c.key ? c.key : "all");
    EXPECT_EQ(badKey, c.error != nullptr ? c.key : "");
  }
}

}  // namespace
