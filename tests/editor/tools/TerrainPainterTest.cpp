/*
 * Builds a fresh fixture map, paints strokes on it with PaintTerrain and reads back cell types,
 * heights, decorations, passability and the rectangles reported as changed. Strokes are placed in
 * map units while types are read per cell of 64 units, so a stroke at 1024 lands on cell 16. The
 * paint helper dereferences the current map, so a test has to make one first. Height scratch space
 * and the random source live in the test object and are shared by its strokes.
 */
#include "editor/tools/TerrainPainter.h"

#include <memory>
#include <utility>
#include <vector>

#include "engine/world/CVXMapObj.h"
#include "engine/world/Heights.h"
#include "engine/world/Passability.h"
#include "tests/editor/tools/MapToolFixture.h"

namespace edittools_test {
namespace {

constexpr u32 GRASS = 1;
constexpr u32 ROAD = 20;

class TerrainPainterTest : public MapToolTest {
 public:
  TTerrainPaintResult Paint(TPoint at, i32 radius, const TTerrainPaint& paint) {
    return PaintTerrain(*map, work, at, radius, paint, random);
  }
  // Lowering the ground is derived from the type here, so only the two water types ask for it.
  TTerrainPaint Single(i32 type, bool shift = false) {
    TTerrainPaint p;
    p.pickedType = type;
    p.lowersGround = type == PAINT_WATER || type == PAINT_DEEP_WATER;
    p.shift = shift;
    return p;
  }
  u32 TypeAt(i32 cx, i32 cy) { return map->GetTerrain().GetType(static_cast<u32>(cx), static_cast<u32>(cy)); }
  // Cells (64 units) of the type inside the square of cells.
  i32 CountType(u32 type, i32 from, i32 to) {
    // Both bounds are inclusive: a 4096 map has 4096 / 64 = 64 cells a side, so 0 to 63 covers it
    // whole.
    i32 n = 0;
    for (i32 y = from; y <= to; ++y) {
      for (i32 x = from; x <= to; ++x) n += TypeAt(x, y) == type;
    }
    return n;
  }
  // Sets types directly, edges included, without the painter, so a lake can be laid out with none
  // of a stroke's side effects.
  void FillCells(TRect cells, u32 type) {
    for (i32 y = cells.top; y <= cells.bottom; ++y) {
      for (i32 x = cells.left; x <= cells.right; ++x) map->GetTerrain().SetType(static_cast<u32>(x), static_cast<u32>(y), type);
    }
  }

  CHeightWorkspace work;
  CQueuedRandom random;
};

TEST_F(TerrainPainterTest, SizeStepsGiveRadiiAndCells) {
  struct Case {
    // Steps and radii part ways at the top: step 4 gives radius 5, and step 9 is held at that same
    // 5.
    i32 step, radius, cells;
  };
  // Cells within the table distance of the radius: a single cell, a cross, ...
  for (const Case& c : {Case{0, 0, 1}, Case{1, 1, 5}, Case{2, 2, 13}, Case{3, 3, 29}, Case{4, 5, 81}, Case{9, 5, 81}}) {
    SCOPED_TRACE(c.step);
    MakeMap(4096);
    EXPECT_EQ(TerrainBrushRadius(c.step), c.radius);
    Paint({1024, 1024}, TerrainBrushRadius(c.step), Single(ROAD));
    EXPECT_EQ(CountType(ROAD, 0, 63), c.cells);
    EXPECT_EQ(TypeAt(16, 16), ROAD);
  }
}

TEST_F(TerrainPainterTest, DeepWaterNeedsWaterAroundUnlessShiftIsHeld) {
  struct Case {
    const char* name;
    u32 ground;
    u32 around;
    bool shift;
    u32 want;
  };
  const Case cases[] = {
      {"on land", 50, GRASS, false, PAINT_WATER},
      {"on land with Shift", 50, GRASS, true, PAINT_DEEP_WATER},
      {"inside a lake", 0, PAINT_WATER, false, PAINT_DEEP_WATER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeMap(4096, c.ground, c.around);
    // Radius 0 paints one cell, so what surrounds it is still the map's original fill when the
    // deep water is judged.
    Paint({1024, 1024}, 0, Single(PAINT_DEEP_WATER, c.shift));
    EXPECT_EQ(TypeAt(16, 16), c.want);
  }
}

TEST_F(TerrainPainterTest, WaterLowersTheGroundAndClearsDecorations) {
  CVXMap& m = MakeMap(4096, 80);
  m.GetDecorGrid().Set(1024, 1024, 0x0305);
  m.GetDecorGrid().Set(2048, 2048, 0x0305);
  const TTerrainPaintResult r = Paint({1024, 1024}, 1, Single(PAINT_WATER));
  // Heights are indexed every 32 units, half a cell, so position 1024 is height index 32.
  EXPECT_EQ(m.GetTerrain().GetHeight(32, 32), 0u);
  EXPECT_EQ(m.GetDecorGrid().Get(1024, 1024), 0u);
  EXPECT_EQ(m.GetDecorGrid().Get(2048, 2048), 0x0305u);
  EXPECT_FALSE(r.heightChanged.IsEmpty());
  EXPECT_TRUE((TPoint{1056, 1056}.IsInRect(r.heightChanged)));
  // Land painting leaves the ground as it was.
  Paint({3000, 3000}, 1, Single(ROAD));
  EXPECT_EQ(m.GetTerrain().GetHeight(3000 / 32, 3000 / 32), 80u);
}

TEST_F(TerrainPainterTest, LandBesideADeepLakeTurnsTheUncoveredDeepWaterShallow) {
  MakeMap(8192, 0, GRASS);
  // A lake of cells 20..59, deep inside a ring of water four cells wide.
  FillCells({20, 20, 59, 59}, PAINT_WATER);
  FillCells({24, 24, 55, 55}, PAINT_DEEP_WATER);
  // Grass at the lake's left rim, in cell column 21.
  const TTerrainPaintResult r = Paint({21 * 64, 40 * 64}, 1, Single(GRASS));
  // The radius 1 brush covers columns 20 to 22 in row 40. Four cells on from column 22 is column
  // 26, the last to turn shallow; column 27 is five away and stays deep.
  EXPECT_EQ(TypeAt(21, 40), GRASS);
  // Deep cells within four of the grass lose their surroundings...
  EXPECT_EQ(TypeAt(24, 40), PAINT_WATER);
  EXPECT_EQ(TypeAt(26, 40), PAINT_WATER);
  // ...deep water farther in stays.
  EXPECT_EQ(TypeAt(27, 40), PAINT_DEEP_WATER);
  EXPECT_EQ(TypeAt(40, 40), PAINT_DEEP_WATER);
  // Column 24 again, but nine or more rows from the grass, so the change must stay local to the
  // stroke.
  EXPECT_EQ(TypeAt(24, 30), PAINT_DEEP_WATER);
  // The point is the centre of cell 26 moved two cells right, so the rectangle must reach beyond
  // the last cell that turned shallow.
  EXPECT_TRUE((TPoint{26 * 64 + 32 + 128, 40 * 64 + 32}.IsInRect(r.changed)));
}

TEST_F(TerrainPainterTest, CategoriesDrawEachCellFromTheGenerator) {
  MakeMap(4096);
  const std::vector<i32> roads{20, 21, 22};
  TTerrainPaint p;
  p.paintCategory = TERRAIN_CATEGORY_ROADS;
  p.categoryTypes = roads;
  // Each draw is an index into the category's types: 2 gives 22, 0 gives 20, 1 gives 21. The queue
  // fits the order in which cells are visited, so another loop order would move the results.
  random.queue = {2, 0, 1, 1, 2};
  Paint({1024, 1024}, 1, p);
  EXPECT_EQ(random.draws, 5u);
  // Column-major: (-1, 0), (0, -1), (0, 0), (0, 1), (1, 0).
  EXPECT_EQ(TypeAt(15, 16), 22u);
  EXPECT_EQ(TypeAt(16, 15), 20u);
  EXPECT_EQ(TypeAt(16, 16), 21u);
  EXPECT_EQ(TypeAt(16, 17), 21u);
  EXPECT_EQ(TypeAt(17, 16), 22u);
}

TEST_F(TerrainPainterTest, PaintingOutsideTheGridTouchesNothing) {
  CVXMap& m = MakeMap(2048);
  const u64 before = GridHash(m.GetTerrain().terrain);
  Paint({-2000, -2000}, 5, Single(ROAD));
  EXPECT_EQ(GridHash(m.GetTerrain().terrain), before);
  // A brush over the corner paints only its inside cells.
  Paint({1984, 1984}, 1, Single(ROAD));
  // The grid is 32 cells wide and 1984 / 64 = 31, the corner cell. Two arms of the five-cell cross
  // fall outside, leaving three.
  EXPECT_EQ(CountType(ROAD, 0, 31), 3);
}

TEST_F(TerrainPainterTest, PassabilityFollowsThePaintedWater) {
  CVXMap& m = MakeMap(4096, 0);
  for (u32 type : {PAINT_WATER, PAINT_DEEP_WATER}) m.GetTerrain().types[type].passable = 0;
  Paint({1024, 1024}, 2, Single(PAINT_WATER));
  EXPECT_TRUE(m.IsPassBlocked(1040, 1040));
  Paint({1024, 1024}, 2, Single(GRASS));
  // Painting land over the same spot must lift the block again, not just leave passability as the
  // water set it.
  EXPECT_FALSE(m.IsPassBlocked(1040, 1040));
}

TEST_F(TerrainPainterTest, ShipyardsNearAChangeWidenItsRectangle) {
  MakeMap(4096);
  for (const auto& [name, parent] : {std::pair{"BaseShipyard", ""}, std::pair{"Dock", "BaseShipyard"}}) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->parentName = parent;
    classes->AddClass(std::move(c));
  }
  // Parents are linked once both classes are registered; Dock counts as a shipyard only through
  // its parent.
  ASSERT_EQ(classes->ResolveParents(), nullptr);
  const auto place = [&](const char* className, TPoint at) {
    CVXMapObj* object = nullptr;
    EXPECT_EQ(classes->Instantiate(className, &object), nullptr);
    object->SetPosition(at, 0, 0);
    return object;
  };
  // With a margin of 300 the right edge moves from 1200 to 1500, which takes in a dock at 1450 but
  // not one at 1600.
  const TRect change{1000, 1000, 1200, 1200};
  struct Case {
    const char* name;
    i32 margin;
    const char* className;
    TPoint at;
    bool widened;
  };
  const Case cases[] = {
      {"a shipyard within the margin", 300, "Dock", {1450, 1100}, true},
      {"a shipyard past the margin", 300, "Dock", {1600, 1100}, false},
      {"another object within the margin", 300, "Unit", {1450, 1100}, false},
      {"no margin", 0, "Dock", {1450, 1100}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ShipyardMargin = c.margin;
    // A fresh map each time (the map's cells own the object).
    MakeMap(4096);
    (void)place(c.className, c.at);
    const TRect got = WidenRectForShipyards(*map, change);
    // All four sides move out by the margin, not just the side facing the shipyard.
    const TRect want = c.widened ? TRect{700, 700, 1500, 1500} : change;
    EXPECT_EQ(got, want);
  }
  // The painter widens unless Shift is held.
  MakeMap(4096);
  (void)place("Dock", {1450, 1100});
  g_ShipyardMargin = 300;
  const TRect plain = Paint({1088, 1088}, 0, Single(ROAD, true)).changed;
  // This stroke repaints a cell that is already road, so the comparison also needs the rectangle
  // to be reported when the type stays the same.
  const TRect widened = Paint({1088, 1088}, 0, Single(ROAD)).changed;
  // The margin is a global, so it is put back to zero before later tests paint.
  g_ShipyardMargin = 0;
  EXPECT_EQ(widened.left, plain.left - 300);
  EXPECT_EQ(widened.bottom, plain.bottom + 300);
}

}  // namespace
}  // namespace edittools_test
