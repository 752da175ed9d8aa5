/*
 * Checks how the height brushes change a stroke's working copy and how the result reaches the map.
 * A press runs BeginStroke, then a kernel that widens a changed rectangle, then LimitSlopes, which
 * evens out the ground around it, and finally Store. In a drag AgeMarks comes before each further
 * kernel, since the marks decide whether a node may be raised again. Brush positions are height
 * nodes, while changed rectangles are in map units, 32 to a node.
 */
#include "editor/tools/HeightTools.h"

#include <cstdlib>

#include "engine/world/Heights.h"
#include "tests/editor/tools/MapToolFixture.h"

namespace edittools_test {
namespace {

using HeightToolsTest = MapToolTest;

TEST(HeightLevels, MapToDeltasHeightsAndRadii) {
  struct Case {
    i32 level, delta;
  };
  // Level 1 is the neutral one: 0 already lowers by 1, and the ends give -64 and 63.
  for (const Case& c : {Case{-100, -64}, Case{-1, -1}, Case{0, -1}, Case{1, 0}, Case{50, 31}, Case{100, 63}}) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(RaiseLowerDelta(c.level), c.delta);
  }
  EXPECT_EQ(SetHeightOfLevel(0), 0);
  EXPECT_EQ(SetHeightOfLevel(100), 253);
  // The right button's pick of a level from the ground.
  for (const Case& c : {Case{0, 0}, Case{128, 50}, Case{253, 99}, Case{255, 100}}) EXPECT_EQ(LevelOfHeight(c.level), c.delta);
  const i32 radii[] = {1, 3, 5, 7, 9};
  for (i32 s = 0; s < 5; ++s) EXPECT_EQ(HeightBrushRadius(s), radii[s]);
  // Steps past the list stay inside the distance table.
  EXPECT_EQ(HeightBrushRadius(7), 9);
  EXPECT_EQ(HeightBrushRadius(-2), 1);
}

// One press of a tool at a node, stored to the map.
void Press(CHeightStroke& stroke, TPoint node, i32 radius, i32 level) {
  stroke.BeginStroke();
  // The rectangle starts empty and is passed by reference, so each kernel can widen it to what it
  // touched.
  TRect changed = CHeightStroke::EmptyChangedRect(node);
  stroke.ApplyKernel(node, radius, level, changed);
  // LimitSlopes returns the area including the slopes it changed. Storing only the brush's
  // rectangle would leave those slopes out of the map.
  stroke.Store(stroke.LimitSlopes(changed));
}

TEST_F(HeightToolsTest, RaiseLowerClicksStayInsideTheByte) {
  struct Case {
    const char* name;
    u32 ground;
    i32 level;
    u32 want;
  };
  // The last two rows would leave the byte without a limit: 250 + 63 is 313 and 10 - 64 is -54.
  const Case cases[] = {
      {"amount 0 lowers by one", 100, 0, 99},
      {"amount 1 changes nothing", 100, 1, 100},
      {"raised past the top", 250, 100, 255},
      {"lowered past the bottom", 10, -100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMap& m = MakeMap(4096, c.ground);
    CHeightStroke stroke(m, THeightMode::RAISE_LOWER);
    // Radius 0 touches the single node under the cursor.
    Press(stroke, {64, 64}, 0, c.level);
    EXPECT_EQ(m.GetTerrain().GetHeight(64, 64), c.want);
  }
}

TEST_F(HeightToolsTest, DragRaisesASpotAgainOnlyEveryEightSteps) {
  CVXMap& m = MakeMap(4096, 100);
  CHeightStroke stroke(m, THeightMode::RAISE_LOWER);
  stroke.BeginStroke();
  const TPoint node{60, 60};
  TRect changed = CHeightStroke::EmptyChangedRect(node);
  stroke.ApplyKernel(node, 0, 17, changed);
  EXPECT_EQ(stroke.GetWork().Height(60, 60), 110);
  for (i32 step = 1; step <= 16; ++step) {
    stroke.AgeMarks();
    stroke.ApplyKernel(node, 0, 17, changed);
    // Level 17 adds 10. The division is whole, so steps 1 to 7 stay at 110, step 8 gives 120 and
    // step 16 gives 130.
    const i32 want = 110 + 10 * (step / 8);
    ASSERT_EQ(stroke.GetWork().Height(60, 60), want) << "drag step " << step;
  }
}

TEST_F(HeightToolsTest, FastDragFillsTheNodesBetweenTwoPositions) {
  CVXMap& m = MakeMap(4096, 100);
  CHeightStroke stroke(m, THeightMode::RAISE_LOWER);
  stroke.BeginStroke();
  TRect changed = CHeightStroke::EmptyChangedRect({10, 10});
  stroke.ApplyAlong({10, 10}, {40, 19}, 0, 100, changed);
  for (i32 x = 10; x <= 40; ++x) {
    i32 raised = 0;
    // Adds one for each raised node. With radius 0 a single one is expected in every column, so
    // the line has neither gaps nor doubles.
    for (i32 y = 10; y <= 19; ++y) raised += stroke.GetWork().Height(static_cast<u32>(x), static_cast<u32>(y)) > 100;
    EXPECT_EQ(raised, 1) << "column " << x;
  }
  // The bounds are the outermost nodes' own positions: 10 * 32 = 320, 40 * 32 = 1280 and 19 * 32 =
  // 608.
  EXPECT_EQ(changed, (TRect{320, 320, 1280, 608}));
}

TEST_F(HeightToolsTest, SetHeightPinsTheBrushAndLimitsTheSlopesAroundIt) {
  CVXMap& m = MakeMap(4096, 0);
  CHeightStroke stroke(m, THeightMode::SET);
  Press(stroke, {64, 64}, HeightBrushRadius(1), 100);
  const CVXTerrainGrids& t = m.GetTerrain();
  for (i32 j = -3; j <= 3; ++j) {
    for (i32 i = -3; i <= 3; ++i) {
      // The brush is round, so nodes in the square's corners are left out; those inside must keep
      // the full 253 even after the slopes were limited.
      if (DistanceTable(i, j) > 3) continue;
      EXPECT_EQ(t.GetHeight(static_cast<u32>(64 + i), static_cast<u32>(64 + j)), 253u);
    }
  }
  for (u32 y = 40; y < 90; ++y) {
    for (u32 x = 40; x < 90; ++x) {
      // Each node is compared with its right and lower neighbour, which covers every adjacent pair
      // once.
      ASSERT_LE(std::abs(static_cast<i32>(t.GetHeight(x, y)) - static_cast<i32>(t.GetHeight(x + 1, y))), SLOPE_LIMIT);
      ASSERT_LE(std::abs(static_cast<i32>(t.GetHeight(x, y)) - static_cast<i32>(t.GetHeight(x, y + 1))), SLOPE_LIMIT);
    }
  }
  // The light follows the new ground across the hill and its slopes.
  const auto height = [&](u32 x, u32 y) { return static_cast<i32>(t.GetHeight(x, y)); };
  for (u32 x = 50; x < 82; ++x) {
    // Level ground gives 16. With height 100, 120 to the right and 100 below, it is 16 + 100 - 110
    // = 6, so ground rising to the right or below is darker.
    const i32 want = std::clamp(16 + height(x, 64) - (height(x + 1, 64) + height(x, 65)) / 2, 0, 21);
    EXPECT_EQ(t.GetLight(x, 64), static_cast<u32>(want)) << "node " << x;
  }
  // Ground the step never reached keeps its light.
  EXPECT_EQ(t.GetLight(5, 5), 0u);
}

TEST_F(HeightToolsTest, SmoothBlendsEachNodeWithItsNeighbours) {
  struct Case {
    const char* name;
    TPoint node;
    u32 want;
  };
  // A spike of 200 on flat 0: (64 h + 26 sum) / (64 + 26 n) over the existing neighbours.
  const Case cases[] = {
      {"inside", {50, 50}, 12800 / 168},
      {"map corner", {0, 0}, 12800 / 116},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMap& m = MakeMap(4096, 0);
    m.GetTerrain().SetHeight(static_cast<u32>(c.node.x), static_cast<u32>(c.node.y), 200);
    CHeightStroke stroke(m, THeightMode::SMOOTH);
    stroke.BeginStroke();
    TRect changed = CHeightStroke::EmptyChangedRect(c.node);
    stroke.ApplyKernel(c.node, 0, 0, changed);
    EXPECT_EQ(stroke.GetWork().Height(static_cast<u32>(c.node.x), static_cast<u32>(c.node.y)), c.want);
    EXPECT_EQ(stroke.GetWork().Mark(static_cast<u32>(c.node.x), static_cast<u32>(c.node.y)), HEIGHT_MARK_SMOOTHED);
  }
}

TEST_F(HeightToolsTest, BrushesAtTheEdgeTouchOnlyTheMap) {
  CVXMap& m = MakeMap(2048, 100);
  CHeightStroke stroke(m, THeightMode::RAISE_LOWER);
  stroke.BeginStroke();
  TRect changed = CHeightStroke::EmptyChangedRect({-20, -20});
  // Radius 9 around -20 reaches no further than -11, so no node is hit. LimitSlopes has to accept
  // the empty rectangle that remains.
  stroke.ApplyKernel({-20, -20}, 9, 100, changed);
  EXPECT_TRUE(changed.IsEmpty());
  EXPECT_TRUE(stroke.LimitSlopes(changed).IsEmpty());
  changed = CHeightStroke::EmptyChangedRect({63, 63});
  stroke.ApplyKernel({63, 63}, 9, 100, changed);
  // A side of 2048 has nodes 0 to 63, so the brush is cut at 63 and reaches back to 63 - 9 = 54.
  EXPECT_EQ(changed, (TRect{54 * 32, 54 * 32, 63 * 32, 63 * 32}));
  stroke.Store(stroke.LimitSlopes(changed));
  EXPECT_EQ(m.GetTerrain().GetHeight(63, 63), 163u);
}

TEST_F(HeightToolsTest, RaisedGroundInALakeTurnsItsWaterShallow) {
  CVXMap& m = MakeMap(4096, 0, TERRAIN_DEEP_WATER);
  CHeightStroke stroke(m, THeightMode::SET);
  Press(stroke, {64, 64}, 1, 60);
  EXPECT_EQ(m.GetTerrain().GetTypeAt(64 * 32, 64 * 32), TERRAIN_SHALLOW_WATER);
  // This point is far from the hill, so its water must stay deep.
  EXPECT_EQ(m.GetTerrain().GetTypeAt(200, 200), TERRAIN_DEEP_WATER);
}

TEST_F(HeightToolsTest, UndoneGroundIsTakenBackIntoTheWork) {
  CVXMap& m = MakeMap(4096, 100);
  CHeightStroke stroke(m, THeightMode::RAISE_LOWER);
  Press(stroke, {30, 30}, 1, 100);
  ASSERT_EQ(stroke.GetWork().Height(30, 30), 163);
  // Writes to the map directly, as an undo would, while the stroke's own copy still holds 163.
  m.GetTerrain().SetHeight(30, 30, 100);
  stroke.Reload({0, 0, 2047, 2047});
  EXPECT_EQ(stroke.GetWork().Height(30, 30), 100);
  // The stroke keeps this height apart from the working one, so Reload must refresh both.
  EXPECT_EQ(stroke.GetStrokeHeight(30, 30), 100);
}

TEST_F(HeightToolsTest, EqualStrokesGiveEqualGrids) {
  const auto run = [&] {
    CVXMap& m = MakeMap(8192, 60);
    // The modes follow one another on one map, so each works on the ground the one before left
    // behind.
    for (THeightMode mode : {THeightMode::RAISE_LOWER, THeightMode::SET, THeightMode::SMOOTH}) {
      CHeightStroke stroke(m, mode);
      stroke.BeginStroke();
      TPoint last{40, 40};
      TRect changed = CHeightStroke::EmptyChangedRect(last);
      stroke.ApplyKernel(last, 5, 70, changed);
      stroke.Store(stroke.LimitSlopes(changed));
      for (TPoint next : {TPoint{55, 47}, TPoint{80, 90}, TPoint{80, 91}}) {
        stroke.AgeMarks();
        // A fresh rectangle for each step, so only that step's area is limited and stored.
        changed = CHeightStroke::EmptyChangedRect(next);
        stroke.ApplyAlong(last, next, 3, 70, changed);
        stroke.Store(stroke.LimitSlopes(changed));
        last = next;
      }
    }
    return std::pair{GridHash(m.GetTerrain().heights), GridHash(m.GetTerrain().light)};
  };
  const auto first = run();
  // The second run catches anything that depends on leftover state. The fixed hashes below also
  // pin the arithmetic, so a change in rounding or in the order of steps fails even when both runs
  // agree.
  EXPECT_EQ(run(), first);
  EXPECT_EQ(first.first, 13403539928560792003ull) << std::hex << first.first;
  EXPECT_EQ(first.second, 9853317803862245745ull) << std::hex << first.second;
}

}  // namespace
}  // namespace edittools_test
