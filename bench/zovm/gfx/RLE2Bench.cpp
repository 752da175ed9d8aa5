// Colour-keyed sprite blits onto a 640 x 480 5-5-5 surface: run-length images
// (CRLE2Image::Blit) beside SDL_BlitSurface with SDL_RLEACCEL on the same
// sprites. The set mixes sizes and shapes like unit and building sprites:
// round bodies with transparent gaps. Figures are pixels per second of sprite
// area (items/s); each iteration draws the whole set.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <memory>
#include <vector>

#include "zovm/gfx/CRLE2Image.h"

namespace {

constexpr int RLE2_SURFACE_WIDTH = 640;
constexpr int RLE2_SURFACE_HEIGHT = 480;
constexpr u16 KEY = 0x7C1F;
constexpr int SIZES[] = {24, 32, 48, 64, 96, 128};
constexpr int COPIES = 4;  // sprites of each size in the set

u16 Rle2SpritePixel(int x, int y, int size, int variant) {
  const int dx = 2 * x - size + 1;
  const int dy = 2 * y - size + 1;
  const bool inside = dx * dx + dy * dy <= size * size;
  // A transparent slit and a notch, so rows hold several runs.
  const bool gap = (y % 11 == variant % 11 && x > size / 3) || (x > size / 2 && x < size / 2 + 3 + variant % 4);
  return inside && !gap ? static_cast<u16>(((x * 31 + y * 7 + variant) & 0x7FFF) % KEY) : KEY;
}

struct TSpriteSet {
  TSpriteSet() {
    InitRLE2Blitters();
    int variant = 0;
    for (int size : SIZES) {
      for (int copy = 0; copy < COPIES; ++copy, ++variant) {
        CBitmap bitmap;
        (void)bitmap.Create(static_cast<i16>(size), static_cast<i16>(size), PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, size, size, 16, SDL_PIXELFORMAT_RGB555);
        for (int y = 0; y < size; ++y) {
          auto* row = reinterpret_cast<u16*>(static_cast<u8*>(surface->pixels) + y * surface->pitch);
          for (int x = 0; x < size; ++x) {
            const u16 value = Rle2SpritePixel(x, y, size, variant);
            bitmap.SetPixel(x, y, value);
            row[x] = value;
          }
        }
        SDL_SetColorKey(surface, SDL_TRUE, KEY);
        SDL_SetSurfaceRLE(surface, 1);
        auto image = std::make_unique<CRLE2Image>();
        (void)image->Encode(bitmap, KEY, nullptr, ERLE2Kind::PIXELS);
        images.push_back(std::move(image));
        surfaces.push_back(surface);
        area += size * size;
      }
    }
  }
  ~TSpriteSet() {
    for (SDL_Surface* surface : surfaces) SDL_FreeSurface(surface);
  }
  std::vector<std::unique_ptr<CRLE2Image>> images;
  std::vector<SDL_Surface*> surfaces;
  i64 area = 0;
};

const TSpriteSet& Sprites() {
  static const TSpriteSet set;
  return set;
}

// Places spread over the surface, some clipped at its edges.
int PlaceX(size_t i, int round) { return static_cast<int>((i * 97 + round * 13) % (RLE2_SURFACE_WIDTH + 40)) - 20; }
int PlaceY(size_t i, int round) { return static_cast<int>((i * 61 + round * 7) % (RLE2_SURFACE_HEIGHT + 40)) - 20; }

void BM_RLE2KeyedBlit(benchmark::State& state) {
  const TSpriteSet& set = Sprites();
  CBitmap target;
  (void)target.Create(RLE2_SURFACE_WIDTH, RLE2_SURFACE_HEIGHT, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  int round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < set.images.size(); ++i) {
      const CRLE2Image& image = *set.images[i];
      image.Blit(target, PlaceX(i, round), PlaceY(i, round), image.GetWidth(), image.GetHeight(), 0, 0);
    }
    ++round;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * set.area);
}

void BM_SdlKeyedRleBlit(benchmark::State& state) {
  const TSpriteSet& set = Sprites();
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, RLE2_SURFACE_WIDTH, RLE2_SURFACE_HEIGHT, 16, SDL_PIXELFORMAT_RGB555);
  int round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < set.surfaces.size(); ++i) {
      SDL_Rect to{PlaceX(i, round), PlaceY(i, round), set.surfaces[i]->w, set.surfaces[i]->h};
      SDL_BlitSurface(set.surfaces[i], nullptr, target, &to);
    }
    ++round;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * set.area);
  SDL_FreeSurface(target);
}

}  // namespace

BENCHMARK(BM_RLE2KeyedBlit);
BENCHMARK(BM_SdlKeyedRleBlit);
