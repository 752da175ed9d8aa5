/*
 * Tests how TVXFormUnitCollisionSystem spreads travel costs over a map's cells from a centre and
 * uses them to place unit slots. Prepare takes a map, a centre and a radius, after which the
 * radius in cells, the clamped bounds and each cell's cost can be read back. ComputeCollidedRect
 * takes the same inputs plus a list of slots and rewrites each slot's sample in place, keeping it
 * or moving it to another cell. The system holds its grid between calls, so the tests also run it
 * repeatedly and compare a used instance with a new one.
 */
#include "game/objects/FormCollision.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"

namespace {

constexpr i32 FORMMOVE_COLL_CELL = TVXFormUnitCollisionSystem::CELL;
constexpr i32 FORMMOVE_COLL_STRAIGHT = TVXFormUnitCollisionSystem::STRAIGHT_COST;
constexpr i32 FORMMOVE_COLL_DIAGONAL = TVXFormUnitCollisionSystem::DIAGONAL_COST;
// Despite its name, this value marks a cell that can't be used: blocked, walled off, beyond the
// reach, outside the bounds, or already taken by a slot that kept its place.
constexpr i32 FORMMOVE_COLL_FREE = TVXFormUnitCollisionSystem::UNREACHABLE;

// A 2048 x 2048 map (128 x 128 cells) whose centre point (1000, 1000) lies in
// cell (62, 62).
class FormMoveCollisionTest : public ::testing::Test {
 public:
  // The global only borrows the timers owned by the fixture. It is set before the map is built and
  // stays valid until the map is gone, so TearDown undoes the steps in reverse.
  void SetUp() override {
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(2048);
  }
  void TearDown() override {
    map.reset();
    g_GameTimers = nullptr;
    timers.reset();
  }
  // Takes cell indices, while the map is addressed in map units of 16 per cell.
  void Block(i32 cellX, i32 cellY) { map->SetPassBlocked(cellX * 16, cellY * 16, true); }
  // The centre of a cell in map units.
  static TPoint Mid(i32 cellX, i32 cellY) { return {cellX * 16 + 8, cellY * 16 + 8}; }

  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  // GoogleTest builds a new fixture for each test, so grid state carries over between calls within
  // one test but not between tests.
  TVXFormUnitCollisionSystem system;
};

TEST_F(FormMoveCollisionTest, DistancesSpreadAroundWallsUpToTheRadius) {
  // A wall of three cells left of the centre; a closed ring further away.
  Block(61, 61), Block(61, 62), Block(61, 63);
  // The ring includes its corners, so cell (80, 80) is open itself but can't be entered even
  // diagonally.
  for (i32 i = 79; i <= 81; ++i) Block(i, 79), Block(i, 81), Block(79, i), Block(81, i);
  system.Prepare(*map, {1000, 1000}, 1024);
  EXPECT_EQ(system.GetRadiusCells(), 64);
  EXPECT_EQ(system.GetBounds(), (TRect{0, 0, 126, 126}));
  struct Case {
    const char* what;
    i32 x, y;
    i32 want;
  };
  // The route behind the wall runs (62, 61), (61, 60), (60, 61), (60, 62), so its diagonal steps
  // pass the blocked corner cell (61, 61). Column 126 lies inside the bounds yet is never reached:
  // bounds and reach differ by one cell.
  const Case cases[] = {
      {"centre", 62, 62, 0},
      {"straight", 62, 61, FORMMOVE_COLL_STRAIGHT},
      {"diagonal", 63, 63, FORMMOVE_COLL_DIAGONAL},
      {"knight's move", 64, 63, FORMMOVE_COLL_STRAIGHT + FORMMOVE_COLL_DIAGONAL},
      {"behind the wall: two straight and two diagonal steps around it", 60, 62,
       2 * FORMMOVE_COLL_STRAIGHT + 2 * FORMMOVE_COLL_DIAGONAL},
      {"blocked", 61, 62, FORMMOVE_COLL_FREE},
      {"inside the closed ring", 80, 80, FORMMOVE_COLL_FREE},
      {"last cell expanded from: 62 cells out", 124, 62, 62 * FORMMOVE_COLL_STRAIGHT},
      {"63 cells out is reached", 125, 62, 63 * FORMMOVE_COLL_STRAIGHT},
      {"64 cells out is not", 126, 62, FORMMOVE_COLL_FREE},
      {"outside the bounds", 127, 62, FORMMOVE_COLL_FREE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(system.CellValue(c.x, c.y), c.want);
  }
}

TEST_F(FormMoveCollisionTest, RadiusRoundsUpToCellsAndBoundsStayOnTheMap) {
  struct Case {
    const char* what;
    TPoint centre;
    i32 radius;
    i32 wantCells;
    TRect wantBounds;
  };
  // Bounds are inclusive cell indices, the centre cell plus or minus the radius in cells, clamped
  // to 0 and 127. Radius 17 gives 2 cells, hence 60 to 64. For the centre off the map, x is -100 /
  // 16 = -6, and -6 + 64 = 58; y is 312, so the top 248 exceeds the bottom 127 and the rectangle
  // is empty.
  const Case cases[] = {
      {"the smallest collision radius", {1000, 1000}, 1024, 64, {0, 0, 126, 126}},
      {"1500 rounds up to 94 cells", {1024, 1024}, 1500, 94, {0, 0, 127, 127}},
      {"a small radius", {1000, 1000}, 17, 2, {60, 60, 64, 64}},
      {"near the top left corner", {40, 40}, 1024, 64, {0, 0, 66, 66}},
      {"a centre off the map leaves no grid", {-100, 5000}, 1024, 64, {0, 248, 58, 127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    system.Prepare(*map, c.centre, c.radius);
    EXPECT_EQ(system.GetRadiusCells(), c.wantCells);
    EXPECT_EQ(system.GetBounds(), c.wantBounds);
  }
}

TEST_F(FormMoveCollisionTest, SlotsKeepFreeCellsOrMoveToTheBestOther) {
  struct Case {
    const char* what;
    std::vector<TPoint> blocked;
    std::vector<TPoint> samples;  // every slot's unit stands at (500, 700)
    std::vector<TPoint> want;
  };
  // Blocked entries are cell indices, but samples and results are map units. A kept slot retains
  // its exact point, whereas a moved one lands on a cell centre: 1100 and 1090 both fall in column
  // 68, so the second goes to (1080, 1000). In the last case the unit at (500, 700) falls in cell
  // (31, 43).
  const Case cases[] = {
      {"a free cell keeps its exact point", {}, {{1100, 1003}}, {{1100, 1003}}},
      {"the second of two in one cell moves one cell inwards",
       {},
       {{1100, 1000}, {1090, 1001}},
       {{1100, 1000}, Mid(67, 62)}},
      {"beyond the map edge: onto the farthest reached cell of its row", {}, {{2100, 1000}}, {Mid(125, 62)}},
      {"on a blocked cell", {{70, 62}}, {{70 * 16 + 4, 62 * 16 + 4}}, {Mid(69, 62)}},
      // The rectangle between the centre and the slot is the taken centre
      // cell alone: the strips left, right, top, bottom follow, and a later
      // strip's equal score does not replace the left strip's first best.
      {"the centre taken: the strips", {}, {{1000, 1000}, {1001, 1002}}, {{1000, 1000}, Mid(61, 61)}},
      {"nothing free anywhere: the unit's own cell",
       {{61, 61}, {62, 61}, {63, 61}, {61, 62}, {63, 62}, {61, 63}, {62, 63}, {63, 63}},
       {{1000, 1000}, {1000, 1000}},
       {{1000, 1000}, Mid(31, 43)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new map drops the previous case's walls, while the same system carries on.
    map = std::make_unique<CVXMap>(2048);
    for (TPoint cell : c.blocked) Block(cell.x, cell.y);
    std::vector<TVXCollisionSlot> slots;
    for (TPoint sample : c.samples) slots.push_back({sample, {0, 0}, {500, 700}});
    system.ComputeCollidedRect(*map, {1000, 1000}, 1024, slots, nullptr, 0);
    ASSERT_EQ(slots.size(), c.want.size());
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].sample, c.want[i]) << "slot " << i;
  }
}

TEST_F(FormMoveCollisionTest, KeptCellsAreTakenAndMovedOnesAreNot) {
  std::vector<TVXCollisionSlot> slots = {
      {{1100, 1000}, {0, 0}, {0, 0}}, {{1100, 1000}, {0, 0}, {0, 0}}, {{1100, 1000}, {0, 0}, {0, 0}}};
  system.ComputeCollidedRect(*map, {1000, 1000}, 1024, slots, nullptr, 0);
  // The first slot keeps cell 68 (1100 / 16), which turns its cost from six straight steps into
  // the unreachable value.
  EXPECT_EQ(system.CellValue(68, 62), FORMMOVE_COLL_FREE);
  // The second slot's new cell stays free, so the third one lands there too.
  EXPECT_EQ(system.CellValue(67, 62), 5 * FORMMOVE_COLL_STRAIGHT);
  // Two slots may therefore end on the same point, so results are not guaranteed to be distinct.
  EXPECT_EQ(slots[1].sample, Mid(67, 62));
  EXPECT_EQ(slots[2].sample, Mid(67, 62));
}

TEST_F(FormMoveCollisionTest, AReusedSystemMatchesAFreshOne) {
  // A first placement on a crowded map near the corner leaves its grid and
  // queue behind; a placement elsewhere must not see them.
  for (i32 i = 0; i < 40; ++i) Block(i, 20), Block(20, i);
  std::vector<TVXCollisionSlot> first = {{{100, 100}, {0, 0}, {0, 0}}, {{330, 330}, {0, 0}, {0, 0}}};
  system.ComputeCollidedRect(*map, {150, 150}, 1500, first, nullptr, 0);

  auto other = std::make_unique<CVXMap>(2048);
  for (i32 i = 50; i < 75; ++i) other->SetPassBlocked(66 * 16, i * 16, true);
  // The first two slots stand in column 66 (1060 / 16), on the wall, and the third lies beyond it
  // in cell (81, 61).
  const std::vector<TVXCollisionSlot> start = {
      {{1060, 1000}, {0, 0}, {0, 0}}, {{1060, 1000}, {0, 0}, {0, 0}}, {{1300, 990}, {0, 0}, {0, 0}}};
  std::vector<TVXCollisionSlot> reused = start, fresh = start;
  system.ComputeCollidedRect(*other, {1000, 1000}, 1024, reused, nullptr, 0);
  TVXFormUnitCollisionSystem second;
  second.ComputeCollidedRect(*other, {1000, 1000}, 1024, fresh, nullptr, 0);
  for (size_t i = 0; i < start.size(); ++i) EXPECT_EQ(reused[i].sample, fresh[i].sample) << "slot " << i;
  // Covers the whole map, including cells outside the bounds, so leftover costs from the first
  // placement would show up even where no slot looks.
  for (i32 y = 0; y < 128; ++y) {
    for (i32 x = 0; x < 128; ++x) ASSERT_EQ(system.CellValue(x, y), second.CellValue(x, y)) << x << "," << y;
  }
}

}  // namespace
