// A selection of 500 units split into the groups that stand together, as an
// order's dispatch does at its tick: the map objects are read through the
// services the running game answers (handles, flag words, positions,
// holders), the join distance comes from the game's constants ("SubdivDelta"
// 300) and each group draws one number of the synchronised generator. Two
// layouts: 25 squads of 20 on a large map (few, large groups) and 500 units
// scattered (nearly every unit its own group: the pairing's quadratic worst
// case). Beside it the peer: the same greedy pairing written over a plain
// array of positions, holders and unit marks, as one would write it without
// a game around it. Items are units.
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/queries/QueryHooks.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"

namespace {

constexpr u32 SPLIT_UNITS = 500;
constexpr i32 SPLIT_SUBDIV_DELTA = 300;

// The flag word of a map object, as the script objects answer it.
struct TSplitFlagWords : IVXQueryObjects {
  u32 GetFlags(CHandleObject* object) override {
    const CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object);
    return mapObj ? mapObj->dwFlags : 0;
  }
};

// The game's constants and synchronised generator.
struct TSplitGame : IVXCmdGame {
  TSplitGame() {
    (void)constants.SetInt("GamePlay", "SubdivDelta", SPLIT_SUBDIV_DELTA);
    random.Seed(12345);
  }
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  const CHashIni* Constants() override { return &constants; }
  CHashIni constants{8, 8};
  CLcgRandom random;
};

enum ESplitLayout : int64_t { SQUADS = 0, SCATTERED = 1 };

// The units' places: 25 squads of 20 (5 x 4, 60 apart) spread over a
// 40,000-unit square, or every unit alone somewhere in it.
std::vector<TPoint> SplitPlaces(ESplitLayout layout) {
  game_bench::TPlaces place(77);
  std::vector<TPoint> out;
  if (layout == SCATTERED) {
    for (u32 i = 0; i < SPLIT_UNITS; ++i) out.push_back({place(40000), place(40000)});
    return out;
  }
  for (u32 squad = 0; squad < SPLIT_UNITS / 20; ++squad) {
    const TPoint corner{place(38000), place(38000)};
    for (i32 i = 0; i < 20; ++i) out.push_back({corner.x + 60 * (i % 5), corner.y + 60 * (i / 5)});
  }
  // Squads interleave in a selection as a player's drag and clicks leave them.
  std::vector<TPoint> mixed;
  for (u32 i = 0; i < 20; ++i) {
    for (u32 squad = 0; squad < SPLIT_UNITS / 20; ++squad) mixed.push_back(out[squad * 20 + i]);
  }
  return mixed;
}

struct TSplitWorld {
  explicit TSplitWorld(ESplitLayout layout) {
    soldier.name = "Soldier";
    for (const TPoint& at : SplitPlaces(layout)) {
      objects.push_back(std::make_unique<CVXMapObj>(&soldier, THandleKind::ASYNC, &base.timers.timers.asyncManager));
      objects.back()->StorePos(at);
      objects.back()->dwFlags = OBJFLAG_UNIT;
      selection.handles.push_back(objects.back()->handle);
    }
  }
  game_bench::TWorldBase base;
  CVXScriptClass soldier;
  std::vector<std::unique_ptr<CVXMapObj>> objects;
  ObjList selection;
  TSplitFlagWords flags;
  TServiceRegistration<IVXQueryObjects> flagsRegistration{g_QueryObjects, flags};
  TSplitGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  CVXMapObjListPositions positions;
};

void BM_SplitSelection(benchmark::State& state) {
  TSplitWorld world(static_cast<ESplitLayout>(state.range(0)));
  std::list<ObjList> groups;
  for (auto _ : state) {
    SplitSelectionIntoGroups(world.selection, groups);
    benchmark::DoNotOptimize(groups.size());
  }
  state.counters["groups"] = static_cast<double>(groups.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SPLIT_UNITS);
}
BENCHMARK(BM_SplitSelection)->Arg(SQUADS)->Arg(SCATTERED)->Unit(benchmark::kMicrosecond);

// The peer: the same pairing over a plain array (every unit exists, stands
// on the map and is a script object), squares against the join distance's
// next square, the same draws, groups as arrays of handles.
struct TPeerUnit {
  TPoint pos;
  u16 handle;
  u16 holder;
};

void PeerSplit(const std::vector<TPeerUnit>& units, u32 joinDistance, CLcgRandom& random,
               std::vector<std::vector<u16>>& groups) {
  groups.clear();
  std::vector<u32> left(units.size());
  for (u32 i = 0; i < left.size(); ++i) left[i] = i;
  const i64 bound = static_cast<i64>(joinDistance) + 1;
  size_t first = 0;
  while (first < left.size()) {
    (void)random.Range(0, static_cast<i32>(left.size() - first) - 1);
    const TPeerUnit& seed = units[left[first++]];
    std::vector<u16>& group = groups.emplace_back();
    group.push_back(seed.handle);
    size_t kept = first;
    for (size_t at = first; at < left.size(); ++at) {
      const TPeerUnit& unit = units[left[at]];
      const i64 dx = unit.pos.x - seed.pos.x;
      const i64 dy = unit.pos.y - seed.pos.y;
      if (unit.holder == seed.holder && dx * dx + dy * dy < bound * bound) {
        group.push_back(unit.handle);
      } else {
        left[kept++] = left[at];
      }
    }
    left.resize(kept);
  }
}

void BM_SplitPeer(benchmark::State& state) {
  std::vector<TPeerUnit> units;
  u16 handle = 1;
  for (const TPoint& at : SplitPlaces(static_cast<ESplitLayout>(state.range(0))))
    units.push_back({at, handle++, 0xFFFF});
  const u32 joinDistance = std::max<u32>(SPLIT_SUBDIV_DELTA, 45 * ISqrt(SPLIT_UNITS - 1));
  CLcgRandom random;
  random.Seed(12345);
  std::vector<std::vector<u16>> groups;
  for (auto _ : state) {
    PeerSplit(units, joinDistance, random, groups);
    benchmark::DoNotOptimize(groups.size());
  }
  state.counters["groups"] = static_cast<double>(groups.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SPLIT_UNITS);
}
BENCHMARK(BM_SplitPeer)->Arg(SQUADS)->Arg(SCATTERED)->Unit(benchmark::kMicrosecond);

}  // namespace
