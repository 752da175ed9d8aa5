#include "engine/world/SharedRoutes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/PathBudget.h"
#include "engine/world/WorldLoadState.h"
#include "tests/engine/world/PathFixture.h"

namespace world_test {
namespace {

// A wall of cells 60 from row 40 to row 89 on a 2,048-unit map, and the
// route round its top kept for the move (1300, 0).
class SharedRoutesTest : public PathTest {
 protected:
  void SetUp() override {
    PathTest::SetUp();
    MakeMap(2048);
    for (i32 y = 40; y < 90; ++y) BlockCell(60, y);
    g_SharedRoutes.Reset();
    ASSERT_EQ(g_SharedRoutes.BeginOrder(KEPT_AT), KEY.order);
    kept.GetPoints() = {{200, 1000}, {950, 560}, {1500, 1000}};
    kept.SetSuccess(PATH_REACHED);
    g_SharedRoutes.Add(KEPT_AT, KEY, kept);
  }
  void TearDown() override {
    g_SharedRoutes.Reset();
    PathTest::TearDown();
  }
  // The kept route moved to start at `from`, or empty.
  std::vector<TPoint> Moved(TPoint from, u32 now = KEPT_AT + 10, const CVXSharedRoutes::TKey& key = KEY,
                            CVXMapObj* mover = nullptr) {
    CVXSPath path(200);
    if (!g_SharedRoutes.Find(*map, now, key, from, mover, path)) return {};
    EXPECT_EQ(path.GetSuccess(), PATH_REACHED);
    EXPECT_GT(path.GetRemaining(), 0);
    return path.GetPoints();
  }

  static constexpr u32 KEPT_AT = 3000;
  static constexpr CVXSharedRoutes::TKey KEY{1, {1300, 0}, 0, 0, 20, 0};
  CVXSPath kept{200};
};

TEST_F(SharedRoutesTest, AMemberTakesTheKeptRouteAtItsOffset) {
  const u64 taken = g_SharedRoutes.GetTaken();
  EXPECT_EQ(Moved({240, 1040}), (std::vector<TPoint>{{240, 1040}, {990, 600}, {1540, 1040}}));
  EXPECT_EQ(g_SharedRoutes.GetTaken(), taken + 1);
  // Moved whole its second segment would cross the wall: it goes through the
  // kept route's turning point to its own end instead.
  EXPECT_EQ(Moved({200, 1300}), (std::vector<TPoint>{{200, 1300}, {950, 560}, {1500, 1300}}));
  // Of two kept routes the nearest is moved: a second one kept from below.
  CVXSPath below(200);
  below.GetPoints() = {{200, 1500}, {1500, 1500}};
  g_SharedRoutes.Add(KEPT_AT, KEY, below);
  EXPECT_EQ(Moved({210, 1480}), (std::vector<TPoint>{{210, 1480}, {1510, 1480}}));
  EXPECT_EQ(Moved({210, 1100}).size(), 3u);
}

TEST_F(SharedRoutesTest, ARouteThatWouldNotHoldIsNotTaken) {
  // Someone stands at the kept route's end moved to (260, 1000).
  PlaceUnit("Soldier", {1560, 1000});
  CVXMapObj* mover = PlaceUnit("Soldier", {260, 1000});
  const u64 taken = g_SharedRoutes.GetTaken();
  struct TCase {
    const char* name;
    TPoint from;
    u32 now;
    CVXSharedRoutes::TKey key;
    CVXMapObj* mover;
  };
  const CVXSharedRoutes::TKey otherMove{1, {1300, 10}, 0, 0, 20, 0}, otherRange{1, {1300, 0}, 40, 0, 20, 0},
      otherOrder{2, {1300, 0}, 0, 0, 20, 0};
  const TCase cases[] = {
      {"moved it leaves the map, its first leg crosses the wall", {1000, 1200}, KEPT_AT, KEY, nullptr},
      {"a moved point leaves the map", {200, 1500 + 600}, KEPT_AT, KEY, nullptr},
      {"moved farther than a route is moved", {200 + CVXSharedRoutes::MAX_SHIFT + 1, 1000}, KEPT_AT, KEY, nullptr},
      {"another move", {220, 1000}, KEPT_AT, otherMove, nullptr},
      {"another range", {220, 1000}, KEPT_AT, otherRange, nullptr},
      {"the same move of another order", {220, 1000}, KEPT_AT, otherOrder, nullptr},
      {"unused past its lifetime", {220, 1000}, KEPT_AT + CVXSharedRoutes::LIFETIME + 1, KEY, nullptr},
      {"its end is taken for a mover that reserves it", {260, 1000}, KEPT_AT, KEY, mover},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.now > KEPT_AT + CVXSharedRoutes::LIFETIME) {
      EXPECT_TRUE(Moved(c.from, c.now, c.key, c.mover).empty());
      EXPECT_EQ(g_SharedRoutes.GetCount(), 0u);
      g_SharedRoutes.Add(KEPT_AT, KEY, kept);
      continue;
    }
    EXPECT_TRUE(Moved(c.from, c.now, c.key, c.mover).empty());
  }
  EXPECT_EQ(g_SharedRoutes.GetTaken(), taken);
  // Without a reservation the same end is taken; a use keeps the route alive.
  EXPECT_EQ(Moved({260, 1000}, KEPT_AT + CVXSharedRoutes::LIFETIME).size(), 3u);
  EXPECT_EQ(Moved({260, 1000}, KEPT_AT + 2 * CVXSharedRoutes::LIFETIME).size(), 3u);
}

// A kept route round something is no route for a member that could walk
// nearly straight: at most 3/2 of the straight move and a little more.
TEST_F(SharedRoutesTest, ARouteMuchLongerThanTheStraightMoveIsNotTaken) {
  // Moves of 400 east below the wall, out over a peak and back: the limit is
  // 400 * 3/2 + 64 = 664, each leg of the peak at 265 is 332 long.
  const CVXSharedRoutes::TKey east{1, {400, 0}, 0, 0, 20, 0};
  struct TCase {
    const char* name;
    i32 peak;
    bool taken;
  };
  const TCase cases[] = {{"as long as the limit", 265, true},
                         {"a little longer", 267, false},
                         {"far round", 600, false},
                         {"straight", 0, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_SharedRoutes.Reset();
    ASSERT_EQ(g_SharedRoutes.BeginOrder(KEPT_AT), 1u);
    CVXSPath route(200);
    route.GetPoints() = {{200, 1500 + c.peak}, {400, 1500}, {600, 1500 + c.peak}};
    g_SharedRoutes.Add(KEPT_AT, east, route);
    EXPECT_EQ(Moved({200, 1520 + c.peak}, KEPT_AT + 1, east).size(), c.taken ? 3u : 0u);
  }
}

// A group order notes each member's target under its number; a unit shares
// only while it walks to that very target.
TEST(SharedRoutesOrdersTest, AUnitBelongsToTheOrderThatGaveItItsTarget) {
  CVXSharedRoutes shared;
  constexpr u32 AT = 5000;
  const u32 first = shared.BeginOrder(AT);
  shared.NoteMember(first, AT, 7, {900, 400});
  shared.NoteMember(first, AT, 8, {1020, 400});
  const u32 second = shared.BeginOrder(AT + 10);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, first);
  shared.NoteMember(second, AT + 10, 9, {900, 400});
  struct TCase {
    const char* name;
    THandle unit;
    u32 now;
    TPoint dest;
    u32 order;
  };
  const TCase cases[] = {
      {"a member", 7, AT + 100, {900, 400}, first},
      {"another member", 8, AT + 100, {1020, 400}, first},
      {"the same target of another order", 9, AT + 100, {900, 400}, second},
      {"a member walking elsewhere", 7, AT + 100, {901, 400}, 0},
      {"a unit never ordered with others", 10, AT + 100, {900, 400}, 0},
      {"the last moment", 7, AT + CVXSharedRoutes::ORDER_LIFETIME - 1, {900, 400}, first},
      {"past the order's lifetime", 7, AT + CVXSharedRoutes::ORDER_LIFETIME, {900, 400}, 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(shared.OrderOf(c.unit, c.now, c.dest), c.order) << c.name;
  // A later order replaces the member's target; an order forgets the targets
  // past their lifetime.
  const u32 third = shared.BeginOrder(AT + 20);
  shared.NoteMember(third, AT + 20, 7, {300, 300});
  EXPECT_EQ(shared.OrderOf(7, AT + 30, {900, 400}), 0u);
  EXPECT_EQ(shared.OrderOf(7, AT + 30, {300, 300}), third);
  (void)shared.BeginOrder(AT + 9 + CVXSharedRoutes::ORDER_LIFETIME);
  EXPECT_EQ(shared.GetMemberCount(), 2u);
  EXPECT_EQ(shared.OrderOf(8, AT + 30, {1020, 400}), 0u);
}

TEST_F(SharedRoutesTest, KeptRoutesAreLimitedAndTheLongestUnusedGoes) {
  for (u32 n = 1; n < CVXSharedRoutes::MAX_ROUTES; ++n) {
    CVXSPath other(200);
    other.GetPoints() = {{100, 100}, {100 + static_cast<i32>(n), 200}};
    g_SharedRoutes.Add(KEPT_AT + 1, {1, {static_cast<i32>(n), 100}, 0, 0, 20, 0}, other);
  }
  EXPECT_EQ(g_SharedRoutes.GetCount(), CVXSharedRoutes::MAX_ROUTES);
  g_SharedRoutes.Add(KEPT_AT + 2, {1, {1, 1}, 0, 0, 20, 0}, kept);
  EXPECT_EQ(g_SharedRoutes.GetCount(), CVXSharedRoutes::MAX_ROUTES);
  EXPECT_TRUE(Moved({220, 1000}).empty());
}

// The kept routes ride with the pathfinder; an older save has none, and
// counts past the limits are refused.
TEST_F(SharedRoutesTest, KeptRoutesAreSavedWithThePathfinder) {
  // A new pathfinder starts with none kept.
  CreatePathfinder(NEW_PF_TILE);
  EXPECT_EQ(g_SharedRoutes.GetCount(), 0u);
  ASSERT_EQ(g_SharedRoutes.BeginOrder(KEPT_AT), KEY.order);
  g_SharedRoutes.NoteMember(KEY.order, KEPT_AT, 12, {1540, 1040});
  g_SharedRoutes.NoteMember(KEY.order, KEPT_AT, 5, {1500, 1000});
  g_SharedRoutes.Add(KEPT_AT, KEY, kept);
  g_SharedRoutes.Add(KEPT_AT, KEY, kept);
  // A partial route (the search's cap cut it short) keeps its status: the
  // member that takes it searches again at its end.
  constexpr CVXSharedRoutes::TKey PARTIAL{KEY.order, {900, 0}, 0, 0, 20, 0};
  CVXSPath partial(200);
  partial.GetPoints() = {{200, 1000}, {900, 560}};
  partial.SetSuccess(PATH_MISSED);
  g_SharedRoutes.Add(KEPT_AT, PARTIAL, partial);
  const Bytes saved = Save([&](CVXPersistStream& s) { PersistPathfinder(s); });
  g_SharedRoutes.Reset();
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { PersistPathfinder(s); }), nullptr);
  EXPECT_EQ(g_SharedRoutes.GetCount(), 3u);
  EXPECT_EQ(g_SharedRoutes.OrderOf(12, KEPT_AT + 1, {1540, 1040}), KEY.order);
  EXPECT_EQ(g_SharedRoutes.OrderOf(5, KEPT_AT + 1, {1500, 1000}), KEY.order);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { PersistPathfinder(s); }), saved);
  EXPECT_EQ(Moved({240, 1040}), (std::vector<TPoint>{{240, 1040}, {990, 600}, {1540, 1040}}));
  CVXSPath taken(200);
  ASSERT_TRUE(g_SharedRoutes.Find(*map, KEPT_AT + 10, PARTIAL, {240, 1040}, nullptr, taken));
  EXPECT_EQ(taken.GetPoints(), (std::vector<TPoint>{{240, 1040}, {940, 600}}));
  EXPECT_EQ(taken.GetSuccess(), PATH_MISSED);
  // The next order after the load is a new one.
  EXPECT_EQ(g_SharedRoutes.BeginOrder(KEPT_AT + 1), KEY.order + 1);

  // A save of the version before: the pathfinder and the budget.
  const Bytes older = Save([&](CVXPersistStream& s) {
    CVXPathfinder* object = g_Pathfinder;
    PersistObjPointer(object, s, "pathfinder");
    g_PathBudget.Persist(s);
  });
  g_SavedGameVersion = SHARED_ROUTES_SAVE_VERSION - 1;
  const TErrorId olderLoaded = Load(older, [&](CVXPersistStream& s) { PersistPathfinder(s); });
  g_SavedGameVersion = SAVED_GAME_VERSION;
  ASSERT_EQ(olderLoaded, nullptr);
  EXPECT_EQ(g_SharedRoutes.GetCount(), 0u);

  // A save of the version before the routes' status: its routes reached
  // their place.
  const Bytes withoutStatus = Save([&](CVXPersistStream& s) {
    CVXPathfinder* object = g_Pathfinder;
    PersistObjPointer(object, s, "pathfinder");
    g_PathBudget.Persist(s);
    CVXPersistSection scope(s, "SharedRoutes");
    u32 lastOrder = 1, count = 1, order = 1, zero = 0, points = 2;
    s.PersistUInt(lastOrder, "lastorder");
    s.PersistUInt(count, "count");
    s.PersistUInt(order, "order");
    for (i32 value : {700, 0, 0, 0, 20, 0, static_cast<i32>(KEPT_AT)}) s.PersistInt(value, "key");
    s.PersistUInt(points, "points");
    for (i32 value : {200, 1000, 900, 1000}) s.PersistInt(value, "xy");
    s.PersistUInt(zero, "members");
    s.PersistUInt(zero, "count");
  });
  g_SavedGameVersion = SHARED_ROUTE_STATUS_SAVE_VERSION - 1;
  const TErrorId withoutStatusLoaded = Load(withoutStatus, [&](CVXPersistStream& s) { PersistPathfinder(s); });
  g_SavedGameVersion = SAVED_GAME_VERSION;
  ASSERT_EQ(withoutStatusLoaded, nullptr);
  CVXSPath reached(200);
  reached.SetSuccess(PATH_MISSED);
  ASSERT_TRUE(g_SharedRoutes.Find(*map, KEPT_AT + 10, {1, {700, 0}, 0, 0, 20, 0}, {200, 1040}, nullptr, reached));
  EXPECT_EQ(reached.GetSuccess(), PATH_REACHED);

  // Forged: counts past the limits or past the bytes, routes and members of
  // orders not given, members out of handle order.
  struct TMember {
    THandle unit;
    u32 order;
  };
  struct TBad {
    const char* name;
    u32 count;
    u32 order;
    u32 points;
    std::vector<TMember> members;
    TErrorId error;
    i32 success = PATH_REACHED;
  };
  const TBad bads[] = {
      {"too many routes", CVXSharedRoutes::MAX_ROUTES + 1, 1, 2, {}, ERR_INVALIDFORMAT},
      {"one point", 1, 1, 1, {}, ERR_INVALIDFORMAT},
      {"too many points", 1, 1, CVXSharedRoutes::MAX_POINTS + 1, {}, ERR_INVALIDFORMAT},
      {"more points than bytes", 1, 1, 1000, {}, ERR_READFAIL},
      {"a route of no order", 1, 0, 2, {}, ERR_INVALIDFORMAT},
      {"a route of an order not given yet", 1, 4, 2, {}, ERR_INVALIDFORMAT},
      {"a member of an order not given yet", 1, 1, 2, {{5, 4}}, ERR_INVALIDFORMAT},
      {"a member of no order", 1, 1, 2, {{5, 0}}, ERR_INVALIDFORMAT},
      {"members out of order", 1, 1, 2, {{9, 1}, {7, 1}}, ERR_INVALIDFORMAT},
      {"a member twice", 1, 1, 2, {{9, 1}, {9, 1}}, ERR_INVALIDFORMAT},
      {"no unit", 1, 1, 2, {{HANDLE_NONE, 1}}, ERR_INVALIDFORMAT},
      {"a success past the statuses", 1, 1, 2, {}, ERR_INVALIDFORMAT, PATH_MISSED + 1},
      {"a success below them", 1, 1, 2, {}, ERR_INVALIDFORMAT, -1},
  };
  for (const TBad& bad : bads) {
    SCOPED_TRACE(bad.name);
    const Bytes forged = Save([&](CVXPersistStream& s) {
      CVXPathfinder* object = g_Pathfinder;
      PersistObjPointer(object, s, "pathfinder");
      g_PathBudget.Persist(s);
      CVXPersistSection scope(s, "SharedRoutes");
      u32 lastOrder = 3, count = bad.count, order = bad.order;
      s.PersistUInt(lastOrder, "lastorder");
      s.PersistUInt(count, "count");
      s.PersistUInt(order, "order");
      i32 value = 0;
      for (const char* name : {"movex", "movey", "range", "minrange", "radius", "reserve", "used"}) {
        s.PersistInt(value, name);
      }
      i32 success = bad.success;
      s.PersistInt(success, "success");
      u32 points = bad.points;
      s.PersistUInt(points, "points");
      if (bad.points != 2) return;
      for (i32 n = 0; n < 4; ++n) s.PersistInt(value, "xy");
      u32 members = static_cast<u32>(bad.members.size());
      s.PersistUInt(members, "members");
      for (TMember m : bad.members) {
        s.PersistUShort(m.unit, "unit");
        s.PersistUInt(m.order, "order");
        for (const char* name : {"time", "destx", "desty"}) s.PersistInt(value, name);
      }
      u32 futile = 0;
      s.PersistUInt(futile, "count");
    });
    EXPECT_EQ(Load(forged, [&](CVXPersistStream& s) { PersistPathfinder(s); }), bad.error);
    EXPECT_EQ(g_SharedRoutes.GetCount(), 0u);
    EXPECT_EQ(g_SharedRoutes.GetMemberCount(), 0u);
  }
  DestroyPathfinder();
}

// A unit's search that reached nothing answers its asking again for the same
// place from the very same spot with the same route and nodes (a unit moved
// or pushed off a step searches); the hold doubles while it comes to nothing.
TEST(FutileSearchesTest, ASearchThatCameToNothingAnswersTheSameAskingFromTheSameSpot) {
  CVXFutileSearches futile;
  constexpr u32 AT = 10'000;
  constexpr CVXFutileSearches::TKey KEY{7, {3000, 2000}, 120, 0};
  const TPoint from{1000, 1000};
  const std::vector<TPoint> route{from, {1004, 1008}};
  futile.Keep(AT, KEY, from, route, 4321);
  const auto holds = [&futile](u32 now, const CVXFutileSearches::TKey& key, TPoint at) {
    std::vector<TPoint> points;
    u32 expanded = 0;
    return futile.Answer(now, key, at, points, expanded);
  };
  struct TCase {
    const char* name;
    u32 now;
    CVXFutileSearches::TKey key;
    TPoint from;
    bool held;
  };
  const TCase cases[] = {
      {"the same asking", AT + 1, KEY, from, true},
      {"last moment of the hold", AT + CVXFutileSearches::HOLD - 1, KEY, from, true},
      {"the hold is over", AT + CVXFutileSearches::HOLD, KEY, from, false},
      {"moved off by two", AT + 1, KEY, {from.x + 2, from.y}, false},
      {"pushed off by one", AT + 1, KEY, {from.x, from.y - 1}, false},
      {"another place", AT + 1, {7, {3000, 2016}, 120, 0}, from, false},
      {"another range", AT + 1, {7, {3000, 2000}, 160, 0}, from, false},
      {"another unit", AT + 1, {8, {3000, 2000}, 120, 0}, from, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(holds(c.now, c.key, c.from), c.held) << c.name;
  std::vector<TPoint> points;
  u32 expanded = 0;
  ASSERT_TRUE(futile.Answer(AT + 1, KEY, from, points, expanded));
  EXPECT_EQ(points, route);
  EXPECT_EQ(expanded, 4321u);

  // Nothing again from there after the hold: twice as long, up to the most.
  u32 at = AT, hold = CVXFutileSearches::HOLD;
  for (int round = 0; round < 4; ++round) {
    at += hold;
    futile.Keep(at, KEY, from, route, 4321);
    hold = std::min(hold * 2, CVXFutileSearches::MAX_HOLD);
    EXPECT_TRUE(holds(at + hold - 1, KEY, from)) << round;
    EXPECT_FALSE(holds(at + hold, KEY, from)) << round;
  }
  // From elsewhere the hold starts over; a route found forgets it, and so
  // does a route too long to keep.
  futile.Keep(at, KEY, {2000, 2000}, {{2000, 2000}}, 10);
  EXPECT_FALSE(holds(at + CVXFutileSearches::HOLD, KEY, {2000, 2000}));
  EXPECT_TRUE(holds(at + 1, KEY, {2000, 2000}));
  futile.Forget(KEY.unit);
  EXPECT_FALSE(holds(at + 1, KEY, {2000, 2000}));
  futile.Keep(at, KEY, from, route, 4321);
  futile.Keep(at + 1, KEY, from, std::vector<TPoint>(CVXFutileSearches::MAX_POINTS + 1, from), 4321);
  EXPECT_FALSE(holds(at + 2, KEY, from));
}

TEST_F(SharedRoutesTest, FutileSearchesAreSavedWithThePathfinder) {
  CreatePathfinder(NEW_PF_TILE);
  g_FutileSearches.Keep(500, {40, {3000, 2000}, 120, 0}, {100, 100}, {{100, 100}, {120, 96}}, 77);
  g_FutileSearches.Keep(700, {9, {1000, 2000}, 80, 20}, {300, 100}, {{300, 100}}, 5);
  g_FutileSearches.Keep(1700, {9, {1000, 2000}, 80, 20}, {300, 100}, {{300, 100}}, 5);
  const Bytes saved = Save([&](CVXPersistStream& s) { PersistPathfinder(s); });
  g_FutileSearches.Reset();
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { PersistPathfinder(s); }), nullptr);
  EXPECT_EQ(g_FutileSearches.GetCount(), 2u);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { PersistPathfinder(s); }), saved);
  std::vector<TPoint> points;
  u32 expanded = 0;
  EXPECT_TRUE(g_FutileSearches.Answer(1700 + 2 * CVXFutileSearches::HOLD - 1, {9, {1000, 2000}, 80, 20}, {300, 100},
                                      points, expanded));
  ASSERT_TRUE(g_FutileSearches.Answer(501, {40, {3000, 2000}, 120, 0}, {100, 100}, points, expanded));
  EXPECT_EQ(points, (std::vector<TPoint>{{100, 100}, {120, 96}}));
  EXPECT_EQ(expanded, 77u);

  // Units out of handle order or twice, a hold out of its range, a route of
  // no points or too many.
  struct TUnit {
    THandle unit;
    u32 hold;
    u32 points;
  };
  struct TBad {
    const char* name;
    std::vector<TUnit> units;
    TErrorId error;
  };
  const TBad bads[] = {{"out of order", {{9, 900, 1}, {7, 900, 1}}, ERR_INVALIDFORMAT},
                       {"twice", {{9, 900, 1}, {9, 900, 1}}, ERR_INVALIDFORMAT},
                       {"no unit", {{HANDLE_NONE, 900, 1}}, ERR_INVALIDFORMAT},
                       {"hold too short", {{9, CVXFutileSearches::HOLD - 1, 1}}, ERR_INVALIDFORMAT},
                       {"hold too long", {{9, CVXFutileSearches::MAX_HOLD + 1, 1}}, ERR_INVALIDFORMAT},
                       {"no point", {{9, 900, 0}}, ERR_INVALIDFORMAT},
                       {"too many points", {{9, 900, CVXFutileSearches::MAX_POINTS + 1}}, ERR_INVALIDFORMAT},
                       {"more points than bytes", {{9, 900, 200}}, ERR_READFAIL}};
  for (const TBad& bad : bads) {
    SCOPED_TRACE(bad.name);
    const Bytes forged = Save([&](CVXPersistStream& s) {
      CVXPathfinder* object = g_Pathfinder;
      PersistObjPointer(object, s, "pathfinder");
      g_PathBudget.Persist(s);
      g_SharedRoutes.Persist(s);
      CVXPersistSection scope(s, "FutileSearches");
      u32 count = static_cast<u32>(bad.units.size());
      s.PersistUInt(count, "count");
      for (TUnit u : bad.units) {
        s.PersistUShort(u.unit, "unit");
        u32 time = 100;
        s.PersistUInt(time, "time");
        s.PersistUInt(u.hold, "hold");
        i32 value = 0;
        for (const char* name : {"fromx", "fromy", "destx", "desty", "range", "minrange", "expanded"}) {
          s.PersistInt(value, name);
        }
        s.PersistUInt(u.points, "points");
        // Two points whatever the count tells.
        for (const char* name : {"x", "y", "x", "y"}) s.PersistInt(value, name);
      }
    });
    EXPECT_EQ(Load(forged, [&](CVXPersistStream& s) { PersistPathfinder(s); }), bad.error);
    EXPECT_EQ(g_FutileSearches.GetCount(), 0u);
  }
  DestroyPathfinder();
}

}  // namespace
}  // namespace world_test
