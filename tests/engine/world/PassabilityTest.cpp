#include "engine/world/Passability.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/world/GridCells.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/engine/world/WorldFakes.h"

namespace world_test {
namespace {

class PassabilityTest : public WorldTest {
 public:
  // A block of w x h entity cells around the cell (1008, 1024), which holds
  // the origin's offset (-8, 8).
  static void MakeBlock(TVXEntityDesc& entity, i32 w, i32 h) {
    for (i32 j = -(h / 2); j <= h / 2; ++j) {
      for (i32 i = -(w / 2); i <= w / 2; ++i) entity.SetPassCell(1008 + 16 * i, 1024 + 16 * j);
    }
  }
  static u32 WordAt(const TPassGrid& grid, u32 index) {
    u32 word;
    std::memcpy(&word, grid.GetData() + index * 4, 4);
    return word;
  }
  static u32 CountBlocked(CVXMap& m, const TRect& r) {
    u32 n = 0;
    for (i32 y = r.top; y <= r.bottom; y += 16) {
      for (i32 x = r.left; x <= r.right; x += 16) n += m.IsPassBlocked(x, y);
    }
    return n;
  }
};

TEST_F(PassabilityTest, BitLayoutAndBorder) {
  CVXMap& m = MakeMap(8192);
  m.SetPassBlocked(8191, 0, true);
  EXPECT_EQ(WordAt(m.GetPassGrid(), 15), 0x80000000u);
  m.SetPassBlocked(8191, 0, false);
  RecalcPassabilityRect(m, m.GetBounds());
  for (i32 y = 0; y < 8192; y += 16) {
    for (i32 x : {0, 16, 8192 - 32, 8192 - 16}) ASSERT_TRUE(m.IsPassBlocked(x, y)) << x << "," << y;
    ASSERT_FALSE(m.IsPassBlocked(32, 4096));
  }
  // Rows the view cannot show at the top and bottom are blocked, the middle is open.
  EXPECT_TRUE(m.IsPassBlocked(4096, 0));
  EXPECT_TRUE(m.IsPassBlocked(4096, 8191));
  EXPECT_FALSE(m.IsPassBlocked(4096, 4096));
}

TEST_F(PassabilityTest, TerrainAndDeepWaterNeighbours) {
  CVXMap& m = MakeMap(4096);
  CVXTerrainGrids& t = m.GetTerrain();
  // Deep water in the terrain cell at (2048, 2048): the cell whose right
  // neighbour lies over it is blocked although its own terrain is passable.
  t.SetType(32, 32, TERRAIN_DEEP_WATER);
  t.SetType(20, 20, TERRAIN_MEDIUM_WATER);
  RecalcPassabilityRect(m, {992, 992, 3008, 3008});
  EXPECT_TRUE(m.IsPassBlocked(2048 - 32, 2048 - 32));   // over the deep cell itself
  EXPECT_TRUE(m.IsPassBlocked(2048 - 48, 2048 - 32));   // its right neighbour is over deep water
  EXPECT_FALSE(m.IsPassBlocked(2048 - 64, 2048 - 32));  // two cells away
  EXPECT_TRUE(m.IsPassBlocked(1280 - 32, 1280 - 32));   // medium water: not passable
  EXPECT_FALSE(m.IsPassBlocked(1280 - 64, 1280 - 64));
}

TEST_F(PassabilityTest, DeepWaterJustOutsideARectangleBlocksItsEdgeCells) {
  CVXMap& m = MakeMap(4096);
  // Deep water in the terrain cell (32, 32) only: the passability cells
  // 2016..2079 over it, their neighbours 2000 and 2080 beside it.
  m.GetTerrain().SetType(32, 32, TERRAIN_DEEP_WATER);
  const struct {
    const char* name;
    TRect rect;
    TPoint edge;     // beside the deep cell: blocked
    TPoint farther;  // one more away: free
  } cases[] = {
      {"left of it", {1600, 2016, 2000, 2079}, {2000, 2032}, {1984, 2032}},
      {"right of it", {2080, 2016, 2400, 2079}, {2080, 2032}, {2096, 2032}},
      {"above it", {2016, 1600, 2079, 2000}, {2032, 2000}, {2032, 1984}},
      {"below it", {2016, 2080, 2079, 2400}, {2032, 2080}, {2032, 2096}},
      {"at its corner", {1600, 1600, 2000, 2000}, {2000, 2000}, {1984, 1984}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecalcPassabilityRect(m, c.rect);
    EXPECT_TRUE(m.IsPassBlocked(c.edge.x, c.edge.y));
    EXPECT_FALSE(m.IsPassBlocked(c.farther.x, c.farther.y));
  }
}

TEST_F(PassabilityTest, EdgeTestOfWaterTerrain) {
  CVXMap& m = MakeMap(2048);
  CVXTerrainGrids& t = m.GetTerrain();
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 32; ++x) t.SetType(x, y, TERRAIN_DEEP_WATER);
  }
  t.SetType(5, 5, 7);
  // Cells of terrain cell (4, 5) at its right edge meet type 7 at (5, 5).
  EXPECT_TRUE(IsTerrainEdgeBlocked(m, 4 * 64 + 48 - 32, 5 * 64 + 16 - 32, TERRAIN_DEEP_WATER));
  EXPECT_FALSE(IsTerrainEdgeBlocked(m, 4 * 64 + 16 - 32, 5 * 64 + 16 - 32, TERRAIN_DEEP_WATER));
  // Off the map counts as matching.
  EXPECT_FALSE(IsTerrainEdgeBlocked(m, 0 - 32, 0 - 32, TERRAIN_DEEP_WATER));
}

TEST_F(PassabilityTest, FootprintsFollowPlacedAndRemovedObjects) {
  CVXMap& m = MakeMap(4096);
  CVXScriptClass& c = AddClass("Hut", 0);
  TVXEntityDesc entity;
  MakeBlock(entity, 5, 5);
  c.entity = &entity;
  EXPECT_EQ(entity.GetBounds(), (TRect{-40, -24, 24, 40}));
  const TRect area{1900, 1900, 2100, 2100};
  RecalcPassabilityRect(m, area);
  EXPECT_EQ(CountBlocked(m, area), 0u);
  CVXMapObj* hut = NewObject("Hut", MAPOBJ_BUILDING);
  hut->SetPosition({2000, 2000}, true, true);
  RecalcPassabilityForEntity(m, entity, hut->Pos);
  EXPECT_TRUE(m.IsPassBlocked(2000, 2000));
  EXPECT_TRUE(m.IsPassBlocked(2000 - 32, 2000 - 32));
  EXPECT_FALSE(m.IsPassBlocked(2000 - 64, 2000));
  const u32 blocked = CountBlocked(m, area);
  EXPECT_GE(blocked, 20u);
  EXPECT_LE(blocked, 30u);
  // A second recompute over a part gives the same bits.
  RecalcPassabilityRect(m, {1990, 1990, 2010, 2010});
  EXPECT_EQ(CountBlocked(m, area), blocked);
  delete hut;
  RecalcPassabilityForEntity(m, entity, {2000, 2000});
  EXPECT_EQ(CountBlocked(m, area), 0u);
}

// A recompute over a rect whose edges cut through passability cells (an
// object's footprint moved to where it stood) gives back what the whole map
// gives: the cut cells are cleared whole and every mark in them comes back.
TEST_F(PassabilityTest, RectsCuttingThroughCellsRecomputeAsTheWholeMap) {
  CVXMap& m = MakeMap(4096);
  CVXScriptClass& c = AddClass("Hut", 0);
  TVXEntityDesc entity;
  MakeBlock(entity, 5, 5);
  c.entity = &entity;
  for (const TPoint at : {TPoint{2000, 2000}, TPoint{2088, 2008}, TPoint{2003, 2091}, TPoint{2101, 2093}}) {
    NewObject("Hut", MAPOBJ_BUILDING)->SetPosition(at, true, true);
  }
  RecalcPassabilityRect(m, m.GetBounds());
  const TPassGrid& grid = m.GetPassGrid();
  const std::vector<u8> whole(grid.GetData(), grid.GetData() + grid.GetDataSize());
  const TRect rects[] = {
      {1992, 2008, 2024, 2040}, {1968, 1976, 2032, 2040}, {2041, 1999, 2071, 2030}, {1999, 1999, 2000, 2000},
      {2056, 2040, 2120, 2104}, {1985, 2071, 2019, 2113},  {2007, 2007, 2007, 2007}, {1900, 1901, 2199, 2198},
  };
  for (const TRect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    RecalcPassabilityRect(m, r);
    EXPECT_TRUE(std::vector<u8>(grid.GetData(), grid.GetData() + grid.GetDataSize()) == whole);
    RecalcPassabilityRect(m, m.GetBounds());
  }
}

// An object may stand anywhere off the map (a script placed it there): its
// footprint moved that far recomputes nothing and wraps no coordinate; one
// reaching over the map's edge recomputes the part on the map.
TEST_F(PassabilityTest, FootprintsFarOffTheMapRecomputeNothing) {
  CVXMap& m = MakeMap(4096);
  TVXEntityDesc entity;
  MakeBlock(entity, 5, 5);
  const TRect area{0, 0, 4095, 4095};
  RecalcPassabilityRect(m, area);
  const u32 border = CountBlocked(m, area);
  m.SetPassBlocked(2000, 2000, true);  // a stale bit only a recompute there would clear
  for (const TPoint at : {TPoint{INT32_MIN, INT32_MIN}, TPoint{INT32_MAX, INT32_MAX}, TPoint{INT32_MIN, 2000},
                          TPoint{2000, INT32_MAX}, TPoint{INT32_MAX - 10, INT32_MIN + 10}}) {
    SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
    RecalcPassabilityForEntity(m, entity, at);
    EXPECT_EQ(CountBlocked(m, area), border + 1);
  }
  RecalcPassabilityForEntity(m, entity, {2000, 2000});
  EXPECT_FALSE(m.IsPassBlocked(2000, 2000));
  m.SetPassBlocked(32, 2000, true);
  RecalcPassabilityForEntity(m, entity, {20, 2000});  // over the left edge: its part on the map
  EXPECT_FALSE(m.IsPassBlocked(32, 2000));
  EXPECT_EQ(CountBlocked(m, area), border);
}

// A rectangle's recompute after an edit inside it leaves the bits a recompute
// of the whole map gives, the border included, wherever the rectangle lies:
// corners, sides, bands across the map, partly off it and inside.
TEST_F(PassabilityTest, RectRecomputeMatchesWholeMap) {
  CVXMap& m = MakeMap(4096);
  CVXTerrainGrids& t = m.GetTerrain();
  // Hills along the top and bottom rows make the rows the view cannot show uneven.
  for (u32 n = 0; n < 128; ++n) {
    t.SetHeight(n, 1, 30 * (n % 4));
    t.SetHeight(n, 126, 25 * (n % 3));
  }
  const TRect bounds = m.GetBounds();
  RecalcPassabilityRect(m, bounds);
  const TPassGrid& grid = m.GetPassGrid();
  const TRect rects[] = {
      {0, 0, 255, 255},     {3840, 0, 4095, 511},   {0, 3584, 511, 4095}, {3840, 3840, 4095, 4095},
      {1024, 1024, 1535, 1535}, {0, 1024, 4095, 1279}, {2048, 0, 2303, 4095}, {-100, -100, 200, 200},
      {3968, 2000, 5000, 2400}, {16, 16, 47, 47},      {0, 0, 4095, 4095},
  };
  u32 type = TERRAIN_DEEP_WATER;
  for (const TRect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    // Terrain changed well inside the rectangle, so no cell outside it sees the change.
    TRect inner = r;
    inner.Intersect(bounds);
    for (i32 cy = (inner.top + 64 + 63) / 64; (cy + 1) * 64 - 1 <= inner.bottom - 64; ++cy) {
      for (i32 cx = (inner.left + 64 + 63) / 64; (cx + 1) * 64 - 1 <= inner.right - 64; ++cx) {
        t.SetType(static_cast<u32>(cx), static_cast<u32>(cy), (cx + cy) % 3 ? type : 1u);
      }
    }
    type = type == TERRAIN_DEEP_WATER ? TERRAIN_MEDIUM_WATER : TERRAIN_DEEP_WATER;
    RecalcPassabilityRect(m, r);
    const std::vector<u8> partial(grid.GetData(), grid.GetData() + grid.GetDataSize());
    RecalcPassabilityRect(m, bounds);
    const std::vector<u8> whole(grid.GetData(), grid.GetData() + grid.GetDataSize());
    EXPECT_TRUE(partial == whole);
  }
}

TEST_F(PassabilityTest, PlacementTestsCellsAndNearbyObjects) {
  CVXMap& m = MakeMap(4096);
  TVXEntityDesc none;
  EXPECT_TRUE(TestPlacement(m, none, {10, 10}));
  TVXEntityDesc entity;
  MakeBlock(entity, 3, 3);
  EXPECT_TRUE(TestPlacement(m, entity, {1000, 1000}));
  CVXMapObj* unit = NewObject("Unit", MAPOBJ_UNIT);
  // The inner cell's ground point: the screen point of the origin moved by
  // the cell's offset (-8, 8 x 181 >> 8) and projected back.
  const TPoint p = ScreenToMap(m, {1000 - 8, ((1000 * 181) >> 8) + 5});
  EXPECT_EQ(p, (TPoint{992, 1007}));
  struct Case {
    TPoint at;
    bool editor;
    u32 flags;
    bool ok;
  };
  const Case cases[] = {
      {{p.x + 8, p.y}, false, MAPOBJ_UNIT, false},
      {{p.x + 9, p.y}, false, MAPOBJ_UNIT, true},
      {{p.x, p.y + 9}, false, MAPOBJ_UNIT, true},
      {{p.x, p.y - 8}, false, MAPOBJ_UNIT, false},
      {p, false, MAPOBJ_BUILDING, false},
      {p, true, MAPOBJ_BUILDING, true},
      {p, true, MAPOBJ_UNIT, false},
  };
  for (const Case& c : cases) {
    unit->dwFlags = c.flags;
    unit->SetPosition(c.at, true, true);
    unit->Cell->RecalcFlags();
    TWorldModeScope mode(g_WorldMode);
    mode.impl.editor = c.editor;
    EXPECT_EQ(TestPlacement(m, entity, {1000, 1000}), c.ok) << c.at.x << "," << c.at.y << " editor " << c.editor;
  }
  unit->SetPosition(g_NoPoint, true, true);
  EXPECT_TRUE(TestPlacement(m, entity, {1000, 1000}));
  m.SetPassBlocked(p.x + 16, p.y - 16, true);  // in the inner cell's 3 x 3 block
  EXPECT_FALSE(TestPlacement(m, entity, {1000, 1000}));
  delete unit;
}

TEST_F(PassabilityTest, ProjectionRoundTripsOnFlatAndHillyGround) {
  CVXMap& m = MakeMap(4096);
  for (const TPoint p : {TPoint{1000, 1000}, TPoint{17, 4000}, TPoint{3000, 32}}) {
    EXPECT_EQ(ScreenToMap(m, MapToScreen(m, p)).y, p.y);
  }
  CVXTerrainGrids& t = m.GetTerrain();
  for (u32 n = 0; n < 128; ++n) t.SetHeight(40, n, 20 * (n % 5));
  const TPoint s = MapToScreen(m, {1280, 2000});
  // Rows are interpolated linearly on screen: on a slope the answer is near, not exact.
  EXPECT_LE(std::abs(ScreenToMap(m, s).y - 2000), 8);
}

}  // namespace
}  // namespace world_test
