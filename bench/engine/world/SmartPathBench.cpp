// The smart pathfinder on the sample map: its build, and its searches beside
// the tile pathfinder's on the same pairs of points. On the random map of
// PathBench.cpp: long routes (200 cells and more) beside the plain A* with no
// expansion cap, which reaches every reachable target, and the build on its own.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/engine/world/PathBenchWorld.h"
#include "bench/engine/world/PlainAStar.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/MapFiles.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathStatistics.h"
#include "engine/world/SmartPathBuild.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "tests/support/BuildPaths.h"

namespace {

// The sample map loaded once, with both pathfinders and a fixed set of pairs.
struct TSampleWorld {
  TSampleWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    if (FileSystemInit(32) || RegisterWinFileService()) return;
    g_GameTimers = &timers;
    for (const char* name : {"Peasant", "Sheep", "Well", "Ruin", "Signpost", "Watersteps", "Watchtower"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      classes.AddClass(std::move(c));
    }
    g_SCRegistry = &classes;
    const std::string folder = SourceDir() + "/content/packs/maps/maps/sample";
    if (LoadMapFromFolder(folder.c_str(), map)) return;
    smart = std::make_unique<CVXSmartPathfinder>(CVXSmartPathfinder::EBuild::NOW);
    CLcgRandom random;
    random.Seed(7);
    const i32 w = static_cast<i32>(map->GetWidth());
    while (pairs.size() < 256) {
      const TPoint a{random.Range(0, w - 1), random.Range(0, w - 1)};
      const TPoint b{random.Range(0, w - 1), random.Range(0, w - 1)};
      const i64 dx = a.x - b.x, dy = a.y - b.y;
      if (IsPassCellBlocked(*map, a.x >> 4, a.y >> 4) || IsPassCellBlocked(*map, b.x >> 4, b.y >> 4)) continue;
      if (ISqrt(static_cast<u32>(dx * dx + dy * dy)) < static_cast<u32>(range)) continue;
      pairs.push_back({a, b});
    }
  }
  bool Ready() const { return smart != nullptr; }

  i32 range = 1500;
  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXSmartPathfinder> smart;
  CVXTilePathfinder tile;
  std::vector<std::array<TPoint, 2>> pairs;
};

TSampleWorld& World() {
  static TSampleWorld world;
  g_CurrentMap = world.map.get();
  g_GameTimers = &world.timers;
  g_SCRegistry = &world.classes;
  return world;
}

void Searches(benchmark::State& state, CVXPathfinder& pf) {
  TSampleWorld& world = World();
  size_t next = 0;
  i64 reached = 0, length = 0;
  for (auto _ : state) {
    const auto& pair = world.pairs[next++ % world.pairs.size()];
    const i32 l = MeasurePath(pf, pair[0], pair[1]);
    if (l != PATH_MEASURE_MISSED) ++reached, length += l;
  }
  state.counters["reached%"] = static_cast<double>(reached) * 100 / static_cast<double>(state.iterations());
  state.counters["avglen"] = reached ? static_cast<double>(length) / static_cast<double>(reached) : 0;
}

// Searches between points at least 1500 units apart.
void BM_SmartSearch(benchmark::State& state) {
  if (!World().Ready()) return state.SkipWithError("the sample map did not load");
  Searches(state, *World().smart);
}
BENCHMARK(BM_SmartSearch)->Unit(benchmark::kMicrosecond);

// Peer: the tile pathfinder on the same pairs (it gives up after 8000 cells).
void BM_SampleTileSearch(benchmark::State& state) {
  if (!World().Ready()) return state.SkipWithError("the sample map did not load");
  Searches(state, World().tile);
}
BENCHMARK(BM_SampleTileSearch)->Unit(benchmark::kMicrosecond);

// The whole build of the area graph of the sample map.
void BM_SmartBuild(benchmark::State& state) {
  if (!World().Ready()) return state.SkipWithError("the sample map did not load");
  for (auto _ : state) {
    std::unique_ptr<TVXSmartPathData> data = BuildSmartPathData(*World().map);
    benchmark::DoNotOptimize(data.get());
  }
}
BENCHMARK(BM_SmartBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

// The random map's smart pathfinder, built once outside the timings.
CVXSmartPathfinder& RandomSmart() {
  TRandomPathWorld& world = RandomPathWorld();
  static CVXSmartPathfinder smart(CVXSmartPathfinder::EBuild::NOW);
  (void)world;
  return smart;
}

void BM_SmartSearchLong(benchmark::State& state) {
  TRandomPathWorld& world = RandomPathWorld();
  CVXSmartPathfinder& smart = RandomSmart();
  RunRoutes(state, smart, world.Queries(EQueryBand::LONG));
}
BENCHMARK(BM_SmartSearchLong)->Unit(benchmark::kMicrosecond);

// Peer: the plain A* without a cap on the same long pairs.
void BM_PlainAStarLong(benchmark::State& state) {
  TRandomPathWorld& world = RandomPathWorld();
  const auto& queries = world.Queries(EQueryBand::LONG);
  CPlainAStar peer(world.blocked, TRandomPathWorld::CELLS);
  size_t q = 0;
  u64 searches = 0, reached = 0;
  for (auto _ : state) {
    const auto& [a, b] = queries[q++ % queries.size()];
    const i32 cells = peer.Search(PointCell(a), PointCell(b), 0);
    ++searches;
    if (cells > 0) ++reached;
    benchmark::DoNotOptimize(cells);
  }
  ReportSearches(state, searches, reached, 0);
}
BENCHMARK(BM_PlainAStarLong)->Unit(benchmark::kMicrosecond);

// The build of the random map's area graph, counted apart from its searches.
void BM_SmartBuildRandom(benchmark::State& state) {
  TRandomPathWorld& world = RandomPathWorld();
  for (auto _ : state) {
    std::unique_ptr<TVXSmartPathData> data = BuildSmartPathData(*world.map);
    benchmark::DoNotOptimize(data.get());
  }
}
BENCHMARK(BM_SmartBuildRandom)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
