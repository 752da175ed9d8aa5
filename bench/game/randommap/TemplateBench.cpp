// A shipped template applied for eight players (four on the smallest map,
// where strongholds must stand 3500 units apart) at each map size: the
// distortion layers, the 512 x 512 bitmap read and classified, its sites,
// the stronghold search and the land shape scaled into the height layer (one
// core; goal: well under a second at 512 x 512). Beside it, loading the
// stored height grid of a map of that size, the work a stored map costs in
// its place. And a template of 76,832 one-pixel mountain marks (a
// checkerboard 392 pixels square), read and linked into ridges: each step of
// a ridge looks at the marks near it, not at all of them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/game/randommap/ContinentInputs.h"
#include "engine/core/VXGrid.h"
#include "engine/world/MapFiles.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "tests/game/randommap/TemplateFixtures.h"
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

void BM_TemplateManyPeaks(benchmark::State& state) {
  namespace fs = std::filesystem;
  using namespace template_fixtures;
  continent_inputs::EnterTemplateFolder();
  const fs::path home = fs::current_path();
  const fs::path folder = fs::temp_directory_path() / ("zv_bench_peaks_" + std::to_string(getpid()));
  fs::create_directories(folder / "data" / "RandomMap");
  fs::current_path(folder);
  std::ofstream("data/RandomMap/peaks.rm.xml") << TemplateXml("data/RandomMap/peaks.bmp");
  std::ofstream("data/RandomMap/peaks.bmp", std::ios::binary) << Bmp24(512, 512, [](i32 x, i32 y) {
    if (x < 20 || x >= 492 || y < 20 || y >= 492) return SEA;
    return x >= 60 && x < 452 && y >= 60 && y < 452 && (x + y) % 2 == 0 ? MOUNTAIN : LAND;
  });
  size_t peaks = 0, ridges = 0;
  for (auto _ : state) {
    CScriptedRandom random;
    CVXMapTemplateHandler handler(random);
    handler.SetMapExtent(16384);
    if (handler.ReadTemplate("data/RandomMap/peaks.rm.xml") || handler.LoadBitmap("data/RandomMap/peaks.bmp")) {
      state.SkipWithError("the template of many peaks did not read");
      break;
    }
    handler.BuildRidges();
    peaks = handler.GetSites(MEANING_MOUNTAIN).size();
    ridges = handler.GetRidges().size();
  }
  state.counters["peaks"] = static_cast<double>(peaks);
  state.counters["ridges"] = static_cast<double>(ridges);
  fs::current_path(home);
  fs::remove_all(folder);
}
BENCHMARK(BM_TemplateManyPeaks)->Unit(benchmark::kMillisecond);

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
