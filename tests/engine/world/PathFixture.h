#pragma once

// The scoped state of the path tests: the world fixture plus the path objects
// (health, movement paths, step size and time, a scripted random sequence)
// and gates the tests answer,
// classes with radii, maps with blocked cells and units placed on them.

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <vector>

#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathServices.h"
#include "tests/engine/world/PathFakes.h"
#include "tests/engine/world/WorldFixture.h"

namespace world_test {

class PathTest : public WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    pathObjects.emplace(g_PathObjects, world);
    pathGates.emplace(g_PathGates);
    AddClass("Soldier", 0).radius = 20;
    AddClass("Big", 0).radius = 30;
    AddClass("DestLock", 0);
    PathDestResetRect(TRect{0, 0, 0, 0}, nullptr);
    g_PathMover = nullptr;
  }
  void TearDown() override {
    DestroyMap();
    PathDestResetRect(TRect{0, 0, 0, 0}, nullptr);
    g_PathMover = nullptr;
    pathGates.reset();
    pathObjects.reset();
    WorldTest::TearDown();
  }

  void BlockCell(i32 cx, i32 cy, bool blocked = true) { map->SetPassBlocked(cx * 16 + 8, cy * 16 + 8, blocked); }
  bool Blocked(i32 cx, i32 cy) const { return IsPassCellBlocked(*map, cx, cy); }

  // A unit of a class placed at a point (the map's cell owns it).
  CVXMapObj* PlaceUnit(const char* className, TPoint at, u32 flags = MAPOBJ_UNIT) {
    CVXMapObj* unit = NewObject(className, flags);
    unit->SetPosition(at, false, false);
    return unit;
  }

  // A request for one exact point, as the tool makes it.
  static void AimAt(TPoint to, CVXMapObj* mover = nullptr) {
    PathSearchResetAroundPoint(to.x, to.y, 0, mover);
    PathDestAddPoint(to.x, to.y);
  }

  // Fills the map with blocked cells at the given share and a few walls.
  void RandomObstacles(std::mt19937& rng, double share, int walls) {
    const i32 cells = static_cast<i32>(map->GetWidth() / 16);
    std::uniform_real_distribution<double> u(0, 1);
    for (i32 y = 0; y < cells; ++y) {
      for (i32 x = 0; x < cells; ++x) {
        if (u(rng) < share) BlockCell(x, y);
      }
    }
    std::uniform_int_distribution<i32> pos(0, cells - 1), len(cells / 8, cells / 2);
    for (int w = 0; w < walls; ++w) {
      const i32 x = pos(rng), y = pos(rng), l = len(rng);
      const bool horizontal = (w & 1) == 0;
      for (i32 i = 0; i < l; ++i) BlockCell(horizontal ? std::min(x + i, cells - 1) : x, horizontal ? y : std::min(y + i, cells - 1));
    }
  }

  // Every point after the start lies on a free cell inside the map, and every
  // segment's cell line is clear in one direction at least.
  void ExpectValidPath(const std::vector<TPoint>& pts) const {
    for (size_t i = 1; i < pts.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "segment " << i << " (" << pts[i - 1].x << "," << pts[i - 1].y << ") -> ("
                                      << pts[i].x << "," << pts[i].y << ")");
      EXPECT_TRUE(pts[i].IsInRect(map->GetBounds()));
      EXPECT_FALSE(Blocked(pts[i].x >> 4, pts[i].y >> 4));
      TCellWalkResult forward, backward;
      const bool clear = WalkCellLine(*map, PointCell(pts[i - 1]), PointCell(pts[i]), forward) ||
                         WalkCellLine(*map, PointCell(pts[i]), PointCell(pts[i - 1]), backward);
      if (i > 1 || !Blocked(pts[0].x >> 4, pts[0].y >> 4)) {
        EXPECT_TRUE(clear);
      }
    }
  }

  // An independent optimum: Dijkstra over 8-connected cells (side 16, diagonal
  // 16 * sqrt 2, no corner cutting) from cell centre to cell centre. -1 when
  // unreachable.
  double OptimalLength(TPoint fromCell, TPoint toCell) const {
    const i32 n = static_cast<i32>(map->GetWidth() / 16);
    std::vector<double> dist(static_cast<size_t>(n) * n, 1e18);
    using TItem = std::pair<double, i32>;
    std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> open;
    dist[static_cast<size_t>(fromCell.y * n + fromCell.x)] = 0;
    open.push({0, fromCell.y * n + fromCell.x});
    const i32 target = toCell.y * n + toCell.x;
    while (!open.empty()) {
      auto [d, i] = open.top();
      open.pop();
      if (d > dist[static_cast<size_t>(i)]) continue;
      if (i == target) return d;
      const i32 x = i % n, y = i / n;
      for (i32 dy = -1; dy <= 1; ++dy) {
        for (i32 dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          const i32 nx = x + dx, ny = y + dy;
          if (Blocked(nx, ny)) continue;
          if (dx && dy && (Blocked(x + dx, y) || Blocked(x, y + dy))) continue;
          const double nd = d + ((dx && dy) ? 16.0 * std::sqrt(2.0) : 16.0);
          if (nd < dist[static_cast<size_t>(ny * n + nx)]) {
            dist[static_cast<size_t>(ny * n + nx)] = nd;
            open.push({nd, ny * n + nx});
          }
        }
      }
    }
    return -1;
  }

  // The bytes with the 32-bit field at index field replaced.
  static Bytes WithField(const Bytes& bytes, size_t field, i32 value) {
    Bytes b = bytes;
    std::memcpy(&b[field * 4], &value, 4);
    return b;
  }

  static double Length(const std::vector<TPoint>& pts) {
    double total = 0;
    for (size_t i = 1; i < pts.size(); ++i) total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    return total;
  }

  TPathWorld world;
  // Registered for the test; a test sets the answers it needs through `impl`.
  std::optional<TServiceScope<IVXPathObjects, CTestPathObjects>> pathObjects;
  std::optional<TServiceScope<IVXPathGates, CTestPathGates>> pathGates;
};

}  // namespace world_test
