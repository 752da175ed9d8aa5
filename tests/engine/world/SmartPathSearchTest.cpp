#include <algorithm>

#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathStatistics.h"
#include "tests/engine/world/SmartPathFixture.h"

namespace world_test {
namespace {

// A wall down column 64 with a gap in rows 10..12 (the gate's) and one in
// rows 85..87; a boxed room on the right with its own seed inside. (The map
// border strip covers the rows from about 100 on.)
class SmartSearchTest : public SmartPathTest {
 public:
  static constexpr TPoint GATE_A{64 * 16 + 8, 9 * 16};
  static constexpr TPoint GATE_B{64 * 16 + 8, 13 * 16 + 15};

  CVXMap& MakeGatedMap() {
    CVXMap& m = MakeMap(2048);
    SetCells(m, 64, 2, 65, 125, true);
    SetCells(m, 64, 10, 65, 12, false);
    SetCells(m, 64, 85, 65, 87, false);
    // The room: cells (100..110, 40..50) inside a ring.
    SetCells(m, 98, 38, 112, 52, true);
    SetCells(m, 100, 40, 110, 50, false);
    pathGates->impl.passA = [](CVXMapObj&) { return GATE_A; };
    pathGates->impl.passB = [](CVXMapObj&) { return GATE_B; };
    return m;
  }

  // A route to one destination point; its points and success.
  struct TRoute {
    bool found = false;
    std::vector<TPoint> points;
    i32 success = -1;
    i32 length = 0;
  };
  static TRoute Route(CVXPathfinder& pf, TPoint from, std::vector<TPoint> candidates, CVXMapObj* mover = nullptr) {
    PathSearchResetAroundPoint(candidates[0].x, candidates[0].y, 400, mover);
    for (TPoint c : candidates) PathDestAddPoint(c.x, c.y);
    CVXSPath path(100);
    TRoute r;
    r.found = pf.FindPath(from.x, from.y, 0, 0, mover, path);
    r.points = path.GetPoints();
    r.success = path.GetSuccess();
    r.length = path.GetRemaining();
    return r;
  }
};

constexpr TPoint C(i32 cx, i32 cy) { return {cx * 16 + 8, cy * 16 + 8}; }

TEST_F(SmartSearchTest, NearDestinationsGoToTheTilePathfinder) {
  MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  CVXTilePathfinder tile;
  const TPoint from = C(20, 30), to = C(22, 33);
  ASSERT_EQ(pf.GetAreaAt(from), pf.GetAreaAt(to));
  g_LastSmartPath.clear();
  const TRoute smart = Route(pf, from, {to});
  const TRoute direct = Route(tile, from, {to});
  EXPECT_EQ(smart.points, direct.points);
  EXPECT_EQ(smart.success, PATH_REACHED);
  EXPECT_TRUE(g_LastSmartPath.empty());
}

TEST_F(SmartSearchTest, CrossesTheMapThroughTheAreas) {
  MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  const TPoint from = C(20, 60), to = C(90, 60);
  const TRoute r = Route(pf, from, {to});
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.success, PATH_REACHED);
  EXPECT_EQ(r.points.front(), from);
  EXPECT_EQ(r.points.back(), to);
  // Through one of the two gaps, each segment clear.
  for (size_t i = 1; i < r.points.size(); ++i) {
    TCellWalkResult walk;
    EXPECT_TRUE(WalkCellLine(*map, PointCell(r.points[i - 1]), PointCell(r.points[i]), walk)) << i;
  }
  EXPECT_EQ(g_LastSmartPath.front(), to);
  EXPECT_EQ(g_LastSmartPath.back(), from);
}

TEST_F(SmartSearchTest, BlockedStartMovesDownFirst) {
  CVXMap& m = MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  const TPoint from = C(20, 60);
  SetCells(m, 20, 60, 20, 60, true);
  SetCells(m, 20, 59, 20, 59, true);  // (0, -16) blocked too; (0, +16) free
  const TRoute r = Route(pf, from, {C(90, 60)});
  EXPECT_EQ(r.success, PATH_REACHED);
  EXPECT_EQ(r.points.front(), from);
  EXPECT_EQ(g_LastSmartPath.back(), C(20, 61));
}

TEST_F(SmartSearchTest, EnclosedStartStaysPut) {
  CVXMap& m = MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  const TPoint from = C(20, 60);
  SetCells(m, 18, 58, 22, 62, true);
  const TRoute r = Route(pf, from, {C(90, 60)});
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.points, (std::vector<TPoint>{from, from}));
  EXPECT_EQ(r.success, PATH_MISSED);
}

TEST_F(SmartSearchTest, TakesTheCandidateNearerTheArrival) {
  MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  const TPoint from = C(20, 11);
  // Two candidates of one area beyond the wall, on either side of its centre.
  const TPoint centre = pf.GetData()->areas[pf.GetAreaAt(C(100, 70))].centre;
  const TPoint west{centre.x - 40, centre.y}, east{centre.x + 40, centre.y};
  ASSERT_EQ(pf.GetAreaAt(west), pf.GetAreaAt(east));
  const TRoute r = Route(pf, from, {east, west});
  EXPECT_EQ(r.success, PATH_REACHED);
  EXPECT_EQ(r.points.back(), west);
}

TEST_F(SmartSearchTest, ClosedGatesCloseTheirLinks) {
  MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  std::unique_ptr<CVXMapObj> gate(NewObject("House"));
  // Not in one line through the gap, so that the areas are searched.
  const TPoint from = C(40, 40), to = C(90, 14);
  const TRoute open = Route(pf, from, {to});
  ASSERT_EQ(open.success, PATH_REACHED);
  pf.BlockGate(*gate);
  const auto& closed = pf.GetData()->gates.at(gate->handle).linkstoclose;
  ASSERT_FALSE(closed.empty());
  const TRoute around = Route(pf, from, {to});
  EXPECT_EQ(around.success, PATH_REACHED);
  EXPECT_GT(around.length, open.length + 800);  // by the gap in rows 85..87
  // No point of the polyline passes the gap of the gate.
  for (TPoint p : g_LastSmartPath) EXPECT_FALSE(p.y < 20 * 16 && p.x > 60 * 16 && p.x < 68 * 16) << p.x << "," << p.y;
  pf.RestoreGate(*gate);
  EXPECT_EQ(Route(pf, from, {to}).points, open.points);
}

// Every route the smart pathfinder answers keeps to the gates closed for the
// search: the straight try, the short requests it hands to the tile
// pathfinder and the area search alike.
TEST_F(SmartSearchTest, EveryRouteRespectsTheClosedGates) {
  MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  std::unique_ptr<CVXMapObj> gate(NewObject("House"));
  struct Case {
    const char* name;
    TPoint from, to;
  } cases[] = {
      {"straight along row 11", C(40, 11), C(90, 11)},
      {"short, to the next area", C(60, 11), C(69, 11)},
      {"diagonal through the gap", C(50, 8), C(80, 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSPath open;
    open.GetPoints() = Route(pf, c.from, {c.to}).points;
    i32 at = 0;
    ASSERT_TRUE(SPathCrossesSegment(open, GATE_A, GATE_B, at));  // the open gate is the way
    pf.BlockGate(*gate);
    const TRoute closed = Route(pf, c.from, {c.to});
    pf.RestoreGate(*gate);
    CVXSPath route;
    route.GetPoints() = closed.points;
    EXPECT_FALSE(SPathCrossesSegment(route, GATE_A, GATE_B, at));
    // Each segment clear in one direction at least, as the straightening checks it.
    for (size_t i = 1; i < closed.points.size(); ++i) {
      TCellWalkResult forward, backward;
      EXPECT_TRUE(WalkCellLine(*map, PointCell(closed.points[i - 1]), PointCell(closed.points[i]), forward) ||
                  WalkCellLine(*map, PointCell(closed.points[i]), PointCell(closed.points[i - 1]), backward))
          << i;
    }
  }
  for (i32 y = 9; y <= 13; ++y) EXPECT_EQ(map->IsPassBlocked(64 * 16 + 8, y * 16 + 8), y < 10 || y > 12) << y;
}

// A one-cell diagonal wall: neither pathfinder steps between two of its cells.
TEST_F(SmartSearchTest, DiagonalWallsAreNotCrossed) {
  CVXMap& m = MakeMap(2048);
  for (i32 i = 0; i <= 60; ++i) SetCells(m, 10 + i, 70 - i, 10 + i, 70 - i, true);
  CVXSmartPathfinder smart(CVXSmartPathfinder::EBuild::NOW);
  CVXTilePathfinder tile;
  for (CVXPathfinder* pf : {static_cast<CVXPathfinder*>(&smart), static_cast<CVXPathfinder*>(&tile)}) {
    const TRoute r = Route(*pf, C(20, 21), {C(60, 61)});
    EXPECT_EQ(r.success, PATH_REACHED);
    for (size_t i = 1; i < r.points.size(); ++i) {
      TCellWalkResult walk;
      EXPECT_TRUE(WalkCellLine(m, PointCell(r.points[i - 1]), PointCell(r.points[i]), walk)) << i;
    }
    // Round an end of the wall, not the 905 units through it.
    EXPECT_GT(r.length, 1500);
  }
}

TEST_F(SmartSearchTest, UnreachableDestinationGivesAPartialRoute) {
  MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  const TPoint from = C(20, 60), inside = C(105, 45);
  ASSERT_NE(pf.GetAreaAt(inside), SMART_NO_AREA);
  const TRoute r = Route(pf, from, {inside});
  EXPECT_EQ(r.success, PATH_MISSED);
  EXPECT_NE(r.points.back(), inside);
  EXPECT_GT(r.points.back().x, 66 * 16);  // beyond the wall, next to the room
}

TEST_F(SmartSearchTest, SavedPathfinderAndRouteContinueTheSame) {
  MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  std::unique_ptr<CVXMapObj> gate(NewObject("House"));
  pf.BlockGate(*gate);
  PathSearchResetAroundPoint(C(90, 14).x, C(90, 14).y, 0, nullptr);
  PathDestAddPoint(C(90, 14).x, C(90, 14).y);
  CVXSPath path(100);
  ASSERT_TRUE(pf.FindPath(C(40, 40).x, C(40, 40).y, 0, 0, nullptr, path));
  TPoint step;
  u32 duration = 100;
  for (int i = 0; i < 5 && path.GetNextStep(step, duration); ++i) path.AdvanceStep();

  const Bytes bytes = Save([&](CVXPersistStream& s) {
    pf.Persist(s);
    path.Persist(s);
  });
  CVXSmartPathfinder loadedPf;
  CVXSPath loadedPath;
  ASSERT_EQ(Load(bytes,
                 [&](CVXPersistStream& s) {
                   loadedPf.Persist(s);
                   loadedPath.Persist(s);
                 }),
            nullptr);
  // The walk goes on step for step to the same end.
  u32 steps = 0;
  for (;; ++steps) {
    TPoint a, b;
    u32 da = 100, db = 100;
    const bool more = path.GetNextStep(a, da);
    ASSERT_EQ(loadedPath.GetNextStep(b, db), more);
    if (!more) break;
    ASSERT_EQ(a, b);
    path.AdvanceStep();
    loadedPath.AdvanceStep();
  }
  EXPECT_GT(steps, 10u);
  EXPECT_EQ(loadedPath.GetEndPoint(), C(90, 14));
  // New searches, the gate still closed, find the same routes in both.
  for (TPoint at : {path.GetPoints()[1], C(20, 30)}) {
    const TRoute a = Route(pf, at, {C(100, 70)});
    const TRoute b = Route(loadedPf, at, {C(100, 70)});
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.success, PATH_REACHED);
  }
}

TEST(RasterizeCellLine, CellsOfALine) {
  struct Case {
    TPoint a, b;
    std::vector<TPoint> want;
  };
  const Case cases[] = {
      {{0, 0}, {0, 0}, {{0, 0}}},
      {{0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},  // the half step advances
      {{2, 2}, {0, 5}, {{2, 2}, {1, 3}, {1, 4}, {0, 5}}},
      {{0, 0}, {2, 2}, {{0, 0}, {1, 1}, {2, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<TPoint> out;
    RasterizeCellLine(c.a.x, c.a.y, c.b.x, c.b.y, out);
    EXPECT_EQ(out, c.want) << c.b.x << "," << c.b.y;
  }
}

// The statistics on a small map: smart routes stay close to the tile ones.
TEST_F(SmartSearchTest, StatisticsStayNearTheTilePathfinder) {
  MakeGatedMap();
  CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
  CVXTilePathfinder tile;
  std::vector<std::string> lines;
  RunPathStatistics(*map, tile, pf, lines);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "*** Short (<500) path stats ***");
  EXPECT_EQ(lines[3], "*** Long (>500) path stats ***");
  // The smart pathfinder reaches at least what the tile one does.
  for (size_t i : {2u, 5u}) {
    int smart = 0, reference = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "Reached (smart/reference): %d/%d", &smart, &reference), 2) << lines[i];
    EXPECT_GE(smart, reference) << lines[i];
  }
  for (size_t i : {1u, 4u}) {
    int avg = 0, max = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "Deviation (avg/max): %d/%d", &avg, &max), 2) << lines[i];
    EXPECT_GE(avg, 95) << lines[i];
    EXPECT_LE(avg, 130) << lines[i];
  }
}

}  // namespace
}  // namespace world_test
