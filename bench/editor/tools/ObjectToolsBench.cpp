// The editor's object tools on a 16384-unit map.
// - The placement feedback's verdict over a block of 100 units (10 x 10,
//   48 apart) that a drag shows, beside the bare placement test of the same
//   positions (the entity, the map's rect, the terrain type and the pass bit
//   read straight from the objects). Goal: within 1.5 times.
// - A rubber band over 5,000 units (one drag step picking the units under a
//   quarter of the map's width and height, about 400, the band held where
//   the last step left it as a slow drag does) beside a scan of all 5,000
//   objects testing each position against the same map rect. Goal: faster.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/CVXObjectFeedback.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/TerrainGrids.h"
#include "game/objects/CVXUnit.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 OBJECT_BENCH_MAP = 16384;
constexpr i32 BLOCK_SIDE = 10;
constexpr i32 BLOCK_STEP = 48;
constexpr i32 BAND_UNITS = 5000;

struct TObjectBenchWorld : game_bench::TWorldBase {
  TObjectBenchWorld() : map(OBJECT_BENCH_MAP) {
    GetLog().enabled = 0;
    g_CurrentMap = &map;
    auto root = std::make_unique<CVXScriptClass>();
    root->name = "Unit";
    root->radius = 20;
    root->entity = &entity;
    root->entityResolved = 1;
    unitClass = &registry.AddClass(std::move(root));
    g_SCRegistry = &registry;
  }
  ~TObjectBenchWorld() {
    map.ClearCells();
    g_SCRegistry = nullptr;
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXUnit* Unit(TPoint at) {
    auto* unit = new CVXUnit(unitClass);
    unit->SetPlayer(0);
    unit->SetPosition(at, false, false);
    return unit;
  }

  TVXEntityDescFull entity;
  CVXMap map;
  CVXSCRegistry registry;
  CVXScriptClass* unitClass = nullptr;
};

// What the verdict of a unit comes to, without the feedback around it.
bool BarePlacementTest(CVXMap& map, const CVXMapObj& object) {
  if (!object.GetEntity() || object.Pos == g_NoPoint || !object.Pos.IsInRect(map.GetBounds())) return false;
  if (map.GetTerrain().GetTypeAt(object.Pos.x, object.Pos.y) == TERRAIN_DEEP_WATER) return false;
  return !map.IsPassBlocked(object.Pos.x, object.Pos.y);
}

std::vector<CVXMapObj*> PlaceBlock(TObjectBenchWorld& world) {
  std::vector<CVXMapObj*> block;
  for (i32 y = 0; y < BLOCK_SIDE; ++y) {
    for (i32 x = 0; x < BLOCK_SIDE; ++x) block.push_back(world.Unit({4000 + x * BLOCK_STEP, 4000 + y * BLOCK_STEP}));
  }
  return block;
}

void BM_FeedbackBlockCheck(benchmark::State& state) {
  TObjectBenchWorld world;
  const std::vector<CVXMapObj*> block = PlaceBlock(world);
  CVXObjectFeedback feedback;
  for (CVXMapObj* unit : block) feedback.AddObject(*unit);
  for (auto _ : state) benchmark::DoNotOptimize(feedback.AllPlaceable());
  state.SetItemsProcessed(state.iterations() * static_cast<i64>(block.size()));
  for (CVXMapObj* unit : block) feedback.RemoveObject(*unit, false);
}
BENCHMARK(BM_FeedbackBlockCheck);

void BM_BarePlacementOfBlock(benchmark::State& state) {
  TObjectBenchWorld world;
  const std::vector<CVXMapObj*> block = PlaceBlock(world);
  for (auto _ : state) {
    bool all = true;
    for (CVXMapObj* unit : block) all = all && BarePlacementTest(world.map, *unit);
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<i64>(block.size()));
}
BENCHMARK(BM_BarePlacementOfBlock);

std::vector<CVXMapObj*> ScatterUnits(TObjectBenchWorld& world) {
  std::vector<CVXMapObj*> units;
  game_bench::TPlaces next(5);
  const i32 side = static_cast<i32>(OBJECT_BENCH_MAP) - 2048;
  for (i32 i = 0; i < BAND_UNITS; ++i) {
    units.push_back(world.Unit({1024 + next(static_cast<u32>(side)), 1024 + next(static_cast<u32>(side))}));
  }
  return units;
}

// The band: a quarter of the map's width and height, from its first quarter.
TRect BandScreenRect() {
  const i32 q = static_cast<i32>(OBJECT_BENCH_MAP) / 4;
  const TPoint a = CVXVisibleManager::MapToScreen(q, q), b = CVXVisibleManager::MapToScreen(2 * q, 2 * q);
  return {a.x, a.y, b.x, b.y};
}

void BM_RubberBandOver5000(benchmark::State& state) {
  TObjectBenchWorld world;
  (void)ScatterUnits(world);
  CVXDefaultToolWnd tool;
  const TRect band = BandScreenRect();
  tool.OnLeftDown(band.left, band.top);
  size_t picked = 0;
  for (auto _ : state) {
    tool.OnLeftDrag(band.right, band.bottom);
    picked = tool.GetPendingCount();
    benchmark::DoNotOptimize(picked);
  }
  tool.OnLeftUp(band.right, band.bottom);
  state.counters["picked"] = static_cast<double>(picked);
}
BENCHMARK(BM_RubberBandOver5000);

void BM_ScanAllObjectsForBand(benchmark::State& state) {
  TObjectBenchWorld world;
  const std::vector<CVXMapObj*> units = ScatterUnits(world);
  const TRect band = BandScreenRect();
  const TRect mapRect = CVXVisibleManager::ScreenRectToMapRect(band.left, band.top, band.right, band.bottom);
  std::vector<THandle> picked;
  for (auto _ : state) {
    picked.clear();
    for (CVXMapObj* unit : units) {
      if (unit->Pos.IsInRect(mapRect)) picked.push_back(unit->handle);
    }
    benchmark::DoNotOptimize(picked.data());
  }
  state.counters["picked"] = static_cast<double>(picked.size());
}
BENCHMARK(BM_ScanAllObjectsForBand);

}  // namespace
