// Sprite draws of RLE images onto a 640 x 480 5-5-5 surface in the draw modes
// the map view uses most: palette images shaded through the palette shader
// cache, player-colour images with each unit's player shades, and the same
// with alpha. Peers: SDL_BlitSurface with SDL_RLEACCEL on the same sprites
// (colour-keyed 5-5-5 surfaces and 8-bit paletted ones) and memcpy of the
// same number of pixel bytes. Figures are pixels per second of sprite area
// (items/s); each iteration draws the whole set.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/render/CPaletteShaderCache.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/TVXDrawEffects.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"

namespace {

// Draws one fixed set of generated round sprites at moving places on a surface and reports the
// sprite area handled per second. TSpriteSet holds each sprite in three forms, an RLE image, a
// keyed 16-bit surface and an 8-bit paletted one, with pixels that come from the same index
// function and palette. DrawSet and SdlBlits walk their lists in the same order and take positions
// from the same index and round, so both sides do matching work. Sprites() builds the set and the
// global shader cache on first use, so it has to be called before an image is drawn.
constexpr int SURFACE_WIDTH = 640;
constexpr int SURFACE_HEIGHT = 480;
constexpr int SIZES[] = {24, 32, 48, 64, 96, 128};
constexpr int COPIES = 4;
constexpr u8 KEY_INDEX = 255;

// Round bodies with gaps; indices below 64 form a band of player colour.
u8 RleSpriteIndex(int x, int y, int size, int variant) {
  // Offsets are doubled to keep even sizes symmetrical: at size 24, x runs 0 to 23 and dx runs -23
  // to 23. The circle test then compares with size squared.
  const int dx = 2 * x - size + 1;
  const int dy = 2 * y - size + 1;
  const bool inside = dx * dx + dy * dy <= size * size;
  // Every 11th row is cut right of size / 3, and a column gap of 2 to 5 pixels starts at size / 2
  // + 1. With variant 3 at size 24 it covers x = 13 to 17.
  const bool gap = (y % 11 == variant % 11 && x > size / 3) || (x > size / 2 && x < size / 2 + 3 + variant % 4);
  if (!inside || gap) return KEY_INDEX;
  if (y > size / 3 && y < size / 2) return static_cast<u8>((x + y) % 64);
  // Gives 64 to 253, so a body pixel never takes KEY_INDEX or falls in the player band.
  return static_cast<u8>(64 + (x * 7 + y * 3 + variant) % 190);
}

std::unique_ptr<CPalette> MakePalette() {
  auto palette = std::make_unique<CPalette>();
  (void)palette->SetSize(256);
  for (u32 i = 0; i < 256; ++i) (void)palette->SetEntry(i, (i * 0x0A0713u + 0x203040u) & 0xFFFFFF);
  (void)palette->Build555Table();
  return palette;
}

// Owns 24 sprites, 6 sizes by 4 copies. The three vectors run in parallel, and the SDL surfaces
// are raw pointers that the destructor frees.
struct TSpriteSet {
  TSpriteSet() {
    RLEImagesInit(nullptr);
    g_PaletteShaderCache = std::make_unique<CPaletteShaderCache>();
    auto palette = MakePalette();
    // Declared after the palette, so the lock is released before the palette is destroyed.
    TMemLock table(palette->Get555Table());
    const u16* colours = table.As<const u16>();
    int variant = 0;
    for (int size : SIZES) {
      for (int copy = 0; copy < COPIES; ++copy, ++variant) {
        CBitmap indices;
        (void)indices.Create(static_cast<i16>(size), static_cast<i16>(size), PIXEL_PAL8, nullptr, ROW_TOP_DOWN, 0);
        SDL_Surface* keyed = SDL_CreateRGBSurfaceWithFormat(0, size, size, 16, SDL_PIXELFORMAT_RGB555);
        SDL_Surface* paletted = SDL_CreateRGBSurfaceWithFormat(0, size, size, 8, SDL_PIXELFORMAT_INDEX8);
        SDL_Color sdlColours[256];
        for (int i = 0; i < 256; ++i) {
          const u16 c = colours[i];
          // Each 5-bit channel moves to the top of 8 bits, 31 becoming 248, so the paletted
          // surface keeps the same 5-bit colours as the keyed one.
          sdlColours[i] = {static_cast<u8>((c >> 10 & 31) << 3), static_cast<u8>((c >> 5 & 31) << 3),
                           static_cast<u8>((c & 31) << 3), 255};
        }
        SDL_SetPaletteColors(paletted->format->palette, sdlColours, 0, 256);
        for (int y = 0; y < size; ++y) {
          // The pitch counts bytes and may include padding, so the row is found on a byte pointer
          // before the cast to 16-bit pixels.
          auto* row = reinterpret_cast<u16*>(static_cast<u8*>(keyed->pixels) + y * keyed->pitch);
          auto* indexRow = static_cast<u8*>(paletted->pixels) + y * paletted->pitch;
          for (int x = 0; x < size; ++x) {
            const u8 index = RleSpriteIndex(x, y, size, variant);
            indices.SetPixel(x, y, index);
            indexRow[x] = index;
            row[x] = index == KEY_INDEX ? 0x7C1F : colours[index];
          }
        }
        // The key pixel (0, 0) is always outside the round body.
        SDL_SetColorKey(keyed, SDL_TRUE, 0x7C1F);
        // Turned on only after the pixels are written, because SDL requires a lock for direct
        // access to an RLE surface.
        SDL_SetSurfaceRLE(keyed, 1);
        SDL_SetColorKey(paletted, SDL_TRUE, KEY_INDEX);
        SDL_SetSurfaceRLE(paletted, 1);
        auto image = std::make_unique<CVXRLEImage>();
        (void)image->BuildTiles(indices, 1, 1, ERLE2Kind::PIXELS);
        image->SetPalette(std::make_unique<CPalette>(*palette));
        (void)image->GetPalette()->Build555Table();
        images.push_back(std::move(image));
        keyedSurfaces.push_back(keyed);
        palettedSurfaces.push_back(paletted);
        area += size * size;
        opaque += CountOpaque(indices);
      }
    }
  }
  ~TSpriteSet() {
    for (SDL_Surface* surface : keyedSurfaces) SDL_FreeSurface(surface);
    for (SDL_Surface* surface : palettedSurfaces) SDL_FreeSurface(surface);
    g_PaletteShaderCache.reset();
    RLEImagesShutdown();
  }
  static i64 CountOpaque(const CBitmap& indices) {
    i64 n = 0;
    for (int y = 0; y < indices.GetHeight(); ++y) {
      for (int x = 0; x < indices.GetWidth(); ++x) n += indices.GetPixel(x, y) != KEY_INDEX;
    }
    return n;
  }
  std::vector<std::unique_ptr<CVXRLEImage>> images;
  std::vector<SDL_Surface*> keyedSurfaces;
  std::vector<SDL_Surface*> palettedSurfaces;
  // Full squares, key pixels included: 4 * 33600 = 134400 for the set.
  i64 area = 0;
  i64 opaque = 0;
};

TSpriteSet& Sprites() {
  static TSpriteSet set;
  return set;
}

// Places spread over the surface, some clipped at its edges.
int PlaceX(size_t i, int round) { return static_cast<int>((i * 97 + round * 13) % (SURFACE_WIDTH + 40)) - 20; }
// The remainder is 0 to 519, so y is -20 to 499. For i = 9 in round 0, 549 % 520 = 29 gives y = 9.
int PlaceY(size_t i, int round) { return static_cast<int>((i * 61 + round * 7) % (SURFACE_HEIGHT + 40)) - 20; }

void DrawSet(benchmark::State& state, i32 drawMode, bool playerShades, u8 alpha) {
  TSpriteSet& set = Sprites();
  CBitmap target;
  (void)target.Create(SURFACE_WIDTH, SURFACE_HEIGHT, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  int round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < set.images.size(); ++i) {
      CVXRLEImage& image = *set.images[i];
      // The images are shared by the benchmarks and keep their mode, so it is set before each
      // draw.
      image.SetDrawMode(drawMode);
      // Each unit has its player (8 players) and some are selected.
      TVXDrawEffects effects;
      if (playerShades) effects.Add(EFFECT_PLAYER, static_cast<i32>(i % 8));
      if (i % 5 == 0) effects.Add(EFFECT_BRIGHTEN, 4);
      effects.alpha = alpha;
      image.DrawToBitmap(target, PlaceX(i, round), PlaceY(i, round), &effects);
    }
    ++round;
    benchmark::ClobberMemory();
  }
  // Counts whole sprites even where the surface edge clips them, as SdlBlits does.
  state.SetItemsProcessed(state.iterations() * set.area);
  state.counters["hit_rate"] = 1 - g_PaletteShaderCache->GetMisses() / g_PaletteShaderCache->GetCalls();
}

void BM_RLEImageShaded(benchmark::State& state) { DrawSet(state, DRAW_INDEX, false, 100); }
void BM_RLEImagePlayerColour(benchmark::State& state) { DrawSet(state, DRAW_PLAYER_COLOR, true, 100); }
void BM_RLEImagePlayerColourAlpha(benchmark::State& state) { DrawSet(state, DRAW_PLAYER_COLOR, true, 60); }

void SdlBlits(benchmark::State& state, const std::vector<SDL_Surface*>& surfaces) {
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, SURFACE_WIDTH, SURFACE_HEIGHT, 16, SDL_PIXELFORMAT_RGB555);
  int round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < surfaces.size(); ++i) {
      // Built anew for each blit, because SDL_BlitSurface writes the clipped rectangle back into
      // it.
      SDL_Rect to{PlaceX(i, round), PlaceY(i, round), surfaces[i]->w, surfaces[i]->h};
      SDL_BlitSurface(surfaces[i], nullptr, target, &to);
    }
    ++round;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * Sprites().area);
  SDL_FreeSurface(target);
}

void BM_SdlRleKeyed555(benchmark::State& state) { SdlBlits(state, Sprites().keyedSurfaces); }
void BM_SdlRlePaletted8(benchmark::State& state) { SdlBlits(state, Sprites().palettedSurfaces); }

// The opaque pixels of the set copied as plain rows: the memory bound.
void BM_MemcpyOpaquePixels(benchmark::State& state) {
  const i64 opaque = Sprites().opaque;
  std::vector<u16> from(static_cast<size_t>(opaque));
  std::vector<u16> to(static_cast<size_t>(SURFACE_WIDTH) * SURFACE_HEIGHT);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<u16>(i);
  for (auto _ : state) {
    size_t done = 0;
    while (done < from.size()) {
      const size_t n = std::min<size_t>(64, from.size() - done);
      // Runs of up to 64 pixels land 448 pixels apart. The modulus of 307200 - 64 keeps the last
      // start at 307135, so a full run still ends inside the buffer.
      std::memcpy(to.data() + (done * 7) % (to.size() - 64), from.data() + done, 2 * n);
      done += n;
    }
    benchmark::ClobberMemory();
  }
  // Reports sprite area rather than the pixels copied, so the figure compares directly with the
  // draws.
  state.SetItemsProcessed(state.iterations() * Sprites().area);
}

}  // namespace

BENCHMARK(BM_RLEImageShaded);
BENCHMARK(BM_RLEImagePlayerColour);
BENCHMARK(BM_RLEImagePlayerColourAlpha);
BENCHMARK(BM_SdlRleKeyed555);
BENCHMARK(BM_SdlRlePaletted8);
BENCHMARK(BM_MemcpyOpaquePixels);
