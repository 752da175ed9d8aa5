// The whole-map pictures of the largest map (32768 units): the minimap's
// rebuild at 256 and 512 pixels (terrain lit by the light grid, a
// decoration on every 8th cell, 2,000 objects: units, diamonds) and the zoom
// picture (terrain at twice the final size through the corner masks, heights
// and light, halving, objects and decorations sorted, dither to 15 bits).
// Peers: memcpy of the 512 x 512 minimap picture, and memcpy of the zoom
// picture's 2048 x 1448 24-bit work picture. Goals: a rebuild under 2 ms, the
// zoom picture under 1 s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/MiniMapPicture.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "zovm/gfx/CBitmap.h"

namespace {

constexpr u32 MAP_SIZE = 32768;
constexpr i32 OBJECTS = 2000;

struct TMiniMapScene {
  TMiniMapScene() {
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    g_SCRegistry = &classes;
    auto unit = std::make_unique<CVXScriptClass>();
    unit->name = "Unit";
    classes.AddClass(std::move(unit));
    auto hut = std::make_unique<CVXScriptClass>();
    hut->name = "Hut";
    hut->radius = 300;
    classes.AddClass(std::move(hut));
    map = std::make_unique<CVXMap>(MAP_SIZE);
    g_CurrentMap = map.get();
    std::mt19937 rng(7);
    CVXTerrainGrids& grids = map->GetTerrain();
    for (u32 n = 0; n < 16; ++n) types[n].minimapColour = static_cast<u16>(0x0EA5 + n * 0x0421);
    for (u32 y = 0; y < MAP_SIZE / 64; ++y) {
      for (u32 x = 0; x < MAP_SIZE / 64; ++x) {
        grids.SetType(x, y, (x / 7 + y / 5 + rng() % 2) % 8);
        if (rng() % 8 == 0) map->GetDecorGrid().Set(static_cast<i32>(x * 64), static_cast<i32>(y * 64), 0x2301);
      }
    }
    for (u32 y = 0; y < MAP_SIZE / 32; ++y) {
      for (u32 x = 0; x < MAP_SIZE / 32; ++x) {
        grids.SetLight(x, y, 10 + rng() % 14);
        grids.SetHeight(x, y, (x + y) % 64);
      }
    }
    for (i32 i = 0; i < OBJECTS; ++i) {
      CVXMapObj* o = nullptr;
      (void)classes.Instantiate(i % 2 ? "Unit" : "Hut", &o);
      o->dwFlags |= (1u << (i % 8)) | (i % 2 ? MAPOBJ_UNIT : MAPOBJ_BUILDING);
      o->SetPosition({static_cast<i32>(rng() % MAP_SIZE), static_cast<i32>(rng() % MAP_SIZE)}, false, false);
    }
  }
  ~TMiniMapScene() {
    g_CurrentMap = nullptr;
    map.reset();
    g_SCRegistry = nullptr;
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
  }

  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  CVXTerrainTypeList types;
};

TMiniMapScene& Scene() {
  static TMiniMapScene scene;
  return scene;
}

void BM_MiniMapRebuild(benchmark::State& state) {
  TMiniMapScene& scene = Scene();
  const i32 size = static_cast<i32>(state.range(0));
  CBitmap picture;
  for (auto _ : state) {
    if (BuildMiniMapPicture(picture, size, size, *scene.map, scene.types)) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(picture.GetPixels());
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_MiniMapRebuild)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// Peer: copying the finished 512 x 512 picture.
void BM_MiniMapPictureCopy(benchmark::State& state) {
  std::vector<u16> from(512 * 512, 0x1234), to(512 * 512);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 2);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MiniMapPictureCopy)->Unit(benchmark::kMicrosecond);

void BM_ZoomPicture(benchmark::State& state) {
  TMiniMapScene& scene = Scene();
  TZoomPictureSources sources;
  sources.map = scene.map.get();
  sources.types = &scene.types;
  for (auto _ : state) {
    std::unique_ptr<CBitmap> picture;
    if (BuildZoomPicture(sources, picture)) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(picture.get());
  }
}
BENCHMARK(BM_ZoomPicture)->Unit(benchmark::kMillisecond);

// Peer: copying the zoom picture's 24-bit work picture once.
void BM_ZoomWorkPictureCopy(benchmark::State& state) {
  std::vector<u8> from(2048 * 1448 * 3, 0x5A), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ZoomWorkPictureCopy)->Unit(benchmark::kMillisecond);

}  // namespace
