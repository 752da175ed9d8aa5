// Area scaling of a 5-5-5 picture (ImageScaleRect) beside stb_image_resize's
// box filter on the same picture as 8-bit RGB, both single-threaded, for a
// whole-picture thumbnail (1024 -> 256, integer ratio) and an odd ratio
// (1024 -> 300). Figures: source pixels per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/render/ImageScale.h"
#include "zovm/gfx/CBitmap.h"

// The peer's implementation lives in this one file; its own warnings are its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

constexpr i32 SOURCE = 1024;

u16 PixelAt(i32 x, i32 y) {
  const u32 n = static_cast<u32>(x * 2654435761u ^ y * 40503u);
  return static_cast<u16>(((x >> 3) + (n & 7)) % 32 << 10 | ((y >> 2) % 32) << 5 | ((x + y) >> 4 ^ (n >> 5 & 3)) % 32);
}

// The picture, made for each benchmark (its pixels live in the engine's
// memory handles, which must not outlive the handle pool).
void MakeSource555(CBitmap& bitmap) {
  (void)bitmap.Create(SOURCE, SOURCE, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  for (i32 y = 0; y < SOURCE; ++y) {
    for (i32 x = 0; x < SOURCE; ++x) bitmap.SetPixel(x, y, PixelAt(x, y));
  }
}

// The same picture, 8 bits a channel.
std::vector<u8> MakeSourceRgb() {
  std::vector<u8> rgb(static_cast<size_t>(SOURCE) * SOURCE * 3);
  for (i32 y = 0; y < SOURCE; ++y) {
    for (i32 x = 0; x < SOURCE; ++x) {
      const u16 p = PixelAt(x, y);
      u8* o = &rgb[(static_cast<size_t>(y) * SOURCE + static_cast<size_t>(x)) * 3];
      o[0] = static_cast<u8>((p >> 10 & 31) << 3), o[1] = static_cast<u8>((p >> 5 & 31) << 3);
      o[2] = static_cast<u8>((p & 31) << 3);
    }
  }
  return rgb;
}

void BM_ImageScaleRect(benchmark::State& state) {
  const i32 target = static_cast<i32>(state.range(0));
  CBitmap source;
  MakeSource555(source);
  CBitmap dest;
  (void)dest.Create(static_cast<i16>(target), static_cast<i16>(target), PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  const TWinRect sourceRect{0, 0, SOURCE - 1, SOURCE - 1};
  const TWinRect destRect{0, 0, static_cast<i16>(target - 1), static_cast<i16>(target - 1)};
  for (auto _ : state) {
    ImageScaleRect(dest, destRect, source, sourceRect, destRect);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * SOURCE * SOURCE);
}

void BM_StbResizeBox(benchmark::State& state) {
  const i32 target = static_cast<i32>(state.range(0));
  const std::vector<u8> source = MakeSourceRgb();
  std::vector<u8> dest(static_cast<size_t>(target) * target * 3);
  for (auto _ : state) {
    stbir_resize_uint8_generic(source.data(), SOURCE, SOURCE, 0, dest.data(), target, target, 0, 3,
                               STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * SOURCE * SOURCE);
}

}  // namespace

BENCHMARK(BM_ImageScaleRect)->Arg(256)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StbResizeBox)->Arg(256)->Arg(300)->Unit(benchmark::kMicrosecond);
