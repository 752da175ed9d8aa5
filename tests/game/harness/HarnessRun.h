#pragma once
// What the long harness runs share: the save ticks drawn from a fixed seed,
// and the run on from a reloaded save compared with the uninterrupted run
// tick by tick (a tick's state is folded by HarnessFold).
#include <gtest/gtest.h>

#include <vector>

#include "zovm/base/Random.h"

namespace harness_run {

// One save tick in each of the run's `saves` parts, drawn from `seed`.
inline std::vector<u32> SaveTicks(u32 seed, u32 ticks, u32 saves) {
  CLcgRandom pick;
  pick.Seed(seed);
  std::vector<u32> out;
  const u32 part = ticks / saves;
  for (u32 q = 0; q < saves; ++q) out.push_back(q * part + static_cast<u32>(pick.Range(1, static_cast<i32>(part) - 1)));
  return out;
}

// Runs ticks `from` to `last` (each by `runTick`, which may fail fatally)
// and compares what `observe` sees with `straight`; the first difference is
// reported through `describe(tick, seen)` and ends the run.
template <class TTick, class RunTick, class Observe, class Describe>
void RunOnAndCompare(u32 from, u32 last, const std::vector<TTick>& straight, RunTick runTick, Observe observe,
                     Describe describe) {
  for (u32 tick = from; tick <= last; ++tick) {
    runTick(tick);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const TTick seen = observe();
    if (seen != straight[tick]) {
      ADD_FAILURE() << "first difference at tick " << tick << ": " << describe(seen, straight[tick]);
      break;
    }
  }
}

}  // namespace harness_run
