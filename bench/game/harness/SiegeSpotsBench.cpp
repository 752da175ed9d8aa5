// The nearest siege place of the sample map's gated Roman town, asked from
// points around it: from the places kept for the town (FindSiegeSpot over
// the cache) beside the places built anew for every request (BuildSiegeSpots
// over the town's buildings, then the same search). Goal: the kept places
// answer 20 times faster.
#include <benchmark/benchmark.h>

#include "bench/game/harness/HarnessBenchGames.h"
#include "engine/core/CHandleObject.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/ai/SiegeSpots.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/harness/GameHarness.h"

namespace {

// The town of the first gate of the Romans (player 1), on a fresh game.
CVXSettlement* SiegeBenchTown(benchmark::State& state) {
  CGameHarness& harness = SampleBenchHarness();
  if (harness.Start() != nullptr) {
    state.SkipWithError("the sample game does not start");
    return nullptr;
  }
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* gate = ObjectCast<CVXGate>(object);
    if (gate && gate->GetPlayerIndex() == 1 && gate->GetSettlement()) return gate->GetSettlement();
  }
  state.SkipWithError("the Roman town has no gate");
  return nullptr;
}

// Points on a ring around the town's hall, one per request.
TPoint SiegeBenchFrom(const CVXSettlement& town, u32 n) {
  static constexpr TPoint OFFSETS[] = {{2500, 0}, {1800, 1800}, {0, 2500}, {-1800, 1800},
                                       {-2500, 0}, {-1800, -1800}, {0, -2500}, {1800, -1800}};
  const TPoint c = town.GetCenterPos();
  const TPoint o = OFFSETS[n % 8];
  return {c.x + o.x, c.y + o.y};
}

void BM_SiegeSpotFromCache(benchmark::State& state) {
  CVXSettlement* town = SiegeBenchTown(state);
  if (!town) return;
  CVXScriptClass* mover = g_SCRegistry->FindClass("GCatapult");
  const SiegeSpotList* spots = BuildSiegeSpots(*town);
  u32 n = 0;
  for (auto _ : state) {
    const TPoint from = SiegeBenchFrom(*town, n++);
    benchmark::DoNotOptimize(FindSiegeSpot(from.x, from.y, town, nullptr, mover));
  }
  state.counters["spots"] = spots ? static_cast<double>(spots->size()) : 0;
}
BENCHMARK(BM_SiegeSpotFromCache)->Unit(benchmark::kMicrosecond);

void BM_SiegeSpotBuiltAnew(benchmark::State& state) {
  CVXSettlement* town = SiegeBenchTown(state);
  if (!town) return;
  CVXScriptClass* mover = g_SCRegistry->FindClass("GCatapult");
  u32 n = 0;
  for (auto _ : state) {
    const TPoint from = SiegeBenchFrom(*town, n++);
    (void)BuildSiegeSpots(*town);
    benchmark::DoNotOptimize(FindSiegeSpot(from.x, from.y, town, nullptr, mover));
  }
}
BENCHMARK(BM_SiegeSpotBuiltAnew)->Unit(benchmark::kMicrosecond);

}  // namespace
