// The druids' heal search ("Druid::FindUnit2HTL" in mode 1, which their
// behaviour scripts call on every look around): 200 druids look through
// their sight circle (600 map units) for the friendly patient with the
// lowest score among 2,000 units of their owner, one in three wounded,
// spread over a 4096 x 4096 map.
//
// The peer does the same search by a plain walk over every unit in the
// order the cells would give them (squared distance within sight, the same
// skips and the same score, the first met keeping a tie), as it would be
// written without the map's cells. Both must pick the same patients.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXUnit.h"

namespace {

constexpr u32 HEAL_BENCH_UNITS = 2000;
constexpr u32 HEAL_BENCH_DRUIDS = 200;
constexpr i32 HEAL_BENCH_MAP = 4096;
constexpr i32 HEAL_BENCH_SIGHT = 600;

struct THealBenchWorld : game_bench::TWorldBase {
  THealBenchWorld() : map(HEAL_BENCH_MAP) {
    g_CurrentMap = &map;
    for (CVXScriptClass* c : {&unitClass, &druidClass}) {
      c->radius = 20;
      c->maxHealth = 100;
      c->range = 50;
      c->feeds = 0;
    }
    unitClass.name = "Patient";
    druidClass.name = "Healer";
    druidClass.sight = HEAL_BENCH_SIGHT;
    game_bench::TPlaces next(4242);
    for (u32 i = 0; i < HEAL_BENCH_UNITS; ++i) {
      auto* unit = new CVXUnit(&unitClass);
      unit->SetPlayer(0);
      unit->SetPosition({next(HEAL_BENCH_MAP), next(HEAL_BENCH_MAP)}, false, false);
      unit->health = i % 3 == 0 ? 10 + next(85) : 100;
      units.push_back(unit);
    }
    for (u32 i = 0; i < HEAL_BENCH_DRUIDS; ++i) {
      auto* druid = new CVXDruid(&druidClass);
      druid->SetPlayer(0);
      druid->SetPosition({next(HEAL_BENCH_MAP), next(HEAL_BENCH_MAP)}, false, false);
      druids.push_back(druid);
    }
    // The peer walks the units in the cells' order: rows, then columns,
    // then the order each cell holds them in.
    ordered = units;
    for (CVXDruid* druid : druids) ordered.push_back(druid);
    std::stable_sort(ordered.begin(), ordered.end(), [](const CVXUnit* a, const CVXUnit* b) {
      const i32 ra = a->Pos.y / 256, rb = b->Pos.y / 256;
      return ra != rb ? ra < rb : a->Pos.x / 256 < b->Pos.x / 256;
    });
  }
  ~THealBenchWorld() {
    map.ClearCells();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXMap map;
  CVXScriptClass unitClass;
  CVXScriptClass druidClass;
  std::vector<CVXUnit*> units;
  std::vector<CVXDruid*> druids;
  std::vector<CVXUnit*> ordered;
};

// The brute-force search of one druid.
THandle HealBruteForce(const CVXDruid& druid, const std::vector<CVXUnit*>& ordered, i32 heal) {
  const u32 friends = (druid.GetPlayer()->enemyflags ^ 0xFFFFu) & 0xFFFFu;
  const u32 seeFlags = druid.GetPlayer()->seeflags;
  const i64 r2 = i64{druid.sight} * druid.sight;
  u32 best = 0;
  THandle found = HANDLE_NONE;
  for (const CVXUnit* unit : ordered) {
    if (!(unit->dwFlags & friends)) continue;
    const i64 dx = i64{unit->Pos.x} - druid.Pos.x, dy = i64{unit->Pos.y} - druid.Pos.y;
    if (dx * dx + dy * dy > r2) continue;
    if ((unit->dwFlags & MAPOBJ_RESTRICTED) && !((unit->dwFlags & seeFlags) & 0xFFFF)) continue;
    u32 score = 0;
    if (!druid.HealScore(*unit, heal, score)) continue;
    if (found == HANDLE_NONE || score < best) {
      best = score;
      found = unit->handle;
    }
  }
  return found;
}

void BM_DruidHealCells(benchmark::State& state) {
  THealBenchWorld world;
  std::vector<THandle> found(world.druids.size());
  for (auto _ : state) {
    for (size_t i = 0; i < world.druids.size(); ++i) found[i] = world.druids[i]->FindPatientOrPeer(DRUID_MODE_HEAL, 0);
    benchmark::DoNotOptimize(found.data());
  }
  for (size_t i = 0; i < world.druids.size(); ++i) {
    const CVXDruid& druid = *world.druids[i];
    if (found[i] != HealBruteForce(druid, world.ordered, druid.HealAmount())) {
      state.SkipWithError("the cells and the plain walk chose different patients");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * HEAL_BENCH_DRUIDS);
}
BENCHMARK(BM_DruidHealCells)->Unit(benchmark::kMicrosecond);

void BM_DruidHealBruteForce(benchmark::State& state) {
  THealBenchWorld world;
  for (auto _ : state) {
    for (CVXDruid* druid : world.druids) {
      benchmark::DoNotOptimize(HealBruteForce(*druid, world.ordered, druid->HealAmount()));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * HEAL_BENCH_DRUIDS);
}
BENCHMARK(BM_DruidHealBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
