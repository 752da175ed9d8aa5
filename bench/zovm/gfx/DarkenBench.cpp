// A faded panel's paint step over a 1024 x 80 bar of 5-5-5 pixels (the info
// bar's size): every pixel of the bar's surface read, darkened to alpha / 256
// and written back, row by row from the bottom as the panel does it, beside
// memcpy of the same 160 KiB from a copy of the bar. Figures are bytes of the
// bar per second (goal: the fade takes at most three times the copy's time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelDarken.h"

namespace {

constexpr int BAR_WIDTH = 1024;
constexpr int BAR_HEIGHT = 80;
constexpr size_t BAR_PIXELS = size_t{BAR_WIDTH} * BAR_HEIGHT;

std::vector<u16> MakeBar() {
  std::vector<u16> bar(BAR_PIXELS);
  for (size_t i = 0; i < bar.size(); ++i) bar[i] = static_cast<u16>((i * 2654435761u >> 7) & 0x7FFF);
  return bar;
}

void BM_FadeBar(benchmark::State& state) {
  const std::vector<u16> bar = MakeBar();
  CBitmap surface;
  if (surface.Create(BAR_WIDTH, BAR_HEIGHT, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
    state.SkipWithError("no surface");
    return;
  }
  for (int y = 0; y < BAR_HEIGHT; ++y) {
    for (int x = 0; x < BAR_WIDTH; ++x) surface.SetPixel(x, y, bar[size_t{BAR_WIDTH} * y + x]);
  }
  CMemoryDC dc(&surface);
  const TWinRect whole{0, 0, BAR_WIDTH - 1, BAR_HEIGHT - 1};
  i32 alpha = 1;
  // The step has no branch on the pixels: darkening the darkened bar again
  // costs what darkening a fresh one does.
  for (auto _ : state) {
    DarkenArea555(&dc, whole, alpha);
    benchmark::ClobberMemory();
    alpha = alpha % 255 + 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BAR_PIXELS * sizeof(u16)));
}
BENCHMARK(BM_FadeBar);

void BM_MemcpyBar(benchmark::State& state) {
  std::vector<u16> bar = MakeBar();
  const std::vector<u16> source = bar;
  for (auto _ : state) {
    std::memcpy(bar.data(), source.data(), BAR_PIXELS * sizeof(u16));
    benchmark::DoNotOptimize(bar.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BAR_PIXELS * sizeof(u16)));
}
BENCHMARK(BM_MemcpyBar);

}  // namespace
