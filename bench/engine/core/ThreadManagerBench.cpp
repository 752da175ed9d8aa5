// 100,000 objects (also 64 and 8: a quiet wheel, most buckets empty) with
// one thread each, re-arming after 100..1999 time units, advanced 150 units
// a tick: the timer wheel beside the same timers in a
// std::priority_queue ordered by (time, scheduling order). Also the cost of
// moving a scheduled thread, which the queue can only do by lazy deletion.
#include <benchmark/benchmark.h>

#include <memory>
#include <queue>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/core/ThreadManager.h"

namespace {

constexpr u32 THREAD_COUNT = 100000;
constexpr u32 TICK = 150;

// The same delay sequence for both timers.
struct TDelays {
  u32 state;
  u32 Next() {
    state = state * 1664525u + 1013904223u;
    return 100 + (state >> 16) % 1900;
  }
};

class CBenchUnit : public CVXThreadable {
 public:
  CBenchUnit(ThreadManager* newManager, u32 seed, u64* newFired)
      : CVXThreadable(newManager, THandleKind::NONE), delays{seed}, fired(newFired) {
    AllocThreadSlots();
    SetThreadDelay(1, delays.Next());
  }
  u32 GetThreadCount() override { return 1; }
  void OnThread(TVXThread& thread) override {
    ++*fired;
    RescheduleThreadDelay(thread, delays.Next());
  }

  TDelays delays;
  u64* fired;
};

// A synchronised manager as the game makes it, with every unit scheduled.
struct TWheelWorld {
  explicit TWheelWorld(u32 count = THREAD_COUNT) {
    manager.SetChecksumTarget(&checksum);
    units.reserve(count);
    for (u32 n = 0; n < count; ++n) units.push_back(std::make_unique<CBenchUnit>(&manager, n, &fired));
  }

  u32 checksum = 0;
  u64 fired = 0;
  ThreadManager manager{CGameTimers::BUCKET_COUNT, CGameTimers::RECORDS_PER_BLOCK};
  std::vector<std::unique_ptr<CBenchUnit>> units;
};

void BM_WheelTick(benchmark::State& state) {
  TWheelWorld world(static_cast<u32>(state.range(0)));
  u32 now = 0;
  for (auto _ : state) {
    now += TICK;
    benchmark::DoNotOptimize(world.manager.AdvanceTo(now));
  }
  state.SetItemsProcessed(static_cast<i64>(world.fired));
  state.counters["fired/tick"] = static_cast<double>(world.fired) / static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(world.checksum);
}
BENCHMARK(BM_WheelTick)->Arg(THREAD_COUNT)->Arg(64)->Arg(8);

// The peer: a binary heap of (time, sequence, owner), the sequence keeping
// equal times in scheduling order as the wheel does.
class CPeerUnit;
struct TPeerEntry {
  u32 time;
  u64 sequence;
  CPeerUnit* owner;
  bool operator>(const TPeerEntry& other) const {
    return time != other.time ? time > other.time : sequence > other.sequence;
  }
};

class CPeerQueue {
 public:
  void Schedule(CPeerUnit* owner, u32 time) { queue.push({time, nextSequence++, owner}); }
  void AdvanceTo(u32 time);
  u32 now = 0;

 private:
  std::priority_queue<TPeerEntry, std::vector<TPeerEntry>, std::greater<>> queue;
  u64 nextSequence = 0;
};

class CPeerUnit {
 public:
  CPeerUnit(CPeerQueue* newQueue, u32 seed, u64* newFired) : queue(newQueue), delays{seed}, fired(newFired) {
    newQueue->Schedule(this, newQueue->now + delays.Next());
  }
  virtual ~CPeerUnit() = default;
  virtual void OnTimer() {
    ++*fired;
    queue->Schedule(this, queue->now + delays.Next());
  }

  CPeerQueue* queue;
  TDelays delays;
  u64* fired;
};

void CPeerQueue::AdvanceTo(u32 time) {
  while (!queue.empty() && queue.top().time <= time) {
    const TPeerEntry entry = queue.top();
    queue.pop();
    now = entry.time;
    entry.owner->OnTimer();
  }
  now = time;
}

void BM_PriorityQueueTick(benchmark::State& state) {
  CPeerQueue queue;
  u64 fired = 0;
  std::vector<std::unique_ptr<CPeerUnit>> units;
  const u32 count = static_cast<u32>(state.range(0));
  units.reserve(count);
  for (u32 n = 0; n < count; ++n) units.push_back(std::make_unique<CPeerUnit>(&queue, n, &fired));
  u32 now = 0;
  fired = 0;
  for (auto _ : state) {
    now += TICK;
    queue.AdvanceTo(now);
  }
  state.SetItemsProcessed(static_cast<i64>(fired));
  state.counters["fired/tick"] = static_cast<double>(fired) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PriorityQueueTick)->Arg(THREAD_COUNT)->Arg(64)->Arg(8);

// Moving every one of the 100,000 scheduled threads to a new time (unlink
// from its bucket, append to another), with the checksum.
void BM_WheelMoveAll(benchmark::State& state) {
  TWheelWorld world;
  u32 delay = 0;
  for (auto _ : state) {
    delay = delay % 1900 + 101;
    for (auto& unit : world.units) unit->SetThreadDelay(1, delay);
  }
  state.SetItemsProcessed(static_cast<i64>(state.iterations()) * THREAD_COUNT);
  benchmark::DoNotOptimize(world.checksum);
}
BENCHMARK(BM_WheelMoveAll);

}  // namespace
