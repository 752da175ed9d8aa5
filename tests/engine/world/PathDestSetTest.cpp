/*
 * Checks how candidate destinations for a path search are gathered, pruned and chosen. A search
 * starts with a reset that sets the centre, the rectangle and the mover; points and circles are
 * then added to the shared g_PathDestSet, and finalising prunes those covered by units or locks
 * and picks the best point. Results are read after that step, and the next reset starts afresh.
 * The last tests ask about a single spot directly with IsDestinationFree, which weighs the same
 * kinds of obstacles without the set.
 */
#include "engine/world/PathDestSet.h"

#include "engine/world/CVXDestLock.h"
#include "tests/engine/world/PathFixture.h"

namespace world_test {
namespace {

class DestSetTest : public PathTest {
 public:
  void SetUp() override {
    PathTest::SetUp();
    MakeMap(2048);
  }
  static std::vector<TPoint> Finalised() {
    PathDestFinalize();
    return g_PathDestSet.GetResult();
  }
};

TEST_F(DestSetTest, CirclesAddSixteenPointsOrTheCentre) {
  PathSearchResetAroundPoint(1000, 1000, 200, nullptr);
  PathDestAddCircle(g_PathDestSet, 1000, 1000, 101);
  const std::vector<TPoint> pts = Finalised();
  ASSERT_EQ(pts.size(), 16u);
  // r = 100 at angles i * 0.3925, truncated.
  EXPECT_EQ(pts[0], (TPoint{1100, 1000}));
  // Angle 0.3925: 100 x cos is 92.39 and 100 x sin is 38.25, which gives 1092 and 1038.
  EXPECT_EQ(pts[1], (TPoint{1092, 1038}));
  // Four steps make 1.57, just short of a quarter turn, so y is 1099.99 and is cut to 1099.
  EXPECT_EQ(pts[4], (TPoint{1000, 1099}));
  // The sum is truncated, not the offset: 1000 - 99.9999 = 900.0001 gives 900, while cutting the
  // offset to -99 first would give 901.
  EXPECT_EQ(pts[8], (TPoint{900, 1000}));

  PathSearchResetAroundPoint(1000, 1000, 200, nullptr);
  PathDestAddCircle(g_PathDestSet, 1000, 1000, 0);
  EXPECT_EQ(Finalised(), (std::vector<TPoint>{{1000, 1000}}));

  // n = 1: the centre 16 times; its cell keeps four.
  PathSearchResetAroundPoint(1000, 1000, 200, nullptr);
  PathDestAddCircle(g_PathDestSet, 1000, 1000, 1);
  EXPECT_EQ(Finalised(), (std::vector<TPoint>(4, TPoint{1000, 1000})));
  // The count is of points kept, not of points offered: 4, not 16.
  EXPECT_EQ(g_PathDestSet.GetAdded(), 4u);
}

TEST_F(DestSetTest, PointsOutsideTheMapTheRectOrOnBlockedCellsAreDropped) {
  BlockCell(10, 10);
  PathSearchResetAroundPoint(200, 200, 100, nullptr);
  // The rectangle spans 100 to 300 on both axes. (168, 168) lies inside it but in the blocked cell
  // 10, which covers 160 to 175; only (200, 200) passes every test.
  for (TPoint p : {TPoint{-5, 200}, TPoint{168, 168}, TPoint{400, 200}, TPoint{2048, 200}, TPoint{200, 200}}) {
    PathDestAddPoint(p.x, p.y);
  }
  EXPECT_EQ(Finalised(), (std::vector<TPoint>{{200, 200}}));
  // The reference list is bounded: past 1000 candidates nothing is added.
  PathSearchResetAroundPoint(1024, 1024, 1000, nullptr);
  for (i32 y = 0; y < 2000; y += 16) {
    // Steps of 16 put one point in each cell, so the limit of four per cell does not interfere,
    // and the 125 rows of 124 points far exceed the bound.
    for (i32 x = 24; x < 2000; x += 16) PathDestAddPoint(x, y);
  }
  EXPECT_EQ(g_PathDestSet.GetAdded(), TVXPathDestSet::MAX_REFS);
  // A rectangle wider than the slot grid is cut to it.
  PathSearchResetAroundPoint(1024, 1024, 5000, nullptr);
  // Both edges of the cell rectangle belong to it, hence the + 1 for its width.
  const TRect r = g_PathDestSet.GetCellRect();
  EXPECT_EQ(r.right - r.left + 1, TVXPathDestSet::SIZE);
}

TEST_F(DestSetTest, BestPointIsTheCandidateNearestTheCentreElseTheCentre) {
  PathSearchResetAroundPoint(1000, 1000, 300, nullptr);
  // Before finalising, the best point is (-1, -1); finalising without candidates falls back to the
  // centre.
  EXPECT_EQ(g_PathDestSet.GetBest(), (TPoint{-1, -1}));
  PathDestFinalize();
  EXPECT_EQ(g_PathDestSet.GetBest(), (TPoint{1000, 1000}));
  PathSearchResetAroundPoint(1000, 1000, 300, nullptr);
  PathDestAddPoint(1200, 1000);
  PathDestAddPoint(1000, 1100);
  PathDestAddPoint(900, 1000);  // as near as the one before: the first stays
  PathDestFinalize();
  EXPECT_EQ(g_PathDestSet.GetBest(), (TPoint{1000, 1100}));
}

// The reach is the sum of both radii, 30 + 20 = 50. Truncation shifts the circle points a little,
// but the r 49 circle stays within 50, and the nearest point of the r 52 circle, offset (36, 36),
// is still 50.9 away.
TEST_F(DestSetTest, ObstaclesPruneTheCandidatesTheyCover) {
  CVXMapObj* mover = PlaceUnit("Soldier", {500, 500});  // radius 20
  CVXMapObj* other = PlaceUnit("Big", {1000, 1000});    // radius 30: reach 50
  struct Case {
    const char* name;
    std::function<void()> arrange;
    size_t kept;
  } cases[] = {
      {"living unit", [] {}, 16},
      {"dead unit", [&] { world.health[other] = 0; }, 32},
      {"unit that lets others through", [&] { other->dwFlags |= MAPOBJ_NO_OBSTACLE; }, 32},
      {"the mover itself", [&] { other->SetPosition({1900, 1900}, false, false), mover->SetPosition({1000, 1000}, false, false); }, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes the same two units, so health, flag and positions are put back before the
    // next one is arranged.
    world.health.clear();
    other->dwFlags &= ~MAPOBJ_NO_OBSTACLE;
    other->SetPosition({1000, 1000}, false, false);
    mover->SetPosition({500, 500}, false, false);
    c.arrange();
    PathSearchResetAroundPoint(1000, 1000, 200, mover);
    PathDestAddCircle(g_PathDestSet, 1000, 1000, 50);  // r 49: covered
    PathDestAddCircle(g_PathDestSet, 1000, 1000, 53);  // r 52: free
    EXPECT_EQ(Finalised().size(), c.kept);
  }
}

TEST_F(DestSetTest, LocksPruneForOthersButNotForTheirOwnerOrADeadOwner) {
  CVXMapObj* mover = PlaceUnit("Soldier", {500, 500});
  CVXMapObj* other = PlaceUnit("Soldier", {1500, 1500});
  // The lock lies 10 from the candidate added below, so only its ownership by the mover can keep
  // that point.
  auto* ownLock = new CVXDestLock(classes->FindClass("DestLock"), {1000, 1000}, mover);
  PathSearchResetAroundPoint(1000, 1000, 100, mover);
  PathDestAddPoint(1000, 1010);
  EXPECT_EQ(Finalised().size(), 1u);
  delete ownLock;

  auto* otherLock = new CVXDestLock(classes->FindClass("DestLock"), {1000, 1000}, other);
  PathSearchResetAroundPoint(1000, 1000, 100, mover);
  PathDestAddPoint(1000, 1010);
  EXPECT_EQ(Finalised().size(), 0u);
  // The owner died: its lock reserves nothing.
  world.health[other] = 0;
  PathSearchResetAroundPoint(1000, 1000, 100, mover);
  PathDestAddPoint(1000, 1010);
  EXPECT_EQ(Finalised().size(), 1u);
  delete otherLock;
}

TEST_F(DestSetTest, FinalisingTwicePrunesOnce) {
  CVXMapObj* mover = PlaceUnit("Soldier", {500, 500});
  PathSearchResetAroundPoint(1000, 1000, 100, mover);
  PathDestAddPoint(1000, 1000);
  EXPECT_EQ(Finalised().size(), 1u);
  // The new unit stands right on the kept point, yet the second finalise leaves the result alone;
  // only a reset would start another pruning.
  PlaceUnit("Soldier", {1000, 1000});
  EXPECT_EQ(Finalised().size(), 1u);
}

// The spot is tested with radius 20. A distance equal to the sum of the radii is free: against a
// Soldier, 39 is blocked and 40 is not.
TEST_F(DestSetTest, DestinationFreeCountsUnitsAndLocksByTheirRadii) {
  CVXMapObj* mover = PlaceUnit("Soldier", {100, 100});
  CVXMapObj* owner = PlaceUnit("Big", {1800, 1800});
  struct Case {
    const char* name;
    std::function<CVXMapObj*()> make;
    TPoint spot;
    bool free;
  } cases[] = {
      {"standing unit 39 away", [&] { return PlaceUnit("Soldier", {1039, 1000}); }, {1000, 1000}, false},
      {"standing unit 40 away", [&] { return PlaceUnit("Soldier", {1040, 1000}); }, {1000, 1000}, true},
      {"moving unit on the spot", [&] { return PlaceUnit("Soldier", {1000, 1000}, MAPOBJ_UNIT | MAPOBJ_NO_OBSTACLE); }, {1000, 1000}, true},
      {"building on the spot", [&] { return PlaceUnit("Big", {1000, 1000}, MAPOBJ_BUILDING); }, {1000, 1000}, true},
      // Found first in the cell's order but far enough: the one after it counts.
      {"unit 45 away, then one 30 away", [&] {
         // 45 is beyond the reach of 40 and 30 is within it, so a search that stopped at the first
         // unit found would wrongly call the spot free.
         PlaceUnit("Soldier", {1045, 1000});
         return PlaceUnit("Soldier", {1000, 1030});
       }, {1000, 1000}, false},
      {"own lock", [&] { return new CVXDestLock(classes->FindClass("DestLock"), {1000, 1000}, mover); }, {1000, 1000}, true},
      {"lock radius 0: owner's 30", [&] { return new CVXDestLock(classes->FindClass("DestLock"), {1049, 1000}, owner); }, {1000, 1000}, false},
      {"lock radius 0 at 50", [&] { return new CVXDestLock(classes->FindClass("DestLock"), {1050, 1000}, owner); }, {1000, 1000}, true},
      {"lock radius 50 at 59", [&] {
         auto* l = new CVXDestLock(classes->FindClass("DestLock"), {1059, 1000}, owner);
         // With its own radius set, the lock no longer uses the owner's 30, whose reach of 50
         // would leave a spot 59 away free.
         l->SetRadius(50);
         return l;
       }, {1000, 1000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMapObj* object = c.make();
    EXPECT_EQ(IsDestinationFree(mover, c.spot.x, c.spot.y, 20), c.free);
    delete object;
  }
}

TEST_F(DestSetTest, WaterUnitsLookAsFarAsTheLargeShip) {
  CVXScriptClass& boat = AddClass("Boat", 0);
  boat.radius = 20;
  boat.waterUnit = 1;
  // No ship of this class is placed; the class alone supplies the 150 that MoverMargin gives for
  // the boat, whose own radius is 20.
  AddClass("ShipL", 0).radius = 150;
  CVXMapObj* mover = PlaceUnit("Boat", {100, 100});
  // A big unit 160 away: its radius 30 + 20 = 50 does not reach, but it is
  // found only within margin + radius.
  CVXMapObj* far = PlaceUnit("Big", {1160, 1000});
  EXPECT_EQ(MoverMargin(mover), 150);
  EXPECT_TRUE(IsDestinationFree(mover, 1000, 1000, 20));
  // At 45 this unit is within the reach of 50, so the same spot is now taken.
  CVXMapObj* near = PlaceUnit("Big", {1045, 1000});
  EXPECT_FALSE(IsDestinationFree(mover, 1000, 1000, 20));
  (void)far;
  (void)near;
}

}  // namespace
}  // namespace world_test
