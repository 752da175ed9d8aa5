/*
 * Checks how the decoration brush picks cells and spots, scatters decorations by density, and
 * keeps the passability map in step when it places or erases them. A grid value holds the type in
 * its low byte together with a spot inside a 64-unit cell. The random source is fed from a queue,
 * so a test fixes each draw, and the order of the draws is part of what is checked.
 */
#include "editor/tools/DecorationTool.h"

#include <array>

#include "engine/render/EntityDesc.h"
#include "engine/world/Passability.h"
#include "tests/editor/tools/MapToolFixture.h"

namespace edittools_test {
namespace {

// Types index g_DecorTypes.entities and must fit in the low byte of a grid value.
constexpr u32 BUSH = 5;
constexpr u32 ROCK = 9;

class DecorationToolTest : public MapToolTest {
 public:
  void SetUp() override {
    MapToolTest::SetUp();
    // A bush blocks the 16-unit cell 8 units left of where it stands.
    bush.SetPassCell(1008, 1024);
    // The table keeps the address of the fixture's own description.
    g_DecorTypes.entities[BUSH] = &bush;
  }
  i32 CountDecor(u32 type) {
    i32 n = 0;
    const CDecorGrid& g = map->GetDecorGrid();
    // Steps of 64 visit each cell once.
    for (i32 y = 0; y < static_cast<i32>(g.GetHeight()); y += 64) {
      for (i32 x = 0; x < static_cast<i32>(g.GetWidth()); x += 64) n += (g.Get(x, y) & 0xFF) == type;
    }
    return n;
  }

  // The decoration visibles read the full description.
  TVXEntityDescFull bush;
  CQueuedRandom random;
};

TEST_F(DecorationToolTest, SizeStepsGiveRadiiOfCells) {
  struct Case {
    i32 step, radius, cells;
  };
  // The counts are the cells whose centres lie within the radius: radius 1 gives the middle and
  // four neighbours, radius 2 gives 13. Step 4 jumps to radius 5.
  for (const Case& c : {Case{0, 0, 1}, Case{1, 1, 5}, Case{2, 2, 13}, Case{3, 3, 29}, Case{4, 5, 81}}) {
    SCOPED_TRACE(c.step);
    // A fresh map, so that rocks from the previous case are not counted.
    MakeMap(4096);
    EXPECT_EQ(DecorBrushRadius(c.step), c.radius);
    const std::array<u32, 1> types{ROCK};
    ScatterDecor(*map, {1024, 1024}, DecorBrushRadius(c.step), 100, types, random);
    EXPECT_EQ(CountDecor(ROCK), c.cells);
  }
}

TEST_F(DecorationToolTest, SpotsRoundToTheNearestStepAndSpillIntoTheNextCell) {
  struct Case {
    const char* name;
    TPoint at;
    TPoint cell;
    u32 spot;
  };
  const Case cases[] = {
      {"cell corner", {128, 64}, {128, 64}, 0},
      {"rounded half up", {128 + 6, 64 + 10}, {128, 64}, 2 + 16 * 3},
      {"rounded down", {128 + 5, 64 + 9}, {128, 64}, 1 + 16 * 2},
      {"far right edge", {128 + 62, 64}, {192, 64}, 0},
      {"far lower edge", {128, 64 + 63}, {128, 128}, 0},
      {"last cell keeps its edge", {4095, 4095}, {4032, 4032}, 15 + 16 * 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDecorSpot s = PickDecorSpot(c.at, 4096, 4096);
    EXPECT_EQ(s.cell, c.cell);
    EXPECT_EQ(s.spot, c.spot);
  }
  // The brush goes to the nearest cell corner: 95 is below the midpoint 96 and gives 64, while 96
  // gives 128.
  EXPECT_EQ(DecorBrushCell({95, 96}), (TPoint{64, 128}));
}

TEST_F(DecorationToolTest, DensityDecidesByTheDrawOfEachCell) {
  struct Case {
    const char* name;
    i32 density;
    i32 draw;
    bool filled;
  };
  const Case cases[] = {
      {"density 0, draw 0", 0, 0, true},
      {"density 0, draw 1", 0, 1, false},
      {"density 25, draw 25", 25, 25, true},
      {"density 25, draw 26", 25, 26, false},
      {"density 100, draw 100", 100, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeMap(4096);
    // The draws are density, type and spot. A cell is filled when the first is not above the
    // density, so density 0 still fills on a draw of 0.
    random.queue = {c.draw, 0, 17};
    const std::array<u32, 1> types{ROCK};
    ScatterDecor(*map, {1024, 1024}, 0, c.density, types, random);
    EXPECT_EQ(map->GetDecorGrid().Get(1024, 1024), c.filled ? DecorValue(ROCK, 17) : 0u);
  }
}

TEST_F(DecorationToolTest, ScatterKeepsOccupiedCellsAndDrawsTypeAndSpot) {
  CVXMap& m = MakeMap(4096);
  m.GetDecorGrid().Set(1024, 1088, DecorValue(ROCK, 3));
  const std::array<u32, 2> types{ROCK, BUSH};
  // Rows top to bottom: (0, -1), (-1, 0), (0, 0), (1, 0), (0, 1), each a density draw then type and spot.
  random.queue = {0, 1, 40, 0, 0, 1, 0, 1, 2, 0, 0, 5, 0};
  ScatterDecor(m, {1024, 1024}, 1, 100, types, random);
  EXPECT_EQ(m.GetDecorGrid().Get(1024, 960), DecorValue(BUSH, 40));
  EXPECT_EQ(m.GetDecorGrid().Get(960, 1024), DecorValue(ROCK, 1));
  EXPECT_EQ(m.GetDecorGrid().Get(1024, 1024), DecorValue(BUSH, 2));
  EXPECT_EQ(m.GetDecorGrid().Get(1088, 1024), DecorValue(ROCK, 5));
  // The occupied cell drew its density only.
  EXPECT_EQ(m.GetDecorGrid().Get(1024, 1088), DecorValue(ROCK, 3));
  // Four free cells with three draws each, plus one for the occupied cell.
  EXPECT_EQ(random.draws, 13u);
}

TEST_F(DecorationToolTest, ScatterNeverBlocksAUnitInTheBrush) {
  struct Case {
    const char* name;
    u32 spot;
    bool kept;
  };
  // The bush at spot (6, 0) blocks (1024 + 24 - 8, 1024): the unit's cell.
  const Case cases[] = {{"clear of the unit", 0, true}, {"on the unit", 6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMap& m = MakeMap(4096);
    // The unit stands in the 16-unit cell that starts at 1040, 1024. A bush at spot 0 blocks 1016
    // instead, which lies in the cell before the brush's.
    PlaceUnit({1024 + 16, 1024 + 4});
    random.queue = {0, 0, static_cast<i32>(c.spot)};
    const std::array<u32, 1> types{BUSH};
    ScatterDecor(m, {1024, 1024}, 0, 100, types, random);
    EXPECT_EQ(m.GetDecorGrid().Get(1024, 1024), c.kept ? DecorValue(BUSH, c.spot) : 0u);
    EXPECT_FALSE(m.IsPassBlocked(1024 + 16, 1024 + 4));
  }
}

TEST_F(DecorationToolTest, PlacingReplacesAndErasingFreesTheFootprint) {
  CVXMap& m = MakeMap(4096);
  PlaceDecor(m, {1024, 1024}, DecorValue(BUSH, 6));
  EXPECT_TRUE(m.IsPassBlocked(1024 + 24 - 8, 1024));
  // The same x step with y step 8, so the footprint moves down by 32 and the old one has to be
  // freed.
  PlaceDecor(m, {1024, 1024}, DecorValue(BUSH, 6 + 16 * 8));
  EXPECT_FALSE(m.IsPassBlocked(1024 + 24 - 8, 1024));
  EXPECT_TRUE(m.IsPassBlocked(1024 + 24 - 8, 1024 + 32));
  PlaceDecor(m, {1088, 1024}, DecorValue(ROCK, 0));
  PlaceDecor(m, {1024 + 64 * 3, 1024}, DecorValue(ROCK, 0));
  // Radius 1 reaches the neighbour at 1088 but not the rock three cells away.
  EraseDecor(m, {1024, 1024}, 1);
  EXPECT_EQ(m.GetDecorGrid().Get(1024, 1024), 0u);
  EXPECT_EQ(m.GetDecorGrid().Get(1088, 1024), 0u);
  EXPECT_EQ(m.GetDecorGrid().Get(1024 + 64 * 3, 1024), DecorValue(ROCK, 0));
  EXPECT_FALSE(m.IsPassBlocked(1024 + 24 - 8, 1024 + 32));
  // Outside the grid nothing is written.
  EXPECT_TRUE(PlaceDecor(m, {4096, 0}, DecorValue(ROCK, 0)).IsEmpty());
}

}  // namespace
}  // namespace edittools_test
