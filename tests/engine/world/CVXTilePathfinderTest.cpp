#include "engine/world/CVXTilePathfinder.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/PathBudget.h"
#include "engine/world/SmartPathBuild.h"
#include "engine/world/WorldLoadState.h"
#include "tests/engine/world/PathFixture.h"
#include "tests/engine/world/PlainRoute.h"
#include "tests/engine/world/WorldFakes.h"

namespace world_test {
namespace {

using TilePathfinderTest = PathTest;

TEST_F(TilePathfinderTest, OpenFieldGivesTheStraightPathWithoutASearch) {
  MakeMap(2048);
  CVXTilePathfinder pf;
  CVXSPath path(200);
  AimAt({1500, 900});
  ASSERT_TRUE(pf.FindPath(100, 200, 0, 0, nullptr, path));
  EXPECT_EQ(path.GetPoints(), (std::vector<TPoint>{{100, 200}, {1500, 900}}));
  EXPECT_EQ(path.GetSuccess(), PATH_REACHED);
  EXPECT_EQ(pf.GetSearchCount(), 0u);
  // 16.16 length of the one segment: isqrt(1400^2 + 700^2) = 1565.
  EXPECT_EQ(path.GetPathLeft(), 1565 << 16);
}

TEST_F(TilePathfinderTest, WallIsWalkedAroundAndEverySegmentIsClear) {
  MakeMap(2048);
  for (i32 y = 40; y < 90; ++y) BlockCell(60, y);
  CVXTilePathfinder pf;
  CVXSPath path(200);
  AimAt({1500, 1000});
  ASSERT_TRUE(pf.FindPath(200, 1000, 0, 0, nullptr, path));
  EXPECT_EQ(path.GetSuccess(), PATH_REACHED);
  EXPECT_EQ(path.GetPoints().front(), (TPoint{200, 1000}));
  EXPECT_EQ(path.GetPoints().back(), (TPoint{1500, 1000}));
  EXPECT_GT(path.GetPoints().size(), 2u);
  ExpectValidPath(path.GetPoints());
  EXPECT_GT(pf.GetLastExpanded(), 0u);
  // The detour over the wall's top end: at most a tenth longer than the best
  // 8-connected cell walk.
  const double best = OptimalLength({200 >> 4, 1000 >> 4}, {1500 >> 4, 1000 >> 4});
  EXPECT_LE(Length(path.GetPoints()), best * 1.1);
}

TEST_F(TilePathfinderTest, UnreachableTargetGivesMissedAndEndsNearest) {
  MakeMap(2048);
  // A closed box around the target.
  for (i32 i = 90; i <= 100; ++i) BlockCell(i, 90), BlockCell(i, 100), BlockCell(90, i), BlockCell(100, i);
  CVXTilePathfinder pf;
  CVXSPath path(200);
  AimAt({95 * 16 + 8, 95 * 16 + 8});
  pf.FindPath(1200, 1200, 0, 0, nullptr, path);
  EXPECT_EQ(path.GetSuccess(), PATH_MISSED);
  ExpectValidPath(path.GetPoints());
  // It ends at the centre of a reachable cell nearest the target: the middle
  // of a side of the box that faces the start.
  const TPoint end = path.GetPoints().back();
  EXPECT_TRUE(end == CellCentre({89, 95}) || end == CellCentre({95, 89})) << end.x << "," << end.y;
}

TEST_F(TilePathfinderTest, AMoverAimedFarOffTheMapStopsAtTheMapsEdgeOnTheLine) {
  // Targets off the map have no candidates; the estimates of a point
  // millions of cells away must stay within their 32 bits (they once
  // overflowed the float-to-integer conversion).
  for (const TPoint far : {TPoint{2048 + 100, 1000}, TPoint{16 * 10'000'000, 1000}, TPoint{2'000'000'000, 1000},
                           TPoint{-2'000'000'000, 1000}}) {
    MakeMap(2048);
    CVXMapObj* mover = PlaceUnit("Soldier", {1000, 1000});
    CVXTilePathfinder pf;
    CVXSPath path(200);
    PathSearchResetAroundPoint(far.x, far.y, 0, mover);
    pf.FindPath(1000, 1000, 0, 0, mover, path);
    EXPECT_EQ(path.GetSuccess(), PATH_NO_CANDIDATES) << far.x;
    ASSERT_FALSE(path.GetPoints().empty());
    const TPoint end = path.GetPoints().back();
    EXPECT_EQ(end.y, 1000) << far.x;
    EXPECT_GE(end.x, 0) << far.x;
    EXPECT_LT(end.x, 2048) << far.x;
    ExpectValidPath(path.GetPoints());
  }
}

TEST_F(TilePathfinderTest, NoCandidatesWithAMoverStopsAtTheFirstFreeSpotOnTheLine) {
  MakeMap(2048);
  CVXMapObj* mover = PlaceUnit("Soldier", {200, 200});
  // Another unit stands on the target: its spot and the next one are taken.
  PlaceUnit("Soldier", {1000, 200});
  CVXTilePathfinder pf;
  CVXSPath path(200);
  PathSearchResetAroundPoint(1000, 200, 0, mover);  // nothing added: no candidates
  ASSERT_TRUE(pf.FindPath(200, 200, 0, 0, mover, path));
  EXPECT_EQ(path.GetSuccess(), PATH_REACHED);
  ASSERT_EQ(path.GetPoints().size(), 2u);
  // Steps of 800 / (800 / 20) = 20 back from the target: the first spot 40 or
  // more away from the other unit is 960.
  EXPECT_EQ(path.GetPoints()[1], (TPoint{960, 200}));
}

TEST_F(TilePathfinderTest, AMoverWithoutRadiusAndNoCandidatesStaysPut) {
  MakeMap(2048);
  CVXMapObj* mover = PlaceUnit("Tree", {200, 200});  // class radius 0: no steps to divide into
  CVXTilePathfinder pf;
  CVXSPath path(200);
  PathSearchResetAroundPoint(1000, 200, 0, mover);
  EXPECT_FALSE(pf.FindPath(200, 200, 0, 0, mover, path));
  EXPECT_EQ(path.GetPoints(), (std::vector<TPoint>{{200, 200}, {200, 200}}));
  EXPECT_EQ(path.GetSuccess(), PATH_NO_CANDIDATES);
}

TEST_F(TilePathfinderTest, StartOnABlockedCellStillLeavesAndTheCellStaysBlocked) {
  MakeMap(2048);
  for (i32 y = 0; y < 128; ++y) BlockCell(30, y, y != 64);
  BlockCell(10, 10);
  CVXTilePathfinder pf;
  CVXSPath path(200);
  AimAt({1000, 1000});
  ASSERT_TRUE(pf.FindPath(10 * 16 + 8, 10 * 16 + 8, 0, 0, nullptr, path));
  EXPECT_EQ(path.GetSuccess(), PATH_REACHED);
  EXPECT_TRUE(Blocked(10, 10));
  ExpectValidPath(path.GetPoints());
}

TEST_F(TilePathfinderTest, BadInputGivesNoPath) {
  MakeMap(2048);
  CVXTilePathfinder pf;
  CVXSPath path(200);
  struct Case {
    const char* name;
    TPoint from;
  } cases[] = {{"left of the map", {-1, 100}}, {"below the map", {100, 2048}}, {"far away", {1 << 30, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AimAt({500, 500});
    EXPECT_FALSE(pf.FindPath(c.from.x, c.from.y, 0, 0, nullptr, path));
    EXPECT_TRUE(path.GetPoints().empty());
    EXPECT_EQ(path.GetSuccess(), PATH_MISSED);
  }
  // An end outside the map is no candidate: the set stays empty and the
  // route ends at the start.
  AimAt({5000, 500});
  EXPECT_EQ(g_PathDestSet.GetAdded(), 0u);
}

TEST_F(TilePathfinderTest, OutsideCellsCountAsBlockedAndWidthsNeedNotBePowersOfTwo) {
  // 6144 units: 384 cells, 48 blocks a row.
  MakeMap(6144);
  CVXTilePathfinder pf;
  // A wall across the whole map but for the last row; the way round runs
  // along the bottom edge, which must not slip off the map.
  for (i32 x = 0; x < 384; ++x) BlockCell(x, 200, x != 383);
  CVXSPath path(200);
  AimAt({100, 6000});
  pf.FindPath(6000, 100, 0, 0, nullptr, path);
  ExpectValidPath(path.GetPoints());
  for (const TPoint& p : path.GetPoints()) EXPECT_TRUE(p.IsInRect(map->GetBounds()));
  // Cells of distinct blocks stay distinct: the block of cell (8, 0) and of
  // cell (0, 1 * 8) are not the same memory for a width of 48 blocks.
  EXPECT_TRUE(Blocked(-1, 0));
  EXPECT_TRUE(Blocked(0, 384));
  EXPECT_TRUE(Blocked(384, 5));
}

TEST_F(TilePathfinderTest, EqualCostNeighboursPreferTheNewerParentOnOddCells) {
  // The cell list cut at diagonal grandparents.
  MakeMap(2048);
  // Force a search with an L-shaped corridor of width 1.
  for (i32 y = 0; y < 128; ++y) {
    for (i32 x = 0; x < 128; ++x) BlockCell(x, y);
  }
  for (i32 x = 10; x <= 20; ++x) BlockCell(x, 10, false);
  for (i32 y = 10; y <= 20; ++y) BlockCell(20, y, false);
  CVXTilePathfinder pf;
  std::vector<TPoint> cells;
  AimAt({20 * 16 + 8, 20 * 16 + 8});
  PathDestFinalize();
  pf.TileSearch(*map, {10 * 16 + 8, 10 * 16 + 8}, nullptr, cells);
  EXPECT_EQ(g_PathSearchResult.status, PATH_REACHED);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.front(), (TPoint{10, 10}));
  EXPECT_EQ(cells.back(), (TPoint{20, 20}));
  // The corner (20, 10) is cut: (19, 10) is followed by (20, 11).
  EXPECT_EQ(std::count(cells.begin(), cells.end(), TPoint{20, 10}), 0);
  EXPECT_EQ(cells.size(), 20u);
}

// A row of obstacles with one gap: straightening that gives up must keep a
// point whose segment has been checked, never one that cuts through the row.
TEST_F(TilePathfinderTest, StraighteningNeverCutsThroughARowOfObstacles) {
  MakeMap(2048);
  std::mt19937 rng(7);
  int checked = 0;
  for (int round = 0; round < 20; ++round) {
    for (i32 y = 0; y < 128; ++y) {
      for (i32 x = 0; x < 128; ++x) BlockCell(x, y, false);
    }
    // Rows of obstacles with single gaps, in zigzag.
    std::uniform_int_distribution<i32> gap(2, 125);
    for (i32 row = 16; row < 128; row += 16) {
      const i32 g = gap(rng);
      for (i32 x = 0; x < 128; ++x) BlockCell(x, row, x != g);
    }
    CVXTilePathfinder pf;
    for (i32 safe = 0; safe <= 1; ++safe) {
      pf.SetSafeLinearize(safe);
      CVXSPath path(200);
      AimAt({1000, 2000});
      pf.FindPath(1000, 40, 0, 0, nullptr, path);
      ExpectValidPath(path.GetPoints());
      ++checked;
    }
  }
  EXPECT_EQ(checked, 40);
}

TEST_F(TilePathfinderTest, LinearizeKeepsTheCheckedPointWhenItGivesUp) {
  // A search's cell list through scattered obstacles above a long row of
  // them (from a random map). Straightening it reaches a refined corner from
  // which no list cell is visible and gives up; the point it keeps must be
  // one whose segment was checked, not a shortcut across the obstacles.
  const char* const rows[] = {
      "......#..#....#...#.........#.......#...................#.#.#...#.#.#.",
      ".#...##.....#...##..#.....#.......#..#......####............#......##.",
      "....##...#........#........#...#..##......#.#..............#......##..",
      "........##.............#....#...#.#...........####...#....#..##.......",
      ".##.#........#..#.#....#..#..#.#.........#.#...............#.##...#...",
      "...##......#..........##..#...#.........#.#.#.#...#.#........#.#....#.",
      "..#....#..#.........#.##.....#..#..###.....#.........#............#...",
      ".......#..#....#.#..####...#.#........#.##..#..###.#...#..#.......#...",
      "#.....................##...#.#.#..................#...#...........#...",
      "#..###..#....#.........#.#......#.....#...#........#..#...........#...",
      ".#...#..#........#.....##.###........#........#.....#.#....#.....##...",
      "...#.................#####.#..#.....#.....#......##..#..#.#..#..#.#.#.",
      "#..........##.##..#....#....#...........#...##.........#.#.#.....###..",
      "..............##......##.##...................##....##............#.#.",
      "....#....#...#..##....##.##..#........##......#....#..#..#.###....#...",
      "..###################################################.....##......#...",
      ".......#.........####..#.##....#.....##.........#...#......#......#..#",
      "...#.#..#.....#.##...#.#.#..................#....................##...",
      "..................#...##.#...##..#..............#.................##..",
      ".........#....#.#..#...#.#.....#........#.....#.#....#..#.#...#...#..#",
      "...........#.....#..#..####......#......##.......#.#....#.........#...",
      "...........#.#.#....#..###.#.#.........#..#..#....#......#.......##...",
      "...#.....#.##...#......###....#.##........#....#....##.........##.#.##",
      ".##...#..#.....#..#.#..#.#........#.##....#..##.#....#....#....#..##..",
      "........#....#........##.##.........#......##..........#........#.#.##",
      ".......#.#..##.........#.#...#........###.................#......###..",
      "...##...#..............#.#....#..#.##..###.....#..........#.......##..",
      "..............#......##..#...#....#..........#....###...##...##.##..#.",
  };
  // The moves from the start cell: R L D U sideways, r l d u diagonally
  // (r up-right, l down-left, d down-right, u up-left).
  const char* const moves = "UUUuuuLlLLLLLLLLLLuuLLLLLLLLuLLLLLLuuuLLLLLlLuLLLllLLlLLLLLLLllDDllDlLllllDDDDDDlDDdddR";
  MakeMap(2048);
  const TPoint origin{17, 2};
  for (size_t y = 0; y < std::size(rows); ++y) {
    for (size_t x = 0; rows[y][x]; ++x) BlockCell(origin.x + static_cast<i32>(x), origin.y + static_cast<i32>(y), rows[y][x] == '#');
  }
  std::vector<TPoint> cells{{86, 13}};
  for (const char* m = moves; *m; ++m) {
    TPoint c = cells.back();
    switch (*m) {
      case 'R': ++c.x; break;
      case 'L': --c.x; break;
      case 'D': ++c.y; break;
      case 'U': --c.y; break;
      case 'r': ++c.x, --c.y; break;
      case 'l': --c.x, ++c.y; break;
      case 'd': ++c.x, ++c.y; break;
      case 'u': --c.x, --c.y; break;
    }
    ASSERT_FALSE(Blocked(c.x, c.y));
    cells.push_back(c);
  }
  for (i32 safe = 0; safe <= 1; ++safe) {
    SCOPED_TRACE(safe ? "safe" : "quick");
    std::vector<TPoint> points;
    LinearizeCellPath(*map, cells, points, safe);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front(), CellCentre(cells.front()));
    points.push_back(CellCentre(cells.back()));
    ExpectValidPath(points);
  }
}

TEST_F(TilePathfinderTest, RandomMapsGiveValidPathsCloseToTheOptimum) {
  MakeMap(2048);
  std::mt19937 rng(12345);
  double sumRatio = 0, worst = 0;
  int compared = 0, missed = 0, unreachable = 0;
  for (int m = 0; m < 12; ++m) {
    for (i32 y = 0; y < 128; ++y) {
      for (i32 x = 0; x < 128; ++x) BlockCell(x, y, false);
    }
    RandomObstacles(rng, 0.2, 12);
    CVXTilePathfinder pf;
    std::uniform_int_distribution<i32> coord(0, 2047);
    for (int q = 0; q < 20; ++q) {
      TPoint a, b;
      do a = {coord(rng), coord(rng)}; while (Blocked(a.x >> 4, a.y >> 4));
      do b = {coord(rng), coord(rng)}; while (Blocked(b.x >> 4, b.y >> 4));
      CVXSPath path(200);
      AimAt(b);
      pf.FindPath(a.x, a.y, 0, 0, nullptr, path);
      ExpectValidPath(path.GetPoints());
      const double best = OptimalLength(PointCell(a), PointCell(b));
      if (best < 0) {
        ++unreachable;
        EXPECT_NE(path.GetSuccess(), PATH_REACHED);
        continue;
      }
      if (path.GetSuccess() != PATH_REACHED) {
        // Only the node limit stops a search short of a reachable target.
        EXPECT_GE(pf.GetLastExpanded(), CVXTilePathfinder::MAX_EXPANDED);
        ++missed;
        continue;
      }
      // Compare centre to centre: the exact start and end lie in those cells.
      std::vector<TPoint> pts = path.GetPoints();
      pts.front() = CellCentre(PointCell(a));
      pts.back() = CellCentre(PointCell(b));
      const double ratio = best > 0 ? Length(pts) / best : 1.0;
      sumRatio += ratio;
      worst = std::max(worst, ratio);
      ++compared;
    }
  }
  ASSERT_GT(compared, 150);
  const double mean = sumRatio / compared;
  std::printf("tile vs 8-connected optimum over %d paths: mean %.4f, worst %.4f (%d node-limited, %d unreachable)\n",
              compared, mean, worst, missed, unreachable);
  EXPECT_LT(mean, 1.05);
  EXPECT_LT(worst, 1.6);
}

// Short and long routes on generated maps beside the plain search's (the
// textbook A* with the straight-line estimate and no cap, straightened the
// same way): together no more than 5 % longer.
TEST_F(TilePathfinderTest, RoutesStayWithinAFewPercentOfThePlainSearch) {
  MakeMap(4096);
  std::mt19937 rng(2024);
  RandomObstacles(rng, 0.2, 14);
  CVXTilePathfinder pf;
  plain_route::ExpectRow(
      plain_route::CompareRoutes(*map, pf, "random map, short", plain_route::SearchedPairs(*map, 1, 60, 8, 40)));
  plain_route::ExpectRow(
      plain_route::CompareRoutes(*map, pf, "random map, long", plain_route::SearchedPairs(*map, 2, 30, 100, 220)));
}

// The routes of many searches, folded into one number: each search's status,
// end point, expansions and cells, and each whole route's points. Generated
// maps with walls, single points and rings of candidates, units that cover
// candidates for a mover (the target cell may then hold none), targets
// walled in (the open list runs dry or the node cap stops the search), and
// more than 16 searches on one pathfinder, across its frees of the nodes.
// The numbers were taken from the search with the side-step estimate (less
// the candidates' reach, up to 8 steps) and the open list ordered by f, then the squared
// distance to the target; any change
// in the order of expansions changes them (and the routes units walk, so the
// replay build word goes up with it).
TEST_F(TilePathfinderTest, RoutesOnGeneratedMapsStayTheSame) {
  struct TRouteMapCase {
    u32 width;
    u32 seed;
    double share;
    int walls;
    u64 fingerprint;
  };
  const TRouteMapCase mapCases[] = {
      {2048, 7, 0.15, 10, 0xddc2ad46bb6d4e03ull},
      {4096, 8, 0.25, 16, 0x2de7feec80b4359full},
      {2048, 9, 0.35, 4, 0xeb183c588e7a720aull},
  };
  for (const TRouteMapCase& mc : mapCases) {
    SCOPED_TRACE(testing::Message() << "map " << mc.width << " seed " << mc.seed);
    MakeMap(mc.width);
    std::mt19937 rng(mc.seed);
    RandomObstacles(rng, mc.share, mc.walls);
    const i32 cells = static_cast<i32>(mc.width / 16);
    // A walled-in pocket: targets inside it are never reached.
    for (i32 i = 20; i <= 30; ++i) BlockCell(i, 20), BlockCell(i, 30), BlockCell(20, i), BlockCell(30, i);
    std::uniform_int_distribution<i32> coord(0, static_cast<i32>(mc.width) - 1), pocket(21 * 16, 30 * 16 - 1);
    const auto freePoint = [&](bool inPocket) {
      TPoint p;
      do {
        p = inPocket ? TPoint{pocket(rng), pocket(rng)} : TPoint{coord(rng), coord(rng)};
      } while (Blocked(p.x >> 4, p.y >> 4));
      return p;
    };
    u64 hash = 14695981039346656037ull;
    const auto fold = [&](i64 v) {
      for (int b = 0; b < 8; ++b) hash = (hash ^ static_cast<u8>(v >> (8 * b))) * 1099511628211ull;
    };
    CVXTilePathfinder pf;
    CVXMapObj* mover = PlaceUnit("Soldier", freePoint(false));
    for (int q = 0; q < 60; ++q) {
      const int kind = q % 4;
      const TPoint from = freePoint(false), to = freePoint(kind == 3 && q % 8 == 3);
      CVXMapObj* who = kind == 2 ? mover : nullptr;
      if (who) {
        // Units on and around the target take candidates away from the mover.
        PlaceUnit("Soldier", to);
        PlaceUnit("Big", {std::clamp(to.x + 40, 0, cells * 16 - 1), to.y});
      }
      const auto aim = [&] {
        PathSearchResetAroundPoint(to.x, to.y, kind == 0 ? 0 : 120, who);
        if (kind == 0) {
          PathDestAddPoint(to.x, to.y);
        } else {
          for (i32 r = 120; r >= 40; r -= 40) PathDestAddCircle(g_PathDestSet, to.x, to.y, r);
        }
      };
      aim();
      std::vector<TPoint> searched;
      pf.TileSearch(*map, from, who, searched);
      fold(g_PathSearchResult.status);
      fold(g_PathSearchResult.endPoint.x), fold(g_PathSearchResult.endPoint.y);
      fold(pf.GetLastExpanded());
      fold(static_cast<i64>(searched.size()));
      for (const TPoint& c : searched) fold(c.x), fold(c.y);
      aim();
      CVXSPath path(200);
      pf.FindPath(from.x, from.y, 0, 0, who, path);
      fold(path.GetSuccess());
      for (const TPoint& p : path.GetPoints()) fold(p.x), fold(p.y);
    }
    EXPECT_EQ(hash, mc.fingerprint);
  }
}

TEST_F(TilePathfinderTest, SearchesAfterALoadFollowTheSamePaths) {
  MakeMap(2048);
  std::mt19937 rng(99);
  RandomObstacles(rng, 0.15, 10);
  std::vector<std::pair<TPoint, TPoint>> queries;
  std::uniform_int_distribution<i32> coord(0, 2047);
  while (queries.size() < 40) {
    TPoint a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
    if (!Blocked(a.x >> 4, a.y >> 4) && !Blocked(b.x >> 4, b.y >> 4)) queries.push_back({a, b});
  }
  const auto run = [&](CVXTilePathfinder& pf, size_t from, size_t to) {
    std::vector<std::vector<TPoint>> out;
    for (size_t i = from; i < to; ++i) {
      CVXSPath path(200);
      AimAt(queries[i].second);
      pf.FindPath(queries[i].first.x, queries[i].first.y, 0, 0, nullptr, path);
      out.push_back(path.GetPoints());
    }
    return out;
  };
  CVXTilePathfinder straight;
  straight.SetSafeLinearize(1);
  const auto whole = run(straight, 0, queries.size());

  CVXTilePathfinder first;
  first.SetSafeLinearize(1);
  auto before = run(first, 0, 23);
  const Bytes saved = Save([&](CVXPersistStream& s) { s.PersistObject(&first, "pathfinder"); });
  std::unique_ptr<CVXTilePathfinder> loaded;
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { PersistOwnedPointer(loaded, s, "pathfinder"); }), nullptr);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetSafeLinearize(), 1);
  EXPECT_EQ(loaded->GetSearchCount(), 0u);
  auto after = run(*loaded, 23, queries.size());
  before.insert(before.end(), after.begin(), after.end());
  EXPECT_EQ(before, whole);
}

TEST_F(TilePathfinderTest, PathfinderLifeFollowsTheChoice) {
  MakeMap(2048);
  CreatePathfinder(NEW_PF_TILE);
  ASSERT_NE(ObjectCast<CVXTilePathfinder>(g_Pathfinder), nullptr);
  // Without a smart pathfinder registered the smart choice makes none.
  CreatePathfinder(NEW_PF_SMART);
  EXPECT_EQ(g_Pathfinder, nullptr);
  {
    // With it, the smart choice makes one.
    const CVXSmartPathfinderRegistration smart;
    CreatePathfinder(NEW_PF_SMART);
    EXPECT_NE(ObjectCast<CVXSmartPathfinder>(g_Pathfinder), nullptr);
    DestroyPathfinder();
  }
  CreatePathfinder(1);
  ASSERT_NE(g_Pathfinder, nullptr);
  ObjectCast<CVXTilePathfinder>(g_Pathfinder)->SetSafeLinearize(1);
  const Bytes saved = Save([&](CVXPersistStream& s) { PersistPathfinder(s); });
  DestroyPathfinder();
  EXPECT_EQ(g_Pathfinder, nullptr);
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { PersistPathfinder(s); }), nullptr);
  ASSERT_NE(ObjectCast<CVXTilePathfinder>(g_Pathfinder), nullptr);
  EXPECT_EQ(ObjectCast<CVXTilePathfinder>(g_Pathfinder)->GetSafeLinearize(), 1);
  DestroyPathfinder();
  TWorldModeScope editor(g_WorldMode);
  editor.impl.editor = true;
  CreatePathfinder(NEW_PF_TILE);
  EXPECT_EQ(g_Pathfinder, nullptr);
}

TEST_F(TilePathfinderTest, GateLinesAreBlockedAroundASearchAndRestored) {
  MakeMap(2048);
  // A wall with a gate in it.
  for (i32 y = 0; y < 128; ++y) BlockCell(60, y, y < 50 || y > 52);
  CVXMapObj* gate = NewObject("House");
  gate->SetPosition({60 * 16 + 8, 51 * 16 + 8}, false, false);
  pathGates->impl.passA = [](CVXMapObj& g) { return TPoint{g.Pos.x, g.Pos.y - 32}; };
  pathGates->impl.passB = [](CVXMapObj& g) { return TPoint{g.Pos.x, g.Pos.y + 32}; };
  CVXTilePathfinder pf;
  pf.BlockGate(*gate);
  EXPECT_TRUE(Blocked(60, 51));
  CVXSPath path(200);
  AimAt({1500, 820});
  pf.FindPath(200, 820, 0, 0, nullptr, path);
  EXPECT_EQ(path.GetSuccess(), PATH_MISSED);
  pf.RestoreGate(*gate);
  EXPECT_FALSE(Blocked(60, 50));
  EXPECT_FALSE(Blocked(60, 51));
  EXPECT_FALSE(Blocked(60, 52));
  EXPECT_TRUE(Blocked(60, 49));
  AimAt({1500, 820});
  pf.FindPath(200, 820, 0, 0, nullptr, path);
  EXPECT_EQ(path.GetSuccess(), PATH_REACHED);
}

// Two blocked cells that meet at a corner are a wall: no walk steps
// diagonally between them, and a gate line blocks a line that touches at
// sides, so nothing slips through its corners.
TEST_F(TilePathfinderTest, DiagonalWallsAndGatesHoldInEveryWalk) {
  MakeMap(2048);
  // A one-cell diagonal wall (x + y = 80) from (10, 70) to (70, 10).
  for (i32 i = 0; i <= 60; ++i) BlockCell(10 + i, 70 - i);
  TCellWalkResult squeeze;
  EXPECT_FALSE(WalkCellLine(*map, {20, 21}, {60, 61}, squeeze));
  EXPECT_EQ(squeeze.blocked, (TPoint{40, 40}));
  EXPECT_EQ(squeeze.lastFree, (TPoint{39, 40}));
  TCellWalkResult along;
  EXPECT_TRUE(WalkCellLine(*map, {20, 59}, {58, 21}, along));  // beside the wall, one diagonal off it

  CVXTilePathfinder pf;
  CVXSPath path(200);
  const TPoint from = CellCentre({20, 21}), to = CellCentre({60, 61});
  AimAt(to);
  ASSERT_TRUE(pf.FindPath(from.x, from.y, 0, 0, nullptr, path));
  EXPECT_EQ(path.GetSuccess(), PATH_REACHED);
  ExpectValidPath(path.GetPoints());
  // Round an end of the wall: far longer than the 905 units straight through.
  EXPECT_GE(Length(path.GetPoints()), 0.9 * OptimalLength({20, 21}, {60, 61}));

  std::vector<TPoint> cells;
  CollectCellLine({0, 0}, {3, 2}, cells, ECellLine::SIDES);
  EXPECT_EQ(cells, (std::vector<TPoint>{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 1}, {3, 2}}));
}

TEST_F(TilePathfinderTest, AClosedDiagonalGateHoldsTheStraightTryAndTheSearch) {
  MakeMap(2048);
  // A diagonal wall with a gap of five cells that the gate closes.
  for (i32 i = 0; i <= 60; ++i) {
    if (i < 28 || i > 32) BlockCell(10 + i, 70 - i);
  }
  CVXMapObj* gate = NewObject("House");
  gate->SetPosition(CellCentre({40, 40}), false, false);
  pathGates->impl.passA = [](CVXMapObj&) { return CellCentre({37, 43}); };
  pathGates->impl.passB = [](CVXMapObj&) { return CellCentre({43, 37}); };
  CVXTilePathfinder pf;
  const TPoint from = CellCentre({30, 31}), to = CellCentre({50, 51});
  CVXSPath open(200);
  AimAt(to);
  ASSERT_TRUE(pf.FindPath(from.x, from.y, 0, 0, nullptr, open));
  ASSERT_EQ(open.GetPoints().size(), 2u);  // straight through the gap
  pf.BlockGate(*gate);
  CVXSPath closed(200);
  AimAt(to);
  ASSERT_TRUE(pf.FindPath(from.x, from.y, 0, 0, nullptr, closed));
  i32 crossing = 0;
  EXPECT_FALSE(SPathCrossesSegment(closed, CellCentre({37, 43}), CellCentre({43, 37}), crossing));
  ExpectValidPath(closed.GetPoints());
  pf.RestoreGate(*gate);
  for (i32 i = 28; i <= 32; ++i) EXPECT_FALSE(Blocked(10 + i, 70 - i)) << i;
  EXPECT_FALSE(Blocked(38, 42));
}

TEST_F(TilePathfinderTest, CellLineWalksFollowTheMajorAxis) {
  MakeMap(2048);
  std::vector<TPoint> cells;
  CollectCellLine({0, 0}, {4, 2}, cells);
  EXPECT_EQ(cells, (std::vector<TPoint>{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
  cells.clear();
  // Equal runs take y as the major axis.
  CollectCellLine({3, 3}, {0, 0}, cells);
  EXPECT_EQ(cells, (std::vector<TPoint>{{3, 3}, {2, 2}, {1, 1}, {0, 0}}));
  BlockCell(2, 1);
  TCellWalkResult r;
  EXPECT_FALSE(WalkCellLine(*map, {0, 0}, {4, 2}, r));
  EXPECT_EQ(r.blocked, (TPoint{2, 1}));
  EXPECT_EQ(r.lastFree, (TPoint{1, 1}));
  TCellWalkResult toRect;
  EXPECT_TRUE(WalkCellLineToRect({0, 0}, {4, 2}, TRect{3, 0, 9, 9}, toRect));
  EXPECT_EQ(toRect.blocked, (TPoint{3, 2}));
}

// The search budget rides with the pathfinder: the routes it carries, the
// window and what was spent come back from a save; an older save has none,
// and carried handles out of order or twice are refused.
TEST_F(TilePathfinderTest, TheSearchBudgetIsSavedWithThePathfinder) {
  MakeMap(2048);
  CreatePathfinder(NEW_PF_TILE);
  // Those turned away earliest first, of one window by handle; a handle
  // carried already keeps its place.
  ASSERT_TRUE(g_PathBudget.Roll(2 * CVXPathBudget::WINDOW));
  g_PathBudget.Carry(90);
  ASSERT_TRUE(g_PathBudget.Roll(3 * CVXPathBudget::WINDOW + 7));
  EXPECT_FALSE(g_PathBudget.Roll(4 * CVXPathBudget::WINDOW - 1));
  g_PathBudget.Spend(1234);
  for (THandle h : {THandle{40}, THandle{7}, THandle{90}, THandle{40}, THandle{12}}) g_PathBudget.Carry(h);
  const std::vector<THandle> carried{90, 7, 12, 40};
  ASSERT_EQ(g_PathBudget.GetCarried(), carried);
  const Bytes saved = Save([&](CVXPersistStream& s) { PersistPathfinder(s); });

  g_PathBudget.Reset();
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { PersistPathfinder(s); }), nullptr);
  EXPECT_EQ(g_PathBudget.GetCarried(), carried);
  EXPECT_EQ(g_PathBudget.GetSpent(), 1234u);
  EXPECT_EQ(g_PathBudget.TakeFirst(), 90);
  g_PathBudget.Carry(90);
  EXPECT_EQ(g_PathBudget.GetCarried(), (std::vector<THandle>{7, 12, 40, 90}));
  // The same window goes on; the next one starts from nothing spent.
  EXPECT_FALSE(g_PathBudget.Roll(3 * CVXPathBudget::WINDOW));
  EXPECT_TRUE(g_PathBudget.Roll(4 * CVXPathBudget::WINDOW));
  EXPECT_EQ(g_PathBudget.GetSpent(), 0u);
  g_PathBudget.Spend(0xFFFFFFF0u);
  g_PathBudget.Spend(0x100u);
  EXPECT_EQ(g_PathBudget.GetSpent(), 0xFFFFFFFFu);

  // A save of the version before: the pathfinder alone.
  const Bytes older = Save([&](CVXPersistStream& s) {
    CVXPathfinder* object = g_Pathfinder;
    PersistObjPointer(object, s, "pathfinder");
  });
  g_PathBudget.Carry(5);
  g_SavedGameVersion = PATH_BUDGET_SAVE_VERSION - 1;
  const TErrorId olderLoaded = Load(older, [&](CVXPersistStream& s) { PersistPathfinder(s); });
  g_SavedGameVersion = SAVED_GAME_VERSION;
  ASSERT_EQ(olderLoaded, nullptr);
  EXPECT_TRUE(g_PathBudget.GetCarried().empty());

  // (window, handle) pairs out of serving order, or a handle twice.
  using TBad = std::vector<std::pair<u32, THandle>>;
  for (const TBad& bad : {TBad{{1, 12}, {1, 7}}, TBad{{2, 7}, {1, 12}}, TBad{{1, 7}, {2, 7}}}) {
    const Bytes forged = Save([&](CVXPersistStream& s) {
      CVXPathfinder* object = g_Pathfinder;
      PersistObjPointer(object, s, "pathfinder");
      CVXPersistSection scope(s, "PathBudget");
      u32 window = 2, spent = 0, count = static_cast<u32>(bad.size());
      s.PersistUInt(window, "window");
      s.PersistUInt(spent, "spent");
      s.PersistUInt(count, "count");
      for (auto [since, h] : bad) {
        s.PersistUInt(since, "since");
        s.PersistUShort(h, "carried");
      }
    });
    EXPECT_EQ(Load(forged, [&](CVXPersistStream& s) { PersistPathfinder(s); }), ERR_INVALIDFORMAT);
    EXPECT_TRUE(g_PathBudget.GetCarried().empty());
  }
  DestroyPathfinder();
}

}  // namespace
}  // namespace world_test
