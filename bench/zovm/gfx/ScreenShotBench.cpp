// A screenshot of a 1024 x 768 screen of 16 bits (5-5-5), as the console's
// ScreenShot and the map view's print-screen key make one: the screen
// surface copied into a new bitmap of the same size, then written as an
// uncompressed BMP file. Beside it SDL doing the same work: the surface
// copied (SDL_ConvertSurface to its own format) and written with
// SDL_SaveBMP. Both write into a fresh folder of the temporary directory; the
// goal is at most 1.5 times SDL's time.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"

namespace {

constexpr i16 WIDTH = 1024;
constexpr i16 HEIGHT = 768;

u16 ScreenPixel(int x, int y) { return static_cast<u16>(((x >> 3) << 10 | (y >> 3) << 5 | ((x ^ y) & 31)) & 0x7FFF); }

// A fresh folder with the file service over the disk; removed at the end.
class CShotFolder {
 public:
  CShotFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv_shot_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
    files = !path.empty() && !FileSystemInit(32) && !RegisterWinFileService();
  }
  ~CShotFolder() {
    if (files) {
      (void)UnregisterWinFileService();
      (void)FileSystemShutdown();
    }
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
  bool files = false;
};

void BM_ScreenShotCopyAndSaveBmp(benchmark::State& state) {
  CShotFolder folder;
  CBitmap screen;
  if (!folder.files || screen.Create(WIDTH, HEIGHT, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
    state.SkipWithError("no folder or no screen bitmap");
    return;
  }
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) screen.SetPixel(x, y, ScreenPixel(x, y));
  }
  const std::string file = folder.path + "/frame0000.bmp";
  for (auto _ : state) {
    CBitmap copy(screen);
    if (SaveBmp(file.c_str(), &copy)) state.SkipWithError("SaveBmp failed");
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * WIDTH * HEIGHT * 2);
}
BENCHMARK(BM_ScreenShotCopyAndSaveBmp)->Unit(benchmark::kMillisecond);

void BM_SdlCopyAndSaveBmp(benchmark::State& state) {
  CShotFolder folder;
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 16, SDL_PIXELFORMAT_RGB555);
  if (folder.path.empty() || !screen) {
    state.SkipWithError("no folder or no surface");
    if (screen) SDL_FreeSurface(screen);
    return;
  }
  for (int y = 0; y < HEIGHT; ++y) {
    auto* row = reinterpret_cast<u16*>(static_cast<u8*>(screen->pixels) + y * screen->pitch);
    for (int x = 0; x < WIDTH; ++x) row[x] = ScreenPixel(x, y);
  }
  const std::string file = folder.path + "/frame_sdl.bmp";
  for (auto _ : state) {
    SDL_Surface* copy = SDL_ConvertSurface(screen, screen->format, 0);
    if (!copy || SDL_SaveBMP(copy, file.c_str()) != 0) state.SkipWithError("SDL_SaveBMP failed");
    if (copy) SDL_FreeSurface(copy);
  }
  SDL_FreeSurface(screen);
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * WIDTH * HEIGHT * 2);
}
BENCHMARK(BM_SdlCopyAndSaveBmp)->Unit(benchmark::kMillisecond);

}  // namespace
