// The quick-info icons over five groups of 200 units each: one timer
// refresh and one draw of all five icons (each group's state worked out
// from its 200 units, the composed pictures, frames and bars drawn onto a
// 1024 x 768 surface), beside the bare blits of the same five pictures and
// frames (goal: within twice the blits). And Page Up on 500 selected units
// (the healthier half chosen and shown as the selection) beside std::sort of
// their 500 health values (goal: within 1.5 times the sort).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/world/MapCellFlags.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXQuickInfo.h"
#include "game/ui/CVXUserInput.h"
#include "tests/engine/render/FixedFont.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelConverters.h"
#include "zovm/ui/VirtualKeys.h"

// Every benchmark's game ended, before this one starts (BoxSelectBench.cpp).
void ReleaseBenchScenes();
void ReleaseQuickInfoScene();

namespace {

constexpr i32 GROUP_SIZE = 200;
constexpr i32 HALVES_UNITS = 500;

struct TQuickInfoScene {
  CGameHarness harness;
  std::unique_ptr<CVXVisibleManager> view;
  render_test::CFixedFont font;
  std::unique_ptr<CVXUserInput> input;
  std::vector<CVXScriptObj*> units;
  std::unique_ptr<CBitmap> bitmap;
  std::unique_ptr<CMemoryDC> surface;
  ~TQuickInfoScene() {
    ReleaseQuickInfoIcons();
    input.reset();
  }
};
std::unique_ptr<TQuickInfoScene> g_Scene;

TQuickInfoScene* Scene() {
  if (g_Scene) return g_Scene.get();
  ReleaseBenchScenes();
  auto scene = std::make_unique<TQuickInfoScene>();
  if (scene->harness.Start()) return nullptr;
  // The icons' pictures as the build draws them.
  std::error_code ignored;
  std::filesystem::copy(BinaryDir() + "/content/barimages/gameres", "gameres",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing,
                        ignored);
  scene->view = std::make_unique<CVXVisibleManager>();
  scene->view->SetScrollBounds({0, 0, 16383, 16383});
  scene->view->SetViewRect({0, 0, 1023, 767});
  scene->input = std::make_unique<CVXUserInput>();
  CVXPlayer* local = scene->harness.Game().GetPlayer(0);
  for (i32 i = 0; i < 5 * GROUP_SIZE; ++i) {
    const TPoint at{3000 + (i % 40) * 48, 3000 + (i / 40) * 48};
    CVXScriptObj* unit = scene->harness.Make("GaulSlinger", 0, at);
    if (!unit) return nullptr;
    // Health from a fifth to all of it, spread over the crowd.
    unit->health = std::max(1, unit->maxhealth * (20 + (i * 37) % 81) / 100);
    scene->units.push_back(unit);
    local->GetControlGroup(1 + i / GROUP_SIZE)->Add(unit->handle);
  }
  CreateQuickInfoIcons(&scene->font);
  scene->bitmap = std::make_unique<CBitmap>();
  if (scene->bitmap->Create(1024, 768, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) return nullptr;
  scene->surface = std::make_unique<CMemoryDC>(scene->bitmap.get());
  g_Scene = std::move(scene);
  return g_Scene.get();
}

void BM_QuickInfoRefreshAndDraw(benchmark::State& state) {
  TQuickInfoScene* scene = Scene();
  CVXQuickInfoIcons* icons = GetQuickInfoIcons();
  if (!scene || !icons) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  TVXZBinEntry unused;
  for (auto _ : state) {
    icons->RefreshAll();
    for (i32 i = 0; i < QUICK_INFO_COUNT; ++i) icons->Icon(i).Draw(*scene->surface, unused);
  }
  state.counters["units"] = static_cast<double>(scene->units.size());
  state.counters["number"] = icons->Icon(0).GetState().number;
}
BENCHMARK(BM_QuickInfoRefreshAndDraw)->Unit(benchmark::kMicrosecond);

// The peer: the five composed pictures and their frames blitted where the
// icons stand.
void BM_QuickInfoBareBlits(benchmark::State& state) {
  TQuickInfoScene* scene = Scene();
  CVXQuickInfoIcons* icons = GetQuickInfoIcons();
  if (!scene || !icons) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  const CBitmap* frame = icons->GetFrame(false);
  for (auto _ : state) {
    for (i32 i = 0; i < QUICK_INFO_COUNT; ++i) {
      const TRect& r = icons->Icon(i).GetRect();
      const i16 x = static_cast<i16>(r.left), y = static_cast<i16>(r.top);
      scene->surface->DrawBitmap(&icons->Icon(i).GetPicture(), x, y, QUICK_INFO_WIDTH, QUICK_INFO_HEIGHT, 0, 0,
                                 TRANSPARENT_NONE, nullptr);
      if (frame) {
        scene->surface->DrawBitmap(frame, x, y, QUICK_INFO_WIDTH, QUICK_INFO_HEIGHT, 0, 0, QUICK_INFO_FRAME_KEY,
                                   nullptr);
      }
    }
    benchmark::DoNotOptimize(scene->bitmap->GetPixels());
  }
}
BENCHMARK(BM_QuickInfoBareBlits)->Unit(benchmark::kMicrosecond);

// Page Up on 500 selected units; choosing them again is left out of the
// time.
void BM_PageUpOn500Units(benchmark::State& state) {
  TQuickInfoScene* scene = Scene();
  if (!scene) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  CVXUserInput& input = *scene->input;
  const std::vector<CVXScriptObj*> chosen(scene->units.begin(), scene->units.begin() + HALVES_UNITS);
  for (auto _ : state) {
    state.PauseTiming();
    input.ClearSelection(false);
    for (CVXScriptObj* unit : chosen) input.AddToSelection(unit, false);
    input.ApplySelection(1);
    state.ResumeTiming();
    input.SelectGroupPart(VKEY_PRIOR, false);
    benchmark::DoNotOptimize(input.GetSelection().Count());
  }
  state.counters["chosen"] = input.GetSelection().Count();
}
BENCHMARK(BM_PageUpOn500Units)->Unit(benchmark::kMicrosecond);

// A fuller peer: the same choice and marks written out by hand over the 500
// handles: each unit looked up, its health in thousandths, the healthier
// half found and put in order, the mark cleared on the half that goes (each
// cell counted once); without the selection's rules of what may be selected
// together, its classes, the command list or the icons.
void BM_HalfOf500ByHand(benchmark::State& state) {
  TQuickInfoScene* scene = Scene();
  if (!scene) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  std::vector<THandle> handles;
  for (i32 i = 0; i < HALVES_UNITS; ++i) handles.push_back(scene->units[static_cast<std::size_t>(i)]->handle);
  std::vector<std::pair<i64, u32>> keys;
  std::vector<CVXMapObj*> leaving;
  for (auto _ : state) {
    state.PauseTiming();
    for (CVXScriptObj* unit : scene->units) unit->AddFlags(MAPOBJ_SELECTED);
    state.ResumeTiming();
    keys.clear();
    for (u32 i = 0; i < handles.size(); ++i) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(handles[i]));
      keys.emplace_back(unit->maxhealth > 0 ? -(i64{unit->health} * 1000 / unit->maxhealth) : 0, i);
    }
    const auto half = keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2);
    std::nth_element(keys.begin(), half, keys.end());
    std::sort(keys.begin(), half);
    leaving.clear();
    for (auto at = half; at != keys.end(); ++at) {
      leaving.push_back(ObjectCast<CVXMapObj>(HandleGet(handles[at->second])));
    }
    ClearObjectFlagsOfAll(leaving, MAPOBJ_SELECTED);
    benchmark::DoNotOptimize(keys.data());
  }
  for (CVXScriptObj* unit : scene->units) unit->ClearFlags(MAPOBJ_SELECTED);
}
BENCHMARK(BM_HalfOf500ByHand)->Unit(benchmark::kMicrosecond);

// The peer: the 500 health values copied and sorted.
void BM_SortOf500Healths(benchmark::State& state) {
  TQuickInfoScene* scene = Scene();
  if (!scene) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  std::vector<i32> healths;
  for (i32 i = 0; i < HALVES_UNITS; ++i) healths.push_back(scene->units[static_cast<std::size_t>(i)]->health);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<i32> values = healths;
    state.ResumeTiming();
    std::sort(values.begin(), values.end(), std::greater<>());
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_SortOf500Healths)->Unit(benchmark::kMicrosecond);

}  // namespace

void ReleaseQuickInfoScene() { g_Scene.reset(); }
