// 100 settlements with 5,000 buildings and units through the economy's
// passes on the game's synchronised thread manager, on a 16384 x 16384 map:
// each town has a hall (its central building, sight 600) and 14 more
// buildings, 15 military units in its holder and 20 standing around the
// hall. One iteration is one game tick of 100 game-time units. With Arg 0 every pass (production,
// repair, growth, decrease, loyalty, loyalty cap) is due at every tick, the
// worst case; with Arg 1 the passes come at the shipped intervals
// ("data/Const.ini"), the average a game sees. The figure to set beside it
// is the tick budget of 10 ms; the goal is under 1 ms a tick on average.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/buildings/SettlementEconomy.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"

namespace {

constexpr i32 TICK_BENCH_MAP = 16384;
constexpr u32 TICK_BENCH_TOWNS = 100;
constexpr u32 TICK_BENCH_BUILDINGS = 15;  // per town, the hall included
constexpr u32 TICK_BENCH_GARRISON = 15;   // per town
constexpr u32 TICK_BENCH_AROUND = 20;     // per town
constexpr u32 TICK_BENCH_TICK = 100;

struct TTickBenchWorld : game_bench::TWorldBase {
  explicit TTickBenchWorld(bool everyTick) : map(TICK_BENCH_MAP) {
    g_CurrentMap = &map;
    saved = g_SettlementConstants;
    LoadSettlementConstants(nullptr, g_SettlementConstants);
    if (everyTick) {
      TVXSettlementConstants& k = g_SettlementConstants;
      k.productionInterval = k.repairInterval = k.populationGrowthInterval = TICK_BENCH_TICK;
      k.populationDecreaseInterval = k.loyaltyInterval = k.loyaltyCapInterval = TICK_BENCH_TICK;
    }
    // The registry gives unset properties 0 and answers the loyalty pass's
    // lookup of "Military".
    CVXScriptClass& military = AddTickBenchClass("Military", 20, 100, 0, 0);
    military.repairRate = 1;
    CVXScriptClass& hall = AddTickBenchClass("Hall", 60, 1000, 600, 1);
    CVXScriptClass& house = AddTickBenchClass("House", 60, 1000, 300, 0);
    hall.repairRate = house.repairRate = 2;
    g_SCRegistry = &registry;
    game_bench::TPlaces next(99);
    auto& slots = map.GetSettlements();
    for (u32 t = 0; t < TICK_BENCH_TOWNS; ++t) {
      const i32 owner = static_cast<i32>(t % 8);
      const TPoint centre{1000 + static_cast<i32>(t % 10) * 1500, 1000 + static_cast<i32>(t / 10) * 1500};
      auto* town = new CVXSettlement(static_cast<i32>(t), owner, SETTLEMENT_KIND_TOWN, 400, 40, 1 << 30, 1 << 30,
                                     150, 0, 0, "");
      slots.emplace_back(town);
      for (u32 b = 0; b < TICK_BENCH_BUILDINGS; ++b) {
        auto* building = new CVXBuilding(b == 0 ? &hall : &house);
        building->SetPlayer(owner);
        building->SetPosition(b == 0 ? centre : TPoint{centre.x - 500 + next(1000), centre.y - 500 + next(1000)},
                              false, false);
        building->health = b % 3 == 0 ? 400 : 1000;
        town->AddBuilding(building->handle);
      }
      for (u32 u = 0; u < TICK_BENCH_GARRISON; ++u) {
        auto* unit = new CVXUnit(&military);
        unit->SetPlayer(owner);
        (void)town->GetHolder()->TakeIn(*unit, true);
      }
      for (u32 u = 0; u < TICK_BENCH_AROUND; ++u) {
        auto* unit = new CVXUnit(&military);
        unit->SetPlayer(owner);
        unit->SetPosition({centre.x - 600 + next(1200), centre.y - 600 + next(1200)}, false, false);
      }
      town->StartThreads();
    }
  }
  ~TTickBenchWorld() {
    map.GetSettlements().clear();
    map.ClearCells();
    g_SCRegistry = nullptr;
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
    g_SettlementConstants = saved;
  }
  CVXScriptClass& AddTickBenchClass(const char* name, i32 radius, i32 maxHealth, i32 sight, i32 central) {
    auto made = std::make_unique<CVXScriptClass>();
    made->name = name;
    made->radius = radius;
    made->maxHealth = maxHealth;
    made->sight = sight;
    made->isCentralBuilding = central;
    return registry.AddClass(std::move(made));
  }
  u32 Tick() {
    now += TICK_BENCH_TICK;
    (void)timers.timers.AdvanceTo(now);
    return now;
  }

  TVXSettlementConstants saved;
  CVXMap map;
  CVXSCRegistry registry;
  u32 now = 0;
};

void BM_SettlementEconomyTick(benchmark::State& state) {
  TTickBenchWorld world(state.range(0) == 0);
  for (auto _ : state) benchmark::DoNotOptimize(world.Tick());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SettlementEconomyTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
