// 2,000 units stand on a 4096 x 4096 map for 100 ticks of 100 game-time
// units: each runs its "idle" method (a short loop, then Sleep(400)), half
// of them train, and every tick a tenth of them look for a training partner
// in their sight circle (BestTrainingTarget, 600 units of sight through the
// map's cells). The figure is the time of one tick beside the game's 10 ms
// budget (goal: under 2 ms): the time shown divided by the 100 ticks. The rescue scan of thread 63 belongs to the
// perception code; these units' owner is a human player, so the figure holds
// the unit's own per-tick work only.
//
// The peer of the partner search does the same choice by a plain walk over
// every unit (distance within sight, the same filters and scores), as the
// search would be written without the map's cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ObjectScriptFuncs.h"

namespace {

constexpr u32 UNIT_COUNT = 2000;
constexpr u32 UNIT_TICKS = 100;
constexpr u32 UNIT_TICK_UNITS = 100;
constexpr i32 UNIT_MAP_SIZE = 4096;
constexpr const char* UNIT_IDLE_TEXT = "int i; i = 0; while (i < 4) i = i + 1; Sleep(400);";

struct TUnitBenchWorld {
  TUnitBenchWorld() {
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes};
    (void)g_ScriptVM.Init(registrars, 1, nullptr);
    g_ScriptRegistry = &scripts;
    (void)scripts.CompileAndStore("unit_bench_idle", UNIT_IDLE_TEXT, "void, Obj this", true);
    g_UnitConstants.maxTrain1Level = 10;  // as the game's constants give it
    stander.name = "Stander";
    stander.cppClass = "CVXUnit";
    stander.maxHealth = 100;
    stander.sight = 600;
    stander.range = 50;
    stander.radius = 20;
    stander.maxAttack = 0;  // no enemy ends a search at once
    stander.methods[TMethodKey{"idle", g_CmdPrototypes[CMDKIND_VOID]}] = "unit_bench_idle";
  }
  CScriptRegistry scripts;
  CVXScriptClass stander;
};

TUnitBenchWorld& UnitBenchWorld() {
  static TUnitBenchWorld* world = new TUnitBenchWorld;  // kept to the end on purpose
  return *world;
}

// The standing army: units on a grid, two owners, every other one training.
struct TUnitBenchArmy {
  explicit TUnitBenchArmy(TUnitBenchWorld& world) : timers(nullptr) {
    HandleTableReset();
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(UNIT_MAP_SIZE);
    g_CurrentMap = map.get();
    for (u32 n = 0; n < UNIT_COUNT; ++n) {
      auto unit = std::make_unique<CVXUnit>(&world.stander, THandleKind::SYNC, &timers.syncManager);
      unit->InitMaxScripts();
      unit->SetPlayer(static_cast<i32>(n % 2));
      const i32 x = 64 + static_cast<i32>(n % 50) * 80;
      const i32 y = 64 + static_cast<i32>(n / 50) * 80;
      unit->SetPosition({x, y}, false, false);
      unit->SetTraining(n % 2 == 0);
      units.push_back(std::move(unit));
    }
  }
  ~TUnitBenchArmy() {
    units.clear();
    map.reset();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  std::vector<std::unique_ptr<CVXUnit>> units;
};

void BM_UnitStandingTick(benchmark::State& state) {
  TUnitBenchWorld& world = UnitBenchWorld();
  u64 found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto army = std::make_unique<TUnitBenchArmy>(world);
    state.ResumeTiming();
    for (u32 tick = 1; tick <= UNIT_TICKS; ++tick) {
      (void)army->timers.AdvanceTo(tick * UNIT_TICK_UNITS);
      for (u32 n = tick % 10; n < UNIT_COUNT; n += 10) found += army->units[n]->BestTrainingTarget() != nullptr;
    }
    state.PauseTiming();
    army.reset();
    state.ResumeTiming();
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnitStandingTick)->Unit(benchmark::kMillisecond);

// The same choice as BestTrainingTarget by a walk over every unit.
CVXUnit* UnitBenchBruteForceTarget(CVXUnit& searcher, const std::vector<std::unique_ptr<CVXUnit>>& all) {
  CVXUnit* best = nullptr;
  i64 bestScore = 0;
  const i64 sight = searcher.sight;
  for (const auto& candidate : all) {
    CVXUnit* other = candidate.get();
    if (other == &searcher || other->IsDead()) continue;
    const i64 dx = i64{other->Pos.x} - searcher.Pos.x;
    const i64 dy = i64{other->Pos.y} - searcher.Pos.y;
    if (dx * dx + dy * dy > sight * sight) continue;
    if (searcher.IsValidTarget(other) && other->maxattack > 0) return other;
    if (!other->IsTraining()) continue;
    const i64 distance = std::max<i64>(0, i64{PointDistance(searcher.Pos, other->Pos)} - 40);
    i64 score = distance + 40 * i64{other->GetDanger()};
    if (distance < searcher.minrange) score += 40;
    if (distance <= searcher.range) {
      if (score < 50) return other;
      score -= 100;
    }
    if (!best || score <= bestScore) {
      best = other;
      bestScore = score;
    }
  }
  return best;
}

void BM_UnitTrainingSearchBruteForce(benchmark::State& state) {
  TUnitBenchWorld& world = UnitBenchWorld();
  TUnitBenchArmy army(world);
  u64 found = 0;
  for (auto _ : state) {
    for (u32 tick = 1; tick <= UNIT_TICKS; ++tick) {
      for (u32 n = tick % 10; n < UNIT_COUNT; n += 10) {
        CVXUnit* chosen = UnitBenchBruteForceTarget(*army.units[n], army.units);
        if (chosen) chosen->AddDanger(1);
        found += chosen != nullptr;
      }
    }
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnitTrainingSearchBruteForce)->Unit(benchmark::kMillisecond);

void BM_UnitTrainingSearchCells(benchmark::State& state) {
  TUnitBenchWorld& world = UnitBenchWorld();
  TUnitBenchArmy army(world);
  u64 found = 0;
  for (auto _ : state) {
    for (u32 tick = 1; tick <= UNIT_TICKS; ++tick) {
      for (u32 n = tick % 10; n < UNIT_COUNT; n += 10) found += army.units[n]->BestTrainingTarget() != nullptr;
    }
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnitTrainingSearchCells)->Unit(benchmark::kMillisecond);

}  // namespace
