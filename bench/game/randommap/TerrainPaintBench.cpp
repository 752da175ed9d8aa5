// The generator's terrain stage at each map size: water on flat low ground,
// the four peoples' mixes, shores, shallows and the neighbour rules over
// every 64-unit cell (one core). Beside it, loading the stored terrain type
// grid of a map of that size, the work a stored map costs in its place.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/VXGrid.h"
#include "engine/world/MapFiles.h"
#include "engine/world/TerrainGrids.h"
#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/TerrainPainting.h"
#include "zovm/file/CBufFile.h"

namespace {

void BM_TerrainPaint(benchmark::State& state) {
  const u32 extent = static_cast<u32>(state.range(0));
  CVXTerrainGrids terrain(extent, extent);
  CRaceGrid races(extent, extent);
  for (u32 y = 0; y < extent; y += 128) {
    for (u32 x = 0; x < extent; x += 128) {
      races.Set(static_cast<i32>(x), static_cast<i32>(y), (x >= extent / 2) + 2 * (y >= extent / 2));
    }
  }
  CVXPerlinMap base(extent / 32);
  base.SetPersistence(1, 6, 0.5f);
  base.Generate(7);
  base.Normalize();
  CVXPerlinMap layer(extent / 64);
  layer.SetPersistence(2, 5, 0.6f);
  layer.Generate(9);
  layer.Normalize();
  TTerrainMix mix;
  const std::vector<std::vector<u8>> ids = {{0, 1, 3, 8, 9}, {1, 10, 0, 2, 9}, {7, 2, 9, 4, 14}, {7, 1, 18, 9, 4}};
  for (u32 p = 0; p < TERRAIN_MIX_PEOPLES; ++p) {
    mix.peoples[p].ids = ids[p];
    mix.peoples[p].thresholds = {3, 3, 2, 1, 1};
    mix.peoples[p].Finish();
  }
  for (auto _ : state) {
    ClearTerrainTypes(terrain);
    if (PaintRandomMapTerrain(terrain, base, layer, races, mix)) {
      state.SkipWithError("painting refused the map");
      return;
    }
    benchmark::DoNotOptimize(terrain.terrain.GetData());
  }
}
BENCHMARK(BM_TerrainPaint)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_StoredTerrainGridLoad(benchmark::State& state) {
  const u32 extent = static_cast<u32>(state.range(0));
  VXGrid<64, 8> types(extent, extent);
  std::vector<u8> bytes(20 + types.GetDataSize());
  CBufFile out(bytes.data(), static_cast<u32>(bytes.size()));
  if (WriteGridFile(out, types, 64, 8)) return;
  for (auto _ : state) {
    CBufFile in(bytes.data(), static_cast<u32>(bytes.size()));
    VXGrid<64, 8> loaded(extent, extent);
    benchmark::DoNotOptimize(ReadGridFile(in, loaded, 64, 8));
  }
}
BENCHMARK(BM_StoredTerrainGridLoad)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);

}  // namespace
