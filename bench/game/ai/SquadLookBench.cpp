// The squads' look step: 200 squads of player 0 (five units each, within
// 120 map units of their first, sight 300 or, for every fifth unit, 600)
// among 2,000 units of two players on a 4096 x 4096 map. Each squad drops
// the sight circles that lie inside another's and walks the map's cells
// under the circles' bounding rectangle.
//
// The peer does the same look by testing every unit of the world against
// each of the squad's circles (the same owner filter, unit or building
// flag and death test, enemies and strangers in the same lists).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/TVXSquad.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"

namespace {

constexpr u32 LOOK_BENCH_SQUADS = 200;
constexpr u32 LOOK_BENCH_SQUAD_SIZE = 5;
constexpr u32 LOOK_BENCH_UNITS = 2000;
constexpr i32 LOOK_BENCH_MAP = 4096;

struct TLookBenchWorld : game_bench::TWorldBase {
  TLookBenchWorld() : map(LOOK_BENCH_MAP) {
    g_CurrentMap = &map;
    for (CVXScriptClass* c : {&footman, &scout}) {
      c->name = c == &footman ? "Footman" : "Scout";
      c->cppClass = "CVXUnit";
      c->radius = 10;
      c->maxHealth = 100;
      c->sight = c == &footman ? 300 : 600;
      c->range = 40;
      c->minRange = 0;
      c->damageType = 0;
    }
    game_bench::TPlaces next(4711);
    for (u32 s = 0; s < LOOK_BENCH_SQUADS; ++s) {
      squads.push_back(std::make_unique<TVXSquad>(&timers.timers.syncManager, MakeSquadWord(0, s + 1)));
      const TPoint first{120 + next(LOOK_BENCH_MAP - 240), 120 + next(LOOK_BENCH_MAP - 240)};
      for (u32 i = 0; i < LOOK_BENCH_SQUAD_SIZE; ++i) {
        const TPoint at = i == 0 ? first : TPoint{first.x - 120 + next(241), first.y - 120 + next(241)};
        CVXUnit* unit = Place(i % 5 == 4 ? scout : footman, 0, at);
        (void)squads.back()->AddUnit(unit->handle);
      }
    }
    while (units.size() < LOOK_BENCH_UNITS) {
      (void)Place(footman, units.size() % 3 == 0 ? 2 : 1, {next(LOOK_BENCH_MAP), next(LOOK_BENCH_MAP)});
    }
    // Player 2 is allied with player 0: its units are strangers.
    players.players[0].SetDiplomacy(players.players[2], RELATION_CEASE_FIRE);
  }
  ~TLookBenchWorld() {
    squads.clear();
    map.ClearCells();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXUnit* Place(CVXScriptClass& c, i32 player, TPoint at) {
    auto* unit = new CVXUnit(&c);
    unit->SetPlayer(player);
    unit->SetPosition(at, false, false);
    units.push_back(unit);
    return unit;
  }
  CVXMap map;
  CVXScriptClass footman, scout;
  std::vector<CVXUnit*> units;
  std::vector<std::unique_ptr<TVXSquad>> squads;
};

void BM_SquadLookCells(benchmark::State& state) {
  TLookBenchWorld world;
  size_t seen = 0;
  for (auto _ : state) {
    for (const auto& squad : world.squads) {
      squad->Look();
      seen += squad->Enemies.handles.size() + squad->Strangers.handles.size();
    }
  }
  if (seen == 0) state.SkipWithError("nothing seen");
  state.counters["seen per look"] = static_cast<double>(seen) / static_cast<double>(state.iterations() * LOOK_BENCH_SQUADS);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LOOK_BENCH_SQUADS);
}
BENCHMARK(BM_SquadLookCells)->Unit(benchmark::kMicrosecond);

void BM_SquadLookEveryCircle(benchmark::State& state) {
  TLookBenchWorld world;
  size_t seen = 0;
  struct TCircle {
    TPoint at;
    i64 radiusSq;
  };
  std::vector<TCircle> circles;
  ObjList enemies, strangers;
  for (auto _ : state) {
    for (const auto& squad : world.squads) {
      circles.clear();
      for (THandle h : squad->Units.handles) {
        const auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
        if (CVXScriptObj::IsDeadOrNull(unit)) continue;
        circles.push_back({unit->GetPos(), i64{unit->sight} * unit->sight});
      }
      const CVXPlayer& player = world.players.players[squad->GetPlayer()];
      const u32 filter = (~player.seeflags | player.enemyflags) & MAPOBJ_OWNER_MASK;
      const TSeeFlagsFilter see = SeeFlagsFilterInit(squad->GetPlayer(), filter);
      enemies.Clear();
      strangers.Clear();
      for (CVXUnit* unit : world.units) {
        if (!(unit->dwFlags & filter) || !(unit->dwFlags & (MAPOBJ_UNIT | MAPOBJ_BUILDING)) || unit->IsDead()) continue;
        const TPoint p = unit->GetPos();
        const bool inSight = std::any_of(circles.begin(), circles.end(), [&](const TCircle& c) {
          const i64 dx = i64{p.x} - c.at.x, dy = i64{p.y} - c.at.y;
          return dx * dx + dy * dy <= c.radiusSq;
        });
        if (!inSight || !see.Matches(*unit)) continue;
        ((unit->dwFlags & player.enemyflags) ? enemies : strangers).handles.push_back(unit->handle);
      }
      seen += enemies.handles.size() + strangers.handles.size();
      benchmark::DoNotOptimize(enemies);
    }
  }
  if (seen == 0) state.SkipWithError("nothing seen");
  state.counters["seen per look"] = static_cast<double>(seen) / static_cast<double>(state.iterations() * LOOK_BENCH_SQUADS);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LOOK_BENCH_SQUADS);
}
BENCHMARK(BM_SquadLookEveryCircle)->Unit(benchmark::kMicrosecond);

}  // namespace
