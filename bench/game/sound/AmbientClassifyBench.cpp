// The ambient controller's classification of a full map view (1024 x 768
// pixels: the lattice samples, the sound-giving objects in view and the
// decision) beside a bare loop that reads the same samples' exploration,
// terrain and decoration and counts them, with nothing else.

#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/TerrainGrids.h"
#include "game/sound/CVXAmbientSound.h"

namespace {

constexpr i32 BENCH_MAP = 8192;
constexpr TRect BENCH_VIEW{2048, 2048, 3071, 2815};

// A map of water, woods and plain, explored but for a band, with buildings
// here and there (one in three with a sound of its own).
struct TAmbientWorld {
  TAmbientWorld() {
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
    for (const char* name : {"Hut", "Harbour"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      if (name[0] == 'H' && name[1] == 'a') {
        c->ambientSound1 = "AmbientHarbour";
        c->ambientSound2 = "SoundHarbour";
      }
      classes.AddClass(std::move(c));
    }
    map = std::make_unique<CVXMap>(BENCH_MAP);
    g_CurrentMap = map.get();
    u32 seed = 7;
    auto next = [&seed](u32 range) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % range;
    };
    for (u32 row = 0; row < BENCH_MAP / 64; ++row) {
      for (u32 col = 0; col < BENCH_MAP / 64; ++col) {
        if (next(5) == 0) map->GetTerrain().SetType(col, row, AMBIENT_WATER_TERRAIN);
        if (next(4) == 0) map->GetDecorGrid().Set(static_cast<i32>(col * 64), static_cast<i32>(row * 64), 1);
      }
    }
    map->GetExploration().ExploreCircleExact(BENCH_MAP / 2, BENCH_MAP / 2, BENCH_MAP / 2 - 600, 1);
    for (i32 i = 0; i < 400; ++i) {
      CVXMapObj* object = nullptr;
      (void)classes.Instantiate(i % 3 ? "Hut" : "Harbour", &object);
      object->dwFlags |= AMBIENT_OBJECT_FLAG;
      object->SetPosition({static_cast<i32>(next(BENCH_MAP)), static_cast<i32>(next(BENCH_MAP))}, false, false);
    }
    savedForest = g_DecorTypes.forest;
    g_DecorTypes.forest[1] = 1;
    view = std::make_unique<CVXVisibleManager>();
    view->SetScrollBounds(TRect{});
    view->SetViewRect(BENCH_VIEW);
  }
  ~TAmbientWorld() {
    view.reset();
    g_DecorTypes.forest = savedForest;
    g_CurrentMap = nullptr;
    map.reset();
    g_SCRegistry = nullptr;
    g_GameTimers = nullptr;
    DestroyClassRegistry();
    HandleTableReset();
  }
  u32 checksum = 0;
  CGameTimers timers{&checksum};
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXVisibleManager> view;
  std::array<u8, 256> savedForest{};
};

void BM_AmbientClassifyView(benchmark::State& state) {
  TAmbientWorld world;
  CVXAmbientSound ambient(nullptr);
  i32 x = 0;
  for (auto _ : state) {
    // A new position marks the view dirty; the inactive controller classifies it.
    ambient.OnViewMoved(x ^= 1, 0);
    benchmark::DoNotOptimize(ambient.GetAmbientClass());
  }
  state.counters["water"] = ambient.GetCounts().water;
  state.counters["forest"] = ambient.GetCounts().forest;
  state.counters["hidden"] = ambient.GetCounts().hidden;
}
BENCHMARK(BM_AmbientClassifyView);

// The peer: the same lattice over the same rectangle, the three grids read
// and counted.
void BM_BareLoopOverViewCells(benchmark::State& state) {
  TAmbientWorld world;
  const TRect& v = world.view->GetViewRect();
  TRect rect = CVXVisibleManager::ScreenRectToMapRect(v.left, v.top, v.right, v.bottom);
  rect.Inflate(-192, -192, -192, -192);
  rect.Intersect(world.map->GetBounds());
  const CVXExploration& exploration = world.map->GetExploration();
  const CVXTerrainGrids& terrain = world.map->GetTerrain();
  const CDecorGrid& decor = world.map->GetDecorGrid();
  for (auto _ : state) {
    i32 water = 0, forest = 0, hidden = 0;
    for (i32 y = rect.top; y < rect.bottom; y += 64) {
      for (i32 x = rect.left; x < rect.right; x += 64) {
        if (exploration.IsExplored({x, y}, 0)) {
          water += terrain.GetTypeAt(x, y) == AMBIENT_WATER_TERRAIN;
          forest += g_DecorTypes.forest[decor.Get(x, y) & 0xFF];
        } else {
          ++hidden;
        }
      }
    }
    benchmark::DoNotOptimize(water);
    benchmark::DoNotOptimize(forest);
    benchmark::DoNotOptimize(hidden);
  }
}
BENCHMARK(BM_BareLoopOverViewCells);

}  // namespace
