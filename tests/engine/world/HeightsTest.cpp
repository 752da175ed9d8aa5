#include "engine/world/Heights.h"

#include "engine/world/CVXMap.h"
#include "tests/engine/world/WorldFixture.h"

namespace world_test {
namespace {

class HeightsTest : public WorldTest {};

TEST_F(HeightsTest, LightFollowsTheRelief) {
  CVXMap& m = MakeMap(2048);
  CVXTerrainGrids& t = m.GetTerrain();
  ComputeLightRect(t, m.GetBounds());
  for (u32 ny = 0; ny < 64; ++ny) {
    for (u32 nx = 0; nx < 64; ++nx) ASSERT_EQ(t.GetLight(nx, ny), 16u);
  }
  t.SetHeight(10, 10, 30);
  t.SetHeight(20, 20, 0);
  t.SetHeight(21, 20, 40);
  t.SetHeight(20, 21, 40);
  ComputeLightRect(t, m.GetBounds());
  EXPECT_EQ(t.GetLight(10, 10), 21u);  // 16 + 30, clamped
  EXPECT_EQ(t.GetLight(20, 20), 0u);   // 16 - 40, clamped
  EXPECT_EQ(t.GetLight(9, 10), 1u);    // 16 + 0 - (30 + 0) / 2
  EXPECT_EQ(t.GetLight(63, 5), 16u);   // last column
  // Bilinear heights between the nodes.
  EXPECT_EQ(m.GetHeightAt({320, 320}), 30);
  EXPECT_EQ(m.GetHeightAt({336, 320}), 15);
  EXPECT_EQ(m.GetHeightAt({-1, 320}), 0);
  EXPECT_EQ(m.GetHeightAt({2047, 2047}), 0);
}

TEST_F(HeightsTest, RaisedNodeRelaxesItsSurroundings) {
  CVXMap& m = MakeMap(2048);
  CHeightWorkspace work;
  TRect changed;
  work.SetHeightRect(m, {1024, 1024, 1024, 1024}, 100, changed);
  CVXTerrainGrids& t = m.GetTerrain();
  EXPECT_EQ(t.GetHeight(32, 32), 100u);
  for (u32 k = 1; k <= 6; ++k) {
    const u32 want = k < 5 ? 100 - 20 * k : 0;
    EXPECT_EQ(t.GetHeight(32 + k, 32), want) << k;
    EXPECT_EQ(t.GetHeight(32 - k, 32), want) << k;
    EXPECT_EQ(t.GetHeight(32, 32 + k), want) << k;
  }
  for (u32 ny = 0; ny + 1 < 64; ++ny) {
    for (u32 nx = 0; nx + 1 < 64; ++nx) {
      ASSERT_LE(std::abs(static_cast<i32>(t.GetHeight(nx, ny)) - static_cast<i32>(t.GetHeight(nx + 1, ny))), 20);
      ASSERT_LE(std::abs(static_cast<i32>(t.GetHeight(nx, ny)) - static_cast<i32>(t.GetHeight(nx, ny + 1))), 20);
    }
  }
  EXPECT_TRUE((TRect{1024 - 128, 1024 - 128, 1024 + 128, 1024 + 128}.IsInside(changed)));
  EXPECT_EQ(t.GetLight(32, 32), 21u);
}

TEST_F(HeightsTest, WaterUnderRaisedLandBecomesShallow) {
  CVXMap& m = MakeMap(4096);
  CVXTerrainGrids& t = m.GetTerrain();
  for (u32 y = 0; y < 64; ++y) {
    for (u32 x = 0; x < 64; ++x) t.SetType(x, y, TERRAIN_DEEP_WATER);
  }
  EXPECT_TRUE(IsDeepWaterArea(m, {2048, 2048}));
  EXPECT_FALSE(IsNearDeepWater(m, {2048, 2048}));
  CHeightWorkspace work;
  TRect changed;
  work.SetHeightRect(m, {2048, 2048, 2048, 2048}, 60, changed);
  for (u32 ny = 0; ny < 128; ++ny) {
    for (u32 nx = 0; nx < 128; ++nx) {
      if (t.GetHeight(nx, ny) == 0) continue;
      const i32 x = static_cast<i32>(nx) * 32, y = static_cast<i32>(ny) * 32;
      for (i32 cy : {y - 32, y, y + 32}) {
        for (i32 cx : {x - 32, x, x + 32}) {
          if (cx < 0 || cy < 0 || cx >= 4096 || cy >= 4096) continue;
          // Only the cells the node touches: its own for even indices, the two beside it for odd.
          const bool touchX = (nx % 2 == 0) ? cx == x : cx != x;
          const bool touchY = (ny % 2 == 0) ? cy == y : cy != y;
          if (!touchX || !touchY) continue;
          const u32 type = t.GetTypeAt(cx, cy);
          ASSERT_NE(type, TERRAIN_DEEP_WATER) << nx << "," << ny;
          ASSERT_NE(type, TERRAIN_MEDIUM_WATER) << nx << "," << ny;
        }
      }
    }
  }
  EXPECT_EQ(t.GetTypeAt(2048, 2048), TERRAIN_SHALLOW_WATER);
  // Deep water within reach of the new shallows became medium; farther it stays deep.
  EXPECT_EQ(t.GetTypeAt(2048 + 64 * 5, 2048), TERRAIN_MEDIUM_WATER);
  EXPECT_EQ(t.GetTypeAt(2048 + 64 * 12, 2048), TERRAIN_DEEP_WATER);
  EXPECT_EQ(t.GetTypeAt(100, 100), TERRAIN_DEEP_WATER);
  EXPECT_FALSE(IsDeepWaterArea(m, {2048 + 64 * 4, 2048}));
  EXPECT_TRUE(IsNearDeepWater(m, {2048 + 64 * 4, 2048}));
  EXPECT_FALSE(IsNearDeepWater(m, {2048, 2048}));
}

TEST(HeightsTable, DistanceTable) {
  EXPECT_EQ(DistanceTable(0, 0), 0);
  EXPECT_EQ(DistanceTable(1, 0), 1);
  EXPECT_EQ(DistanceTable(1, 1), 2);
  EXPECT_EQ(DistanceTable(-10, 10), 15);
  EXPECT_EQ(DistanceTable(3, 4), 5);
}

}  // namespace
}  // namespace world_test
