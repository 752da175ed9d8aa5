#pragma once

// The comparison peer of the path benchmarks: the A* a careful user writes
// for a cell grid. A binary heap (std::push_heap / std::pop_heap on a vector
// kept between searches), node arrays of the whole grid allocated once, and
// only the nodes a search touched reset before the next. It searches the
// same graph as the tile pathfinder: four side neighbours at 131072 a step,
// the same estimate (131072 times the side steps to the target), and it
// stops after the same number of expansions (0: no cap).

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/world/Geometry.h"

class CPlainAStar {
 public:
  CPlainAStar(std::vector<u8> blockedCells, i32 cellsPerSide)
      : blocked(std::move(blockedCells)),
        cells(cellsPerSide),
        g(blocked.size(), UNREACHED),
        parent(blocked.size(), -1),
        closed(blocked.size(), 0) {}

  // The number of cells on the route from one cell to the other, both
  // included, or -1 when the target was not reached within the cap.
  i32 Search(TPoint from, TPoint to, u32 maxExpanded) {
    for (const i32 i : touched) g[Index(i)] = UNREACHED, parent[Index(i)] = -1, closed[Index(i)] = 0;
    touched.clear();
    heap.clear();
    expanded = 0;
    if (Blocked(from.x, from.y) || Blocked(to.x, to.y)) return -1;
    const i32 start = from.y * cells + from.x, goal = to.y * cells + to.x;
    Touch(start, 0, -1);
    Push(start, Estimate(from, to));
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), Later);
      const i32 i = heap.back().node;
      heap.pop_back();
      if (closed[Index(i)]) continue;
      if (i == goal) return RouteCells(goal);
      if (maxExpanded && expanded >= maxExpanded) return -1;
      closed[Index(i)] = 1;
      ++expanded;
      const i32 x = i % cells, y = i / cells;
      const TPoint around[4] = {{x, y + 1}, {x - 1, y}, {x, y - 1}, {x + 1, y}};
      const u32 ng = g[Index(i)] + STEP;
      for (const TPoint c : around) {
        if (Blocked(c.x, c.y)) continue;
        const i32 n = c.y * cells + c.x;
        if (closed[Index(n)] || ng >= g[Index(n)]) continue;
        Touch(n, ng, i);
        Push(n, ng + Estimate(c, to));
      }
    }
    return -1;
  }

  u32 LastExpanded() const { return expanded; }

 private:
  static constexpr u32 STEP = 131072;
  static constexpr u32 UNREACHED = 0xFFFFFFFF;
  struct TOpen {
    u32 f;
    i32 node;
  };
  static bool Later(const TOpen& a, const TOpen& b) { return a.f > b.f; }
  static size_t Index(i32 i) { return static_cast<size_t>(i); }
  static u32 Estimate(TPoint a, TPoint b) {
    return STEP * static_cast<u32>(std::abs(a.x - b.x) + std::abs(a.y - b.y));
  }
  bool Blocked(i32 x, i32 y) const {
    return x < 0 || y < 0 || x >= cells || y >= cells || blocked[Index(y * cells + x)] != 0;
  }
  void Touch(i32 n, u32 cost, i32 from) {
    if (g[Index(n)] == UNREACHED) touched.push_back(n);
    g[Index(n)] = cost;
    parent[Index(n)] = from;
  }
  void Push(i32 n, u32 f) {
    heap.push_back({f, n});
    std::push_heap(heap.begin(), heap.end(), Later);
  }
  i32 RouteCells(i32 goal) const {
    i32 count = 0;
    for (i32 k = goal; k >= 0; k = parent[Index(k)]) ++count;
    return count;
  }

  std::vector<u8> blocked;
  i32 cells;
  std::vector<u32> g;
  std::vector<i32> parent;
  std::vector<u8> closed;
  std::vector<i32> touched;
  std::vector<TOpen> heap;
  u32 expanded = 0;
};
