// The console's ScreenShot of a 1024 x 768 screen of 16-bit pixels: the
// copy of the surface written as "frame%04d.bmp" through a temporary file
// that then takes the name; the goal is within 1.5 times the peer. Peer:
// SDL_SaveBMP of an SDL surface of the same size and pixels, written to its
// name directly, as a program using SDL would save its screen.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <SDL.h>

#include "game/services/ConsoleMapCommands.h"
#include "game/shell/ConsoleCommandsGame.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CBitmap.h"

namespace {

constexpr i16 SHOT_WIDTH = 1024;
constexpr i16 SHOT_HEIGHT = 768;

u16 ShotPixel(i32 x, i32 y) { return static_cast<u16>((x * 7) ^ (y * 13)) & 0x7FFF; }

// The screen as the game's window holds it, handed to the command.
class CBenchScreen : public IVXConsoleView {
 public:
  CBenchScreen() {
    if (surface.Create(SHOT_WIDTH, SHOT_HEIGHT, PIXEL_555, nullptr, ROW_KEEP, 0)) return;
    for (i32 y = 0; y < SHOT_HEIGHT; ++y) {
      for (i32 x = 0; x < SHOT_WIDTH; ++x) surface.SetPixel(x, y, ShotPixel(x, y));
    }
  }
  TErrorId WriteScreen(CFile& file) override { return WriteScreenCopy(surface, file); }
  CBitmap surface;
};

// A fresh folder as the current one, with the file service over it.
struct TShotFolder {
  TShotFolder() {
    char pattern[] = "/tmp/zvshotbenchXXXXXX";
    folder = mkdtemp(pattern) ? pattern : "";
    previous = std::filesystem::current_path();
    if (!folder.empty()) std::filesystem::current_path(folder);
    // Another benchmark of this run may hold the program's file tree for the
    // whole run: its service is used, and left to it.
    const char* root = "";
    u16 limit = 0, index = 0;
    ownsService = FindFileService(&root, &limit, &index) == nullptr;
    ok = !folder.empty() && (!ownsService || (FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr));
  }
  ~TShotFolder() {
    if (ownsService) {
      (void)UnregisterWinFileService();
      (void)FileSystemShutdown();
    }
    std::filesystem::current_path(previous);
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  std::filesystem::path previous;
  bool ownsService = false;
  bool ok = false;
};

void BM_ConsoleScreenShot(benchmark::State& state) {
  TShotFolder folder;
  CBenchScreen screen;
  if (!folder.ok || !screen.surface.GetPixels()) {
    state.SkipWithError("no file service or picture");
    return;
  }
  const TServiceRegistration<IVXConsoleView> registration(g_ConsoleView, screen);
  for (auto _ : state) {
    if (SaveScreenShot()) {
      state.SkipWithError("the screenshot failed");
      return;
    }
  }
}
BENCHMARK(BM_ConsoleScreenShot)->Unit(benchmark::kMillisecond);

void BM_SdlSaveBmp(benchmark::State& state) {
  TShotFolder folder;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, SHOT_WIDTH, SHOT_HEIGHT, 16, SDL_PIXELFORMAT_RGB555);
  if (!folder.ok || !surface) {
    state.SkipWithError("no folder or surface");
    return;
  }
  for (i32 y = 0; y < SHOT_HEIGHT; ++y) {
    auto* row = reinterpret_cast<u16*>(static_cast<u8*>(surface->pixels) + y * surface->pitch);
    for (i32 x = 0; x < SHOT_WIDTH; ++x) row[x] = ShotPixel(x, y);
  }
  u32 frame = 0;
  for (auto _ : state) {
    const std::string name = "sdl" + std::to_string(frame++) + ".bmp";
    if (SDL_SaveBMP(surface, name.c_str()) != 0) {
      state.SkipWithError("SDL_SaveBMP failed");
      break;
    }
  }
  SDL_FreeSurface(surface);
}
BENCHMARK(BM_SdlSaveBmp)->Unit(benchmark::kMillisecond);

}  // namespace
