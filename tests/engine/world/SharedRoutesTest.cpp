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
    kept.GetPoints() = {{200, 1000}, {950, 400}, {1500, 1000}};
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
  static constexpr CVXSharedRoutes::TKey KEY{{1300, 0}, 0, 0, 20, 0};
  CVXSPath kept{200};
};

TEST_F(SharedRoutesTest, AMemberTakesTheKeptRouteAtItsOffset) {
  const u64 taken = g_SharedRoutes.GetTaken();
  EXPECT_EQ(Moved({240, 1040}), (std::vector<TPoint>{{240, 1040}, {990, 440}, {1540, 1040}}));
  EXPECT_EQ(g_SharedRoutes.GetTaken(), taken + 1);
  // Moved whole its second segment would cross the wall: it goes through the
  // kept route's turning point to its own end instead.
  EXPECT_EQ(Moved({200, 1300}), (std::vector<TPoint>{{200, 1300}, {950, 400}, {1500, 1300}}));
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
  const CVXSharedRoutes::TKey otherMove{{1300, 10}, 0, 0, 20, 0}, otherRange{{1300, 0}, 40, 0, 20, 0};
  const TCase cases[] = {
      {"moved it leaves the map, its first leg crosses the wall", {1000, 1200}, KEPT_AT, KEY, nullptr},
      {"a moved point leaves the map", {200, 1500 + 600}, KEPT_AT, KEY, nullptr},
      {"moved farther than a route is moved", {200 + CVXSharedRoutes::MAX_SHIFT + 1, 1000}, KEPT_AT, KEY, nullptr},
      {"another move", {220, 1000}, KEPT_AT, otherMove, nullptr},
      {"another range", {220, 1000}, KEPT_AT, otherRange, nullptr},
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

TEST_F(SharedRoutesTest, KeptRoutesAreLimitedAndTheLongestUnusedGoes) {
  for (u32 n = 1; n < CVXSharedRoutes::MAX_ROUTES; ++n) {
    CVXSPath other(200);
    other.GetPoints() = {{100, 100}, {100 + static_cast<i32>(n), 200}};
    g_SharedRoutes.Add(KEPT_AT + 1, {{static_cast<i32>(n), 100}, 0, 0, 20, 0}, other);
  }
  EXPECT_EQ(g_SharedRoutes.GetCount(), CVXSharedRoutes::MAX_ROUTES);
  g_SharedRoutes.Add(KEPT_AT + 2, {{1, 1}, 0, 0, 20, 0}, kept);
  EXPECT_EQ(g_SharedRoutes.GetCount(), CVXSharedRoutes::MAX_ROUTES);
  EXPECT_TRUE(Moved({220, 1000}).empty());
}

// The kept routes ride with the pathfinder; an older save has none, and
// counts past the limits are refused.
TEST_F(SharedRoutesTest, KeptRoutesAreSavedWithThePathfinder) {
  // A new pathfinder starts with none kept.
  CreatePathfinder(NEW_PF_TILE);
  EXPECT_EQ(g_SharedRoutes.GetCount(), 0u);
  g_SharedRoutes.Add(KEPT_AT, KEY, kept);
  g_SharedRoutes.Add(KEPT_AT, KEY, kept);
  const Bytes saved = Save([&](CVXPersistStream& s) { PersistPathfinder(s); });
  g_SharedRoutes.Reset();
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { PersistPathfinder(s); }), nullptr);
  EXPECT_EQ(g_SharedRoutes.GetCount(), 2u);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { PersistPathfinder(s); }), saved);
  EXPECT_EQ(Moved({240, 1040}), (std::vector<TPoint>{{240, 1040}, {990, 440}, {1540, 1040}}));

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

  struct TBad {
    const char* name;
    u32 count;
    u32 points;
    TErrorId error;
  };
  for (const TBad& bad : {TBad{"too many routes", CVXSharedRoutes::MAX_ROUTES + 1, 2, ERR_INVALIDFORMAT},
                          TBad{"one point", 1, 1, ERR_INVALIDFORMAT},
                          TBad{"too many points", 1, CVXSharedRoutes::MAX_POINTS + 1, ERR_INVALIDFORMAT},
                          TBad{"more points than bytes", 1, 1000, ERR_READFAIL}}) {
    SCOPED_TRACE(bad.name);
    const Bytes forged = Save([&](CVXPersistStream& s) {
      CVXPathfinder* object = g_Pathfinder;
      PersistObjPointer(object, s, "pathfinder");
      g_PathBudget.Persist(s);
      CVXPersistSection scope(s, "SharedRoutes");
      u32 count = bad.count;
      s.PersistUInt(count, "count");
      i32 value = 0;
      for (const char* name : {"movex", "movey", "range", "minrange", "radius", "reserve", "used"}) {
        s.PersistInt(value, name);
      }
      u32 points = bad.points;
      s.PersistUInt(points, "points");
    });
    EXPECT_EQ(Load(forged, [&](CVXPersistStream& s) { PersistPathfinder(s); }), bad.error);
    EXPECT_EQ(g_SharedRoutes.GetCount(), 0u);
  }
  DestroyPathfinder();
}

// A unit's search that reached nothing holds its asking again from about the
// same place for the same place; the hold doubles while it comes to nothing.
TEST(FutileSearchesTest, ASearchThatCameToNothingHoldsTheSameAskingNearby) {
  CVXFutileSearches futile;
  constexpr u32 AT = 10'000;
  constexpr CVXFutileSearches::TKey KEY{7, {3000, 2000}, 120, 0};
  const TPoint from{1000, 1000};
  futile.Keep(AT, KEY, from);
  struct TCase {
    const char* name;
    u32 now;
    CVXFutileSearches::TKey key;
    TPoint from;
    bool held;
  };
  const i32 reach = CVXFutileSearches::REACH;
  const TCase cases[] = {
      {"the same asking", AT + 1, KEY, from, true},
      {"within reach", AT + 100, KEY, {from.x + reach, from.y - reach}, true},
      {"last moment of the hold", AT + CVXFutileSearches::HOLD - 1, KEY, from, true},
      {"the hold is over", AT + CVXFutileSearches::HOLD, KEY, from, false},
      {"out of reach", AT + 1, KEY, {from.x + reach + 1, from.y}, false},
      {"another place", AT + 1, {7, {3000, 2016}, 120, 0}, from, false},
      {"another range", AT + 1, {7, {3000, 2000}, 160, 0}, from, false},
      {"another unit", AT + 1, {8, {3000, 2000}, 120, 0}, from, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(futile.Holds(c.now, c.key, c.from), c.held) << c.name;

  // Nothing again from there after the hold: twice as long, up to the most.
  u32 at = AT, hold = CVXFutileSearches::HOLD;
  for (int round = 0; round < 4; ++round) {
    at += hold;
    futile.Keep(at, KEY, from);
    hold = std::min(hold * 2, CVXFutileSearches::MAX_HOLD);
    EXPECT_TRUE(futile.Holds(at + hold - 1, KEY, from)) << round;
    EXPECT_FALSE(futile.Holds(at + hold, KEY, from)) << round;
  }
  // From elsewhere the hold starts over; a route found forgets it.
  futile.Keep(at, KEY, {2000, 2000});
  EXPECT_FALSE(futile.Holds(at + CVXFutileSearches::HOLD, KEY, {2000, 2000}));
  futile.Forget(KEY.unit);
  EXPECT_FALSE(futile.Holds(at + 1, KEY, {2000, 2000}));
}

TEST_F(SharedRoutesTest, FutileSearchesAreSavedWithThePathfinder) {
  CreatePathfinder(NEW_PF_TILE);
  g_FutileSearches.Keep(500, {40, {3000, 2000}, 120, 0}, {100, 100});
  g_FutileSearches.Keep(700, {9, {1000, 2000}, 80, 20}, {300, 100});
  g_FutileSearches.Keep(1700, {9, {1000, 2000}, 80, 20}, {310, 90});
  const Bytes saved = Save([&](CVXPersistStream& s) { PersistPathfinder(s); });
  g_FutileSearches.Reset();
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { PersistPathfinder(s); }), nullptr);
  EXPECT_EQ(g_FutileSearches.GetCount(), 2u);
  EXPECT_TRUE(g_FutileSearches.Holds(1700 + 2 * CVXFutileSearches::HOLD - 1, {9, {1000, 2000}, 80, 20}, {300, 100}));
  EXPECT_TRUE(g_FutileSearches.Holds(501, {40, {3000, 2000}, 120, 0}, {100, 100}));

  // Units out of handle order or twice, a hold out of its range.
  struct TBad {
    const char* name;
    std::vector<std::pair<THandle, u32>> units;  // handle, hold
  };
  const TBad bads[] = {{"out of order", {{9, 900}, {7, 900}}},
                       {"twice", {{9, 900}, {9, 900}}},
                       {"no unit", {{HANDLE_NONE, 900}}},
                       {"hold too short", {{9, CVXFutileSearches::HOLD - 1}}},
                       {"hold too long", {{9, CVXFutileSearches::MAX_HOLD + 1}}}};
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
      for (auto [unit, hold] : bad.units) {
        s.PersistUShort(unit, "unit");
        u32 time = 100;
        s.PersistUInt(time, "time");
        s.PersistUInt(hold, "hold");
        i32 value = 0;
        for (const char* name : {"fromx", "fromy", "destx", "desty", "range", "minrange"}) s.PersistInt(value, name);
      }
    });
    EXPECT_EQ(Load(forged, [&](CVXPersistStream& s) { PersistPathfinder(s); }), ERR_INVALIDFORMAT);
    EXPECT_EQ(g_FutileSearches.GetCount(), 0u);
  }
  DestroyPathfinder();
}

}  // namespace
}  // namespace world_test
