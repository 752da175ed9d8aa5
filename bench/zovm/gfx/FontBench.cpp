// Anti-aliased text on a 16-bit (5-5-5) surface: the engine's pre-rendered
// glyph runs (layout + shading through the shade table) beside SDL_ttf's
// blended rendering of the same string from the same font at the same pixel
// size, blitted onto a 5-5-5 surface as a game would have to.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <memory>
#include <string>

#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/TextShadeCache.h"
#include "tests/support/BuildPaths.h"

namespace {

constexpr char TEXT[] =
    "The quick brown fox jumps over the lazy dog; \xC3\x85ngstr\xC3\xB6m, \xC5\x81\xC3\xB3"
    "d\xC5\xBA.";
constexpr int PIXEL_SIZE = 13;  // UiSmall.abcf is rendered at 13 pixels

i64 GlyphCount() {
  i64 n = 0;
  for (const char* p = TEXT; *p; ++p) n += (static_cast<u8>(*p) & 0xC0) != 0x80;
  return n;
}

void BM_AAText_Engine(benchmark::State& state) {
  if (FileSystemInit(32) || RegisterWinFileService()) {
    state.SkipWithError("no file system");
    return;
  }
  TErrorId error = nullptr;
  std::unique_ptr<CAAFont> font = LoadAAFont((BinaryDir() + "/content/fonts/data/fonts/UiSmall.abcf").c_str(), &error);
  if (!font) {
    state.SkipWithError("UiSmall.abcf missing: build the zv_fonts target");
  } else {
    CreateTextShadeCache();
    CBitmap bitmap;
    if (bitmap.Create(1024, 32, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) state.SkipWithError("no bitmap");
    CMemoryDC dc(&bitmap);
    dc.FillRect(TWinRect{0, 0, 1023, 31}, 0x1084);
    for (auto _ : state) {
      FontDrawText(&dc, font.get(), 4, 4, TEXT, -1, Pixel555(250, 220, 120));
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * GlyphCount());
    DestroyTextShadeCache();
  }
  font.reset();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}
BENCHMARK(BM_AAText_Engine);

// SDL_ttf renders the string to a 32-bit surface with alpha; blitting it onto
// the 5-5-5 back buffer blends and converts.
void SdlTtf(benchmark::State& state, bool blit) {
  if (TTF_Init() != 0) {
    state.SkipWithError("TTF_Init failed");
    return;
  }
  TTF_Font* font = TTF_OpenFont(ZV_DEJAVU_FONT, PIXEL_SIZE);
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 1024, 32, 16, SDL_PIXELFORMAT_RGB555);
  if (!font || !target) {
    state.SkipWithError("SDL_ttf font or surface missing");
  } else {
    SDL_FillRect(target, nullptr, 0x1084);
    const SDL_Color colour{250, 220, 120, 255};
    for (auto _ : state) {
      SDL_Surface* text = TTF_RenderUTF8_Blended(font, TEXT, colour);
      if (blit) {
        SDL_Rect where{4, 4, 0, 0};
        SDL_BlitSurface(text, nullptr, target, &where);
      }
      SDL_FreeSurface(text);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * GlyphCount());
  }
  if (target) SDL_FreeSurface(target);
  if (font) TTF_CloseFont(font);
  TTF_Quit();
}

void BM_AAText_SdlTtfBlendedBlit(benchmark::State& state) { SdlTtf(state, true); }
BENCHMARK(BM_AAText_SdlTtfBlendedBlit);

void BM_AAText_SdlTtfBlendedOnly(benchmark::State& state) { SdlTtf(state, false); }
BENCHMARK(BM_AAText_SdlTtfBlendedOnly);

}  // namespace
