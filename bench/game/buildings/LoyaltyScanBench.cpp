// The loyalty pass's count of an owner's military objects around each of
// 100 settlements (radius 960: a central building's sight of 600 x 160 /
// 100) among 5,000 (and 20,000) objects of four players spread over an
// 8192 x 8192 map: the walk over the map's object cells against a plain
// filter over every object (squared distance, owner bit, hidden, alive,
// class kind), as it would be written without the cells. Both answer the
// same counts.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/SettlementEconomy.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"

namespace {

constexpr i32 SCAN_BENCH_MAP = 8192;
constexpr u32 SCAN_BENCH_TOWNS = 100;
// The product is taken first: 96000 / 100 gives 960, while 160 / 100 on its own would truncate to
// 1 and leave 600.
constexpr i32 SCAN_BENCH_RADIUS = 600 * 160 / 100;

struct TScanBenchWorld : game_bench::TWorldBase {
  explicit TScanBenchWorld(u32 objectCount) : map(SCAN_BENCH_MAP) {
    g_CurrentMap = &map;
    military.name = "Military";
    soldier.name = "Soldier";
    soldier.parent = &military;
    peasant.name = "Peasant";
    for (CVXScriptClass* c : {&military, &soldier, &peasant}) {
      c->radius = 20;
      c->maxHealth = 100;
    }
    // Objects and towns draw from this one sequence, so an added or reordered draw moves
    // everything placed after it. The braces around each pair of coordinates fix the order too: x
    // is drawn before y.
    game_bench::TPlaces next(4242);
    for (u32 i = 0; i < objectCount; ++i) {
      // A nonzero draw makes a soldier, which counts as military through its parent class; a zero
      // makes a peasant, there for the class test to reject.
      auto* object = new CVXScriptObj(next(3) ? &soldier : &peasant);
      object->SetPlayer(next(4));
      object->AddFlags(MAPOBJ_UNIT);
      object->health = 100;
      object->SetPosition({next(SCAN_BENCH_MAP), next(SCAN_BENCH_MAP)}, false, false);
      objects.push_back(object);
    }
    for (u32 i = 0; i < SCAN_BENCH_TOWNS; ++i) {
      towns.push_back({{next(SCAN_BENCH_MAP), next(SCAN_BENCH_MAP)}, static_cast<i32>(i % 4)});
    }
  }
  ~TScanBenchWorld() {
    // Must run in the destructor's body: the classes are declared after the map, so they are
    // destroyed before it, and objects still in the cells would outlive the classes they point to.
    map.ClearCells();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  struct TTown {
    TPoint centre;
    i32 owner;
  };
  CVXMap map;
  CVXScriptClass military, soldier, peasant;
  // Plain pointers for the brute-force walk; the world never deletes through them, and they are
  // not to be followed once the cells are cleared.
  std::vector<CVXScriptObj*> objects;
  std::vector<TTown> towns;
};

i64 ScanBenchCells(TScanBenchWorld& world) {
  i64 total = 0;
  for (const auto& town : world.towns) {
    total += CountMilitaryAround(world.map, town.centre, SCAN_BENCH_RADIUS,
                                 world.players.players[town.owner].playerflag, &world.military);
  }
  return total;
}

i64 ScanBenchBruteForce(TScanBenchWorld& world) {
  i64 total = 0;
  // The edge of the circle counts as inside: an object 576 by 768 away gives 331776 + 589824 =
  // 921600, equal to r2, and is kept.
  const i64 r2 = i64{SCAN_BENCH_RADIUS} * SCAN_BENCH_RADIUS;
  for (const auto& town : world.towns) {
    const u32 bit = world.players.players[town.owner].playerflag;
    for (CVXScriptObj* o : world.objects) {
      const i64 dx = i64{o->Pos.x} - town.centre.x, dy = i64{o->Pos.y} - town.centre.y;
      if (dx * dx + dy * dy > r2) continue;
      if (!(o->dwFlags & bit) || (o->dwFlags & MAPOBJ_HIDDEN) || o->IsDead()) continue;
      if (o->GetScriptClass()->IsKindOf(&world.military)) ++total;
    }
  }
  return total;
}

void BM_LoyaltyScanCells(benchmark::State& state) {
  TScanBenchWorld world(static_cast<u32>(state.range(0)));
  // Checked once, before the timed loop; after SkipWithError that loop runs no iterations, so
  // differing counts yield an error instead of a timing.
  if (ScanBenchCells(world) != ScanBenchBruteForce(world)) state.SkipWithError("the two counts differ");
  for (auto _ : state) benchmark::DoNotOptimize(ScanBenchCells(world));
  // An item is one town's count, so the rate compares directly across both object counts and with
  // the brute-force run.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SCAN_BENCH_TOWNS);
}
BENCHMARK(BM_LoyaltyScanCells)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_LoyaltyScanBruteForce(benchmark::State& state) {
  TScanBenchWorld world(static_cast<u32>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ScanBenchBruteForce(world));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SCAN_BENCH_TOWNS);
}
BENCHMARK(BM_LoyaltyScanBruteForce)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
