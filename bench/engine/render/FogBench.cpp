// The fog of war over a 1024 x 768 view of an 8192 map with 1,000 units of
// sight 300 walking in a 3000-unit square. Cases: drawing the fog over the
// whole view (dithered darkening, the units' clear circles, black where
// nothing was explored) with the view among the units (mostly clear), at
// the square's edge (mixed) and far from it (all fogged: every pixel
// darkened), beside memcpy of the screen's bytes; the fog's recompute of
// its window after every unit moved, beside a brute-force pass that gives
// every cell the best value over all units. Goals: drawing close to a copy
// of the screen, the recompute well below the brute-force pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CDC.h"

namespace {

constexpr i32 VIEW_W = 1024;
constexpr i32 VIEW_H = 768;
constexpr i32 UNITS = 1000;
constexpr i32 SIGHT = 300;
// The units walk in this map rect around the view's window.
constexpr TRect AREA{1000, 1000, 4000, 4000};

struct TScene {
  explicit TScene(TPoint viewAt = {1500, 1200}) {
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(8192);
    g_CurrentMap = map.get();
    // Explored but for the map's far corners, which stay black.
    map->GetExploration().ExploreCircleExact(4096, 4096, 5000, 1);
    unitClass.name = "Unit";
    unitClass.sight = SIGHT;
    std::mt19937 rng(7);
    for (i32 i = 0; i < UNITS; ++i) {
      auto* u = new CVXMapObj(&unitClass, THandleKind::ASYNC, &timers->syncManager);
      u->dwFlags |= MAPOBJ_UNIT | 1;
      u->SetPosition(RandomPoint(rng), false, false);
      units.push_back(u);
    }
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetScrollBounds({0, 0, 8191, 8191});
    fog = new CVXFog(&timers->realTimeManager);
    manager->SetViewRect({viewAt.x, viewAt.y, viewAt.x + VIEW_W - 1, viewAt.y + VIEW_H - 1});

    surface = std::make_unique<CBitmap>();
    (void)surface->Create(VIEW_W, VIEW_H, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    copy = std::make_unique<CBitmap>();
    (void)copy->Create(VIEW_W, VIEW_H, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    for (i32 y = 0; y < VIEW_H; ++y) {
      for (i32 x = 0; x < VIEW_W; ++x) surface->SetPixel(x, y, static_cast<u32>(x * 37 + y * 101) & 0x7FFF);
    }
  }
  ~TScene() {
    manager.reset();  // the fog goes with the view's visibles
    g_CurrentMap = nullptr;
    map.reset();  // the cells delete the units
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
  }

  static TPoint RandomPoint(std::mt19937& rng) {
    return {AREA.left + static_cast<i32>(rng() % static_cast<u32>(AREA.right - AREA.left)),
            AREA.top + static_cast<i32>(rng() % static_cast<u32>(AREA.bottom - AREA.top))};
  }
  // Every unit takes one step of up to 24 units in each axis.
  void MoveUnits() {
    for (size_t i = 0; i < units.size(); ++i) {
      CVXMapObj* u = units[i];
      TPoint p{u->Pos.x + static_cast<i32>((step * 7 + i * 13) % 49) - 24,
               u->Pos.y + static_cast<i32>((step * 11 + i * 5) % 49) - 24};
      p.ClampToRect(AREA);
      u->SetPosition(p, false, false);
    }
    ++step;
  }

  u32 checksum = 0;
  u32 step = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  CVXScriptClass unitClass;
  std::vector<CVXMapObj*> units;
  std::unique_ptr<CVXVisibleManager> manager;
  CVXFog* fog = nullptr;
  std::unique_ptr<CBitmap> surface;
  std::unique_ptr<CBitmap> copy;
};

// Screen top-left corners of the view: among the units, at their square's
// edge, far from them.
constexpr TPoint DRAW_VIEWS[] = {{1500, 1200}, {3500, 1200}, {5000, 4600}};

void BM_FogDraw(benchmark::State& state) {
  TScene scene(DRAW_VIEWS[state.range(0)]);
  CMemoryDC dc(scene.surface.get());
  const TRect& view = scene.manager->GetViewRect();
  dc.OffsetOrigin(static_cast<i16>(-view.left), static_cast<i16>(-view.top));
  dc.SetClipRect({static_cast<i16>(view.left), static_cast<i16>(view.top), static_cast<i16>(view.right),
                  static_cast<i16>(view.bottom)});
  TVXZBinEntry& entry = scene.fog->zEntry;
  for (auto _ : state) {
    scene.fog->Draw(dc, entry);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * VIEW_W * VIEW_H * 2);
}
BENCHMARK(BM_FogDraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ScreenMemcpy(benchmark::State& state) {
  TScene scene;
  const size_t bytes = static_cast<size_t>(VIEW_W) * VIEW_H * 2;
  TMemLock from(scene.surface->GetPixels()), to(scene.copy->GetPixels());
  for (auto _ : state) {
    std::memcpy(to.Get(), from.Get(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<i64>(bytes));
}
BENCHMARK(BM_ScreenMemcpy)->Unit(benchmark::kMicrosecond);

void BM_FogRecompute(benchmark::State& state) {
  TScene scene;
  for (auto _ : state) {
    scene.MoveUnits();
    scene.fog->Recompute(scene.fog->GetWindow(), false);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * UNITS);
}
BENCHMARK(BM_FogRecompute)->Unit(benchmark::kMicrosecond);

// Every cell of the window asks every unit: the same sight values, no cells
// or circles to narrow the search.
void BM_FogRecomputeBruteForce(benchmark::State& state) {
  TScene scene;
  const TRect window = scene.fog->GetWindow();
  const i32 cols = scene.fog->GetStride(), rows = scene.fog->GetRows();
  std::vector<u16> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  const float f = static_cast<float>(SIGHT) * SIGHT, g = static_cast<float>(SIGHT - 32) * (SIGHT - 32);
  const float h = 7680.0f / (f - g);
  for (auto _ : state) {
    scene.MoveUnits();
    for (i32 row = 0; row < rows; ++row) {
      for (i32 col = 0; col < cols; ++col) {
        const i32 x = window.left + 16 * col, y = window.top + 16 * row;
        i32 best = FOG_FOGGED;
        for (const CVXMapObj* u : scene.units) {
          const i64 dx = x - u->Pos.x, dy = y - u->Pos.y;
          const float t = static_cast<float>(dx * dx + dy * dy);
          if (t > f) continue;
          best = std::max(best, t <= g ? i32{FOG_SIGHT} : static_cast<i32>((f - t) * h) + FOG_FOGGED);
        }
        cells[static_cast<size_t>(row * cols + col)] = static_cast<u16>(best);
      }
    }
    benchmark::DoNotOptimize(cells.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * UNITS);
}
BENCHMARK(BM_FogRecomputeBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
