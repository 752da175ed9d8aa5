// The control gallery at 1024 x 768: a full repaint of the desktop into the
// 5-5-5 back buffer, and one button click from the mouse event to painted
// pixels (headless) and to the screen (SDL offscreen window, software
// renderer). Peers: a memcpy of the 1.5 MB frame (the bandwidth floor) and
// SDL tiling the same ground picture over the frame with SDL_BlitSurface.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <SDL.h>

#include "game/shell/MountPacks.h"
#include "game/ui/SampleScene.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "tests/support/BuildPaths.h"


namespace {

constexpr i16 WIDTH = 1024;
constexpr i16 HEIGHT = 768;
constexpr TWinRect SCREEN{0, 0, WIDTH - 1, HEIGHT - 1};

// The program's file tree (the built packs of the run folder), the text
// shade tables and the resource cache, for the whole run.
struct TFileTree {
  TFileTree() {
    ok = chdir((BinaryDir() + "/run").c_str()) == 0 && FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr &&
         root.MountPacks("zvgame", nullptr) == nullptr;
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
  }
  CVXRootFileSystem root;
  std::unique_ptr<TResourceCacheScope> cache;
  bool ok = false;
};

TFileTree& Tree() {
  static TFileTree tree;
  return tree;
}

// The gallery on a headless desktop.
struct THeadlessGallery {
  THeadlessGallery() : desk(WIDTH, HEIGHT) {
    if (Tree().ok) gallery = CSampleGallery::Create(desk.desktop, &desk.app, nullptr);
    Settle();
  }
  ~THeadlessGallery() { gallery.reset(); }
  void Settle() {
    desk.osWindow.Idle();
    desk.heap.DispatchDue(desk.clock.Ticks(), 100);
    desk.osWindow.Idle();
  }
  THeadlessDesktop desk;
  std::unique_ptr<CSampleGallery> gallery;
};

// Whether the file tree is there and (when asked) the gallery was built;
// skips the benchmark otherwise.
bool Ready(benchmark::State& state, const CSampleGallery* gallery, bool needGallery = true) {
  if (!Tree().ok) {
    state.SkipWithError("the run folder's packs could not be mounted");
    return false;
  }
  if (needGallery && !gallery) {
    state.SkipWithError("the gallery could not be built");
    return false;
  }
  return true;
}

TWinPoint Centre(CWindow* window) {
  TWinRect r;
  window->GetRect(&r);
  return TWinPoint{static_cast<i16>((r.left + r.right) / 2), static_cast<i16>((r.top + r.bottom) / 2)};
}

void BM_GalleryFullRepaint(benchmark::State& state) {
  THeadlessGallery g;
  if (!Ready(state, g.gallery.get())) return;
  for (auto _ : state) {
    g.desk.desktop->InvalidateRect(SCREEN, nullptr, 0);
    g.desk.desktop->Flush();
    benchmark::DoNotOptimize(g.desk.osWindow.surface.GetPixels());
  }
  state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_GalleryFullRepaint)->Unit(benchmark::kMicrosecond);

// One event of a click (the press or the release, alternately) on the
// "Open gate" button, from the desktop's mouse message to the repainted
// back buffer and the command delivered.
void BM_ButtonEventToPaintedPixels(benchmark::State& state) {
  THeadlessGallery g;
  if (!Ready(state, g.gallery.get())) return;
  const TWinPoint p = Centre(g.gallery->Find(GALLERY_OPEN));
  g.desk.Mouse(UIM_MOUSEMOVE, p.x, p.y);
  g.Settle();
  bool down = false;
  for (auto _ : state) {
    down = !down;
    g.desk.Mouse(down ? UIM_LBUTTONDOWN : UIM_LBUTTONUP, p.x, p.y);
    g.Settle();
  }
  state.counters["commands"] = static_cast<double>(g.gallery->GetState().opened);
}
BENCHMARK(BM_ButtonEventToPaintedPixels)->Unit(benchmark::kMicrosecond);

// The same on an SDL window: the painted rects are uploaded into the
// streaming texture and the frame is presented.
void BM_ButtonEventToScreen(benchmark::State& state) {
  if (!Ready(state, nullptr, false)) return;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  CClockOverride clock(1000, 0);
  CDesktopMessageHeap heap(1024, 10);
  CWin32App app(&heap);
  auto* window = static_cast<CWin32Window*>(app.CreateWindow());
  if (!window || window->SetRect(SCREEN, 1) || window->SetSurfaceType(-1) || window->Open()) {
    state.SkipWithError("no SDL window");
    return;
  }
  auto* desktop = MakeWindow<CDesktop>(window);
  desktop->SetRect(SCREEN, 0, 0);
  std::unique_ptr<CSampleGallery> gallery = CSampleGallery::Create(desktop, &app, nullptr);
  if (!Ready(state, gallery.get())) return;
  for (int i = 0; i < 5; ++i) app.PumpMessages();
  const TWinPoint p = Centre(gallery->Find(GALLERY_OPEN));
  auto mouse = [&](u32 id) {
    (void)window->Notify(id, PackWinPoint(p), 0, nullptr);
    (void)app.PumpMessages();
  };
  mouse(UIM_MOUSEMOVE);
  bool down = false;
  for (auto _ : state) {
    down = !down;
    mouse(down ? UIM_LBUTTONDOWN : UIM_LBUTTONUP);
  }
  gallery.reset();
}
BENCHMARK(BM_ButtonEventToScreen)->Unit(benchmark::kMicrosecond);

// Peer: copying a whole 1024 x 768 16-bit frame.
void BM_PeerMemcpyFrame(benchmark::State& state) {
  std::vector<u16> from(size_t{WIDTH} * HEIGHT, 0x1234);
  std::vector<u16> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(u16));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_PeerMemcpyFrame)->Unit(benchmark::kMicrosecond);

// Peer: SDL tiling a 64 x 64 5-5-5 picture over a 1024 x 768 5-5-5 frame.
void BM_PeerSdlTiledFrame(benchmark::State& state) {
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 16, SDL_PIXELFORMAT_RGB555);
  SDL_Surface* tile = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 16, SDL_PIXELFORMAT_RGB555);
  if (!frame || !tile) {
    state.SkipWithError("no SDL surfaces");
    return;
  }
  auto* pixels = static_cast<u16*>(tile->pixels);
  for (int i = 0; i < 64 * 64; ++i) pixels[i] = static_cast<u16>(i * 37);
  for (auto _ : state) {
    for (int y = 0; y < HEIGHT; y += 64) {
      for (int x = 0; x < WIDTH; x += 64) {
        SDL_Rect at{x, y, 64, 64};
        SDL_BlitSurface(tile, nullptr, frame, &at);
      }
    }
    benchmark::DoNotOptimize(frame->pixels);
  }
  state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
  SDL_FreeSurface(tile);
  SDL_FreeSurface(frame);
}
BENCHMARK(BM_PeerSdlTiledFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
