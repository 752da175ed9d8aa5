#include "engine/world/CVXPathRetry.h"

#include <fstream>
#include <iterator>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/PathBudget.h"
#include "engine/world/SharedRoutes.h"
#include "engine/world/PathStatistics.h"
#include "tests/engine/world/PathFixture.h"
#include "tests/support/BuildPaths.h"

namespace world_test {
namespace {

class RetryTest : public PathTest {
 public:
  void SetUp() override {
    PathTest::SetUp();
    MakeMap(2048);
    CreatePathfinder(NEW_PF_TILE);
    owner = PlaceUnit("Soldier", {200, 1000});
    route = std::make_unique<CVXPathRetry>(owner);
    world.paths[owner] = route.get();
  }
  void TearDown() override {
    route.reset();
    DestroyPathfinder();
    PathTest::TearDown();
  }
  // Walks the owner along its route; the points it stepped to.
  std::vector<TPoint> Walk(CVXPathRetry& r, CVXMapObj& unit, int maxSteps = 1000) {
    std::vector<TPoint> steps;
    TPoint p;
    for (int i = 0; i < maxSteps; ++i) {
      u32 duration = 100;
      if (!r.GetNextStep(p, duration)) break;
      steps.push_back(p);
      unit.SetPosition(p, false, false);
      r.AdvanceStep();
    }
    return steps;
  }
  CVXMapObj* owner = nullptr;
  std::unique_ptr<CVXPathRetry> route;
};

TEST_F(RetryTest, RangesAreLimited) {
  struct Case {
    const char* name;
    bool object;
    i32 distance;  // centre to centre
    bool reached;
  } cases[] = {
      {"point at 999", false, 999, true},
      {"point at 1000", false, 1000, false},
      // Object ranges count from the rims: 920 + 20 + 20.
      {"object at 960", true, 960, true},
      {"object at 961", true, 961, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner->SetPosition({100, 100}, false, false);
    CVXPathRetry r(owner);
    r.ClearFlags(RETRY_RESERVE);
    if (c.object) {
      CVXMapObj* target = PlaceUnit("Soldier", {100 + c.distance, 100});
      r.SetDestObject(false, target, 5000, 0, nullptr, false);
      EXPECT_EQ(r.IsDestReached(), c.reached);
      delete target;
    } else {
      r.SetDestPoint(false, 100 + c.distance, 100, 5000, 0, nullptr, false);
      EXPECT_EQ(r.IsDestReached(), c.reached);
    }
  }
}

TEST_F(RetryTest, ObjectDestinationsCountFromTheRims) {
  CVXMapObj* target = PlaceUnit("Big", {1500, 1000});
  struct Case {
    i32 centreDistance;
    i32 minRange;
    bool reached;
  } cases[] = {{150, 0, true}, {151, 0, false}, {60, 10, true}, {59, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centreDistance);
    owner->SetPosition({1500 - c.centreDistance, 1000}, false, false);
    CVXPathRetry r(owner);
    r.SetDestObject(false, target, 100, c.minRange, nullptr, false);
    EXPECT_EQ(r.IsDestReached(), c.reached);
  }
  // A dead target ends the route.
  owner->SetPosition({1000, 1000}, false, false);
  CVXPathRetry r(owner);
  r.SetDestObject(false, target, 100, 0, nullptr, false);
  world.health[target] = 0;
  TPoint p;
  u32 d = 0;
  EXPECT_FALSE(r.GetNextStep(p, d));
}

TEST_F(RetryTest, WalksToThePointAndLocksItsEnd) {
  for (i32 y = 40; y < 90; ++y) BlockCell(60, y);
  ASSERT_TRUE(route->SetDestPoint(false, 1600, 1000, 60, 0, nullptr, true));
  EXPECT_EQ(route->GetKind(), RETRY_KIND_POINT);
  ASSERT_NE(route->GetDestLock(), nullptr);
  EXPECT_EQ(route->GetDestLock()->GetOwner(), owner);
  EXPECT_EQ(route->GetDestLock()->GetPos(), route->GetEndPoint());
  const u32 searches = g_PathRetrySearches;
  // The same request again does not search while the route has length left.
  EXPECT_TRUE(route->SetDestPoint(false, 1600, 1000, 60, 0, nullptr, true));
  EXPECT_EQ(g_PathRetrySearches, searches);
  const std::vector<TPoint> steps = Walk(*route, *owner);
  ASSERT_FALSE(steps.empty());
  for (const TPoint& s : steps) EXPECT_FALSE(Blocked(s.x >> 4, s.y >> 4));
  const double left = std::hypot(owner->Pos.x - 1600, owner->Pos.y - 1000);
  EXPECT_LE(left, 60);
  EXPECT_TRUE(route->IsDestReached());
  // The lock goes with the route.
  route.reset();
  TMapObjList locks;
  map->FindObjectsInRect(locks, map->GetBounds(), MAPOBJ_DEST_LOCK, nullptr, nullptr, -1);
  EXPECT_TRUE(locks.empty());
}

// A unit's route search is synchronised: it goes into the pathfinder word of
// the game hashes, and two runs that differ only in where the unit goes part
// there. The test window's search (MeasurePath) is local and leaves it alone.
TEST_F(RetryTest, UnitSearchesFoldIntoThePathfinderWordLocalSearchesDoNot) {
  const auto wordFor = [&](i32 destX) {
    g_PathSyncHash = 0;
    CVXPathRetry r(owner);
    EXPECT_TRUE(r.SetDestPoint(false, destX, 1000, 60, 0, nullptr, false));
    return g_PathSyncHash;
  };
  const u32 near = wordFor(1200);
  EXPECT_NE(near, 0u);
  EXPECT_NE(wordFor(1600), near);
  EXPECT_EQ(wordFor(1200), near);
  EXPECT_NE(MeasurePath(*g_Pathfinder, {200, 1000}, {1600, 1000}), PATH_MEASURE_MISSED);
  EXPECT_EQ(g_PathSyncHash, near);
}

// A cancelled reserving route asks whether its owner stands on a free spot:
// an owner off the map has no cell to read.
TEST_F(RetryTest, ACancelledRouteOfAnOwnerOffTheMapReadsNoCell) {
  ASSERT_TRUE(route->SetDestPoint(false, 1600, 1000, 60, 0, nullptr, true));
  route->Cancel();
  const TPoint home = owner->Pos;
  for (const TPoint off : {TPoint{-5000, -5000}, TPoint{1 << 20, 1 << 20}, TPoint{3000, -17}}) {
    SCOPED_TRACE(testing::Message() << off.x << "," << off.y);
    owner->StorePos(off);
    TPoint p;
    u32 duration = 100;
    EXPECT_TRUE(route->GetNextStep(p, duration));
  }
  owner->StorePos(home);
}

// The spot near a destination is searched along a ray whose direction is a
// synchronised random angle: its steps come from integer sines, the same on
// every machine.
TEST_F(RetryTest, FreeSpotsNearADestinationLieOnAnIntegerRay) {
  struct Case {
    i32 degrees;
    TPoint firstStep;  // radius 20
  } cases[] = {{0, {0, 20}}, {30, {10, 17}}, {90, {20, 0}}, {135, {14, -14}}, {210, {-10, -17}}, {359, {0, 19}}};
  const TPoint at{1000, 1000};
  BlockCell(at.x >> 4, at.y >> 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    world.randoms = {c.degrees};
    world.nextRandom = 0;
    const TPoint spot = route->FindFreeSpotNear(*owner, at.x, at.y);
    TPoint want{at.x + c.firstStep.x, at.y + c.firstStep.y};
    // A first step that stays in the blocked cell goes on along the ray.
    while ((want.x >> 4) == (at.x >> 4) && (want.y >> 4) == (at.y >> 4)) {
      want = {want.x + c.firstStep.x, want.y + c.firstStep.y};
    }
    EXPECT_EQ(spot, want);
  }
}

// Saved retries whose destination and range are extreme (found by
// fuzz_pathstate): the search area and the circle points are bounded, the
// walk stays defined.
TEST_F(RetryTest, SavedRetriesWithFarDestinationsWalkSafely) {
  for (const char* name : {"retry_far_destination", "retry_far_circle"}) {
    SCOPED_TRACE(name);
    std::ifstream in(FixtureDir() + "/pathstate/" + name, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    std::unique_ptr<CVXPath> loaded;
    (void)Load(bytes, [&](CVXPersistStream& s) { PersistOwnedPointer(loaded, s, "path"); });
    if (!loaded) continue;
    TPoint p;
    for (int i = 0; i < 64; ++i) {
      u32 duration = 100;
      if (!loaded->GetNextStep(p, duration)) break;
      loaded->AdvanceStep();
    }
  }
  PathSearchResetAroundPoint(1000, 1000, 0, nullptr);
  PathDestAddCircle(g_PathDestSet, 0x7FFFFFF0, 0, 0x7FFFFFFF);
  EXPECT_EQ(g_PathDestSet.GetAdded(), 0u);
  PathSearchResetAroundPoint(0x7FFFFFF0, -0x7FFFFFF0, 0x40000000, nullptr);
  PathDestFinalize();
  // The corners past 32 bits are held at the limits: the centre moves inwards.
  EXPECT_EQ(g_PathDestSet.GetBest(), (TPoint{0x5FFFFFF7, -0x5FFFFFF8}));
}

TEST_F(RetryTest, MapTeardownTakesTheLockAndTheRouteForgetsIt) {
  ASSERT_TRUE(route->SetDestPoint(false, 1600, 1000, 60, 0, nullptr, true));
  ASSERT_NE(route->GetDestLock(), nullptr);
  CVXDestLock* lock = route->GetDestLock();
  delete lock;
  EXPECT_EQ(route->GetDestLock(), nullptr);
}

TEST_F(RetryTest, InvalidatedRoutesSearchAgainAtTheNextStep) {
  ASSERT_TRUE(route->SetDestPoint(false, 1600, 1000, 60, 0, nullptr, false));
  // A rectangle away from the route leaves it alone.
  InvalidatePathsThroughRect(100, 100, 300, 300);
  EXPECT_EQ(route->GetFlags() & RETRY_RECAST, 0u);
  for (i32 y = 50; y < 80; ++y) BlockCell(70, y);
  InvalidatePathsThroughRect(70 * 16, 50 * 16, 70 * 16 + 15, 80 * 16 - 1);
  EXPECT_NE(route->GetFlags() & RETRY_RECAST, 0u);
  const u32 searches = g_PathRetrySearches;
  TPoint p;
  u32 d = 100;
  ASSERT_TRUE(route->GetNextStep(p, d));
  EXPECT_EQ(g_PathRetrySearches, searches + 1);
  EXPECT_EQ(route->GetFlags() & RETRY_RECAST, 0u);
  EXPECT_GT(route->GetSPath()->GetPoints().size(), 2u);
}

// A lone walk whose search found no route (its owner walled in on one cell)
// stands; asking again from the same spot within the hold is answered with
// that failure without a search and without the window's nodes, also when
// the window is spent (a search would be turned away and carried); after
// the hold it searches again.
TEST_F(RetryTest, AWalkThatFoundNoRouteAsksAgainWithoutSearchingFromTheSameSpot) {
  const TPoint cell = PointCell(owner->Pos);
  for (i32 dy = -1; dy <= 1; ++dy) {
    for (i32 dx = -1; dx <= 1; ++dx) {
      if (dx != 0 || dy != 0) BlockCell(cell.x + dx, cell.y + dy);
    }
  }
  Sync().CurrentTime = 3000;
  const auto ask = [&] {
    const u32 searches = g_PathRetrySearches;
    const u64 nodes = g_PathBudget.GetTotalNodes();
    EXPECT_FALSE(route->SetDestPoint(false, 1600, 1000, 0, 0, nullptr, true));
    EXPECT_NE(route->GetFlags() & RETRY_FAILED, 0u);
    EXPECT_EQ(route->GetFlags() & RETRY_DEFERRED, 0u);
    EXPECT_EQ(route->GetInner(), nullptr);
    EXPECT_EQ(g_PathBudget.GetTotalNodes() - nodes > 0, g_PathRetrySearches != searches);
    return g_PathRetrySearches - searches;
  };
  EXPECT_EQ(ask(), 1u);
  const u64 held = g_FutileSearches.GetHeld();
  Sync().CurrentTime += CVXFutileSearches::HOLD - 1;
  EXPECT_EQ(ask(), 0u);
  {
    g_PathBudget.SetWindowNodes(0);
    EXPECT_EQ(ask(), 0u);
    g_PathBudget.SetWindowNodes(CVXPathBudget::DEFAULT_WINDOW_NODES);
  }
  EXPECT_EQ(g_FutileSearches.GetHeld(), held + 2);
  EXPECT_EQ(owner->Pos, (TPoint{200, 1000}));
  Sync().CurrentTime += 1;
  EXPECT_EQ(ask(), 1u);
  // Elsewhere (the wall gone, a step away) the walk searches and finds its way.
  for (i32 dy = -1; dy <= 1; ++dy) BlockCell(cell.x + 1, cell.y + dy, false);
  owner->SetPosition({216, 1000}, false, false);
  EXPECT_TRUE(route->SetDestPoint(false, 1600, 1000, 0, 0, nullptr, true));
  EXPECT_NE(route->GetInner(), nullptr);
}

TEST_F(RetryTest, ASavedWalkContinuesAsTheUninterruptedOne) {
  for (i32 y = 40; y < 90; ++y) BlockCell(60, y);
  CVXMapObj* other = PlaceUnit("Soldier", {900, 600}, MAPOBJ_UNIT | MAPOBJ_NO_OBSTACLE);
  (void)other;
  ASSERT_TRUE(route->SetDestPoint(false, 1900, 1000, 60, 0, nullptr, true));
  Walk(*route, *owner, 1);
  const Bytes saved = Save([&](CVXPersistStream& s) {
    s.PersistEmbedded(*map, "map");
    s.PersistObject(route.get(), "route");
    s.PersistObject(g_Pathfinder, "pathfinder");
  });
  // Later the passability changes and the route is told to search again.
  const auto finish = [&](CVXPathRetry& r, CVXMapObj& unit) {
    std::vector<TPoint> steps = Walk(r, unit, 2);
    for (i32 y = 20; y < 110; ++y) BlockCell(100, y);
    InvalidatePathsThroughRect(0, 0, 2047, 2047);
    r.AddFlags(RETRY_RECAST);
    const std::vector<TPoint> rest = Walk(r, unit);
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
  };
  const std::vector<TPoint> uninterrupted = finish(*route, *owner);
  ASSERT_GT(uninterrupted.size(), 6u);

  route.reset();
  DestroyPathfinder();
  world.paths.clear();
  DestroyMap();
  HandleTableReset();
  MakeMap(2048);
  std::unique_ptr<CVXPathRetry> loaded;
  std::unique_ptr<CVXPathfinder> pf;
  ASSERT_EQ(Load(saved,
                 [&](CVXPersistStream& s) {
                   s.PersistEmbedded(*map, "map");
                   PersistOwnedPointer(loaded, s, "route");
                   PersistOwnedPointer(pf, s, "pathfinder");
                 }),
            nullptr);
  ASSERT_TRUE(loaded && pf);
  g_Pathfinder = pf.release();
  CVXMapObj* loadedOwner = loaded->GetOwner();
  ASSERT_NE(loadedOwner, nullptr);
  world.paths[loadedOwner] = loaded.get();
  ASSERT_NE(loaded->GetDestLock(), nullptr);
  EXPECT_EQ(loaded->GetDestLock()->GetRoute(), loaded.get());
  EXPECT_EQ(finish(*loaded, *loadedOwner), uninterrupted);
  route = std::move(loaded);
}

TEST_F(RetryTest, SavedRetriesWithBadDataAreRefused) {
  ASSERT_TRUE(route->SetDestPoint(false, 1600, 1000, 60, 0, nullptr, false));
  // kind, flags, destx, desty, range, minrange, gatescount, ...
  const Bytes good = Save([&](CVXPersistStream& s) { s.PersistEmbedded(*route, "route"); });
  const auto with = [&](size_t field, i32 value) { return WithField(good, field, value); };
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  } cases[] = {
      {"unknown kind", with(0, 7), ERR_INVALIDFORMAT},
      {"negative gate count", with(6, -1), ERR_INVALIDFORMAT},
      {"gate count beyond the data", with(6, 60000), ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXPathRetry r;
    EXPECT_EQ(Load(c.bytes, [&](CVXPersistStream& s) { s.PersistEmbedded(r, "route"); }), c.want);
  }
}

// --- a unit following its slot in a formation ---

// A formation whose answers the test sets.
class CTestFormation : public IVXFormPath {
 public:
  TPoint GetPos() override { return slot; }
  i32 GetRadius() override { return 40; }
  bool IsPathReady() override { return ready; }
  TPoint GetSamplePoint(CVXMapObj&) override { return slot; }
  void UpdateMinSpeed(bool) override { ++speedUpdates; }
  bool CreateNextSample() override {
    if (samplesLeft == 0) return false;
    --samplesLeft;
    ++sampleNum;
    hasSample = true;
    return true;
  }
  CVXMapObj* GetLeader() override { return leader; }
  i32 GetSampleNum() override { return sampleNum; }
  i32 GetSampleEnd() override { return sampleEnd; }
  bool HasSample() override { return hasSample; }
  void GetSpeed(i32& p, i32& q) override { p = speedP, q = speedQ; }
  TPoint GetDirection() override { return {3, -4}; }
  THandle GetGateInWay() override { return gate; }
  void SetGateInWay(THandle newGate) override { gate = newGate; }

  TPoint slot{0, 0};
  bool ready = true;  // the sample path is complete
  bool hasSample = true;
  i32 samplesLeft = 0;
  i32 sampleNum = 1;
  i32 sampleEnd = 0;
  i32 speedP = 1, speedQ = 1;
  THandle gate = HANDLE_NONE;
  CVXMapObj* leader = nullptr;
  int speedUpdates = 0;
};
CTestFormation* g_TestFormation = nullptr;

class FormationSlotTest : public RetryTest {
 public:
  void SetUp() override {
    RetryTest::SetUp();
    g_TestFormation = &formation;
    pathObjects->impl.formationSlot = [](CVXMapObj&) { return TFormationSlot{g_TestFormation, g_TestFormation->slot}; };
    saved = g_GameTimers;
    g_GameTimers = &timers;
    timers.AdvanceTo(NOW);
    formation.slot = {800, 1000};
    owner->SetPosition({200, 1000}, false, false);
  }
  void TearDown() override {
    g_GameTimers = saved;
    g_TestFormation = nullptr;
    RetryTest::TearDown();
  }
  static constexpr u32 NOW = 5000;
  CTestFormation formation;
  CGameTimers timers{nullptr};
  CGameTimers* saved = nullptr;
};

TEST_F(FormationSlotTest, FollowingASlotStartsWithoutASearch) {
  route->AddFlags(RETRY_CANCELLED | RETRY_FAILED | RETRY_DONE);
  const u32 searches = g_PathRetrySearches;
  route->SetDestSlot(&formation);
  EXPECT_EQ(route->GetKind(), RETRY_KIND_SLOT);
  EXPECT_EQ(route->GetFlags() & (RETRY_CANCELLED | RETRY_FAILED | RETRY_DONE), 0u);
  EXPECT_EQ(route->GetDestPoint(), formation.slot);
  EXPECT_EQ(route->GetRemaining(), 0);
  EXPECT_EQ(g_PathRetrySearches, searches);
  // Without a sample and none to come there is no step, and no search.
  formation.hasSample = false;
  TPoint p;
  u32 d = 100;
  EXPECT_FALSE(route->GetNextStep(p, d));
  EXPECT_EQ(g_PathRetrySearches, searches);
  EXPECT_EQ(formation.speedUpdates, 1);
}

// The step's duration shares the time left of the sample (its end less the
// game time) over the route left, within the formation's speed.
TEST_F(FormationSlotTest, StepsTakeTheTimeLeftOfTheSampleWithinTheFormationsSpeed) {
  struct Case {
    const char* name;
    i32 endAfterNow;
    i32 p, q;
    u32 want;
  };
  // Route left 600, less 133 for a complete sample path: 467; step 200,
  // step time 100. Speed (p, q) bounds the duration to
  // [200 * q * 100 / (p * 250), 200 * q * 100 / (p * 50)].
  const Case cases[] = {
      {"sample end passed: the lower bound", -10, 1, 1, 80},
      {"a long sample: the upper bound", 3000, 1, 1, 400},
      {"no speed: the share of the time left", 934, 0, 1, 200},
      {"within 100 of the time left: the time left", 300, 1, 4, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner->SetPosition({200, 1000}, false, false);
    formation.sampleEnd = static_cast<i32>(NOW) + c.endAfterNow;
    formation.speedP = c.p, formation.speedQ = c.q;
    route->SetDestSlot(&formation);
    TPoint p;
    u32 d = 0;
    ASSERT_TRUE(route->GetNextStep(p, d));
    ASSERT_EQ(route->GetRemaining(), 600);
    EXPECT_EQ(route->GetSPath()->GetEndPoint(), formation.slot);
    EXPECT_EQ(d, c.want);
  }
}

// While the formation's sample path is still being made, the slot point is
// the end: the unit walks there and stops.
TEST_F(FormationSlotTest, AnUnfinishedSamplePathEndsTheWalkAtTheSlot) {
  formation.ready = false;
  formation.sampleEnd = static_cast<i32>(NOW) + 2000;
  route->SetDestSlot(&formation);
  const std::vector<TPoint> steps = Walk(*route, *owner);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(owner->Pos, formation.slot);
  EXPECT_TRUE(route->IsDestReached());
  TPoint p;
  u32 d = 0;
  EXPECT_FALSE(route->GetNextStep(p, d));
}

class GateTest : public RetryTest {
 public:
  void SetUp() override {
    RetryTest::SetUp();
    // A wall with one gap held by a hostile, closed gate.
    for (i32 y = 0; y < 128; ++y) BlockCell(40, y, y < 60 || y > 63);
    gate = PlaceUnit("House", {40 * 16 + 8, 62 * 16});
    s_Gate = gate;
    pathGates->impl.gates.assign(1, s_Gate);
    pathGates->impl.isGate = [](CVXMapObj& o) { return &o == s_Gate; };
    pathGates->impl.passA = [](CVXMapObj& g) { return TPoint{g.Pos.x, g.Pos.y - 40}; };
    pathGates->impl.passB = [](CVXMapObj& g) { return TPoint{g.Pos.x, g.Pos.y + 40}; };
    pathGates->impl.isFullyOpen = [](CVXMapObj&) { return false; };
    pathGates->impl.isPassable = [](CVXMapObj&) { return false; };
    pathGates->impl.targetState = [](CVXMapObj&) { return 0; };
    pathObjects->impl.isAllied = [](CVXMapObj& a, CVXMapObj& b) { return &a != s_Gate && &b != s_Gate; };
  }
  void TearDown() override {
    s_Gate = nullptr;
    RetryTest::TearDown();
  }
  static inline CVXMapObj* s_Gate = nullptr;
  CVXMapObj* gate = nullptr;
};

TEST_F(GateTest, AShortRouteThroughAHostileGateDependsOnHowFarTheGateIs) {
  struct Case {
    const char* name;
    TPoint from;
    bool usable;
  } cases[] = {
      {"gate 300 away: the route stays", {40 * 16 + 8 - 300, 62 * 16}, true},
      {"gate 150 away: blocked", {40 * 16 + 8 - 150, 62 * 16}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner->SetPosition(c.from, false, false);
    CVXPathRetry r(owner);
    r.ClearFlags(RETRY_RESERVE);
    const bool found = r.SetDestPoint(false, 40 * 16 + 8 + 400, 62 * 16, 30, 0, nullptr, false);
    EXPECT_EQ(found, c.usable);
    // The gate's cells are passable again after the search.
    EXPECT_FALSE(Blocked(40, 62));
  }
}

TEST_F(GateTest, RoutesListTheGatesTheyCross) {
  owner->SetPosition({300, 62 * 16}, false, false);
  CVXPathRetry r(owner);
  r.ClearFlags(RETRY_RESERVE);
  r.AddFlags(RETRY_IGNORE_GATES);
  ASSERT_TRUE(r.SetDestPoint(false, 1200, 62 * 16, 30, 0, nullptr, false));
  ASSERT_EQ(r.GetGates().size(), 1u);
  EXPECT_EQ(r.GetGates()[0].first, gate);
  // The crossing lies 40 * 16 + 8 - 300 = 348 from the start.
  EXPECT_EQ(r.GetGates()[0].second, r.GetSPath()->GetRemaining() - 348);
}

// A member close before a closed hostile gate stops: the gate becomes the
// formation's gate in the way, the member's gate-wait flag is cleared, and a
// member whose leader stands on the other side of the walls leaves the formation.
TEST_F(GateTest, AFormationMemberStopsBeforeAClosedGate) {
  struct TRecord {
    std::vector<u32> cleared;
    int left = 0;
  };
  static TRecord record;
  struct Case {
    const char* name;
    TPoint leaderAt;
    bool leaves;
  };
  const i32 gateX = 40 * 16 + 8;
  const Case cases[] = {
      {"leader on the member's side", {gateX - 400, 62 * 16}, false},
      {"leader beyond the walls", {gateX + 400, 62 * 16}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record = TRecord{};
    pathGates->impl.isOutsideWalls = [](CVXMapObj& g, CVXMapObj& unit) { return unit.Pos.x > g.Pos.x; };
    pathObjects->impl.leaveFormation = [](CVXMapObj&) { ++record.left; };
    pathObjects->impl.clearUnitFlags = [](CVXMapObj&, u32 flags) { record.cleared.push_back(flags); };
    CVXMapObj* leader = PlaceUnit("Soldier", c.leaderAt);
    CTestFormation formation;
    formation.leader = leader;
    formation.slot = {gateX + 300, 62 * 16};
    formation.sampleEnd = 1000;
    g_TestFormation = &formation;
    pathObjects->impl.formationSlot = [](CVXMapObj&) { return TFormationSlot{g_TestFormation, g_TestFormation->slot}; };
    owner->SetPosition({gateX - 150, 62 * 16}, false, false);
    CVXPathRetry r(owner);
    r.SetDestSlot(&formation);
    TPoint p;
    u32 d = 0;
    EXPECT_FALSE(r.GetNextStep(p, d));
    EXPECT_EQ(formation.gate, gate->handle);
    EXPECT_EQ(record.left, c.leaves ? 1 : 0);
    EXPECT_EQ(record.cleared, c.leaves ? std::vector<u32>{} : std::vector<u32>{UNIT_FLAG_GATE_WAIT});
    g_TestFormation = nullptr;
    delete leader;
  }
}

TEST(SegmentIntersect, CrossingsAndParallelCases) {
  struct Case {
    const char* name;
    TPoint p1, p2, p3, p4;
    bool meet;
    TPoint at;
  } cases[] = {
      {"cross", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},
      {"apart", {0, 0}, {10, 0}, {0, 5}, {10, 6}, false, {}},
      {"touching at an end", {0, 0}, {10, 0}, {10, 0}, {10, 10}, true, {10, 0}},
      {"one vertical line", {5, 0}, {5, 10}, {5, 8}, {5, 20}, true, {5, 8}},
      {"one horizontal line", {0, 3}, {10, 3}, {-5, 3}, {2, 3}, true, {2, 3}},
      {"vertical apart", {5, 0}, {5, 10}, {5, 11}, {5, 20}, false, {}},
      {"parallel", {0, 0}, {10, 10}, {0, 1}, {10, 11}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPoint at{-7, -7};
    EXPECT_EQ(SegmentIntersect(c.p1, c.p2, c.p3, c.p4, at), c.meet);
    if (c.meet) {
      EXPECT_EQ(at, c.at);
    }
  }
}

}  // namespace
}  // namespace world_test
