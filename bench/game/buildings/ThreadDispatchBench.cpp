// The cost of a due thread's dispatch: 10^6 threads, spread over the unit
// classes and the catapult (each with its own flattened switch), handed to
// the object's OnThread, beside the same steps called directly through a
// function already resolved per thread (what a caller that knew every step
// in advance would write). The steps are the cheap ones (a damage-magic
// binding ended, a food search that is off, a tower step without a
// settlement), so the figures are the dispatch itself.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXShip.h"
#include "game/buildings/CVXWagon.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/CVXHero.h"

namespace {

constexpr u32 DISP_BENCH_THREADS = 1000000;
constexpr u32 DISP_BENCH_OBJECTS = 512;

// One due thread: its record and, for the direct peer, its step.
struct TDispDue {
  CVXThreadable* object = nullptr;
  TVXThread record;
  void (*step)(CVXThreadable&) = nullptr;
};

void DispClearMagic(CVXThreadable& object) { static_cast<CVXUnit&>(object).ClearDamageMagic(); }
void DispFeeding(CVXThreadable& object) { static_cast<CVXUnit&>(object).ArmyFeedingThread(); }
void DispTowers(CVXThreadable& object) { static_cast<CVXCatapult&>(object).PlaceTowers(); }

class CDispMix {
 public:
  CDispMix() {
    for (u32 n = 0; n < DISP_BENCH_OBJECTS; ++n) objects.push_back(Make(n % 8));
    for (u32 n = 0; n < DISP_BENCH_OBJECTS * 2; ++n) {
      TDispDue due;
      due.object = objects[n % DISP_BENCH_OBJECTS].get();
      if (n % 8 == 7) {
        due.record.id = CATAPULT_TOWER_THREAD_ID;
        due.step = &DispTowers;
      } else if (n / DISP_BENCH_OBJECTS == 0) {
        due.record.id = UNIT_DAMAGE_MAGIC_THREAD_ID;
        due.step = &DispClearMagic;
      } else {
        due.record.id = UNIT_FOOD_THREAD_ID;
        due.step = &DispFeeding;
      }
      due.record.owner = due.object;
      dues.push_back(due);
    }
  }

  static std::unique_ptr<CVXThreadable> Make(u32 kind) {
    switch (kind) {
      case 0: return std::make_unique<CVXUnit>();
      case 1: return std::make_unique<CVXHero>();
      case 2: return std::make_unique<CVXDruid>();
      case 3: return std::make_unique<CVXGhost>();
      case 4: return std::make_unique<CVXFlyingUnit>();
      case 5: return std::make_unique<CVXShip>();
      case 6: return std::make_unique<CVXWagon>();
      default: return std::make_unique<CVXCatapult>();
    }
  }

  std::vector<std::unique_ptr<CVXThreadable>> objects;
  std::vector<TDispDue> dues;
};

void BM_ThreadDispatchOnThread(benchmark::State& state) {
  CDispMix mix;
  const size_t count = mix.dues.size();
  for (auto _ : state) {
    for (u32 n = 0; n < DISP_BENCH_THREADS; ++n) {
      TDispDue& due = mix.dues[n % count];
      due.object->OnThread(due.record);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<i64>(state.iterations()) * DISP_BENCH_THREADS);
}
BENCHMARK(BM_ThreadDispatchOnThread)->Unit(benchmark::kMillisecond);

void BM_ThreadDispatchDirectSteps(benchmark::State& state) {
  CDispMix mix;
  const size_t count = mix.dues.size();
  for (auto _ : state) {
    for (u32 n = 0; n < DISP_BENCH_THREADS; ++n) {
      TDispDue& due = mix.dues[n % count];
      due.step(*due.object);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<i64>(state.iterations()) * DISP_BENCH_THREADS);
}
BENCHMARK(BM_ThreadDispatchDirectSteps)->Unit(benchmark::kMillisecond);

}  // namespace
