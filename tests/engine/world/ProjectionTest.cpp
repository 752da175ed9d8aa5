#include "engine/world/Projection.h"

#include "engine/world/TerrainGrids.h"
#include "tests/engine/world/WorldFixture.h"

namespace world_test {
namespace {

class ProjectionTest : public WorldTest {
 public:
  // Rolling ground with a 120-high ridge across x < 256 at y 960..1087: rows
  // there crowd together on screen, the case the search must not misread.
  CVXMap& MakeHillyMap() {
    CVXMap& m = MakeMap(2048);
    CVXTerrainGrids& t = m.GetTerrain();
    for (u32 ny = 0; ny < 64; ++ny) {
      for (u32 nx = 0; nx < 64; ++nx) t.SetHeight(nx, ny, (nx * 7 + ny * 13) % 40 + (ny >= 30 && ny < 34 && nx < 8 ? 120 : 0));
    }
    return m;
  }
};

// The world's footprints and the renderer's picking each had a copy of the
// projection; these answers are the ones both copies gave, so every former
// caller keeps its results.
TEST_F(ProjectionTest, AnswersAsTheFormerWorldAndViewCopiesDid) {
  const CVXMap& m = MakeHillyMap();
  struct Case {
    i32 sx, sy;
    i32 mapY;     // ground row under the screen point
    i32 screenY;  // MapToScreen of (sx, sy) read as a map point
  };
  const Case cases[] = {
      {0, -40, -56, -29},    {0, 57, 114, 17},      {0, 639, 1063, 432},   {0, 736, 1082, 501},
      {0, 1027, 1488, 589},  {0, 1415, 2022, 986},  {100, 154, 241, 97},   {100, 639, 1061, 449},
      {100, 736, 1085, 520}, {100, 1027, 1491, 575}, {130, 57, 106, 29},   {130, 639, 920, 442},
      {130, 736, 1087, 513}, {130, 1027, 1504, 601}, {250, 348, 540, 211}, {250, 639, 952, 418},
      {250, 1027, 1470, 673}, {250, 1415, 2029, 977},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << ", " << c.sy);
    EXPECT_EQ(ScreenToMap(m, {c.sx, c.sy}), (TPoint{c.sx, c.mapY}));
    // Started mid-map, the local search walks up or down to the same row.
    EXPECT_EQ(ScreenToMapNear(&m, {c.sx, c.sy}, 700).y, c.mapY);
    EXPECT_EQ(MapToScreen(m, {c.sx, c.sy}), (TPoint{c.sx, c.screenY}));
  }
}

TEST_F(ProjectionTest, FlatRowsRoundTowardsMinusInfinity) {
  struct Case {
    i32 mapY, screenY;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {256, 181}, {-1, -1}, {-256, -181}, {-257, -182}, {4095, 2895}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapY);
    EXPECT_EQ(FlatScreenY(c.mapY), c.screenY);
    EXPECT_EQ(FlatScreenY88(c.mapY), c.screenY * 256);
    // Without a map the ground is flat.
    EXPECT_EQ(MapToScreen(nullptr, {7, c.mapY}), (TPoint{7, c.screenY}));
  }
  for (const i32 y : {0, 32, 1000, 4064}) EXPECT_EQ(ScreenToMap(nullptr, {5, FlatScreenY(y)}).y, y);
}

}  // namespace
}  // namespace world_test
