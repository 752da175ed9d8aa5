// The tile search on a 512 x 512-cell random map beside a plain binary-heap
// A* (PlainAStar.h) on the same graph, with the same estimate and the same
// 8000-expansion cap, on the same pairs: short (under 500 units) and medium
// (40 to 160 cells). Counters: searches per second, the share of pairs whose
// target was reached and the mean number of nodes expanded. The whole route
// (straight try, search, straightening) is measured on its own.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/engine/world/PathBenchWorld.h"
#include "bench/engine/world/PlainAStar.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathDestSet.h"

namespace {

// The tile pathfinder's A* alone, from the start cell to the target's cell.
void BM_TileSearch(benchmark::State& state) {
  TRandomPathWorld& world = RandomPathWorld();
  const auto& queries = world.Queries(static_cast<EQueryBand>(state.range(0)));
  CVXTilePathfinder pf;
  std::vector<TPoint> cells;
  size_t q = 0;
  u64 searches = 0, reached = 0, expanded = 0;
  for (auto _ : state) {
    const auto& [a, b] = queries[q++ % queries.size()];
    PathSearchResetAroundPoint(b.x, b.y, 0, nullptr);
    PathDestAddPoint(b.x, b.y);
    pf.TileSearch(*world.map, a, nullptr, cells);
    ++searches;
    expanded += pf.GetLastExpanded();
    if (g_PathSearchResult.status == PATH_REACHED) ++reached;
    benchmark::DoNotOptimize(cells.data());
  }
  ReportSearches(state, searches, reached, expanded);
}
BENCHMARK(BM_TileSearch)->Arg(static_cast<int>(EQueryBand::SHORT))->Arg(static_cast<int>(EQueryBand::MEDIUM))
    ->Unit(benchmark::kMicrosecond);

// Peer: the plain A* on the same pairs.
void BM_PlainAStar(benchmark::State& state) {
  TRandomPathWorld& world = RandomPathWorld();
  const auto& queries = world.Queries(static_cast<EQueryBand>(state.range(0)));
  CPlainAStar peer(world.blocked, TRandomPathWorld::CELLS);
  size_t q = 0;
  u64 searches = 0, reached = 0, expanded = 0;
  for (auto _ : state) {
    const auto& [a, b] = queries[q++ % queries.size()];
    const i32 cells = peer.Search(PointCell(a), PointCell(b), CVXTilePathfinder::MAX_EXPANDED);
    ++searches;
    expanded += peer.LastExpanded();
    if (cells > 0) ++reached;
    benchmark::DoNotOptimize(cells);
  }
  ReportSearches(state, searches, reached, expanded);
}
BENCHMARK(BM_PlainAStar)->Arg(static_cast<int>(EQueryBand::SHORT))->Arg(static_cast<int>(EQueryBand::MEDIUM))
    ->Unit(benchmark::kMicrosecond);

// The whole route a unit gets: the straight try, the search when it fails,
// the straightening.
void BM_TileFindPath(benchmark::State& state) {
  TRandomPathWorld& world = RandomPathWorld();
  const auto& queries = world.Queries(static_cast<EQueryBand>(state.range(0)));
  CVXTilePathfinder pf;
  RunRoutes(state, pf, queries);
}
BENCHMARK(BM_TileFindPath)->Arg(static_cast<int>(EQueryBand::SHORT))->Arg(static_cast<int>(EQueryBand::MEDIUM))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
