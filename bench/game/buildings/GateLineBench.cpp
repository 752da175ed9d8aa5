// A pathfinder's bracket around a search that must not pass a gate: the
// gate's BlockLine and RestoreLine over its passage line (two cells a step),
// against what a search would do without the saved cells: block the line,
// then recompute the passability under the gate's footprint from scratch
// (RecalcPassabilityForEntity: cleared, terrain, every object footprint
// within 1024, decorations, the border). The gate stands in a wall of 40
// segments on a 2048 x 2048 map. Both leave the same grid.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "game/buildings/CVXGate.h"

namespace {

constexpr i32 GATE_BENCH_MAP = 2048;
constexpr i32 GATE_BENCH_SEGMENTS = 40;

// The gate's entity: two towers beside a passage from 64 above the gate to
// 64 below it; the wall segments use the same footprint.
void GateBenchFootprint(TVXEntityDescFull& entity) {
  entity.animCount = 1;
  entity.points[0] = {0, -64, 5};
  entity.points[1] = {0, 64, 5};
  entity.pointCount = 2;
  for (i32 dx = -48; dx <= 48; dx += 16) {
    for (i32 dy : {-112, -96, -80, 80, 96, 112}) entity.SetPassCell(dx + 1016, 1032 - dy);
  }
}

struct TGateBenchWorld : game_bench::TWorldBase {
  TGateBenchWorld() : map(GATE_BENCH_MAP) {
    g_CurrentMap = &map;
    GateBenchFootprint(entity);
    gateClass.name = "Gate";
    gateClass.maxHealth = 1000;
    gateClass.entity = &entity;
    wallClass.name = "Wall";
    wallClass.entity = &entity;
    gate = new CVXGate(&gateClass);
    gate->SetPosition({1024, 1024}, false, false);
    for (i32 i = 0; i < GATE_BENCH_SEGMENTS; ++i) {
      auto* wall = new CVXMapObj(&wallClass, THandleKind::SYNC);
      wall->SetPosition({1024, 64 + i * 48}, false, false);
      walls.push_back(wall);
    }
    RecalcPassabilityRect(map, map.GetBounds());
  }
  ~TGateBenchWorld() {
    map.ClearCells();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXMap map;
  TVXEntityDescFull entity;
  CVXScriptClass gateClass, wallClass;
  CVXGate* gate = nullptr;        // owned by the map's cells
  std::vector<CVXMapObj*> walls;  // owned by the map's cells
};

void GateBenchLine(benchmark::State& state) {
  TGateBenchWorld world;
  for (auto _ : state) {
    world.gate->BlockLine();
    benchmark::DoNotOptimize(world.map.IsPassBlocked(1024, 1024));
    world.gate->RestoreLine();
  }
}
BENCHMARK(GateBenchLine);

void GateBenchRecompute(benchmark::State& state) {
  TGateBenchWorld world;
  const TPoint a = world.gate->GetPassPointA(), b = world.gate->GetPassPointB();
  for (auto _ : state) {
    WalkGateLine(a, b, [&](i32 x, i32 y) { world.map.SetPassBlocked(x * 16, y * 16, true); });
    benchmark::DoNotOptimize(world.map.IsPassBlocked(1024, 1024));
    RecalcPassabilityForEntity(world.map, world.entity, world.gate->Pos);
  }
}
BENCHMARK(GateBenchRecompute);

}  // namespace
