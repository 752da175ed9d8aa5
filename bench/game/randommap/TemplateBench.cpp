// A shipped template applied for eight players (four on the smallest map,
// where strongholds must stand 3500 units apart) at each map size: the
// distortion layers, the 512 x 512 bitmap read and classified, its sites,
// the stronghold search and the land shape scaled into the height layer (one
// core; goal: well under a second at 512 x 512). Beside it, loading the
// stored height grid of a map of that size, the work a stored map costs in
// its place.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/game/randommap/ContinentInputs.h"
#include "engine/core/VXGrid.h"
#include "engine/world/MapFiles.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "zovm/base/Random.h"
#include "zovm/file/CBufFile.h"

namespace {

void BM_TemplateApply(benchmark::State& state) {
  continent_inputs::EnterTemplateFolder();
  const i32 extent = static_cast<i32>(state.range(0));
  const TTemplateRequest request = continent_inputs::TemplateRequest(extent);
  u32 seed = 1;
  for (auto _ : state) {
    CLcgRandom random;
    random.Seed(seed++);
    CVXMapTemplateHandler handler(random);
    CVXPerlinMap heights(static_cast<u32>(extent / 32));
    if (handler.ReadTemplate("data/RandomMap/continent.rm.xml") || handler.Apply(request, heights)) {
      state.SkipWithError("the continent template did not apply (is zv_random_maps built?)");
      return;
    }
    benchmark::DoNotOptimize(heights.GetValues());
  }
}
BENCHMARK(BM_TemplateApply)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_StoredHeightGridLoad(benchmark::State& state) {
  const u32 extent = static_cast<u32>(state.range(0));
  VXGrid<32, 8> heights(extent, extent);
  std::vector<u8> bytes(20 + heights.GetDataSize());
  CBufFile out(bytes.data(), static_cast<u32>(bytes.size()));
  if (WriteGridFile(out, heights, 32, 8)) return;
  for (auto _ : state) {
    CBufFile in(bytes.data(), static_cast<u32>(bytes.size()));
    VXGrid<32, 8> loaded(extent, extent);
    benchmark::DoNotOptimize(ReadGridFile(in, loaded, 32, 8));
  }
}
BENCHMARK(BM_StoredHeightGridLoad)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);

}  // namespace
