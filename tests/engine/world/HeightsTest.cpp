#include "engine/world/Heights.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/SeamScopes.h"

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

TEST_F(HeightsTest, DirectionalLightShadesSlopesByTheLight) {
  CVXMap& m = MakeMap(2048);
  CVXTerrainGrids& t = m.GetTerrain();
  // Overhead light on flat ground: the flat value everywhere, borders included.
  ComputeLightDirectional(t, m.GetBounds(), 0, 0, 0, 1);
  for (const auto& [nx, ny] : {std::pair{0u, 0u}, std::pair{30u, 30u}, std::pair{62u, 62u}}) {
    EXPECT_EQ(t.GetLight(nx, ny), 16u);
  }
  t.SetHeight(10, 10, 20);
  t.SetHeight(10, 11, 20);
  t.SetLight(12, 10, 7);
  // Light from the east, 45 degrees up: the rect grows to the next nodes only.
  ComputeLightDirectional(t, {320, 320, 320, 320}, 4, 1, 0, 1);
  EXPECT_EQ(t.GetLight(10, 10), 17u);  // falls away eastwards: faces the light
  EXPECT_EQ(t.GetLight(11, 11), 11u);  // flat under a slanting light
  EXPECT_EQ(t.GetLight(12, 10), 7u);   // outside the rect
  ComputeLightDirectional(t, {288, 320, 288, 320}, 4, 1, 0, 1);
  EXPECT_EQ(t.GetLight(9, 10), 4u);  // rises eastwards: the minimum
  // Vectors that give no light leave the grid alone.
  ComputeLightDirectional(t, m.GetBounds(), 0, 0, 0, 0);
  ComputeLightDirectional(t, m.GetBounds(), 0, 0, 0, -5);
  EXPECT_EQ(t.GetLight(12, 10), 7u);
}

TEST_F(HeightsTest, HigherGroundTowardsTheLightCastsAShadow) {
  CVXMap& m = MakeMap(2048);
  CVXTerrainGrids& t = m.GetTerrain();
  // A plateau of height 100 from node column 20 eastwards.
  for (u32 ny = 0; ny < 64; ++ny) {
    for (u32 nx = 20; nx < 64; ++nx) t.SetHeight(nx, ny, 100);
  }
  ComputeLightWithShadows(t, m.GetBounds(), 4, 1.0, 0.0, 1.0);
  EXPECT_EQ(t.GetLight(19, 30), 4u);   // at its foot, the light behind it
  EXPECT_EQ(t.GetLight(10, 30), 16u);  // far enough away
  EXPECT_EQ(t.GetLight(30, 30), 16u);  // on top
  ComputeLightWithShadows(t, m.GetBounds(), 4, -1.0, 0.0, 1.0);
  EXPECT_GE(t.GetLight(19, 30), 16u);  // the slope up faces a western light
  ComputeLightWithShadows(t, m.GetBounds(), 4, 0.0, 0.0, 1.0);
  EXPECT_EQ(t.GetLight(10, 30), 16u);
}

// The shadow's sector comes from comparisons, not atan2: every direction a
// tenth of a degree apart (sector borders left out, where rounding decides)
// lands in the sector atan2 puts it in, at any length.
TEST(LightSector, MatchesTheAngleOfTheDirection) {
  constexpr double PI = 3.14159265358979323846;
  for (i32 tenths = 0; tenths < 3600; ++tenths) {
    if ((tenths + 225) % 450 == 0) continue;
    const double radians = tenths / 10.0 * PI / 180;
    const double angle = std::atan2(std::sin(radians), std::cos(radians)) * 180 / PI;
    const u32 want = static_cast<u32>((angle < 0 ? angle + 360 : angle) + 22.5) / 45 % 8;
    for (const double length : {1e-3, 1.0, 4096.0}) {
      SCOPED_TRACE(std::to_string(tenths) + " tenths of a degree, length " + std::to_string(length));
      EXPECT_EQ(LightSector(length * std::cos(radians), length * std::sin(radians)), want);
    }
  }
  EXPECT_EQ(LightSector(0.0, 0.0), 0u);  // light from straight above
}

TEST_F(HeightsTest, ObjectsOnTheWrongTerrainAreRemoved) {
  CVXMap& m = MakeMap(2048);
  CVXScriptClass& boat = AddClass("Boat", 0);
  boat.waterUnit = 1;
  AddClass("Shipyard", 0).importSettlement = "harbour";
  for (u32 y = 0; y < 8; ++y) {
    for (u32 x = 0; x < 8; ++x) m.GetTerrain().SetType(x, y, TERRAIN_DEEP_WATER);
  }
  struct Case {
    const char* className;
    TPoint at;
    bool stays;
  };
  const Case cases[] = {
      {"Unit", {100, 100}, false},      // land class on deep water
      {"Boat", {100, 100}, true},
      {"Boat", {1000, 1000}, false},    // water class on land
      {"Unit", {1000, 1000}, true},
      {"Shipyard", {100, 100}, true},   // imports a settlement: left to it
  };
  std::vector<CVXMapObj*> objects;
  for (const Case& c : cases) {
    objects.push_back(NewObject(c.className));
    objects.back()->SetPosition(c.at, true, true);
  }
  struct TScreenRects final : IVXWorldVisibles {
    bool VisibleScreenRect(CVXMapObj& o, TRect& out) override {
      out = {o.GetPos().x - 10, o.GetPos().y - 20, o.GetPos().x + 10, o.GetPos().y};
      return true;
    }
  };
  const TServiceScope<IVXWorldVisibles, TScreenRects> screenRects(g_WorldVisibles);
  TRect screen;
  ASSERT_TRUE(RemoveMisplacedObjects(m, m.GetBounds(), screen));
  EXPECT_EQ(screen, (TRect{90, 80, 1010, 1000}));
  TMapObjList left;
  m.FindObjectsInRect(left, m.GetBounds(), ~0u, nullptr, nullptr, -1);
  std::vector<std::string> names;
  for (CVXMapObj* o : left) names.push_back(o->GetScriptClass()->name + "@" + std::to_string(o->GetPos().x));
  EXPECT_EQ(names, (std::vector<std::string>{"Boat@100", "Shipyard@100", "Unit@1000"}));
  // Storing heights runs it around the changed rect.
  NewObject("Unit")->SetPosition({64, 64}, true, true);
  CHeightWorkspace work;
  work.LoadWorkHeights(m);
  TRect changed{0, 0, 64, 64};
  work.StoreWorkHeightsRect(m, changed, false);
  left.clear();
  m.FindObjectsInRect(left, m.GetBounds(), ~0u, nullptr, nullptr, -1);
  EXPECT_EQ(left.size(), 3u);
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
