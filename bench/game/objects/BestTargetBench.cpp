// The best-target search of unit combat: 200 fighters of one player each
// look for the best enemy within their sight (600 map units) among 2,000
// units of two players spread over a 4096 x 4096 map, as Unit::BestTargetInRange
// does: the candidates come from the map's cells of the circle, then every
// one is scored (distance, danger, walking) and the best is picked.
//
// The peer gathers the same candidates by a plain walk over every unit
// (squared distance within the radius, the same owner see-flags filter) and
// scores them with the same rules.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitFight.h"
#include "game/services/CVXPlayer.h"

namespace {

constexpr u32 FIGHT_BENCH_UNITS = 2000;
constexpr u32 FIGHT_BENCH_SEARCHERS = 200;
constexpr i32 FIGHT_BENCH_MAP = 4096;
constexpr i32 FIGHT_BENCH_SIGHT = 600;

struct TFightBenchWorld : game_bench::TWorldBase {
  TFightBenchWorld() : map(FIGHT_BENCH_MAP) {
    g_CurrentMap = &map;
    unitClass.name = "Fighter";
    unitClass.cppClass = "CVXUnit";
    unitClass.radius = 20;
    unitClass.maxHealth = 100;
    unitClass.sight = FIGHT_BENCH_SIGHT;
    unitClass.range = 40;
    unitClass.minRange = 0;
    unitClass.damageType = 0;
    unitClass.targetFactor = 0;
    game_bench::TPlaces next(12345);
    for (u32 i = 0; i < FIGHT_BENCH_UNITS; ++i) {
      auto* unit = new CVXUnit(&unitClass);
      unit->SetPlayer(static_cast<i32>(i % 2));
      unit->SetPosition({next(FIGHT_BENCH_MAP), next(FIGHT_BENCH_MAP)}, false, false);
      units.push_back(unit);
      if (i % 2 == 0 && searchers.size() < FIGHT_BENCH_SEARCHERS) searchers.push_back(unit);
    }
  }
  ~TFightBenchWorld() {
    map.ClearCells();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXMap map;
  CVXScriptClass unitClass;
  std::vector<CVXUnit*> units;
  std::vector<CVXUnit*> searchers;
};

void BM_BestTargetCells(benchmark::State& state) {
  TFightBenchWorld world;
  u32 found = 0;
  for (auto _ : state) {
    for (CVXUnit* searcher : world.searchers) {
      CVXScriptObj* best = searcher->BestTargetInRange(searcher->GetPos(), searcher->sight);
      found += best != nullptr;
      benchmark::DoNotOptimize(best);
    }
  }
  if (found == 0) state.SkipWithError("no target found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FIGHT_BENCH_SEARCHERS);
}
BENCHMARK(BM_BestTargetCells)->Unit(benchmark::kMicrosecond);

void BM_BestTargetBruteForce(benchmark::State& state) {
  TFightBenchWorld world;
  u32 found = 0;
  TMapObjList candidates;
  for (auto _ : state) {
    for (CVXUnit* searcher : world.searchers) {
      const TPoint c = searcher->GetPos();
      const i64 r2 = i64{searcher->sight} * searcher->sight;
      const u32 seeFlags = searcher->GetPlayer()->seeflags;
      candidates.clear();
      for (CVXUnit* unit : world.units) {
        const i64 dx = i64{unit->Pos.x} - c.x, dy = i64{unit->Pos.y} - c.y;
        if (dx * dx + dy * dy > r2) continue;
        if ((unit->dwFlags & MAPOBJ_RESTRICTED) && !((unit->dwFlags & seeFlags) & 0xFFFF)) continue;
        candidates.push_back(unit);
      }
      CVXScriptObj* best = FightPickTarget(*searcher, candidates, nullptr, false, false);
      found += best != nullptr;
      benchmark::DoNotOptimize(best);
    }
  }
  if (found == 0) state.SkipWithError("no target found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FIGHT_BENCH_SEARCHERS);
}
BENCHMARK(BM_BestTargetBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
