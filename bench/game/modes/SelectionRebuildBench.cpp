// A selection of 1,000 objects rebuilt (CVXSelection::Rebuild), as the
// selection filter command and every diplomacy change do: the former handles
// are added again in order, each classified through the game's answer
// (g_Selectables) and checked against the joining rules. Two layouts: 1,000
// free units of one class, and the 950 units of 50 heroes' armies, the
// heroes not selected (each unit asks whether its hero is: the longest
// walks of the rules).
// Beside it the peer: the same handles classified the same way and kept,
// in order, unless already kept, with a std::unordered_set as the set of
// kept handles and no joining rules.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_set>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/world/CVXScriptClass.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"

namespace {

constexpr u32 REBUILD_OBJECTS = 1000;
constexpr u32 REBUILD_ARMY_SIZE = 20;  // a hero and 19 units
constexpr THandle REBUILD_FIRST = 100;

enum ERebuildLayout : int64_t { UNITS = 0, ARMIES = 1 };

// The objects of the world under their handles, as the running game answers
// a selection: type, kind, army hero, class, owner.
struct TRebuildWorld : IVXSelectables {
  explicit TRebuildWorld(ERebuildLayout layout) {
    unitClass.name = "BenchUnit";
    for (u32 i = 0; i < REBUILD_OBJECTS; ++i) {
      auto object = std::make_unique<CHandleObject>();
      const THandle handle = static_cast<THandle>(REBUILD_FIRST + i);
      if (HandleClaim(object.get(), handle) != nullptr) continue;
      object->handle = handle;
      objects.push_back(std::move(object));
      TVXSelectable what{SELECTION_UNITS, SELECTION_KIND_UNIT, HANDLE_NONE, &unitClass, &base.players.players[0]};
      if (layout == ARMIES) {
        const THandle hero = static_cast<THandle>(REBUILD_FIRST + i - i % REBUILD_ARMY_SIZE);
        if (hero == handle) {
          what.kind = SELECTION_KIND_HERO;
        } else {
          what.armyHero = hero;
        }
      }
      answers.resize(handle + 1u);
      answers[handle] = what;
      handles.push_back(handle);
    }
  }
  ~TRebuildWorld() override {
    objects.clear();
    HandleTableReset();
  }
  bool Classify(THandle handle, TVXSelectable& out) override {
    if (handle >= answers.size() || !HandleGet(handle)) return false;
    out = answers[handle];
    return true;
  }

  game_bench::TWorldBase base;
  CVXScriptClass unitClass;
  std::vector<std::unique_ptr<CHandleObject>> objects;
  std::vector<TVXSelectable> answers;
  std::vector<THandle> handles;
  TServiceRegistration<IVXSelectables> registration{g_Selectables, *this};
};

// The selected handles: every object but the heroes.
std::vector<THandle> SelectionOrder(const TRebuildWorld& world) {
  std::vector<THandle> order;
  for (THandle handle : world.handles) {
    if (world.answers[handle].kind != SELECTION_KIND_HERO) order.push_back(handle);
  }
  return order;
}

void BM_SelectionRebuild(benchmark::State& state) {
  TRebuildWorld world(static_cast<ERebuildLayout>(state.range(0)));
  CVXSelection selection(&world.base.players.players[0]);
  for (THandle handle : SelectionOrder(world)) selection.Add(handle);
  for (auto _ : state) {
    selection.Rebuild();
    benchmark::DoNotOptimize(selection.GetHandles().data());
  }
  state.counters["kept"] = static_cast<double>(selection.Count());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(REBUILD_OBJECTS));
}
BENCHMARK(BM_SelectionRebuild)->Arg(UNITS)->Arg(ARMIES)->ArgName("armies");

void BM_UnorderedSetFilter(benchmark::State& state) {
  TRebuildWorld world(static_cast<ERebuildLayout>(state.range(0)));
  const std::vector<THandle> former = SelectionOrder(world);
  std::vector<THandle> kept;
  std::unordered_set<THandle> seen;
  for (auto _ : state) {
    kept.clear();
    seen.clear();
    for (THandle handle : former) {
      TVXSelectable what;
      if (seen.contains(handle) || !g_Selectables->Classify(handle, what)) continue;
      seen.insert(handle);
      kept.push_back(handle);
    }
    benchmark::DoNotOptimize(kept.data());
  }
  state.counters["kept"] = static_cast<double>(kept.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(REBUILD_OBJECTS));
}
BENCHMARK(BM_UnorderedSetFilter)->Arg(UNITS)->Arg(ARMIES)->ArgName("armies");

}  // namespace
