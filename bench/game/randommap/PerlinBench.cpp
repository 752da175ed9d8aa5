// The noise layer beside plain value noise that evaluates each cell's bicubic
// from its sixteen lattice points directly. Both draw the same lattices and
// agree within 1e-5 (the "max_diff" counter); the layer steps its fractions by
// addition and evaluates the column cubics once per grid row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/randommap/CVXPerlinMap.h"
#include "tests/support/ValueNoiseReference.h"

namespace {

// The generator's base layer settings: every interpolated octave and the
// per-cell one, persistence 0.75.
void SetAllOctaves(CVXPerlinMap& layer) { layer.SetPersistence(1, static_cast<i32>(layer.GetOctaveCount()), 0.75f); }

void BM_PerlinMapGenerate(benchmark::State& state) {
  const u32 side = static_cast<u32>(state.range(0));
  CVXPerlinMap layer(side);
  SetAllOctaves(layer);
  u32 seed = 1;
  for (auto _ : state) {
    layer.Generate(seed++);
    benchmark::DoNotOptimize(layer.GetValues());
  }
  std::vector<float> amplitudes(CVXPerlinMap::OCTAVES);
  for (u32 o = 0; o < CVXPerlinMap::OCTAVES; ++o) amplitudes[o] = layer.GetAmplitude(o);
  std::vector<float> reference(static_cast<size_t>(side) * side);
  layer.Generate(7);
  ValueNoiseReference(reference.data(), static_cast<int>(side), amplitudes.data(), 7);
  float worst = 0.0f;
  for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::fabs(reference[i] - layer.GetValues()[i]));
  state.counters["max_diff"] = worst;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_PerlinMapGenerate)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_PlainValueNoise(benchmark::State& state) {
  const u32 side = static_cast<u32>(state.range(0));
  CVXPerlinMap settings(side);
  SetAllOctaves(settings);
  std::vector<float> amplitudes(CVXPerlinMap::OCTAVES);
  for (u32 o = 0; o < CVXPerlinMap::OCTAVES; ++o) amplitudes[o] = settings.GetAmplitude(o);
  std::vector<float> out(static_cast<size_t>(side) * side);
  u32 seed = 1;
  for (auto _ : state) {
    ValueNoiseReference(out.data(), static_cast<int>(side), amplitudes.data(), seed++);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_PlainValueNoise)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
