// The area tools' drawing: every area of a map darkened and outlined over a
// 1920 x 1080 view (24 areas, circles of radius 300 and 400 x 400
// rectangles in a grid over the view, together covering about 90 % of it),
// beside a memset of the whole 16-bit screen. Goal: within 3 times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/game/services/GameBenchWorld.h"
#include "editor/tools/CVXAreaToolWnd.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXArea.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"

namespace {

constexpr u32 AREA_BENCH_MAP = 8192;
constexpr i32 AREA_SCREEN_W = 1920;
constexpr i32 AREA_SCREEN_H = 1080;

struct TAreaBenchWorld : game_bench::TWorldBase {
  TAreaBenchWorld() : map(AREA_BENCH_MAP) {
    GetLog().enabled = 0;
    g_CurrentMap = &map;
    areaClass.name = "Area";
    // 6 x 4 areas, 320 map units apart across and 384 down (272 screen rows).
    for (i32 row = 0; row < 4; ++row) {
      for (i32 col = 0; col < 6; ++col) {
        auto* area = new CVXArea(&areaClass);
        const TPoint c{160 + 320 * col, 192 + 384 * row};
        if ((row + col) % 2 == 0) {
          area->SetCircle(c, 300);
        } else {
          area->SetRect({c.x - 199, c.y - 199, c.x + 200, c.y + 200});
        }
      }
    }
    RebuildAreaList();
    (void)screen.Create(AREA_SCREEN_W, AREA_SCREEN_H, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  }
  ~TAreaBenchWorld() {
    map.ClearCells();
    RebuildAreaList();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }

  CVXMap map;
  CVXScriptClass areaClass;
  CBitmap screen;
};

TAreaBenchWorld& AreaWorld() {
  static TAreaBenchWorld world;
  return world;
}

void BM_DrawAreasOver1080p(benchmark::State& state) {
  TAreaBenchWorld& world = AreaWorld();
  CMemoryDC dc(&world.screen);
  dc.FillRect(TWinRect{0, 0, AREA_SCREEN_W - 1, AREA_SCREEN_H - 1}, 0x7FFF);
  const TRect view{0, 0, AREA_SCREEN_W - 1, AREA_SCREEN_H - 1};
  for (auto _ : state) {
    DrawAllAreas(dc, world.map, view);
    benchmark::ClobberMemory();
  }
  state.counters["areas"] = static_cast<double>(GetAreaList().size());
}
BENCHMARK(BM_DrawAreasOver1080p);

void BM_MemsetScreen1080p(benchmark::State& state) {
  TAreaBenchWorld& world = AreaWorld();
  TMemLock lock(world.screen.GetPixels());
  u8* pixels = world.screen.GetPixelAddress(0, 0);
  const size_t bytes = static_cast<size_t>(world.screen.GetPitch()) * AREA_SCREEN_H;
  i32 value = 0;
  for (auto _ : state) {
    std::memset(pixels, value++ & 0xFF, bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetScreen1080p);

}  // namespace

