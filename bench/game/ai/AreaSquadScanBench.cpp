// The area squad filter's sum, as a computer player's look at an area asks
// it: the strength of the enemy squads standing in or coming to each of 200
// areas among 500 squads (AreaBenchWorld.h).
//
// The peer does the same sum for an area by walking every squad of every
// army and putting each through the same side and area tests.
#include <benchmark/benchmark.h>

#include "bench/game/ai/AreaBenchWorld.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"

namespace {

using area_bench::SCAN_BENCH_AREAS;
using area_bench::SCAN_BENCH_KINDS;
using area_bench::TScanBenchWorld;

// The sum of every area, by the filter.
i64 SumByFilter() {
  i64 total = 0;
  for (u16 g = 1; g <= SCAN_BENCH_AREAS; ++g) {
    i64 sum = 0;
    (void)SumGAIKASquadEval(g, sum, SCAN_BENCH_KINDS, 0, SQUAD_SIDE_ENEMY, false);
    total += sum;
  }
  return total;
}

void BM_AreaSquadSumByFilter(benchmark::State& state) {
  TScanBenchWorld world;
  if (SumByFilter() != area_bench::SumByWalkingArmies() || SumByFilter() == 0) state.SkipWithError("the two sums differ");
  for (auto _ : state) benchmark::DoNotOptimize(SumByFilter());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SCAN_BENCH_AREAS);
}
BENCHMARK(BM_AreaSquadSumByFilter)->Unit(benchmark::kMicrosecond);

void BM_AreaSquadSumByArmies(benchmark::State& state) {
  TScanBenchWorld world;
  for (auto _ : state) benchmark::DoNotOptimize(area_bench::SumByWalkingArmies());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SCAN_BENCH_AREAS);
}
BENCHMARK(BM_AreaSquadSumByArmies)->Unit(benchmark::kMicrosecond);

}  // namespace
