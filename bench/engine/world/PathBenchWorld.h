#pragma once

// The random map of the path benchmarks, made once per process: 512 x 512
// pass cells, 15% of them blocked one by one, plus 120 walls of 20 to 120
// cells, and fixed query pairs between free cells in three bands of length.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/Passability.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

enum class EQueryBand { SHORT, MEDIUM, LONG };

struct TRandomPathWorld {
  static constexpr u32 MAP_SIZE = 8192;
  static constexpr i32 CELLS = MAP_SIZE / 16;
  static constexpr size_t QUERIES = 256;

  TRandomPathWorld() : timers(&checksum) {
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
    // The smart pathfinder's build marks the border; both peers see it from the start.
    MarkMapBorder(*map);
    // Short: under 500 units (the statistics' short pairs); medium: 40 to
    // 160 cells; long: 200 cells and more.
    const double bands[3][2] = {{4, 31}, {40, 160}, {200, 720}};
    for (size_t b = 0; b < 3; ++b) {
      while (queries[b].size() < QUERIES) {
        const TPoint a{random.Range(0, MAP_SIZE - 1), random.Range(0, MAP_SIZE - 1)};
        const TPoint c{random.Range(0, MAP_SIZE - 1), random.Range(0, MAP_SIZE - 1)};
        const double cells = std::hypot(a.x - c.x, a.y - c.y) / 16;
        if (cells < bands[b][0] || cells > bands[b][1] || Blocked(a.x >> 4, a.y >> 4) || Blocked(c.x >> 4, c.y >> 4)) {
          continue;
        }
        queries[b].push_back({a, c});
      }
    }
    blocked.resize(static_cast<size_t>(CELLS) * CELLS);
    for (i32 y = 0; y < CELLS; ++y) {
      for (i32 x = 0; x < CELLS; ++x) blocked[static_cast<size_t>(y * CELLS + x)] = Blocked(x, y) ? 1 : 0;
    }
  }
  TRandomPathWorld(const TRandomPathWorld&) = delete;
  TRandomPathWorld& operator=(const TRandomPathWorld&) = delete;

  void Block(i32 x, i32 y) { map->SetPassBlocked(x * 16 + 8, y * 16 + 8, true); }
  bool Blocked(i32 x, i32 y) const { return IsPassCellBlocked(*map, x, y); }
  const std::vector<std::pair<TPoint, TPoint>>& Queries(EQueryBand band) const {
    return queries[static_cast<size_t>(band)];
  }
  // Makes this map the current one (other benchmarks load their own).
  void Enter() {
    g_CurrentMap = map.get();
    g_GameTimers = &timers;
  }

  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  std::vector<std::pair<TPoint, TPoint>> queries[3];
  // 1 per blocked cell, row-major, for the peer.
  std::vector<u8> blocked;
};

inline TRandomPathWorld& RandomPathWorld() {
  static TRandomPathWorld world;
  world.Enter();
  return world;
}

// The counters of a path benchmark: searches per second, the share of pairs
// whose target was reached and the mean number of nodes expanded.
inline void ReportSearches(benchmark::State& state, u64 searches, u64 reached, u64 expanded) {
  const double n = static_cast<double>(searches);
  state.counters["searches/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["reached%"] = searches ? 100.0 * static_cast<double>(reached) / n : 0;
  state.counters["expanded"] = searches ? static_cast<double>(expanded) / n : 0;
}

// Whole routes, as a unit gets them, on the pairs in turn.
inline void RunRoutes(benchmark::State& state, CVXPathfinder& pf,
                      const std::vector<std::pair<TPoint, TPoint>>& queries) {
  size_t q = 0;
  u64 searches = 0, reached = 0;
  for (auto _ : state) {
    const auto& [a, b] = queries[q++ % queries.size()];
    CVXSPath path(200);
    PathSearchResetAroundPoint(b.x, b.y, 0, nullptr);
    PathDestAddPoint(b.x, b.y);
    pf.FindPath(a.x, a.y, b.x, b.y, nullptr, path);
    ++searches;
    if (path.GetSuccess() == PATH_REACHED) ++reached;
    benchmark::DoNotOptimize(path.GetPathLeft());
  }
  ReportSearches(state, searches, reached, 0);
}
