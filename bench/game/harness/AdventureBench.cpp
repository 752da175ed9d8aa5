// The sample adventure as the harness plays it headless: one map change
// (the map left stored in the adventure pack, the next one built again from
// its stored state, the party placed) beside one save plus one load of the
// same game through the program's saved games (the pack copied into the save
// and restored from it). Goal: the map change is the faster.
//
// Arguments: 0 measures on the valley (the sample map, 16384 units square,
// about 200 objects), 1 on the glade (4096 units, a dozen objects). The map
// change leaves the measured map for the other one; the change back is not
// timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/game/harness/HarnessBenchGames.h"
#include "game/modes/CVXGameAdv.h"
#include "tests/harness/AdventureHarness.h"

namespace {

struct TAdventureBench {
  TAdventureBench() {
    started = adventure.Start() == nullptr && adventure.Tick() &&
              // Both maps visited once: every change after builds from the pack.
              adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY) == nullptr &&
              adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY) == nullptr;
  }
  // Puts the party on the map measured (0 valley, 1 glade).
  bool StandOn(int which) {
    const bool onValley = adventure.Game().mapName == CAdventureHarness::START_MAP;
    if ((which == 0) == onValley) return true;
    return which == 0 ? adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY) == nullptr
                      : adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY) == nullptr;
  }
  CAdventureHarness adventure;
  bool started = false;
};

// Made at first use; ended before another benchmark's harness and by main.
std::unique_ptr<TAdventureBench> g_Adventure;

TAdventureBench& Bench() {
  if (!g_Adventure) {
    EndSampleGameBench();
    g_Adventure = std::make_unique<TAdventureBench>();
  }
  return *g_Adventure;
}

void BM_AdventureMapChange(benchmark::State& state) {
  TAdventureBench& bench = Bench();
  const int which = static_cast<int>(state.range(0));
  if (!bench.started || !bench.StandOn(which)) {
    state.SkipWithError("the adventure does not start");
    return;
  }
  for (auto _ : state) {
    const TErrorId err = which == 0 ? bench.adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY)
                                    : bench.adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY);
    state.PauseTiming();
    if (err || !bench.StandOn(which)) state.SkipWithError("the map change failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AdventureMapChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AdventureSaveAndLoad(benchmark::State& state) {
  TAdventureBench& bench = Bench();
  const int which = static_cast<int>(state.range(0));
  if (!bench.started || !bench.StandOn(which)) {
    state.SkipWithError("the adventure does not start");
    return;
  }
  const std::string path = "bench-adventure.sav";
  for (auto _ : state) {
    if (bench.adventure.SaveGame(path) || bench.adventure.LoadGame(path)) {
      state.SkipWithError("the save or the load failed");
      break;
    }
  }
}
BENCHMARK(BM_AdventureSaveAndLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

void EndAdventureBench() { g_Adventure.reset(); }
