// The geometry of the siege places (the pinned angle table against the
// floating-point formula, gate rows on the far side of the pass line, a gate
// without length), PointAwayFrom, and the saved cache: a round trip and the
// loads it refuses, which leave the cache as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "game/ai/SiegeSpots.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/BuildPaths.h"

namespace {

// Each table entry is a cosine and a sine scaled by 2^30. The step 0.785375 is a little less than
// an eighth of a turn, so the ring is not quite symmetric: at reach 40000 point 2 has cosine
// 0.0000463 and sine just under 1, which gives {5001, 46999} and not {5000, 47000}.
TEST(SiegeSpotsGeometryTest, TheOutpostRingIsTheFloatingPointFormulaFromAPinnedTable) {
  for (i32 i = 0; i < 8; ++i) {
    const double a = i * 0.785375;
    EXPECT_NEAR(static_cast<double>(SIEGE_OUTPOST_ANGLES[i][0]), std::cos(a) * (1 << 30), 1.0) << i;
    EXPECT_NEAR(static_cast<double>(SIEGE_OUTPOST_ANGLES[i][1]), std::sin(a) * (1 << 30), 1.0) << i;
  }
  const TPoint m{5000, 7000};
  // At reach 1 truncation leaves only point 0 off the centre, at {5001, 7000}; the other seven
  // fall back on m.
  for (const i64 reach : {1, 50, 1000, 1172, 2000, 40000}) {
    const auto ring = SiegeOutpostRing(m, reach);
    for (i32 i = 0; i < 8; ++i) {
      const double a = i * 0.785375;
      const TPoint want{m.x + static_cast<i32>(std::trunc(std::cos(a) * static_cast<double>(reach))),
                        m.y + static_cast<i32>(std::trunc(std::sin(a) * static_cast<double>(reach)))};
      EXPECT_EQ(ring[static_cast<size_t>(i)], want) << "reach " << reach << " point " << i;
    }
  }
}

// Each row is the segment from a to b moved by reach at right angles, away from m. In the first
// case m lies at a smaller y, so 1000 becomes 1000 + 1172 = 2172; in the second it becomes 1000 -
// 1172 = -172, so the row is not cut off at the map's edge.
TEST(SiegeSpotsGeometryTest, GateRowsLieAcrossThePassLineFromTheMainBuilding) {
  struct TCase {
    const char* what;
    TPoint a, b, m;
    i64 reach;
    TPoint first, last;
  };
  // The slanted case also pins the integer root: 100000 / 141 is 709, while the exact length
  // 141.42 would give 707.
  const TCase cases[] = {
      {"hall north of a level gate", {1000, 1000}, {1160, 1000}, {1080, 600}, 1172, {1000, 2172}, {1160, 2172}},
      {"hall south of it", {1000, 1000}, {1160, 1000}, {1080, 1400}, 1172, {1000, -172}, {1160, -172}},
      {"hall east of an upright gate", {500, 500}, {500, 660}, {900, 580}, 300, {200, 500}, {200, 660}},
      {"hall west of it", {500, 500}, {500, 660}, {100, 580}, 300, {800, 500}, {800, 660}},
      // L = isqrt(20000) = 141: d = (1000 x -100 / 141, 1000 x 100 / 141).
      {"a slanted gate", {0, 0}, {100, 100}, {100, 0}, 1000, {-709, 709}, {-609, 809}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TPoint> row = SiegeGateRow(c.a, c.b, c.m, c.reach);
    // A wrong size ends the test here, before row[4] is read; index 4 is the middle only while
    // SIEGE_GATE_STEPS is 8.
    ASSERT_EQ(row.size(), static_cast<size_t>(SIEGE_GATE_STEPS + 1));
    EXPECT_EQ(row.front(), c.first);
    EXPECT_EQ(row.back(), c.last);
    // Evenly along the line: the middle point is the line's middle moved out.
    EXPECT_EQ(row[4].x - c.first.x, (c.b.x - c.a.x) / 2);
    EXPECT_EQ(row[4].y - c.first.y, (c.b.y - c.a.y) / 2);
  }
  // Pass points that coincide give the line no direction: no row.
  EXPECT_TRUE(SiegeGateRow({700, 700}, {700, 700}, {700, 300}, 1172).empty());
}

TEST(SiegeSpotsGeometryTest, PointAwayFromMovesAlongTheLineOrStays) {
  struct TCase {
    TPoint p, f;
    i32 d;
    TPoint want;
  };
  // The step is d along the unit vector from f to p: {3, 4} lies 5 from the origin, so d = 10 adds
  // {6, 8} and gives {9, 12}. When p equals f there is no direction and p comes back unchanged.
  const TCase cases[] = {
      {{100, 0}, {0, 0}, 450, {550, 0}},       {{3, 4}, {0, 0}, 10, {9, 12}},
      {{-3, -4}, {0, 0}, 10, {-9, -12}},       {{7, 7}, {7, 7}, 300, {7, 7}},
      {{1000, 1000}, {1000, 900}, 200, {1000, 1200}},
  };
  for (const TCase& c : cases) EXPECT_EQ(PointAwayFrom(c.p, c.f, c.d), c.want) << c.p.x << "," << c.p.y;
}

// A saved cache written field by field: entries of nullopt are not built.
Bytes SiegeCacheBytes(i32 version, const std::vector<std::optional<std::vector<SiegeSpot>>>& entries,
                      std::optional<u32> count = std::nullopt) {
  return PersistSave([&](CVXPersistStream& s) {
    i32 v = version;
    s.PersistInt(v, "version");
    // A given count replaces the true number, so the header can promise more entries than follow.
    u32 n = count.value_or(static_cast<u32>(entries.size()));
    s.PersistUInt(n, "count");
    for (const auto& entry : entries) {
      // -1 marks an entry that is not built and has nothing after it; 0 is a built entry without
      // spots.
      i32 spots = entry ? static_cast<i32>(entry->size()) : -1;
      s.PersistInt(spots, "spots");
      if (!entry) continue;
      for (SiegeSpot spot : *entry) {
        s.PersistPoint(spot.x, spot.y, "pos");
        s.PersistHandle(spot.object, "object");
      }
    }
  });
}

// The loads are checked against the current map: three settlements call for three entries, and the
// width of 2048 limits coordinates to 0 to 2047. The cache is global, so it is emptied before and
// after each test.
class SiegeSpotsSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(2048);
    map->GetSettlements().clear();
    map->GetSettlements().resize(3);
    g_CurrentMap = map.get();
    ResetSiegeSpotCache(0);
  }
  void TearDown() override {
    ResetSiegeSpotCache(0);
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
  }
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
};

TEST_F(SiegeSpotsSaveTest, ACacheLoadsAndSavesToTheSameBytes) {
  // The first entry reaches two opposite corners of the map, {0, 0} and {2047, 2047}, the
  // outermost coordinates a load accepts.
  const std::vector<std::optional<std::vector<SiegeSpot>>> entries = {
      std::vector<SiegeSpot>{{100, 200, 7}, {0, 0, 8}, {2047, 2047, 9}}, std::nullopt, std::vector<SiegeSpot>{}};
  const Bytes bytes = SiegeCacheBytes(SIEGE_SPOTS_SAVE_VERSION, entries);
  // Only with this variable set does the test write its bytes into the source tree as a fuzz
  // corpus file.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    std::ofstream(SourceDir() + "/fuzz/corpus/siegespots/three_settlements.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(PersistLoad(bytes, [](CVXPersistStream& s) { PersistSiegeSpots(s); }), nullptr);
  ASSERT_EQ(GetSiegeSpotCacheSize(), 3u);
  ASSERT_NE(GetSiegeSpots(0), nullptr);
  ASSERT_EQ(GetSiegeSpots(0)->size(), 3u);
  EXPECT_EQ((*GetSiegeSpots(0))[2].x, 2047);
  EXPECT_EQ((*GetSiegeSpots(0))[2].object, 9);
  EXPECT_EQ(GetSiegeSpots(1), nullptr);
  ASSERT_NE(GetSiegeSpots(2), nullptr);
  EXPECT_TRUE(GetSiegeSpots(2)->empty());
  const Bytes again = PersistSave([](CVXPersistStream& s) { PersistSiegeSpots(s); });
  EXPECT_EQ(again, bytes);
}

TEST_F(SiegeSpotsSaveTest, BadCachesAreRefusedAndTheCacheStays) {
  const std::vector<SiegeSpot> one = {{10, 10, 1}};
  const std::vector<std::optional<std::vector<SiegeSpot>>> three = {one, std::nullopt, std::nullopt};
  struct TCase {
    const char* what;
    Bytes bytes;
    TErrorId want;
  };
  const TCase cases[] = {
      {"another version", SiegeCacheBytes(SIEGE_SPOTS_SAVE_VERSION + 1, three), ERR_INVALIDFORMAT},
      {"fewer entries than settlements", SiegeCacheBytes(SIEGE_SPOTS_SAVE_VERSION, {one, std::nullopt}),
       ERR_INVALIDFORMAT},
      {"a count beyond the bytes", SiegeCacheBytes(SIEGE_SPOTS_SAVE_VERSION, three, 0x40000000u), ERR_READFAIL},
      {"a spot off the map", SiegeCacheBytes(SIEGE_SPOTS_SAVE_VERSION, {std::vector<SiegeSpot>{{2048, 5, 1}},
                                                                        std::nullopt, std::nullopt}),
       ERR_INVALIDFORMAT},
      {"a negative spot", SiegeCacheBytes(SIEGE_SPOTS_SAVE_VERSION, {std::vector<SiegeSpot>{{5, -1, 1}},
                                                                      std::nullopt, std::nullopt}),
       ERR_INVALIDFORMAT},
      {"cut short", [&] {
         Bytes whole = SiegeCacheBytes(SIEGE_SPOTS_SAVE_VERSION, three);
         // The bytes end with the last entry's four-byte -1, so dropping three leaves one byte of
         // that number.
         whole.resize(whole.size() - 3);
         return whole;
       }(),
       ERR_READFAIL},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Five matches neither the map's three settlements nor an emptied cache, so a load that
    // resized the cache before refusing would show in the size.
    ResetSiegeSpotCache(5);
    EXPECT_EQ(PersistLoad(c.bytes, [](CVXPersistStream& s) { PersistSiegeSpots(s); }), c.want);
    EXPECT_EQ(GetSiegeSpotCacheSize(), 5u);
  }
  // A spot count below -1 is no count.
  Bytes negative = SiegeCacheBytes(SIEGE_SPOTS_SAVE_VERSION, {std::nullopt, std::nullopt, std::nullopt});
  // The number is stored low byte first: FF FF FF FF becomes FE FF FF FF, which is -2.
  negative[negative.size() - 4] = 0xFE;  // the last entry's -1 becomes -2
  EXPECT_EQ(PersistLoad(negative, [](CVXPersistStream& s) { PersistSiegeSpots(s); }), ERR_INVALIDFORMAT);
}

}  // namespace
