// The terrain view: a full re-render of the sample map's ground at 1024 x 768
// and 1920 x 1080 beside a plain copy of the same bytes (memcpy of the 16-bit
// buffer), the strips a scroll step renders, and flat, neutrally lit ground
// (the fast path) beside the same ground lit one level up (the per-pixel path).
// Figures: screen pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/engine/render/SampleGround.h"
#include "engine/world/GridCells.h"
#include "zovm/gfx/CBitmap.h"

namespace {

// The sample map's grids, types and masks, loaded once per benchmark.
struct SampleTerrain {
  CVXTerrainGrids grids{TSampleGround::MAP_SIZE, TSampleGround::MAP_SIZE};
  TSampleGround ground{grids};
  bool ok = ground.ok;
  std::unique_ptr<CVXTerrainView>& view = ground.view;
};

// A view over the hills, the river and the lake.
TRect SampleRect(i32 width, i32 height) { return TRect{5200, 2600, 5200 + width - 1, 2600 + height - 1}; }

void BM_TerrainFullRender(benchmark::State& state) {
  SampleTerrain sample;
  if (!sample.ok) {
    state.SkipWithError("the sample terrain did not load");
    return;
  }
  const TRect rect = SampleRect(static_cast<i32>(state.range(0)), static_cast<i32>(state.range(1)));
  if (sample.view->SetViewRect(rect)) state.SkipWithError("no buffer");
  for (auto _ : state) {
    sample.view->RedrawRect(rect);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_TerrainFullRender)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Peer: copying the same number of 16-bit pixels.
void BM_TerrainPlainCopy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0) * state.range(1)) * 2;
  std::vector<u8> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_TerrainPlainCopy)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// One scroll step of (dx, dy) each way, at 1920 x 1080: the buffer moves and
// the exposed strips are rendered.
void BM_TerrainScrollStep(benchmark::State& state) {
  SampleTerrain sample;
  if (!sample.ok) {
    state.SkipWithError("the sample terrain did not load");
    return;
  }
  TRect rect = SampleRect(1920, 1080);
  if (sample.view->SetViewRect(rect)) state.SkipWithError("no buffer");
  const i32 dx = static_cast<i32>(state.range(0)), dy = static_cast<i32>(state.range(1));
  i32 sign = 1;
  for (auto _ : state) {
    rect.Offset(dx * sign, dy * sign);
    sign = -sign;
    (void)sample.view->SetViewRect(rect);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TerrainScrollStep)->Args({16, 0})->Args({0, 12})->Args({16, 12})->Unit(benchmark::kMicrosecond);

// Flat ground of one type at 1920 x 1080: light 16 (copied rows) or 17.
void BM_TerrainFlatGround(benchmark::State& state) {
  SampleTerrain sample;
  if (!sample.ok) {
    state.SkipWithError("the sample terrain did not load");
    return;
  }
  const u32 level = static_cast<u32>(state.range(0));
  for (u32 ny = 0; ny < 512; ++ny) {
    for (u32 nx = 0; nx < 512; ++nx) {
      sample.grids.SetHeight(nx, ny, 0);
      sample.grids.SetLight(nx, ny, level);
    }
  }
  for (u32 cy = 0; cy < 256; ++cy) {
    for (u32 cx = 0; cx < 256; ++cx) sample.grids.SetType(cx, cy, 1);
  }
  const TRect rect = SampleRect(1920, 1080);
  if (sample.view->SetViewRect(rect)) state.SkipWithError("no buffer");
  for (auto _ : state) {
    sample.view->RedrawRect(rect);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_TerrainFlatGround)->Arg(16)->Arg(17)->Unit(benchmark::kMillisecond);

}  // namespace
