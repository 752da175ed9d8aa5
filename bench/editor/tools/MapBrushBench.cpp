// The editor's brush steps on a 32768-unit map (512 x 512 terrain cells,
// 1024 x 1024 height nodes).
// - A terrain stroke of 64 brush steps (radius 5) across the grid's diagonal,
//   each painting its cells, checking the deep water around them and redoing
//   the passability under them, beside the same brush cells written into a
//   plain 512 x 512 byte array. Goal: within 3 times the fill.
// - One size-4 height step (radius 9 nodes, raise then lower in turn) with
//   its slope limiting, store, relighting and passability, beside a 16 ms
//   frame. Goal: under 4 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "editor/tools/BrushCells.h"
#include "editor/tools/HeightTools.h"
#include "editor/tools/TerrainPainter.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Heights.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 BRUSH_MAP_SIDE = 32768;
constexpr i32 STROKE_STEPS = 64;
constexpr i32 STROKE_RADIUS = 5;

// A flat map of grass at height 60 and the game's timers it needs.
struct TBenchWorld {
  TBenchWorld() {
    GetLog().enabled = 0;
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(BRUSH_MAP_SIDE);
    g_CurrentMap = map.get();
    CVXTerrainGrids& t = map->GetTerrain();
    for (u32 y = 0; y < BRUSH_MAP_SIDE / 32; ++y) {
      for (u32 x = 0; x < BRUSH_MAP_SIDE / 32; ++x) t.SetHeight(x, y, 60);
    }
    for (u32 y = 0; y < BRUSH_MAP_SIDE / 64; ++y) {
      for (u32 x = 0; x < BRUSH_MAP_SIDE / 64; ++x) t.SetType(x, y, 1);
    }
  }
  ~TBenchWorld() {
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
  }
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
};

TPoint StrokePoint(i32 step) {
  const i32 v = 1024 + step * ((static_cast<i32>(BRUSH_MAP_SIDE) - 2048) / STROKE_STEPS);
  return {v, v};
}

void BM_TerrainStroke(benchmark::State& state) {
  TBenchWorld world;
  CHeightWorkspace work;
  CLcgRandom random;
  i32 type = 2;
  for (auto _ : state) {
    TTerrainPaint paint;
    paint.pickedType = type;
    for (i32 s = 0; s < STROKE_STEPS; ++s) {
      benchmark::DoNotOptimize(PaintTerrain(*world.map, work, StrokePoint(s), STROKE_RADIUS, paint, random));
    }
    type = type == 2 ? 3 : 2;
  }
  state.SetItemsProcessed(state.iterations() * STROKE_STEPS);
}
BENCHMARK(BM_TerrainStroke)->Unit(benchmark::kMicrosecond);

// The peer: the brush's cells written straight into a byte array.
void BM_TerrainStrokeArrayFill(benchmark::State& state) {
  std::vector<u8> cells(512 * 512, 1);
  u8 type = 2;
  for (auto _ : state) {
    for (i32 s = 0; s < STROKE_STEPS; ++s) {
      const TPoint p = StrokePoint(s);
      const i32 cx = (p.x + 32) / 64, cy = (p.y + 32) / 64;
      for (i32 j = -STROKE_RADIUS; j <= STROKE_RADIUS; ++j) {
        for (i32 i = -STROKE_RADIUS; i <= STROKE_RADIUS; ++i) {
          if (i * i + j * j > STROKE_RADIUS * STROKE_RADIUS) continue;
          cells[static_cast<size_t>(cy + j) * 512 + static_cast<size_t>(cx + i)] = type;
        }
      }
    }
    benchmark::DoNotOptimize(cells.data());
    benchmark::ClobberMemory();
    type = type == 2 ? 3 : 2;
  }
  state.SetItemsProcessed(state.iterations() * STROKE_STEPS);
}
BENCHMARK(BM_TerrainStrokeArrayFill)->Unit(benchmark::kMicrosecond);

void BM_HeightStepSize4(benchmark::State& state) {
  TBenchWorld world;
  CHeightStroke stroke(*world.map, THeightMode::RAISE_LOWER);
  const TPoint node{512, 512};
  i32 level = 100;
  for (auto _ : state) {
    stroke.BeginStroke();
    TRect changed = CHeightStroke::EmptyChangedRect(node);
    stroke.ApplyKernel(node, HeightBrushRadius(4), level, changed);
    benchmark::DoNotOptimize(stroke.Store(stroke.LimitSlopes(changed)));
    level = level == 100 ? -100 : 100;
  }
}
BENCHMARK(BM_HeightStepSize4)->Unit(benchmark::kMillisecond);

// The frame the step must fit into many times over.
void BM_Frame16ms(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(0.016);
}
BENCHMARK(BM_Frame16ms)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
