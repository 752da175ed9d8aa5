// The placement script's blur beside the plain square loop that sums each
// cell's clipped window directly: both give every cell the mean of the cells
// within MatSize of it (they agree within 1e-5, the "max_diff" counter). The
// blur's running sums cost the same for any MatSize; the loop grows with its
// square.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/PlacementLayers.h"

namespace {

void PlainSquareBlur(const CVXPerlinMap& src, CVXPerlinMap& out, i32 radius) {
  const i32 n = static_cast<i32>(src.GetSize());
  for (i32 y = 0; y < n; ++y) {
    const i32 top = std::max(0, y - radius);
    const i32 bottom = std::min(n - 1, y + radius);
    for (i32 x = 0; x < n; ++x) {
      const i32 left = std::max(0, x - radius);
      const i32 right = std::min(n - 1, x + radius);
      float sum = 0.0f;
      for (i32 v = top; v <= bottom; ++v) {
        const float* row = src.At(0, static_cast<u32>(v));
        for (i32 u = left; u <= right; ++u) sum += row[u];
      }
      *out.At(static_cast<u32>(x), static_cast<u32>(y)) = sum / static_cast<float>((bottom - top + 1) * (right - left + 1));
    }
  }
}

CVXPerlinMap& BlurSource() {
  static CVXPerlinMap layer(512);
  static const bool made = [] {
    layer.SetPersistence(1, static_cast<i32>(layer.GetOctaveCount()), 0.6f);
    layer.Generate(99);
    layer.Normalize();
    return true;
  }();
  (void)made;
  return layer;
}

void BM_BlurLayerRunningSums(benchmark::State& state) {
  const i32 radius = static_cast<i32>(state.range(0));
  const CVXPerlinMap& src = BlurSource();
  CVXPerlinMap out(src.GetSize());
  for (auto _ : state) {
    if (BlurLayer(out, src, radius)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out.GetValues());
  }
  CVXPerlinMap plain(src.GetSize());
  PlainSquareBlur(src, plain, radius);
  float worst = 0.0f;
  const size_t cells = static_cast<size_t>(src.GetSize()) * src.GetSize();
  for (size_t i = 0; i < cells; ++i) worst = std::max(worst, std::fabs(plain.GetValues()[i] - out.GetValues()[i]));
  state.counters["max_diff"] = worst;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(cells));
}
BENCHMARK(BM_BlurLayerRunningSums)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_BlurPlainSquareLoop(benchmark::State& state) {
  const i32 radius = static_cast<i32>(state.range(0));
  const CVXPerlinMap& src = BlurSource();
  CVXPerlinMap out(src.GetSize());
  for (auto _ : state) {
    PlainSquareBlur(src, out, radius);
    benchmark::DoNotOptimize(out.GetValues());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * src.GetSize() * src.GetSize());
}
BENCHMARK(BM_BlurPlainSquareLoop)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
