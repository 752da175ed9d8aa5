// Sprite blits onto a 16-bit 5-5-5 surface: the engine's converters through
// CMemoryDC::DrawBitmap beside SDL_BlitSurface of the same sprites and a plain
// memcpy of the same bytes. Sprites are square, 32 to 256 pixels; figures are
// pixels per second (items/s).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zovm/gfx/CDC.h"

namespace {

constexpr i16 SURFACE_WIDTH = 640;
constexpr i16 SURFACE_HEIGHT = 480;
// Full red and blue with no green in 5-5-5.
constexpr u16 KEY_555 = 0x7C1F;

// A round sprite: pixels outside the circle hold the key (about 21% of them).
u32 SpritePixel(int x, int y, int size, TPixelType type) {
  // Doubled coordinates put the centre between pixels without fractions: for size 32, x = 0 gives
  // -31 and x = 31 gives 31. The corner has 961 + 961 = 1922, above 32 * 32 = 1024, so it lies
  // outside.
  const int dx = 2 * x - size + 1;
  const int dy = 2 * y - size + 1;
  const bool inside = dx * dx + dy * dy <= size * size;
  switch (type) {
    case PIXEL_PAL8:
      // Yields 1 to 255 inside the circle, so index 0 is left to the key.
      return inside ? static_cast<u32>(1 + (x + y) % 255) : 0;
    case PIXEL_24:
      // x * 7 passes 255 from x = 37 on, so the mask drops what spills above 24 bits.
      return inside ? static_cast<u32>((x * 7) << 16 | (y * 5) << 8 | (x ^ y)) & 0xFFFFFF : 0xFF00FF;
    default:
      // The remainder is at most KEY_555 - 1, so no pixel inside the circle turns transparent.
      return inside ? static_cast<u32>((x * 31 + y) & 0x7FFF) % KEY_555 : KEY_555;
  }
}

// Only the 8-bit type gets a palette, which moves into the bitmap; the others pass null. Pixels
// are set one at a time, which is slow but happens before timing.
std::unique_ptr<CBitmap> MakeSprite(int size, TPixelType type) {
  std::unique_ptr<CPalette> palette;
  if (type == PIXEL_PAL8) {
    palette = std::make_unique<CPalette>();
    (void)palette->SetSize(256);
    // Spreads the entries over different colours: entry 2 is 0x02060A.
    for (u32 i = 0; i < 256; ++i) (void)palette->SetEntry(i, i * 0x010305);
  }
  auto sprite = std::make_unique<CBitmap>();
  (void)sprite->Create(static_cast<i16>(size), static_cast<i16>(size), type, std::move(palette), ROW_TOP_DOWN, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) sprite->SetPixel(x, y, SpritePixel(x, y, size, type));
  }
  return sprite;
}

struct TTarget {
  TTarget() {
    (void)bitmap.Create(SURFACE_WIDTH, SURFACE_HEIGHT, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    dc = std::make_unique<CMemoryDC>(&bitmap);
  }
  CBitmap bitmap;
  // Declared after bitmap so that it is destroyed first, as it was built on a pointer to it.
  std::unique_ptr<CMemoryDC> dc;
};

// Draws one sprite again and again at row 7, with transparent naming the source value to skip, in
// the sprite's own pixel format.
void EngineBlit(benchmark::State& state, TPixelType type, u32 transparent) {
  const int size = static_cast<int>(state.range(0));
  auto sprite = MakeSprite(size, type);
  TTarget target;
  int x = 0;
  for (auto _ : state) {
    target.dc->DrawBitmap(sprite.get(), static_cast<i16>(x), 7, static_cast<i16>(size), static_cast<i16>(size), 0, 0,
                          transparent, nullptr);
    // Steps the column so that the target's alignment varies. The modulo keeps the sprite inside,
    // so nothing is clipped: at size 256, x is at most 383 and the last column 638 + 1 = 639.
    x = (x + 13) % (SURFACE_WIDTH - size);
    // Makes the compiler treat the pixels as read, so the writes are kept.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_Engine555(benchmark::State& state) { EngineBlit(state, PIXEL_555, TRANSPARENT_NONE); }
void BM_Engine555Keyed(benchmark::State& state) { EngineBlit(state, PIXEL_555, KEY_555); }
void BM_Engine8To555Keyed(benchmark::State& state) { EngineBlit(state, PIXEL_PAL8, 0); }
void BM_Engine24To555(benchmark::State& state) { EngineBlit(state, PIXEL_24, TRANSPARENT_NONE); }

// Owns one 16-bit surface. Creation can fail and leave null, which SdlBlit checks for and
// SDL_FreeSurface accepts. Copying is barred because both copies would free the same surface.
struct TSdlSurface {
  explicit TSdlSurface(int width, int height) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 16, SDL_PIXELFORMAT_RGB555);
  }
  ~TSdlSurface() { SDL_FreeSurface(surface); }
  TSdlSurface(const TSdlSurface&) = delete;
  TSdlSurface& operator=(const TSdlSurface&) = delete;
  SDL_Surface* surface;
};

enum TSdlKey { SDL_NO_KEY, SDL_KEY, SDL_KEY_RLE };

void SdlBlit(benchmark::State& state, TSdlKey key) {
  const int size = static_cast<int>(state.range(0));
  TSdlSurface sprite(size, size);
  TSdlSurface target(SURFACE_WIDTH, SURFACE_HEIGHT);
  if (!sprite.surface || !target.surface) {
    state.SkipWithError("SDL surface");
    return;
  }
  SDL_LockSurface(sprite.surface);
  for (int y = 0; y < size; ++y) {
    // Rows are pitch bytes apart, which can be more than size * 2 because SDL may pad them.
    auto* row = reinterpret_cast<u16*>(static_cast<u8*>(sprite.surface->pixels) + y * sprite.surface->pitch);
    for (int x = 0; x < size; ++x) row[x] = static_cast<u16>(SpritePixel(x, y, size, PIXEL_555));
  }
  SDL_UnlockSurface(sprite.surface);
  if (key != SDL_NO_KEY) SDL_SetColorKey(sprite.surface, SDL_TRUE, KEY_555);
  // SDL_KEY_RLE passes both tests, so run-length encoding comes on top of the colour key. Both are
  // set after the pixels are written.
  if (key == SDL_KEY_RLE) SDL_SetSurfaceRLE(sprite.surface, 1);
  int x = 0;
  for (auto _ : state) {
    // Rebuilt for each pass because SDL_BlitSurface writes the clipped rectangle back into it.
    SDL_Rect to{x, 7, size, size};
    SDL_BlitSurface(sprite.surface, nullptr, target.surface, &to);
    x = (x + 13) % (SURFACE_WIDTH - size);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_Sdl555(benchmark::State& state) { SdlBlit(state, SDL_NO_KEY); }
void BM_Sdl555Keyed(benchmark::State& state) { SdlBlit(state, SDL_KEY); }
void BM_Sdl555KeyedRle(benchmark::State& state) { SdlBlit(state, SDL_KEY_RLE); }

// The floor: the sprite's rows copied with memcpy into the same target.
void BM_Memcpy555(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  std::vector<u16> sprite(static_cast<size_t>(size) * size, 0x1234);
  std::vector<u16> target(static_cast<size_t>(SURFACE_WIDTH) * SURFACE_HEIGHT);
  int x = 0;
  for (auto _ : state) {
    for (int y = 0; y < size; ++y) {
      // Indices count 16-bit pixels but memcpy counts bytes, hence size * 2. With x = 13, the
      // first row starts at 7 * 640 + 13 = 4493, the same place as in the other blits.
      std::memcpy(&target[static_cast<size_t>(y + 7) * SURFACE_WIDTH + x], &sprite[static_cast<size_t>(y) * size],
                  static_cast<size_t>(size) * 2);
    }
    x = (x + 13) % (SURFACE_WIDTH - size);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}

}  // namespace

// Gives sizes 32, 64, 128 and 256. The multiplier has to come before Range, which builds its list
// at once with the multiplier then in force.
#define ZV_SPRITE_SIZES RangeMultiplier(2)->Range(32, 256)
BENCHMARK(BM_Engine555)->ZV_SPRITE_SIZES;
BENCHMARK(BM_Sdl555)->ZV_SPRITE_SIZES;
BENCHMARK(BM_Memcpy555)->ZV_SPRITE_SIZES;
BENCHMARK(BM_Engine555Keyed)->ZV_SPRITE_SIZES;
BENCHMARK(BM_Sdl555Keyed)->ZV_SPRITE_SIZES;
BENCHMARK(BM_Sdl555KeyedRle)->ZV_SPRITE_SIZES;
BENCHMARK(BM_Engine8To555Keyed)->ZV_SPRITE_SIZES;
BENCHMARK(BM_Engine24To555)->ZV_SPRITE_SIZES;
