#include "engine/world/CVXSmartPathfinder.h"

#include <algorithm>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXPath.h"
#include "engine/world/GridCells.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/Passability.h"
#include "tests/engine/world/SmartPathFixture.h"

namespace world_test {
namespace {

using SmartDataTest = SmartPathTest;

// --- Areas --------------------------------------------------------------------

TEST_F(SmartDataTest, CellsWithinReachOfTheFirstSeedFormOneArea) {
  CVXMap& m = MakeMap(2048);
  BlockAll(m);
  SetCells(m, 3, 3, 20, 20, false);
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  TVXSmartPathData& data = *pf.GetData();
  ASSERT_EQ(data.areas.size(), 1u);
  // The map's top border strip covers rows up to 6: the seed is (3, 7).
  EXPECT_EQ(data.areas[0].centre, (TPoint{56, 120}));
  EXPECT_TRUE(data.links.empty());
  for (i32 y = 7; y <= 20; ++y) {
    for (i32 x = 3; x <= 20; ++x) EXPECT_EQ(pf.GetAreaAt({x * 16 + 8, y * 16 + 8}), 0) << x << "," << y;
  }
}

// A pocket between the seed lattice's cells gets an area of its own; the
// build leaves the map's passability as it found it.
TEST_F(SmartDataTest, PocketsNoLatticeSeedReachesGetAreasOfTheirOwn) {
  CVXMap& m = MakeMap(2048);
  BlockAll(m);
  SetCells(m, 3, 3, 20, 20, false);
  SetCells(m, 30, 30, 30, 30, false);  // between the seed columns 27 and 31
  SetCells(m, 43, 43, 44, 44, false);  // holds the seed position (43, 43)
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  EXPECT_FALSE(m.IsPassBlocked(30 * 16, 30 * 16));
  EXPECT_FALSE(m.IsPassBlocked(44 * 16, 44 * 16));
  ASSERT_EQ(pf.GetData()->areas.size(), 3u);
  EXPECT_EQ(pf.GetAreaAt({44 * 16 + 8, 44 * 16 + 8}), 1);
  EXPECT_EQ(pf.GetAreaAt({30 * 16 + 8, 30 * 16 + 8}), 2);
  EXPECT_EQ(pf.GetData()->areas[2].centre, (TPoint{30 * 16 + 8, 30 * 16 + 8}));
}

// A maze whose walls lie on every lattice seed: the build seeds the free
// cells themselves, blocks none of them, and routes cross the maze.
TEST_F(SmartDataTest, AMazeWithWallsOnTheLatticeKeepsEveryFreeCell) {
  CVXMap& m = MakeMap(2048);
  const i32 n = 128;
  for (i32 y = 3; y < n; y += 4) {
    for (i32 x = 0; x < n; ++x) {
      if (x % 8 != 1 + (y % 8 == 3 ? 0 : 4)) SetCells(m, x, y, x, y, true);
    }
  }
  MarkMapBorder(m);
  const TPassGrid& grid = m.GetPassGrid();
  const std::vector<u8> before(grid.GetData(), grid.GetData() + grid.GetDataSize());
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  EXPECT_EQ(std::vector<u8>(grid.GetData(), grid.GetData() + grid.GetDataSize()), before);
  size_t free = 0;
  for (i32 y = 2; y <= n - 3; ++y) {
    for (i32 x = 2; x <= n - 3; ++x) {
      if (IsPassCellBlocked(m, x, y)) continue;
      ++free;
      EXPECT_NE(pf.GetAreaAt({x * 16 + 8, y * 16 + 8}), SMART_NO_AREA) << x << "," << y;
    }
  }
  EXPECT_GT(free, 5000u);
  const TPoint from{10 * 16 + 8, 9 * 16 + 8}, to{100 * 16 + 8, 89 * 16 + 8};
  PathSearchResetAroundPoint(to.x, to.y, 0, nullptr);
  PathDestAddPoint(to.x, to.y);
  CVXSPath path(100);
  EXPECT_TRUE(pf.FindPath(from.x, from.y, 0, 0, nullptr, path));
  EXPECT_EQ(path.GetSuccess(), PATH_REACHED);
}

// The first area grows by steps from its seed; in the end every free cell
// has an area and every seed still holds its own.
TEST_F(SmartDataTest, AreasGrowBreadthFirstFromTheirSeeds) {
  CVXMap& m = MakeMap(2048);
  SetCells(m, 40, 10, 41, 100, true);  // a wall to grow around
  MarkMapBorder(m);
  TVXSmartPathInit init(128);
  ASSERT_TRUE(init.FindAreasStep(m));
  // The first area: the seed at (3, 7) below the border strip, distances
  // in steps.
  EXPECT_EQ(init.areaCentres[0], (TPoint{3, 7}));
  EXPECT_EQ(init.grid[7 * 128 + 3], 0u);
  EXPECT_EQ(init.Distance(3, 40), 33u);
  EXPECT_EQ(init.Distance(20, 20), 30u);
  // Distance 48 is reached in row 55; the rest of its block (54..57) is taken too.
  EXPECT_EQ(init.Distance(3, 57), 50u);
  EXPECT_EQ(init.Area(3, 58), SMART_NO_AREA);
  // Before any takeover every cell of the area has its parent beside it:
  // a neighbour holding area | (d - 1) << 16.
  for (u32 y = 2; y < 126; ++y) {
    for (u32 x = 2; x < 126; ++x) {
      const u32 d = init.Distance(x, y);
      if (init.Area(x, y) != 0 || d == 0) continue;
      const u32 parent = (d - 1) << 16;
      ASSERT_TRUE(init.grid[y * 128 + x - 1] == parent || init.grid[y * 128 + x + 1] == parent ||
                  init.grid[(y - 1) * 128 + x] == parent || init.grid[(y + 1) * 128 + x] == parent)
          << x << "," << y;
    }
  }
  while (init.FindAreasStep(m)) {
  }
  u32 seeds = 0;
  for (u32 y = 2; y < 126; ++y) {
    for (u32 x = 2; x < 126; ++x) {
      if (IsPassCellBlocked(m, static_cast<i32>(x), static_cast<i32>(y))) continue;
      const u32 a = init.Area(x, y);
      ASSERT_NE(a, SMART_NO_AREA) << x << "," << y;
      if (init.Distance(x, y) != 0) continue;
      ++seeds;
      EXPECT_EQ(init.areaCentres[a], (TPoint{static_cast<i32>(x), static_cast<i32>(y)}));
    }
  }
  EXPECT_EQ(seeds, init.areaCentres.size());
  EXPECT_GT(init.areaCount, 4);
}

// Growth across and within blocks along a corridor in row 4: blocks of cells
// 6..9 and 10..13; area 1 holds 10..13 with its seed at 11.
TEST_F(SmartDataTest, GrowthClaimsByBlockDistanceAndParent) {
  struct Case {
    const char* name;
    u32 reach;
    u32 parentArea;  // area of cell 11 (1 keeps cell 10's parent)
    u32 wantArea10;
    bool wantOpenTile;
  };
  const Case cases[] = {
      {"a parented cell nearer its own seed stays", 48, 1, 1, false},
      {"beyond the reach it becomes an open tile", 5, 1, 1, true},
      {"an orphaned cell is taken", 48, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMap& m = MakeMap(2048);
    BlockAll(m);
    SetCells(m, 2, 4, 13, 4, false);
    TVXSmartPathInit init(128);
    const u32 preset[4] = {1 | 1u << 16, c.parentArea, 1 | 1u << 16, 1 | 2u << 16};
    for (u32 i = 0; i < 4; ++i) init.grid[4 * 128 + 10 + i] = preset[i];
    init.GrowArea(m, {2, 4}, 0, c.reach);
    EXPECT_EQ(init.Area(10, 4), c.wantArea10);
    // Cell 8 lies in the block of cell 6 and is taken whatever the reach.
    EXPECT_EQ(init.Area(8, 4), 0u);
    const bool open = std::any_of(init.openTiles.begin(), init.openTiles.end(),
                                  [](TPoint p) { return p.x == 10 && p.y == 4; });
    EXPECT_EQ(open, c.wantOpenTile);
  }
}

TEST_F(SmartDataTest, GrowthTakesOtherAreasCellsInsideItsBlock) {
  CVXMap& m = MakeMap(2048);
  BlockAll(m);
  SetCells(m, 6, 6, 9, 9, false);
  TVXSmartPathInit init(128);
  init.grid[9 * 128 + 9] = 5;  // another area's seed, distance 0
  init.GrowArea(m, {6, 6}, 0);
  EXPECT_EQ(init.grid[9 * 128 + 9], 0u | 6u << 16);
}

// --- Lookups and reports --------------------------------------------------------

TEST_F(SmartDataTest, AreaAtReadsPlainAndComplexBlocks) {
  MakeMap(2048);
  TVXSmartPathData data(128, std::vector<TPoint>(20, TPoint{10, 10}));
  GridSetCell(data.blockGrid, 0, 0, 7);
  GridSetCell(data.blockGrid, 1, 1, SMART_COMPLEX_BASE + 3);
  data.complexAreas.resize(4);
  for (u16 i = 0; i < 16; ++i) data.complexAreas[3].cells[i] = i;
  // Block (0, 0) covers cells 2..5: every cell answers its one area.
  for (i32 c = 2; c <= 5; ++c) EXPECT_EQ(data.AreaAt(c * 16 + 8, (7 - c) * 16), 7);
  // Block (1, 1) covers cells 6..9; entry 4 * column + row.
  EXPECT_EQ(data.AreaAt(6 * 16, 6 * 16), 0);
  EXPECT_EQ(data.AreaAt(7 * 16, 6 * 16), 4);
  EXPECT_EQ(data.AreaAt(6 * 16 + 15, 9 * 16), 3);
  EXPECT_EQ(data.AreaAt(9 * 16, 8 * 16), 14);
  // Outside the blocks, or a block naming what does not exist.
  EXPECT_EQ(data.AreaAt(16, 100), SMART_NO_AREA);
  GridSetCell(data.blockGrid, 2, 2, SMART_COMPLEX_BASE + 9);
  EXPECT_EQ(data.AreaAt(10 * 16, 10 * 16), SMART_NO_AREA);
}

TEST_F(SmartDataTest, MemoryReportOfAnEmptyMap) {
  MakeMap(16384);
  const TVXSmartPathData data(1024, {});
  EXPECT_EQ(data.MemoryReport(), 393216u);
}

TEST_F(SmartDataTest, LinksAreMadeOnceFromTheLowerArea) {
  CVXMap& m = MakeMap(2048);
  MarkMapBorder(m);
  TVXSmartPathData data(128, {{10, 10}, {20, 10}, {30, 10}, {10, 40}, {20, 40}, {40, 40}});
  data.AddLink(m, 5, 3);
  data.AddLink(m, 3, 5);
  data.AddLink(m, 2, 2);
  data.AddLink(m, 2, SMART_NO_AREA);
  ASSERT_EQ(data.links.size(), 1u);
  ASSERT_EQ(data.areas[3].linkRefs.size(), 1u);
  EXPECT_EQ(data.areas[3].linkRefs[0].areaidx, 5);
  EXPECT_EQ(data.areas[5].linkRefs[0].areaidx, 3);
  EXPECT_EQ(data.links[0].pathlength, 480);  // (168, 648) to (648, 648)
}

TEST_F(SmartDataTest, ShortcutsWhereTheDetourIsLong) {
  MakeMap(2048);
  for (i32 far : {150, 160}) {
    SCOPED_TRACE(far);
    TVXSmartPathData data(128, {{10, 10}, {20, 20}, {30, 10}});
    data.areas[0].centre = {1000, 1000};
    data.areas[1].centre = {1000, 1100};
    data.areas[2].centre = {1000 + far, 1000};
    data.links.resize(2);
    data.links[0].pathlength = 100;
    data.links[1].pathlength = 100;
    data.areas[0].linkRefs = {{1, 0}};
    data.areas[1].linkRefs = {{0, 0}, {2, 1}};
    data.areas[2].linkRefs = {{1, 1}};
    std::vector<std::array<i32, 2>> pairs;
    data.CollectShortcuts(*map, pairs, false);
    const bool linked = std::find(pairs.begin(), pairs.end(), std::array<i32, 2>{0, 2}) != pairs.end();
    EXPECT_EQ(linked, far == 150);
  }
}

// --- Persistence ----------------------------------------------------------------

// A small map with walls, built at once.
void MakeWalledMap(SmartPathTest& test) {
  CVXMap& m = test.MakeMap(2048);
  SmartPathTest::SetCells(m, 30, 2, 31, 90, true);
  SmartPathTest::SetCells(m, 60, 40, 61, 125, true);
  SmartPathTest::SetCells(m, 80, 20, 120, 21, true);
}

TEST_F(SmartDataTest, WithoutDataOnlyTheFlagIsSaved) {
  MakeMap(2048);
  CVXSmartPathfinder pf;
  const Bytes bytes = Save([&](CVXPersistStream& s) { pf.Persist(s); });
  EXPECT_EQ(bytes, Bytes{0});
  CVXSmartPathfinder loaded(CVXSmartPathfinder::EBuild::NOW);
  EXPECT_EQ(Load(bytes, [&](CVXPersistStream& s) { loaded.Persist(s); }), nullptr);
  EXPECT_EQ(loaded.GetData(), nullptr);
}

TEST_F(SmartDataTest, SavedDataLoadsBackTheSame) {
  MakeWalledMap(*this);
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  ASSERT_GT(pf.GetData()->links.size(), 10u);
  pf.GetData()->links[3].closed_for_reconstruction = 1;
  pf.GetData()->gates[77].linkstoclose = {3, 4};
  const Bytes bytes = Save([&](CVXPersistStream& s) { pf.Persist(s); });
  CVXSmartPathfinder loaded;
  ASSERT_EQ(Load(bytes, [&](CVXPersistStream& s) { loaded.Persist(s); }), nullptr);
  ASSERT_NE(loaded.GetData(), nullptr);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { loaded.Persist(s); }), bytes);
  EXPECT_EQ(loaded.GetData()->MemoryReport(), pf.GetData()->MemoryReport());
  EXPECT_EQ(loaded.GetAreaAt({500, 900}), pf.GetAreaAt({500, 900}));
}

// Writes the data's fields up to the complex areas as they are, then the
// rest as the body gives it.
Bytes SaveDataPrefix(TVXSmartPathData& data, const std::function<void(CVXPersistStream&)>& rest) {
  return SmartPathTest::Save([&](CVXPersistStream& s) {
    u8 present = 1;
    s.PersistUChar(present, "pdataisnull");
    data.dirGrid.Persist(s);
    data.blockGrid.Persist(s);
    s.PersistInt(data.linkPoints, "linkpoints");
    data.innerTile->Persist(s);
    rest(s);
  });
}

TEST_F(SmartDataTest, RefusesBrokenData) {
  MakeWalledMap(*this);
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  TVXSmartPathData& data = *pf.GetData();
  auto count = [](i32 value) {
    return [value](CVXPersistStream& s) {
      i32 v = value;
      s.PersistInt(v, "count");
    };
  };
  auto saveWith = [&](const std::function<void(TVXSmartPathData&)>& spoil) {
    CVXSmartPathfinder copy;
    EXPECT_EQ(Load(Save([&](CVXPersistStream& s) { pf.Persist(s); }),
                   [&](CVXPersistStream& s) { copy.Persist(s); }),
              nullptr);
    spoil(*copy.GetData());
    return Save([&](CVXPersistStream& s) { copy.Persist(s); });
  };
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"complex count beyond the bytes", SaveDataPrefix(data, count(0x7FFFFFF)), ERR_READFAIL},
      {"negative complex count", SaveDataPrefix(data, count(-1)), ERR_INVALIDFORMAT},
      {"area refers past the areas", saveWith([](TVXSmartPathData& d) { d.areas[0].linkRefs[0].areaidx = 999; }),
       ERR_INVALIDFORMAT},
      {"area refers past the links",
       saveWith([](TVXSmartPathData& d) { d.areas[1].linkRefs[0].linkdataidx = 0xFFF0; }), ERR_INVALIDFORMAT},
      {"area out of its place", saveWith([](TVXSmartPathData& d) { d.areas[2].idx = 5; }), ERR_INVALIDFORMAT},
      {"complex entry past the areas",
       saveWith([](TVXSmartPathData& d) { d.complexAreas.push_back({{4000}}); }), ERR_INVALIDFORMAT},
      {"gate closes a missing link", saveWith([](TVXSmartPathData& d) { d.gates[5].linkstoclose = {70000}; }),
       ERR_INVALIDFORMAT},
      {"link path off the map", saveWith([](TVXSmartPathData& d) { d.links[0].path.push_back({5000, 10}); }),
       ERR_INVALIDFORMAT},
      {"cut short", [&] {
         Bytes b = Save([&](CVXPersistStream& s) { pf.Persist(s); });
         // A save is never this short; the guard only keeps the compiler's
         // size analysis from seeing a wrap.
         b.resize(b.size() > 3 ? b.size() - 3 : 0);
         return b;
       }(),
       ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSmartPathfinder loaded;
    EXPECT_EQ(Load(c.bytes, [&](CVXPersistStream& s) { loaded.Persist(s); }), c.want);
  }
  // Grids of another map size.
  const Bytes bytes = Save([&](CVXPersistStream& s) { pf.Persist(s); });
  MakeMap(4096);
  CVXSmartPathfinder other;
  EXPECT_EQ(Load(bytes, [&](CVXPersistStream& s) { other.Persist(s); }), ERR_INVALIDFORMAT);
}

}  // namespace
}  // namespace world_test
