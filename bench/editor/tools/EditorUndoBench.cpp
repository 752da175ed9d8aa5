// Undoing and redoing 10,000 brush steps on an 8192-unit map, beside copying
// their snapshot bytes with memcpy. Each step is a record of a 192-unit
// square (terrain, heights with their light, decorations, passability: 650
// bytes) in strokes of ten; the stack's budget holds them all. Undo takes
// the present state of each rectangle for the redo and writes the record
// back, redo writes that back again: three copies of every record's bytes,
// which the peer makes between two flat buffers. Goal: within 2 times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "editor/tools/EditorUndo.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"

namespace {

constexpr u32 UNDO_MAP_SIDE = 8192;
constexpr i32 EDITS = 10000;
constexpr i32 STROKE = 10;
constexpr i32 RADIUS = 96;

struct TUndoBenchWorld {
  TUndoBenchWorld() {
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(UNDO_MAP_SIDE);
    stack = std::make_unique<CVXUndoStack>(u64{1} << 32);
    for (i32 i = 0; i < EDITS; ++i) {
      const i32 x = 200 + (i * 389) % (UNDO_MAP_SIDE - 400), y = 200 + (i * 211) % (UNDO_MAP_SIDE - 400);
      stack->Push(*map, {x - RADIUS, y - RADIUS, x + RADIUS, y + RADIUS}, i % STROKE == 0, UNDO_ALL_LAYERS);
      map->GetTerrain().SetHeight(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32, static_cast<u32>(i % 200));
    }
  }
  ~TUndoBenchWorld() {
    stack.reset();
    map.reset();
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
  }
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXUndoStack> stack;
};

void BM_UndoRedo10000Edits(benchmark::State& state) {
  TUndoBenchWorld world;
  const u64 recordBytes = world.stack->GetHeldBytes();
  for (auto _ : state) {
    while (world.stack->Undo(*world.map, true)) {
    }
    while (world.stack->Redo(*world.map, true)) {
    }
  }
  state.counters["record_bytes"] = static_cast<double>(recordBytes);
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(3 * recordBytes));
}
BENCHMARK(BM_UndoRedo10000Edits)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheSnapshotBytes(benchmark::State& state) {
  TUndoBenchWorld world;
  const size_t bytes = world.stack->GetHeldBytes();
  std::vector<u8> grid(bytes, 1), saved(bytes, 2);
  for (auto _ : state) {
    std::memcpy(saved.data(), grid.data(), bytes);
    std::memcpy(grid.data(), saved.data(), bytes);
    std::memcpy(grid.data(), saved.data(), bytes);
    benchmark::DoNotOptimize(grid.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(3 * bytes));
}
BENCHMARK(BM_MemcpyOfTheSnapshotBytes)->Unit(benchmark::kMillisecond);

}  // namespace
