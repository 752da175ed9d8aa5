// The box of the map view over 2,000 own units: one pointer move of a drag
// (the units under the box collected through the map's cells, then shown as
// the current selection) beside a linear scan of every object of the map
// testing the same points of each unit against the box (goal: a move under
// 1 ms). The box covers about a tenth of the units; the view the whole crowd.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXSelection.h"
#include "game/ui/CVXUserInput.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "zovm/ui/CDesktop.h"

// The quick-info icons' game (QuickInfoBench.cpp).
void ReleaseQuickInfoScene();
// Every benchmark's game ended, before this one starts.
void ReleaseBenchScenes();

namespace {

constexpr i32 UNITS = 2000;
constexpr TPoint CROWD_AT{5200, 5200};
constexpr i32 CROWD_COLUMNS = 50;
constexpr i32 CROWD_STEP = 48;

struct TCrowd {
  CGameHarness harness;
  std::unique_ptr<CVXVisibleManager> view;
  std::unique_ptr<CVXUserInput> input;
  std::vector<THandle> units;
};
std::unique_ptr<TCrowd> g_Crowd;

TCrowd* Crowd() {
  if (g_Crowd) return g_Crowd.get();
  ReleaseBenchScenes();
  auto crowd = std::make_unique<TCrowd>();
  if (crowd->harness.Start()) return nullptr;
  for (i32 i = 0; i < UNITS; ++i) {
    const TPoint at{CROWD_AT.x + (i % CROWD_COLUMNS) * CROWD_STEP, CROWD_AT.y + (i / CROWD_COLUMNS) * CROWD_STEP};
    if (CVXScriptObj* unit = crowd->harness.Make("GaulSlinger", 0, at)) crowd->units.push_back(unit->handle);
  }
  crowd->view = std::make_unique<CVXVisibleManager>();
  const TPoint a = CVXVisibleManager::MapToScreen(CROWD_AT.x, CROWD_AT.y);
  const TPoint b = CVXVisibleManager::MapToScreen(CROWD_AT.x + CROWD_COLUMNS * CROWD_STEP,
                                                  CROWD_AT.y + (UNITS / CROWD_COLUMNS) * CROWD_STEP);
  crowd->view->SetViewRect(TRect{a.x - 100, a.y - 150, b.x + 100, b.y + 50});
  crowd->input = std::make_unique<CVXUserInput>();
  if (crowd->input->CreateBars()) return nullptr;
  g_Crowd = std::move(crowd);
  return g_Crowd.get();
}

// The box of a move: a fifth of the crowd's width and half its depth,
// sliding by one step a move.
TRect BoxAt(i64 move) {
  const TRect& view = g_Crowd->view->GetViewRect();
  const i32 w = (view.right - view.left) / 5, h = (view.bottom - view.top) / 2;
  const i32 x = view.left + static_cast<i32>(move % 64) * 8;
  return TRect{x, view.top + 100, x + w, view.top + 100 + h};
}

// One move of a drag: the box's units collected and shown as selected.
void BM_BoxDragMove(benchmark::State& state) {
  TCrowd* crowd = Crowd();
  if (!crowd) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  CVXUserInput& input = *crowd->input;
  const TRect first = BoxAt(0);
  const TPoint origin{crowd->view->GetViewRect().left, crowd->view->GetViewRect().top};
  (void)input.OnMouse(UIM_LBUTTONDOWN, {first.left - origin.x, first.top - origin.y});
  i64 move = 0;
  u64 taken = 0;
  for (auto _ : state) {
    const TRect box = BoxAt(++move);
    (void)input.OnMouse(UIM_MOUSEMOVE, {box.right - origin.x, box.bottom - origin.y});
    taken += input.GetSelection().Count();
  }
  (void)input.OnMouse(UIM_LBUTTONUP, {0, 0});
  input.ClearSelection(true);
  state.counters["units"] = static_cast<double>(crowd->units.size());
  state.counters["taken"] = static_cast<double>(taken) / static_cast<double>(std::max<i64>(1, move));
}
BENCHMARK(BM_BoxDragMove)->Unit(benchmark::kMicrosecond);

// The cells' walk alone: the box's units into a selection.
void BM_BoxSelect(benchmark::State& state) {
  TCrowd* crowd = Crowd();
  if (!crowd) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  CVXSelection target(crowd->harness.Game().GetPlayer(0));
  i64 move = 0;
  for (auto _ : state) {
    target.Clear();
    crowd->input->BoxSelect(BoxAt(++move), target);
    benchmark::DoNotOptimize(target.Count());
  }
}
BENCHMARK(BM_BoxSelect)->Unit(benchmark::kMicrosecond);

// The peer: every object of the map looked at, each own unit's points up
// its picture tested against the box as the input tests them.
void BM_LinearScanOfAllObjects(benchmark::State& state) {
  TCrowd* crowd = Crowd();
  if (!crowd) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  TMapObjList all;
  g_CurrentMap->FindObjectsInRect(all, g_CurrentMap->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  const std::vector<CVXMapObj*> objects(all.begin(), all.end());
  CVXSelection target(crowd->harness.Game().GetPlayer(0));
  i64 move = 0;
  for (auto _ : state) {
    const TRect box = BoxAt(++move);
    target.Clear();
    for (CVXMapObj* object : objects) {
      auto* unit = ObjectCast<CVXScriptObj>(object);
      if (!unit || !(unit->dwFlags & MAPOBJ_UNIT) || (unit->dwFlags & MAPOBJ_HIDDEN) || unit->IsDead()) continue;
      const auto* asUnit = ObjectCast<CVXUnit>(unit);
      if (asUnit && asUnit->HasFlag(UNITFLAG_NOSELECT)) continue;
      if (!unit->IsVisibleToPlayer(0) && unit->GetPlayerIndex() != 0) continue;
      const TPoint p = unit->GetCurrentPos();
      if (p.x < box.left || p.x > box.right) continue;
      const i32 ground = CVXVisibleManager::MapToScreen(p.x, p.y).y;
      const bool drawn = unit->Visible && !unit->Visible->GetRect().IsEmpty();
      const i32 t = drawn ? 2 * std::min(0, unit->Visible->GetRect().top - ground) : 0;
      const i32 y5 = ground + t / 5, y7 = ground + t / 7;
      if ((y5 >= box.top && y5 <= box.bottom) || (y7 >= box.top && y7 <= box.bottom)) target.Add(unit->handle);
    }
    benchmark::DoNotOptimize(target.Count());
  }
  state.counters["objects"] = static_cast<double>(objects.size());
}
BENCHMARK(BM_LinearScanOfAllObjects)->Unit(benchmark::kMicrosecond);

}  // namespace

// The crowd's game ends before another benchmark's game starts (two games
// at once would stack their services).
void ReleaseCrowd() { g_Crowd.reset(); }
// The other benchmarks' games, each in its own file.
void ReleaseBarScene();
void ReleaseStatusScene();
void ReleaseInfobarRowScene();
void ReleaseConvScene();
void ReleaseHolderScene();

// Every benchmark's game ended: a benchmark calls it before it starts its own.
void ReleaseBenchScenes() {
  ReleaseQuickInfoScene();
  ReleaseStatusScene();
  ReleaseInfobarRowScene();
  ReleaseConvScene();
  ReleaseHolderScene();
  ReleaseBarScene();
  ReleaseCrowd();
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // The harnesses' ends still use the program's statics.
  ReleaseBenchScenes();
  benchmark::Shutdown();
  return 0;
}
