/*
 * Walks movement routes and checks each step, the length left and the saved form. A CVXSPath is
 * given its points, measured by ComputeLength and then walked by pairs of GetNextStep and
 * AdvanceStep until GetNextStep answers false. Saved routes are loaded back, some with one field
 * overwritten, to see which values are refused and which still lead to the end. The last group
 * wraps a route in CVXPathCoop, puts obstacles on its next step and fixes the random draws, to see
 * when it waits, steps aside or goes straight on.
 */
#include "engine/world/CVXPath.h"

#include <fstream>
#include <iterator>
#include <limits>

#include "engine/world/CVXDestLock.h"
#include "tests/engine/world/PathFixture.h"
#include "tests/support/BuildPaths.h"

namespace world_test {
namespace {

using PathStepTest = PathTest;

// Walks a route from where it stands to its end. The step length is read between GetNextStep and
// AdvanceStep, while the step just asked for is still the current one. The guard of 10000 keeps a
// route that never ends from hanging the run; the points gathered up to then are returned. The
// route is used up afterwards, so a second call on it finds no steps.
std::vector<TPoint> WalkAll(CVXPath& path, std::vector<i32>* lengths = nullptr) {
  std::vector<TPoint> steps;
  TPoint p;
  u32 duration = 100;
  for (int guard = 0; guard < 10000 && path.GetNextStep(p, duration); ++guard) {
    steps.push_back(p);
    if (lengths) lengths->push_back(path.GetStepLength());
    path.AdvanceStep();
  }
  return steps;
}

TEST_F(PathStepTest, SegmentsAreCutIntoTheStepCountNearestTheStepSize) {
  struct Case {
    const char* name;
    i32 length;
    size_t steps;
    i32 stepLength;  // map units
  } cases[] = {
      {"450 in 2 of 225, not 3 of 150", 450, 2, 225},
      {"500 in 3 of 166.67, not 2 of 250", 500, 3, 166},
      {"480: 240 and 160 equally far, the smaller count wins", 480, 2, 240},
      {"shorter than a step: one step", 150, 1, 150},
      {"exactly one step", 200, 1, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSPath path(200);
    path.GetPoints() = {{1000, 1000}, {1000 + c.length, 1000}};
    path.ComputeLength();
    std::vector<i32> lengths;
    const std::vector<TPoint> steps = WalkAll(path, &lengths);
    ASSERT_EQ(steps.size(), c.steps);
    // Step lengths read as whole units with the fraction dropped: 500 / 3 = 166.67 gives 166.
    EXPECT_EQ(lengths.front(), c.stepLength);
    EXPECT_EQ(steps.back(), (TPoint{1000 + c.length, 1000}));
    EXPECT_EQ(path.GetRemaining(), 0);
  }
}

TEST_F(PathStepTest, StepsAdvanceIn1616FixedPoint) {
  CVXSPath path(200);
  path.GetPoints() = {{0, 0}, {300, 400}, {300, 100}};
  path.ComputeLength();
  // The first segment is a 300-400-500 triangle and the second runs straight from y 400 to y 100,
  // 300 units. Lengths carry 16 fraction bits, hence the shift.
  EXPECT_EQ(path.GetPathLeft(), (500 + 300) << 16);
  TPoint p;
  u32 duration = 0;
  // 500 units in 3 steps: vector (300 * 65536 / 3, 400 * 65536 / 3) = (6553600, 8738133).
  ASSERT_TRUE(path.GetNextStep(p, duration));
  // 8738133 / 65536 is 133.33, and the point drops the fraction.
  EXPECT_EQ(p, (TPoint{100, 133}));
  path.AdvanceStep();
  // 10922666 is 500 * 65536 / 3 without its fraction, so the length left falls by the fixed-point
  // step and not by whole units.
  EXPECT_EQ(path.GetPathLeft(), (800 << 16) - 10922666);
  ASSERT_TRUE(path.GetNextStep(p, duration));
  // 2 * 8738133 / 65536 is 266.67: cut to 266, not rounded to 267.
  EXPECT_EQ(p, (TPoint{200, 266}));
  path.AdvanceStep();
  ASSERT_TRUE(path.GetNextStep(p, duration));
  EXPECT_EQ(p, (TPoint{300, 400}));  // a segment's last step lands on its end exactly
  path.AdvanceStep();
  // The second segment: 300 units in 2 steps of 150 (150 is nearer 200 than 300 is).
  ASSERT_TRUE(path.GetNextStep(p, duration));
  EXPECT_EQ(p, (TPoint{300, 250}));
  path.AdvanceStep();
  ASSERT_TRUE(path.GetNextStep(p, duration));
  EXPECT_EQ(p, (TPoint{300, 100}));
  path.AdvanceStep();
  // Three steps of 10922666 make 32767998, two less than 500 << 16, so an exact 0 shows that the
  // dropped fractions do not stay behind at the end.
  EXPECT_EQ(path.GetPathLeft(), 0);
  EXPECT_FALSE(path.GetNextStep(p, duration));
}

TEST_F(PathStepTest, DegenerateRoutesGiveNoStep) {
  TPoint p;
  u32 duration = 0;
  CVXSPath one(200);
  // A single point makes no segment, so there is nothing to walk, yet it still counts as the end
  // point. With no points at all the end reads (-1, -1).
  one.GetPoints() = {{5, 5}};
  one.ComputeLength();
  EXPECT_FALSE(one.GetNextStep(p, duration));
  EXPECT_EQ(one.GetEndPoint(), (TPoint{5, 5}));
  CVXSPath empty(200);
  EXPECT_FALSE(empty.GetNextStep(p, duration));
  EXPECT_EQ(empty.GetEndPoint(), (TPoint{-1, -1}));
  // A zero step size would divide by zero: no steps.
  CVXSPath zero(0);
  zero.GetPoints() = {{0, 0}, {100, 0}};
  zero.ComputeLength();
  EXPECT_FALSE(zero.GetNextStep(p, duration));
  // Advancing without asking never reads before the first point: the walk
  // starts on the first segment.
  CVXSPath early(200);
  early.GetPoints() = {{0, 0}, {100, 0}};
  early.ComputeLength();
  early.AdvanceStep();
  early.AdvanceStep();
  ASSERT_TRUE(early.GetNextStep(p, duration));
  // 100 units are shorter than the step size of 200, so the first step already lands on the end,
  // whatever was advanced before it.
  EXPECT_EQ(p, (TPoint{100, 0}));
}

TEST_F(PathStepTest, SavedRouteContinuesWhereItStopped) {
  CVXSPath path(200);
  path.GetPoints() = {{0, 0}, {1000, 0}, {1000, 777}, {13, 900}};
  path.ComputeLength();
  path.SetSuccess(PATH_MISSED);
  TPoint p;
  u32 d = 0;
  // The first segment takes five steps of 200, so six steps stop the route inside the second one,
  // where 777 units do not divide evenly and the fraction has to survive saving.
  for (int i = 0; i < 6; ++i) path.GetNextStep(p, d), path.AdvanceStep();
  const Bytes saved = Save([&](CVXPersistStream& s) { s.PersistEmbedded(path, "path"); });
  // Made without a step size: everything the walk needs has to come from the saved data.
  CVXSPath loaded;
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "path"); }), nullptr);
  EXPECT_EQ(loaded.GetSuccess(), PATH_MISSED);
  EXPECT_EQ(WalkAll(loaded), WalkAll(path));
  // Both routes have been walked to the end by now, so their finished states must match byte for
  // byte too.
  EXPECT_EQ(Save([&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "path"); }),
            Save([&](CVXPersistStream& s) { s.PersistEmbedded(path, "path"); }));
}

TEST_F(PathStepTest, SavedRoutesWithBadCountsAreRefused) {
  CVXSPath path(200);
  path.GetPoints() = {{0, 0}, {500, 0}};
  path.ComputeLength();
  TPoint p;
  u32 d = 0;
  // Asked but not advanced: the route is saved in the middle of a walk, with its first segment cut
  // into 3 steps. The bad segment and step counts below are set against that state.
  path.GetNextStep(p, d);
  const Bytes good = Save([&](CVXPersistStream& s) { s.PersistEmbedded(path, "path"); });
  // Fields in order: stepsize, success, pathleft, segment, steps, stepsdone,
  // steplen, step x, step y, pointcount, points.
  const auto with = [&](size_t field, i32 value) { return WithField(good, field, value); };
  // Values that cannot be right give ERR_INVALIDFORMAT, data that runs out gives ERR_READFAIL. A
  // count of 1000000 is still taken as a count and fails when the two stored points are used up,
  // while 0x7FFFFFFF is refused as a count.
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  } cases[] = {
      {"negative point count", with(9, -1), ERR_INVALIDFORMAT},
      {"point count beyond the data", with(9, 1000000), ERR_READFAIL},
      {"point count beyond any route", with(9, 0x7FFFFFFF), ERR_INVALIDFORMAT},
      {"zero step size", with(0, 0), ERR_INVALIDFORMAT},
      {"segment past the points", with(3, 5), ERR_INVALIDFORMAT},
      {"steps done past the steps", with(5, 9), ERR_INVALIDFORMAT},
      {"walking segment 0", with(3, 0), ERR_INVALIDFORMAT},
      {"cut short", Bytes(good.begin(), good.end() - 3), ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSPath loaded;
    EXPECT_EQ(Load(c.bytes, [&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "path"); }), c.want);
  }
}

// Routes longer than 32767 units (across the largest map) keep their length:
// it is held in 64 bits, and only saved in its 32-bit field.
TEST_F(PathStepTest, LongRoutesKeepTheirLength) {
  CVXSPath path(200);
  path.GetPoints() = {{0, 0}, {32767, 32767}, {0, 32767}};
  path.ComputeLength();
  // 32767 * sqrt(2) is 46339.5, cut to 46339. The sum, 79106, would not fit a signed 32-bit number
  // with 16 fraction bits, whose whole part ends at 32767.
  EXPECT_EQ(path.GetRemaining(), 46339 + 32767);
  EXPECT_EQ(WalkAll(path).back(), (TPoint{0, 32767}));
  // A segment walked in one step longer than 32767 units.
  CVXSPath one(100000);
  one.GetPoints() = {{0, 0}, {32767, 32767}};
  one.ComputeLength();
  TPoint p;
  u32 d = 0;
  ASSERT_TRUE(one.GetNextStep(p, d));
  EXPECT_EQ(one.GetStepLength(), 46339);
  EXPECT_EQ(p, (TPoint{32767, 32767}));
}

// Saved routes whose points or lengths are extreme: points off the largest
// map are refused; extreme lengths load and walk to the end without any
// arithmetic leaving its range.
TEST_F(PathStepTest, ExtremeSavedRoutesAreRefusedOrWalkedSafely) {
  std::ifstream in(FixtureDir() + "/pathstate/spath_far_points", std::ios::binary);
  const Bytes farPoints((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as no bytes, and the refusal below would then say nothing
  // about far points.
  ASSERT_EQ(farPoints.size(), 56u);
  CVXSPath refused;
  EXPECT_EQ(Load(farPoints, [&](CVXPersistStream& s) { s.PersistEmbedded(refused, "path"); }), ERR_INVALIDFORMAT);

  CVXSPath path(200);
  path.GetPoints() = {{0, 0}, {500, 0}, {500, 700}};
  path.ComputeLength();
  TPoint p;
  u32 d = 0;
  path.GetNextStep(p, d);
  const Bytes good = Save([&](CVXPersistStream& s) { s.PersistEmbedded(path, "path"); });
  constexpr i32 LOW = std::numeric_limits<i32>::min(), HIGH = std::numeric_limits<i32>::max();
  // Fields count from 0 as in the list above: 2 is the length left, 6 the step length, and the
  // points start at 10, so 10 is the first x and 13 the second y.
  struct Case {
    const char* name;
    size_t field;
    i32 value;
    TErrorId want;
  } cases[] = {
      {"point beyond the largest map", 10, 32768, ERR_INVALIDFORMAT},
      {"negative point", 13, -1, ERR_INVALIDFORMAT},
      {"lowest remaining length", 2, LOW, nullptr},
      {"highest remaining length", 2, HIGH, nullptr},
      {"lowest step length", 6, LOW, nullptr},
      {"highest step length", 6, HIGH, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSPath loaded;
    ASSERT_EQ(Load(WithField(good, c.field, c.value), [&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "path"); }),
              c.want);
    // A null error means the route loaded; a refused one has nothing to walk.
    if (c.want) continue;
    const std::vector<TPoint> steps = WalkAll(loaded);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), (TPoint{500, 700}));
    // The saved length left may be the lowest or the highest number there is and must still end at
    // 0, so subtracting steps alone would not do.
    EXPECT_EQ(loaded.GetRemaining(), 0);
  }
}

// An owner at (100, 100) with a route 800 units along x in steps of 200. The first step goes to
// (300, 100), which is where the tests put their obstacles. The coop takes over the inner route,
// while the owner is placed through the fixture.
class CoopTest : public PathTest {
 public:
  void SetUp() override {
    PathTest::SetUp();
    MakeMap(2048);
    owner = PlaceUnit("Soldier", {100, 100});
    auto inner = std::make_unique<CVXSPath>(200);
    inner->GetPoints() = {{100, 100}, {900, 100}};
    inner->ComputeLength();
    coop = std::make_unique<CVXPathCoop>(std::move(inner), owner);
  }
  void TearDown() override {
    // The coop was made with a pointer to the owner, so it goes before the base fixture is torn
    // down.
    coop.reset();
    PathTest::TearDown();
  }
  CVXMapObj* owner = nullptr;
  std::unique_ptr<CVXPathCoop> coop;
};

TEST_F(CoopTest, AFreeStepIsTakenWithItsDurationScaled) {
  TPoint p;
  u32 duration = 300;
  ASSERT_TRUE(coop->GetNextStep(p, duration));
  EXPECT_EQ(p, (TPoint{300, 100}));
  EXPECT_EQ(duration, 300u);  // 200 units at step size 200
  // The step was not advanced, so the same target is asked for again from 50 units away: 300 * 50
  // / 200 = 75.
  owner->SetPosition({250, 100}, false, false);
  duration = 300;
  ASSERT_TRUE(coop->GetNextStep(p, duration));
  EXPECT_EQ(duration, 75u);
}

TEST_F(CoopTest, AMovingUnitMakesItWaitThenSideStep) {
  PlaceUnit("Soldier", {300, 100}, MAPOBJ_UNIT | MAPOBJ_NO_OBSTACLE);
  // A draw of 3 lets it wait; the table in the next test shows that a draw of 1 makes it step
  // aside at once.
  world.randoms = {3, 3, 3, 3};
  const i32 left = coop->GetRemaining();
  TPoint p;
  // Each wait is 25 longer than the one before. The owner's own position is the answer meanwhile,
  // and the fourth request stops waiting.
  for (u32 wait : {50u, 75u, 100u}) {
    u32 duration = 300;
    ASSERT_TRUE(coop->GetNextStep(p, duration));
    EXPECT_EQ(p, owner->Pos);
    EXPECT_EQ(duration, wait);
    EXPECT_EQ(coop->GetRetryTime(), static_cast<i32>(wait));
    coop->AdvanceStep();  // waiting: the route does not advance
    EXPECT_EQ(coop->GetRemaining(), left);
  }
  u32 duration = 300;
  ASSERT_TRUE(coop->GetNextStep(p, duration));
  // Across the step by a quarter of it: (300, 100) + i * (0, 50); i = -1 is
  // clear of the unit and cheapest.
  EXPECT_EQ(p, (TPoint{300, 50}));
  EXPECT_EQ(duration, world.stepTime);
  EXPECT_EQ(coop->GetRetryTime(), 0);
}

TEST_F(CoopTest, StandingObstaclesAndTheRandomDrawSideStepAtOnce) {
  struct Case {
    const char* name;
    bool standingUnit;
    bool lock;
    std::vector<i32> randoms;
  } cases[] = {
      {"standing unit", true, false, {3}},
      {"ownerless lock", false, true, {3}},
      {"moving unit, random 1", false, false, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMapObj* blocker = nullptr;
    if (c.lock) {
      auto* lock = new CVXDestLock(classes->FindClass("DestLock"), {300, 100}, nullptr);
      lock->SetRadius(20);
      blocker = lock;
    } else {
      blocker = PlaceUnit("Soldier", {300, 100}, MAPOBJ_UNIT | (c.standingUnit ? 0 : MAPOBJ_NO_OBSTACLE));
    }
    world.randoms = c.randoms;
    // Starts the draws again from the first, as the coop and the world are shared by the cases.
    world.nextRandom = 0;
    TPoint p;
    u32 duration = 300;
    ASSERT_TRUE(coop->GetNextStep(p, duration));
    EXPECT_NE(p, owner->Pos);
    // The route runs along x, so a step across it keeps x at 300 and changes only y. Which side is
    // taken is left open.
    EXPECT_EQ(p.x, 300);
    EXPECT_NE(p.y, 100);
    // The next case needs the spot free again.
    delete blocker;
  }
}

TEST_F(CoopTest, OwnLockAndDeadUnitsDoNotBlock) {
  auto* own = new CVXDestLock(classes->FindClass("DestLock"), {300, 100}, owner);
  // Only 10 units from the step's target, near enough to matter if it were alive.
  CVXMapObj* dead = PlaceUnit("Soldier", {300, 110});
  world.health[dead] = 0;
  TPoint p;
  u32 duration = 300;
  ASSERT_TRUE(coop->GetNextStep(p, duration));
  EXPECT_EQ(p, (TPoint{300, 100}));
  delete own;
}

TEST_F(CoopTest, SavedCoopNeedsAnInnerRoute) {
  CVXPathCoop empty;
  const Bytes noInner = Save([&](CVXPersistStream& s) {
    // Written by hand in the order the coop reads its fields, with null for both the route and the
    // owner.
    i32 retry = 50;
    s.PersistInt(retry, "retrytime");
    s.PersistObject(nullptr, "path_media");
    s.PersistObject(nullptr, "owner");
  });
  EXPECT_EQ(Load(noInner, [&](CVXPersistStream& s) { s.PersistEmbedded(empty, "coop"); }), ERR_INVALIDFORMAT);
}

}  // namespace
}  // namespace world_test
