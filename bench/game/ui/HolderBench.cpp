// The holder panel's periodic refresh over 500 selected units of two classes
// (every unit looked up by handle, keyed by class and owner or by its hero,
// its health summed into its group's entry) beside grouping the same handles
// in a std::map keyed by class and owner with the same look-ups and sums
// (goal: the refresh within 1.5 times the map's).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMapObj.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUIHolder.h"
#include "game/ui/CVXUserInput.h"
#include "tests/harness/GameHarness.h"

// Every benchmark's game ended, before this one starts (BoxSelectBench.cpp).
void ReleaseBenchScenes();

namespace holder_bench {

constexpr i32 UNITS = 500;
constexpr TPoint CROWD_AT{5200, 5200};
constexpr i32 CROWD_COLUMNS = 25;
constexpr i32 CROWD_STEP = 48;

struct TSelected {
  CGameHarness harness;
  std::unique_ptr<CVXUserInput> input;
  std::unique_ptr<CVXUIHolder> holder;
};
std::unique_ptr<TSelected> g_Selected;

TSelected* Selected() {
  if (g_Selected) return g_Selected.get();
  ReleaseBenchScenes();
  auto made = std::make_unique<TSelected>();
  if (made->harness.Start()) return nullptr;
  made->input = std::make_unique<CVXUserInput>();
  for (i32 i = 0; i < UNITS; ++i) {
    const TPoint at{CROWD_AT.x + (i % CROWD_COLUMNS) * CROWD_STEP, CROWD_AT.y + (i / CROWD_COLUMNS) * CROWD_STEP};
    if (CVXScriptObj* unit = made->harness.Make(i % 2 ? "GaulAxeman" : "GaulSlinger", 0, at)) {
      made->input->AddToSelection(unit, false);
    }
  }
  made->input->ApplySelection(1);
  const TWinRect area{0, 0, 299, 59};
  made->holder = std::make_unique<CVXUIHolder>(nullptr, &area, WS_VISIBLE);
  g_Selected = std::move(made);
  return g_Selected.get();
}

void BM_HolderRefresh(benchmark::State& state) {
  TSelected* selected = Selected();
  if (!selected) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  selected->holder->Refresh(true);
  for (auto _ : state) {
    selected->holder->Refresh(false);
    benchmark::DoNotOptimize(selected->holder->GetCount());
  }
  state.counters["selected"] = selected->input->GetSelection().Count();
  state.counters["groups"] = selected->holder->GetCount();
}
BENCHMARK(BM_HolderRefresh)->Unit(benchmark::kMicrosecond);

// The peer: the same handles copied, each object looked up and tested for a
// hero, keyed by class and owner in a std::map, its health summed.
void BM_GroupInStdMap(benchmark::State& state) {
  TSelected* selected = Selected();
  if (!selected) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  struct TSum {
    i32 count = 0;
    i64 health = 0;
    i64 maximum = 0;
  };
  for (auto _ : state) {
    const std::vector<THandle>& source = selected->input->GetSelection().GetHandles();
    const std::vector<THandle> handles(source.begin(), source.end());
    std::map<std::pair<const CVXScriptClass*, i32>, TSum> groups;
    for (THandle handle : handles) {
      const auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
      if (!object) continue;
      const auto* unit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(object));
      const bool led = (object->dwFlags & MAPOBJ_HERO) || (unit && unit->hero != HANDLE_NONE);
      const CVXPlayer* owner = object->GetPlayer();
      TSum& sum = groups[{led ? nullptr : object->GetScriptClass(), owner ? owner->ID : 16}];
      ++sum.count;
      sum.health += object->health;
      sum.maximum += object->maxhealth;
    }
    benchmark::DoNotOptimize(groups.size());
  }
}
BENCHMARK(BM_GroupInStdMap)->Unit(benchmark::kMicrosecond);

}  // namespace holder_bench

void ReleaseHolderScene() { holder_bench::g_Selected.reset(); }
