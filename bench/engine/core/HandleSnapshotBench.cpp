// The handle table put back after a burst of allocations and releases, as
// the game fuzz targets do between inputs: the table's own snapshot, which
// copies and walks only the stretches touched since the last reset, beside
// the plain way of a copy of the whole table (entries, links, the lists'
// ends and the touched marks) compared and put back with memcpy. The
// argument is the number of handles taken and given back per round, on a
// table holding 512 synchronised and 64 local handles (goal: the snapshot
// the faster at every size, by a wide margin for small bursts).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"

namespace {

CHandleObject s_Held;
CHandleObject s_Taken;

// A reset table holding the base objects; given back and reset when it goes.
struct TBenchTable {
  TBenchTable() {
    HandleTableReset();
    for (int n = 0; n < 576; ++n) {
      THandle h = HANDLE_NONE;
      if (n < 512) {
        HandleAllocSync(&h, &s_Held);
      } else {
        HandleAllocAsync(&h, &s_Held);
      }
      held.push_back(h);
    }
  }
  TBenchTable(const TBenchTable&) = delete;
  TBenchTable& operator=(const TBenchTable&) = delete;
  ~TBenchTable() {
    for (const THandle h : held) HandleFree(h);
    HandleTableReset();
  }
  std::vector<THandle> held;
};

// Takes count handles (one in eight local) and gives them all back.
void Burst(std::vector<THandle>& taken, i64 count) {
  taken.clear();
  for (i64 n = 0; n < count; ++n) {
    THandle h = HANDLE_NONE;
    if (n % 8 == 7) {
      HandleAllocAsync(&h, &s_Taken);
    } else {
      HandleAllocSync(&h, &s_Taken);
    }
    taken.push_back(h);
  }
  for (const THandle h : taken) HandleFree(h);
}

void BM_HandleSnapshot(benchmark::State& state) {
  const TBenchTable table;
  std::vector<THandle> taken;
  CHandleTableSnapshot snapshot;
  for (auto _ : state) {
    snapshot.Take();
    Burst(taken, state.range(0));
    if (!snapshot.EntriesAsTaken()) state.SkipWithError("entries changed");
    snapshot.Restore();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HandleSnapshot)->Arg(16)->Arg(1024)->Arg(16384);

void BM_HandleWholeCopy(benchmark::State& state) {
  namespace hd = handle_detail;
  const TBenchTable table;
  std::vector<THandle> taken;
  const auto objects = std::make_unique<CHandleObject*[]>(HANDLE_COUNT);
  const auto lists = std::make_unique<hd::THandleLists>();
  hd::TTouched touched;
  for (auto _ : state) {
    std::memcpy(objects.get(), hd::g_HandleObjects, sizeof hd::g_HandleObjects);
    std::memcpy(lists.get(), &hd::g_HandleLists, sizeof hd::g_HandleLists);
    touched = hd::g_Touched;
    Burst(taken, state.range(0));
    if (std::memcmp(objects.get(), hd::g_HandleObjects, sizeof hd::g_HandleObjects) != 0) {
      state.SkipWithError("entries changed");
    }
    std::memcpy(&hd::g_HandleLists, lists.get(), sizeof hd::g_HandleLists);
    hd::g_Touched = touched;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HandleWholeCopy)->Arg(16)->Arg(1024)->Arg(16384);

}  // namespace
