// Game time at speed 100000: a 150 ms tick is 15000 unit steps, each
// advancing the local and the synchronised wheel (empty here, as between
// the due threads of a game). Beside it, a bare loop of the same count: the
// floor any stepping can reach. Items are unit steps.
#include <benchmark/benchmark.h>

#include "engine/core/GameTimers.h"
#include "engine/core/ThreadManager.h"
#include "game/modes/TVXGameTime.h"

namespace {

constexpr u32 SPEED = 100000;
constexpr u32 TICK_MS = 150;
constexpr u32 STEPS_PER_TICK = TICK_MS * SPEED / 1000;

void BM_AdvanceToEmptyWheels(benchmark::State& state) {
  ThreadManager local(CGameTimers::BUCKET_COUNT, CGameTimers::RECORDS_PER_BLOCK);
  ThreadManager sync(CGameTimers::BUCKET_COUNT, CGameTimers::RECORDS_PER_BLOCK);
  TVXGameTime gameTime;
  gameTime.speed = SPEED;
  gameTime.links.localWheel = &local;
  gameTime.links.syncWheel = &sync;
  for (auto _ : state) {
    gameTime.AdvanceTo(gameTime.gametime + STEPS_PER_TICK);
    benchmark::DoNotOptimize(gameTime.gametime);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * STEPS_PER_TICK);
}
BENCHMARK(BM_AdvanceToEmptyWheels);

void BM_BareLoop(benchmark::State& state) {
  u32 counter = 0;
  for (auto _ : state) {
    for (u32 n = 0; n < STEPS_PER_TICK; ++n) {
      ++counter;
      benchmark::DoNotOptimize(counter);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * STEPS_PER_TICK);
}
BENCHMARK(BM_BareLoop);

}  // namespace
