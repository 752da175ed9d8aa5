#pragma once

// The routes of the plain search beside the tile pathfinder's: a textbook A*
// over the same pass cells (four side neighbours, the straight-line estimate,
// no cap on the nodes it expands) whose cells go through the same
// straightening, and a table of how much longer the pathfinder's routes are.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathDestSet.h"

namespace plain_route {

inline double RouteLength(const std::vector<TPoint>& pts) {
  double total = 0;
  for (size_t i = 1; i < pts.size(); ++i) total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  return total;
}

// The plain search's route between two points (its cells straightened as the
// pathfinder straightens its own), or empty when the target is unreachable.
inline std::vector<TPoint> PlainRoute(const CVXMap& map, TPoint from, TPoint to) {
  const i32 columns = (map.GetBounds().right >> 4) + 1, rows = (map.GetBounds().bottom >> 4) + 1;
  const TPoint a = PointCell(from), b = PointCell(to);
  const auto index = [&](TPoint c) { return static_cast<size_t>(c.y) * static_cast<size_t>(columns) + c.x; };
  std::vector<double> g(static_cast<size_t>(columns) * rows, -1);
  std::vector<i64> parent(g.size(), -1);
  std::vector<u8> closed(g.size(), 0);
  using TEntry = std::tuple<double, u64, i64>;  // f, order pushed, cell
  std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> open;
  u64 pushed = 0;
  const auto estimate = [&](TPoint c) { return std::hypot(c.x - b.x, c.y - b.y); };
  g[index(a)] = 0;
  open.emplace(estimate(a), pushed++, static_cast<i64>(index(a)));
  bool found = false;
  while (!open.empty()) {
    const i64 at = std::get<2>(open.top());
    open.pop();
    if (closed[static_cast<size_t>(at)]) continue;
    closed[static_cast<size_t>(at)] = 1;
    const TPoint c{static_cast<i32>(at % columns), static_cast<i32>(at / columns)};
    if (c == b) {
      found = true;
      break;
    }
    for (const TPoint n : {TPoint{c.x, c.y + 1}, TPoint{c.x - 1, c.y}, TPoint{c.x, c.y - 1}, TPoint{c.x + 1, c.y}}) {
      if (IsPassCellBlocked(map, n.x, n.y)) continue;
      const double cost = g[static_cast<size_t>(at)] + 1;
      double& old = g[index(n)];
      if (old >= 0 && old <= cost) continue;
      old = cost;
      parent[index(n)] = at;
      open.emplace(cost + estimate(n), pushed++, static_cast<i64>(index(n)));
    }
  }
  if (!found) return {};
  std::vector<TPoint> cells;
  for (i64 at = static_cast<i64>(index(b)); at >= 0; at = parent[static_cast<size_t>(at)]) {
    cells.push_back({static_cast<i32>(at % columns), static_cast<i32>(at / columns)});
  }
  std::reverse(cells.begin(), cells.end());
  std::vector<TPoint> points;
  LinearizeCellPath(map, cells, points, 0);
  points.push_back(to);
  points.front() = from;
  return points;
}

// One row of the table: routes of one kind on one map.
struct TRow {
  std::string name;
  int compared = 0;
  int missed = 0;  // reached by the plain search, not within the pathfinder's cap
  double ours = 0, plain = 0, worst = 1;
};

// The pathfinder's and the plain search's route for each pair (the
// pathfinder aimed at the exact point, as a move order aims).
inline TRow CompareRoutes(const CVXMap& map, CVXTilePathfinder& pf, const std::string& name,
                          const std::vector<std::pair<TPoint, TPoint>>& pairs) {
  TRow row;
  row.name = name;
  for (const auto& [from, to] : pairs) {
    const std::vector<TPoint> plain = PlainRoute(map, from, to);
    if (plain.empty()) continue;
    PathSearchResetAroundPoint(to.x, to.y, 0, nullptr);
    PathDestAddPoint(to.x, to.y);
    CVXSPath path(200);
    pf.FindPath(from.x, from.y, 0, 0, nullptr, path);
    if (path.GetSuccess() != PATH_REACHED) {
      ++row.missed;
      continue;
    }
    const double ours = RouteLength(path.GetPoints()), theirs = RouteLength(plain);
    ++row.compared;
    row.ours += ours;
    row.plain += theirs;
    if (theirs > 0) row.worst = std::max(row.worst, ours / theirs);
  }
  return row;
}

// The cells of the largest side-connected region of free cells (1), the
// others 0: pairs drawn there have a route (pockets inside buildings and
// walled plots have none).
inline std::vector<u8> LargestRegion(const CVXMap& map) {
  const i32 columns = (map.GetBounds().right >> 4) + 1, rows = (map.GetBounds().bottom >> 4) + 1;
  std::vector<i32> label(static_cast<size_t>(columns) * rows, -1);
  std::vector<size_t> sizes;
  std::vector<TPoint> stack;
  for (i32 y = 0; y < rows; ++y) {
    for (i32 x = 0; x < columns; ++x) {
      if (IsPassCellBlocked(map, x, y) || label[static_cast<size_t>(y) * columns + x] >= 0) continue;
      const i32 id = static_cast<i32>(sizes.size());
      sizes.push_back(0);
      stack.push_back({x, y});
      label[static_cast<size_t>(y) * columns + x] = id;
      while (!stack.empty()) {
        const TPoint c = stack.back();
        stack.pop_back();
        ++sizes.back();
        for (const TPoint n : {TPoint{c.x, c.y + 1}, TPoint{c.x - 1, c.y}, TPoint{c.x, c.y - 1}, TPoint{c.x + 1, c.y}}) {
          if (IsPassCellBlocked(map, n.x, n.y)) continue;
          i32& l = label[static_cast<size_t>(n.y) * columns + n.x];
          if (l >= 0) continue;
          l = id;
          stack.push_back(n);
        }
      }
    }
  }
  const i32 largest = static_cast<i32>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  std::vector<u8> out(label.size());
  for (size_t i = 0; i < label.size(); ++i) out[i] = label[i] == largest;
  return out;
}

// Pairs of points of the largest region between minCells and maxCells cells
// apart whose straight line is blocked (a search runs), from a fixed seed.
inline std::vector<std::pair<TPoint, TPoint>> SearchedPairs(const CVXMap& map, u32 seed, size_t count, i32 minCells,
                                                            i32 maxCells) {
  const std::vector<u8> region = LargestRegion(map);
  const i32 columns = (map.GetBounds().right >> 4) + 1;
  const auto inRegion = [&](TPoint p) { return region[static_cast<size_t>(p.y >> 4) * columns + (p.x >> 4)] != 0; };
  std::mt19937 rng(seed);
  const TRect& bounds = map.GetBounds();
  std::uniform_int_distribution<i32> x(bounds.left, bounds.right), y(bounds.top, bounds.bottom),
      offset(-16 * maxCells, 16 * maxCells);
  std::vector<std::pair<TPoint, TPoint>> out;
  for (int tries = 0; out.size() < count && tries < 400000; ++tries) {
    const TPoint a{x(rng), y(rng)}, b{a.x + offset(rng), a.y + offset(rng)};
    if (!b.IsInRect(bounds) || !inRegion(a) || !inRegion(b)) continue;
    const double cells = std::hypot((a.x >> 4) - (b.x >> 4), (a.y >> 4) - (b.y >> 4));
    if (cells < minCells || cells > maxCells) continue;
    TCellWalkResult walk;
    if (WalkCellLine(map, PointCell(a), PointCell(b), walk)) continue;
    out.push_back({a, b});
  }
  return out;
}

// Prints the row and checks it: the pathfinder's routes together no more
// than 5 % longer than the plain search's.
inline void ExpectRow(const TRow& row) {
  const double ratio = row.plain > 0 ? row.ours / row.plain : 1;
  std::printf("%-26s routes %4d  capped %3d  total ratio %.4f  worst %.4f\n", row.name.c_str(), row.compared,
              row.missed, ratio, row.worst);
  EXPECT_GT(row.compared, 0) << row.name;
  EXPECT_LE(ratio, 1.05) << row.name;
}

}  // namespace plain_route
