// Tile path searches on a 512 x 512-cell random map beside a plain A* with
// std::priority_queue over the same pass grid. Both answer the same queries;
// the counters give searches per second, the mean length of the paths that
// reach their target and the share that does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <queue>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathDestSet.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 MAP_SIZE = 8192;  // 512 pass cells a side
constexpr i32 CELLS = MAP_SIZE / 16;
constexpr u32 QUERIES = 256;

// A random map: 15% of the cells blocked one by one, plus walls of 20 to 120
// cells; queries between free cells 40 to 160 cells apart.
struct TPathWorld {
  TPathWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(MAP_SIZE);
    g_CurrentMap = map.get();
    CLcgRandom random;
    random.Seed(4242);
    for (i32 y = 0; y < CELLS; ++y) {
      for (i32 x = 0; x < CELLS; ++x) {
        if (random.Range(0, 99) < 15) Block(x, y);
      }
    }
    for (int w = 0; w < 120; ++w) {
      const i32 x = random.Range(0, CELLS - 1), y = random.Range(0, CELLS - 1);
      const i32 length = 20 + random.Range(0, 99);
      for (i32 i = 0; i < length; ++i) {
        if (w & 1) {
          Block(x, std::min(y + i, CELLS - 1));
        } else {
          Block(std::min(x + i, CELLS - 1), y);
        }
      }
    }
    while (queries.size() < QUERIES) {
      const TPoint a{random.Range(0, MAP_SIZE - 1), random.Range(0, MAP_SIZE - 1)};
      const TPoint b{random.Range(0, MAP_SIZE - 1), random.Range(0, MAP_SIZE - 1)};
      const double cells = std::hypot(a.x - b.x, a.y - b.y) / 16;
      if (cells < 40 || cells > 160 || Blocked(a.x >> 4, a.y >> 4) || Blocked(b.x >> 4, b.y >> 4)) continue;
      queries.push_back({a, b});
    }
  }
  ~TPathWorld() {
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
    HandleTableReset();
  }
  void Block(i32 x, i32 y) { map->SetPassBlocked(x * 16 + 8, y * 16 + 8, true); }
  bool Blocked(i32 x, i32 y) const { return IsPassCellBlocked(*map, x, y); }

  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  std::vector<std::pair<TPoint, TPoint>> queries;
};

double PathLength(const std::vector<TPoint>& pts) {
  double total = 0;
  for (size_t i = 1; i < pts.size(); ++i) total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  return total;
}

// Defined below: the peer's search.
double PlainAStar(const std::vector<u8>& blocked, TPoint a, TPoint b);
std::vector<u8> BlockedCells(const TPathWorld& world);

void BM_TileSearch(benchmark::State& state) {
  TPathWorld world;
  // The peer's lengths, for the queries both reach: found once per query,
  // outside the timing.
  const std::vector<u8> blocked = BlockedCells(world);
  std::vector<double> peer(QUERIES, -2);
  double ratioSum = 0, ratioWorst = 0;
  CVXTilePathfinder pf;
  size_t q = 0;
  double length = 0;
  u64 reached = 0, searches = 0;
  for (auto _ : state) {
    const size_t index = q++ % QUERIES;
    const auto& [a, b] = world.queries[index];
    CVXSPath path(200);
    PathSearchResetAroundPoint(b.x, b.y, 0, nullptr);
    PathDestAddPoint(b.x, b.y);
    pf.FindPath(a.x, a.y, b.x, b.y, nullptr, path);
    ++searches;
    if (path.GetSuccess() == PATH_REACHED && peer[index] == -2) {
      state.PauseTiming();
      peer[index] = PlainAStar(blocked, a, b);
      state.ResumeTiming();
    }
    if (path.GetSuccess() == PATH_REACHED && peer[index] > 0) {
      // Centre to centre, as the peer measures.
      std::vector<TPoint> pts = path.GetPoints();
      pts.front() = CellCentre(PointCell(a));
      pts.back() = CellCentre(PointCell(b));
      const double len = PathLength(pts);
      ++reached, length += len;
      ratioSum += len / peer[index];
      ratioWorst = std::max(ratioWorst, len / peer[index]);
    }
    benchmark::DoNotOptimize(path.GetPathLeft());
  }
  state.counters["searches/s"] = benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate);
  state.counters["reached%"] = searches ? 100.0 * static_cast<double>(reached) / static_cast<double>(searches) : 0;
  state.counters["mean_len"] = reached ? length / static_cast<double>(reached) : 0;
  // Tile length / peer length over the reached queries.
  state.counters["len_ratio"] = reached ? ratioSum / static_cast<double>(reached) : 0;
  state.counters["len_worst"] = ratioWorst;
}
BENCHMARK(BM_TileSearch)->Unit(benchmark::kMicrosecond);

// Textbook A* over 8-connected cells (octile costs, no corner cutting,
// Euclidean estimate) with std::priority_queue and per-search arrays of the
// whole grid, centre to centre, no straightening. The path length, or -1.
double PlainAStar(const std::vector<u8>& blocked, TPoint a, TPoint b) {
  const auto isBlocked = [&](i32 x, i32 y) {
    return x < 0 || y < 0 || x >= CELLS || y >= CELLS || blocked[static_cast<size_t>(y * CELLS + x)] != 0;
  };
  const i32 start = (a.y >> 4) * CELLS + (a.x >> 4), goal = (b.y >> 4) * CELLS + (b.x >> 4);
  const i32 gx = goal % CELLS, gy = goal / CELLS;
  std::vector<float> g(static_cast<size_t>(CELLS) * CELLS, 1e30f);
  std::vector<i32> parent(static_cast<size_t>(CELLS) * CELLS, -1);
  std::vector<u8> closed(static_cast<size_t>(CELLS) * CELLS, 0);
  using TItem = std::pair<float, i32>;
  std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> open;
  const auto h = [&](i32 i) { return std::hypot(static_cast<float>(i % CELLS - gx), static_cast<float>(i / CELLS - gy)); };
  g[static_cast<size_t>(start)] = 0;
  open.push({h(start), start});
  while (!open.empty()) {
    const i32 i = open.top().second;
    open.pop();
    if (closed[static_cast<size_t>(i)]) continue;
    closed[static_cast<size_t>(i)] = 1;
    if (i == goal) {
      std::vector<TPoint> pts;
      for (i32 k = goal; k >= 0; k = parent[static_cast<size_t>(k)]) pts.push_back({(k % CELLS) * 16 + 8, (k / CELLS) * 16 + 8});
      return PathLength(pts);
    }
    const i32 x = i % CELLS, y = i / CELLS;
    for (i32 dy = -1; dy <= 1; ++dy) {
      for (i32 dx = -1; dx <= 1; ++dx) {
        if ((!dx && !dy) || isBlocked(x + dx, y + dy)) continue;
        if (dx && dy && (isBlocked(x + dx, y) || isBlocked(x, y + dy))) continue;
        const i32 n = (y + dy) * CELLS + x + dx;
        const float ng = g[static_cast<size_t>(i)] + ((dx && dy) ? 1.41421356f : 1.0f);
        if (ng < g[static_cast<size_t>(n)]) {
          g[static_cast<size_t>(n)] = ng;
          parent[static_cast<size_t>(n)] = i;
          open.push({ng + h(n), n});
        }
      }
    }
  }
  return -1;
}

std::vector<u8> BlockedCells(const TPathWorld& world) {
  std::vector<u8> blocked(static_cast<size_t>(CELLS) * CELLS);
  for (i32 y = 0; y < CELLS; ++y) {
    for (i32 x = 0; x < CELLS; ++x) blocked[static_cast<size_t>(y * CELLS + x)] = world.Blocked(x, y) ? 1 : 0;
  }
  return blocked;
}

void BM_PriorityQueueAStar(benchmark::State& state) {
  TPathWorld world;
  const std::vector<u8> blocked = BlockedCells(world);
  size_t q = 0;
  double length = 0;
  u64 reached = 0, searches = 0;
  for (auto _ : state) {
    const auto& [a, b] = world.queries[q++ % QUERIES];
    const double len = PlainAStar(blocked, a, b);
    ++searches;
    if (len >= 0) ++reached, length += len;
    benchmark::DoNotOptimize(len);
  }
  state.counters["searches/s"] = benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate);
  state.counters["reached%"] = searches ? 100.0 * static_cast<double>(reached) / static_cast<double>(searches) : 0;
  state.counters["mean_len"] = reached ? length / static_cast<double>(reached) : 0;
}
BENCHMARK(BM_PriorityQueueAStar)->Unit(benchmark::kMicrosecond);

}  // namespace
