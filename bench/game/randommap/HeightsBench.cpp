// The height stages at each map size, one core: the mountain pass (the
// continent's ridges as strokes of jittered cones, kept off the players'
// strongholds and villages, then rock where heights moved and the light of
// the whole map) and the height smoothing of the whole map at radii 1, 4 and
// 32 (the largest taken). Both start from the continent's land shape written
// into the heights; the grids they change are put back, untimed, before each
// run. The stored-map peer, loading the height grid of a map of that size, is
// the template benchmark's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/game/randommap/ContinentInputs.h"
#include "engine/world/TerrainGrids.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/randommap/HeightStrokes.h"

namespace {

// A map's terrain with the continent's land shape as its heights, and the
// bytes to put it back to.
struct THeightsStart {
  explicit THeightsStart(const continent_inputs::TContinent& continent)
      : terrain(static_cast<u32>(continent.extent), static_cast<u32>(continent.extent)) {
    WriteHeightsFromLayer(terrain, *continent.shape);
    heights.assign(terrain.heights.GetData(), terrain.heights.GetData() + terrain.heights.GetDataSize());
    types.assign(terrain.terrain.GetData(), terrain.terrain.GetData() + terrain.terrain.GetDataSize());
  }
  void Restore() {
    std::memcpy(terrain.heights.GetData(), heights.data(), heights.size());
    std::memcpy(terrain.terrain.GetData(), types.data(), types.size());
  }
  CVXTerrainGrids terrain;
  std::vector<u8> heights;
  std::vector<u8> types;
};

void BM_MountainRidges(benchmark::State& state) {
  const continent_inputs::TContinent& continent = continent_inputs::Continent(static_cast<i32>(state.range(0)));
  if (!continent.ok) {
    state.SkipWithError("the continent template did not apply (is zv_random_maps built?)");
    return;
  }
  THeightsStart start(continent);
  const std::vector<TPoint> keepOff = continent.sites.GetSettlementPoints();
  CLcgRandom random;
  for (auto _ : state) {
    state.PauseTiming();
    start.Restore();
    random.Seed(5);
    state.ResumeTiming();
    ApplyMountainRidges(start.terrain, random, continent.handler->GetRidges(), keepOff);
    benchmark::DoNotOptimize(start.terrain.light.GetData());
  }
  state.counters["ridges"] = static_cast<double>(continent.handler->GetRidges().size());
}
BENCHMARK(BM_MountainRidges)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_SmoothHeights(benchmark::State& state) {
  const continent_inputs::TContinent& continent = continent_inputs::Continent(static_cast<i32>(state.range(0)));
  if (!continent.ok) {
    state.SkipWithError("the continent template did not apply (is zv_random_maps built?)");
    return;
  }
  const i32 radius = static_cast<i32>(state.range(1));
  THeightsStart start(continent);
  for (auto _ : state) {
    state.PauseTiming();
    start.Restore();
    state.ResumeTiming();
    SmoothHeights(start.terrain, radius);
    benchmark::DoNotOptimize(start.terrain.heights.GetData());
  }
}
BENCHMARK(BM_SmoothHeights)
    ->ArgsProduct({{8192, 16384, 32768}, {1, 4, 32}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
