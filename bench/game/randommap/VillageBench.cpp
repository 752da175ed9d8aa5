// The settlement stages at each map size, one core: the players' village
// sites (each stronghold on the continent's assigned site, each village
// searched for around it), the influence map of eight players' settlements,
// water and ridges (seeding and relaxation), and the race territory (nearest
// people and two displacement layers). The stored-map peer, loading the
// height grid of a map of that size, is the template benchmark's.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/game/randommap/ContinentInputs.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/InfluenceMap.h"
#include "game/randommap/RaceTerritory.h"
#include "zovm/base/Random.h"

namespace {

std::vector<TPoint> VillageBenchPlayers(i32 extent) {
  std::vector<TPoint> points;
  for (i32 i = 0; i < 8; ++i) points.push_back({extent / 8 + (i % 4) * extent / 4, extent / 4 + (i / 4) * extent / 2});
  return points;
}

// The continent applied and its strongholds assigned beforehand; the search
// runs from the same generator state each time, so every run tries the same
// positions.
void BM_VillageSites(benchmark::State& state) {
  const continent_inputs::TContinent& continent = continent_inputs::Continent(static_cast<i32>(state.range(0)));
  if (!continent.ok) {
    state.SkipWithError("the continent template did not apply (is zv_random_maps built?)");
    return;
  }
  TVillageSites sites;
  CLcgRandom random;
  for (auto _ : state) {
    random.Seed(3);
    if (PlaceVillageSites(continent.villages, continent.layouts, random, sites)) {
      state.SkipWithError("no village fits");
      return;
    }
    benchmark::DoNotOptimize(sites.slots[0].village);
  }
}

void BM_InfluenceMap(benchmark::State& state) {
  const i32 extent = static_cast<i32>(state.range(0));
  CVXPerlinMap base(static_cast<u32>(extent / 32));
  base.SetPersistence(2, 6, 0.5f);
  base.Generate(7);
  base.Normalize();
  TInfluenceSources sources;
  sources.mapWidth = sources.mapHeight = extent;
  sources.base = &base;
  sources.waterLevel = 0.3f;
  for (const TPoint& p : VillageBenchPlayers(extent)) {
    for (i32 k = 0; k < 40; ++k) sources.buildings.push_back({p.x + (k % 8) * 64 - 256, p.y + (k / 8) * 64 - 160});
  }
  sources.ridges = {{extent / 3, extent / 8, extent / 3, extent / 2}, {extent / 2, extent / 2, extent - 900, extent - 900}};
  const TInfluenceSettings settings = {120, 6, 40, 5, 60, 6, 90, 7};
  CInfluenceMap map;
  for (auto _ : state) {
    map.Build(sources, settings);
    benchmark::DoNotOptimize(map.GetPasses());
  }
}

void BM_RaceTerritory(benchmark::State& state) {
  const i32 extent = static_cast<i32>(state.range(0));
  std::vector<TPoint> lists[4];
  const std::vector<TPoint> players = VillageBenchPlayers(extent);
  for (size_t i = 0; i < players.size(); ++i) lists[i % 4].push_back(players[i]);
  CLcgRandom random;
  random.Seed(5);
  CRaceGrid grid;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildRaceTerritory(grid, extent, extent, lists, random));
  }
}

}  // namespace

BENCHMARK(BM_VillageSites)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InfluenceMap)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaceTerritory)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);
