// Presenting a 1024 x 768 5-5-5 back buffer through the SDL window (offscreen
// video driver, software renderer): the dirty rectangles uploaded into the
// streaming texture, the texture drawn, the frame shown. Beside it: a plain
// memcpy of the 1.5 MB frame and a whole-texture upload done by hand.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <SDL.h>

#include "bench/zovm/ui/PresentRig.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/SdlParts.h"

namespace {

constexpr i16 WIDTH = 1024;
constexpr i16 HEIGHT = 768;

TPresentRig& Rig() {
  static TPresentRig rig(WIDTH, HEIGHT);
  return rig;
}

// n rectangles: bands that together cover the frame, or n separate 64 x 64
// squares on a grid.
std::vector<TWinRect> Rects(int n, bool cover) {
  std::vector<TWinRect> rects;
  for (int i = 0; i < n; ++i) {
    if (cover) {
      const int top = HEIGHT * i / n;
      const int bottom = HEIGHT * (i + 1) / n - 1;
      rects.push_back(TWinRect{0, static_cast<i16>(top), WIDTH - 1, static_cast<i16>(bottom)});
    } else {
      const int x = (i % 12) * 84;
      const int y = (i / 12) * 150;
      rects.push_back(TWinRect{static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + 63),
                               static_cast<i16>(y + 63)});
    }
  }
  return rects;
}

void Present(benchmark::State& state, bool cover) {
  TPresentRig& rig = Rig();
  if (!rig.ok) {
    state.SkipWithError("no SDL window");
    return;
  }
  const std::vector<TWinRect> rects = Rects(static_cast<int>(state.range(0)), cover);
  i64 pixels = 0;
  for (const TWinRect& r : rects) pixels += i64{r.Width()} * r.Height();
  u32 value = 0;
  for (auto _ : state) {
    std::unique_ptr<CDC> dc = rig.window->GetDC(1);
    // Touch each rectangle so the frame really changes.
    for (const TWinRect& r : rects) dc->SetPixel(r.left, r.top, value++ & 0x7FFF);
    rig.window->Present(std::move(dc), rects.data(), static_cast<i16>(rects.size()));
  }
  state.SetBytesProcessed(state.iterations() * pixels * 2);
  state.counters["rects"] = static_cast<double>(rects.size());
}

void BM_PresentFullFrame(benchmark::State& state) { Present(state, true); }
BENCHMARK(BM_PresentFullFrame)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_PresentSmallRects(benchmark::State& state) { Present(state, false); }
BENCHMARK(BM_PresentSmallRects)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// Peer: the bandwidth floor of copying one frame.
void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<u16> from(size_t{WIDTH} * HEIGHT, 0x1234);
  std::vector<u16> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 2);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<i64>(from.size()) * 2);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

// Peer: SDL alone, one whole-texture upload, copy and present per frame.
void BM_SdlWholeTextureFrame(benchmark::State& state) {
  TPresentRig& rig = Rig();
  if (!rig.ok) {
    state.SkipWithError("no SDL window");
    return;
  }
  SDL_Renderer* renderer = SdlRendererOf(*rig.window);
  TSdlTexturePtr texture(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB555, SDL_TEXTUREACCESS_STREAMING, WIDTH, HEIGHT));
  std::vector<u16> frame(size_t{WIDTH} * HEIGHT, 0x1234);
  for (auto _ : state) {
    SDL_UpdateTexture(texture.get(), nullptr, frame.data(), WIDTH * 2);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture.get(), nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<i64>(frame.size()) * 2);
}
BENCHMARK(BM_SdlWholeTextureFrame)->Unit(benchmark::kMillisecond);

}  // namespace
