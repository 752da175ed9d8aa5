// One placement of a formation's slots: the distance grid around the centre
// (collision radius 1024: 129 x 129 cells of 16 map units) filled from the
// passability of a 4096 x 4096 map where about a fifth of the cells are
// blocked (trees, rocks), the distances spread from the centre, then 60 slots
// laid on free cells (9 of them fall on blocked cells and are moved).
// The goal is a placement under 1 ms.
//
// The peer is a plain breadth-first search over the same 16,641 cells, as
// one would write it to find what is reachable: it reads the same
// passability cell by cell through the grid's accessor, marks the distance
// in steps (8 neighbours, every step cost 1) with a flat queue, its buffers
// kept between runs. It places no slots, so it is the floor of the work.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/GridCells.h"
#include "game/objects/FormCollision.h"
#include "zovm/base/Random.h"

namespace {

constexpr u32 FORM_BENCH_MAP = 4096;
constexpr TPoint FORM_BENCH_CENTRE{2048, 2048};
constexpr i32 FORM_BENCH_RADIUS = 1024;
constexpr i32 FORM_BENCH_SLOTS = 60;

struct TFormBenchWorld {
  TFormBenchWorld() {
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(FORM_BENCH_MAP);
    CLcgRandom random;
    random.Seed(4242);
    const i32 cells = static_cast<i32>(FORM_BENCH_MAP / 16);
    for (i32 y = 0; y < cells; ++y) {
      for (i32 x = 0; x < cells; ++x) {
        if (random.Range(0, 99) < 20) map->SetPassBlocked(x * 16, y * 16, true);
      }
    }
    // Rows of three slots 48 units apart in a block of 20 rows ahead of the centre.
    for (i32 i = 0; i < FORM_BENCH_SLOTS; ++i) {
      const TPoint sample{FORM_BENCH_CENTRE.x + (i % 3 - 1) * 48, FORM_BENCH_CENTRE.y - 40 - (i / 3) * 40};
      slots.push_back({sample, {0, 0}, FORM_BENCH_CENTRE});
    }
  }
  ~TFormBenchWorld() {
    map.reset();
    g_GameTimers = nullptr;
  }
  u32 checksum = 0;
  CGameTimers timers{&checksum};
  std::unique_ptr<CVXMap> map;
  std::vector<TVXCollisionSlot> slots;
};

void BM_FormCollisionPlacement(benchmark::State& state) {
  TFormBenchWorld world;
  TVXFormUnitCollisionSystem system;
  std::vector<TVXCollisionSlot> slots;
  i32 moved = 0;
  for (auto _ : state) {
    slots = world.slots;
    system.ComputeCollidedRect(*world.map, FORM_BENCH_CENTRE, FORM_BENCH_RADIUS, slots, nullptr, 0);
    benchmark::DoNotOptimize(slots.data());
  }
  for (size_t i = 0; i < slots.size(); ++i) moved += !(slots[i].sample == world.slots[i].sample);
  const TRect& bounds = system.GetBounds();
  state.counters["cells"] = static_cast<double>((bounds.right - bounds.left + 1) * (bounds.bottom - bounds.top + 1));
  state.counters["moved"] = moved;
}
BENCHMARK(BM_FormCollisionPlacement)->Unit(benchmark::kMicrosecond);

// The same with a new system (and so new buffers) for every placement.
void BM_FormCollisionPlacementFreshBuffers(benchmark::State& state) {
  TFormBenchWorld world;
  std::vector<TVXCollisionSlot> slots;
  for (auto _ : state) {
    slots = world.slots;
    TVXFormUnitCollisionSystem system;
    system.ComputeCollidedRect(*world.map, FORM_BENCH_CENTRE, FORM_BENCH_RADIUS, slots, nullptr, 0);
    benchmark::DoNotOptimize(slots.data());
  }
}
BENCHMARK(BM_FormCollisionPlacementFreshBuffers)->Unit(benchmark::kMicrosecond);

void BM_FormCollisionPlainBfsPeer(benchmark::State& state) {
  TFormBenchWorld world;
  const i32 side = 2 * (FORM_BENCH_RADIUS / 16) + 1;
  const i32 left = FORM_BENCH_CENTRE.x / 16 - FORM_BENCH_RADIUS / 16;
  const i32 top = FORM_BENCH_CENTRE.y / 16 - FORM_BENCH_RADIUS / 16;
  std::vector<i32> steps(static_cast<size_t>(side * side));
  std::vector<i32> queue(static_cast<size_t>(side * side));
  const TPassGrid& pass = world.map->GetPassGrid();
  i32 reached = 0;
  for (auto _ : state) {
    for (i32 y = 0; y < side; ++y) {
      for (i32 x = 0; x < side; ++x) {
        const bool blocked = GridGetCell(pass, static_cast<u32>(left + x), static_cast<u32>(top + y)) != 0;
        steps[static_cast<size_t>(y * side + x)] = blocked ? -2 : -1;
      }
    }
    size_t head = 0, tail = 0;
    const i32 start = (side / 2) * side + side / 2;
    steps[static_cast<size_t>(start)] = 0;
    queue[tail++] = start;
    reached = 1;
    while (head < tail) {
      const i32 at = queue[head++];
      const i32 x = at % side, y = at / side;
      for (i32 dy = -1; dy <= 1; ++dy) {
        for (i32 dx = -1; dx <= 1; ++dx) {
          const i32 nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= side || ny >= side) continue;
          i32& next = steps[static_cast<size_t>(ny * side + nx)];
          if (next != -1) continue;
          next = steps[static_cast<size_t>(at)] + 1;
          queue[tail++] = ny * side + nx;
          ++reached;
        }
      }
    }
    benchmark::DoNotOptimize(steps.data());
  }
  state.counters["cells"] = side * side;
  state.counters["reached"] = reached;
}
BENCHMARK(BM_FormCollisionPlainBfsPeer)->Unit(benchmark::kMicrosecond);

}  // namespace
