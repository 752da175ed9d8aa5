#include "zovm/base/CHandlePool.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int BATCH = 1024;

// Allocate a batch of handles, touch each through a lock, free them.
void BM_MemHandleAllocLockFree(benchmark::State& state) {
  std::vector<u32> handles(BATCH);
  for (auto _ : state) {
    for (u32& h : handles) h = MemHandleAlloc(64);
    for (u32 h : handles) {
      auto* data = static_cast<u8*>(MemHandleLock(h));
      data[0] = 1;
      MemHandleUnlock(h);
    }
    for (u32 h : handles) MemHandleFree(h);
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_MemHandleAllocLockFree);

// The peer: plain malloc and free of the same batch.
void BM_MallocFree(benchmark::State& state) {
  std::vector<u8*> blocks(BATCH);
  for (auto _ : state) {
    for (u8*& b : blocks) b = static_cast<u8*>(std::malloc(64));
    for (u8* b : blocks) {
      b[0] = 1;
      benchmark::DoNotOptimize(b);
    }
    for (u8* b : blocks) std::free(b);
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_MallocFree);

// One lock and unlock of a live handle, with a second thread allocating.
void BM_MemHandleLockUnlock(benchmark::State& state) {
  static u32 handle = 0;
  if (state.thread_index() == 0) handle = MemHandleAlloc(64);
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      benchmark::DoNotOptimize(MemHandleLock(handle));
      MemHandleUnlock(handle);
    } else {
      MemHandleFree(MemHandleAlloc(64));
    }
  }
  if (state.thread_index() == 0) MemHandleFree(handle);
}
BENCHMARK(BM_MemHandleLockUnlock)->Threads(1)->Threads(2);

// The peer of a lock: an array index.
void BM_ArrayIndex(benchmark::State& state) {
  std::vector<u8*> table(BATCH, nullptr);
  u8 block[64];
  table[17] = block;
  for (auto _ : state) benchmark::DoNotOptimize(table[17]);
}
BENCHMARK(BM_ArrayIndex);

}  // namespace
