// The command bar laid out anew for 16 commands of a selection of ten own
// units, every command with a verifier as the bar runs them every 500 ms
// (half a research verifier for the local player, half a group verifier
// over the selection: a research verifier that agrees skips the group's),
// beside the same layout of the same buttons without verifiers (goal: a
// rebuild with verifiers under 1 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/script/ScriptSystem.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXScriptObj.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXUserInput.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

// Every benchmark's game ended, before this one starts (BoxSelectBench.cpp).
void ReleaseBenchScenes();
// The bar's game, ended before a later benchmark's starts.
void ReleaseBarScene();

namespace {

constexpr u32 BAR_BUTTONS = 16;
constexpr i32 BAR_UNITS = 10;
constexpr TPoint BAR_UNITS_AT{6200, 7000};
// As the shipped verifiers ask: the group's first object is still there; the
// player is one of the map's.
constexpr const char* GROUP_VERIFIER =
    "if (objs) { if (objs[0].IsValid()) return true; } reasonText = \"Nobody\"; return false;";
constexpr const char* RESEARCH_VERIFIER =
    "if (player >= 1 && player <= 8) return true; reasonText = \"No\"; return false;";

struct TBarScene {
  CGameHarness harness;
  std::unique_ptr<CVXUserInput> input;
  std::vector<i32> list;
  std::unique_ptr<CVXCmdInterface> bar;
  // Each listed command's verifier, lent in and out (the even ones a
  // research verifier, the odd ones a group verifier).
  std::vector<TScriptBlockPtr> group;
  std::vector<TScriptBlockPtr> research;
  bool lent = false;

  void Lend(bool on) {
    if (on == lent) return;
    for (size_t i = 0; i < list.size(); ++i) {
      TVXCmdInfo* info = g_CmdRegistry->GetUICmd(list[i]);
      std::swap(info->compiledGroupVerifier, group[i]);
      std::swap(info->compiledResearchVerifier, research[i]);
    }
    lent = on;
  }
};
std::unique_ptr<TBarScene> g_BarScene;

TBarScene* BarScene() {
  if (g_BarScene) return g_BarScene.get();
  ReleaseBenchScenes();
  auto scene = std::make_unique<TBarScene>();
  if (scene->harness.Start()) return nullptr;
  std::filesystem::copy(BinaryDir() + "/content/barimages/gameres", "gameres",
                        std::filesystem::copy_options::recursive);
  g_CmdRegistry->LoadButton("gameres/cmdbar/");
  scene->input = std::make_unique<CVXUserInput>();
  for (i32 i = 0; i < BAR_UNITS; ++i) {
    const TPoint wanted{BAR_UNITS_AT.x + (i % 5) * 60, BAR_UNITS_AT.y + (i / 5) * 60};
    CVXScriptObj* unit = scene->harness.Make("GaulSlinger", 0, harness_run::FreePlace(scene->harness.Map(), wanted, 12));
    if (unit) scene->input->AddToSelection(unit, true);
  }
  for (i32 index = 0; index < static_cast<i32>(g_CmdRegistry->GetUICmdCount()) && scene->list.size() < BAR_BUTTONS;
       ++index) {
    // The ones a bar shows without Ctrl.
    const TVXCmdInfo* info = g_CmdRegistry->GetUICmd(index);
    if (info->buttonImage && info->modifierMode != 1) scene->list.push_back(index);
  }
  if (scene->list.size() < BAR_BUTTONS) return nullptr;
  for (size_t i = 0; i < scene->list.size(); ++i) {
    const bool research = i % 2 == 0;
    scene->group.emplace_back(research ? nullptr : ScriptCompile(GROUP_VERIFIER, CMD_GROUP_VERIFIER_SIGNATURE, nullptr));
    scene->research.emplace_back(
        research ? ScriptCompile(RESEARCH_VERIFIER, CMD_RESEARCH_VERIFIER_SIGNATURE, nullptr) : nullptr);
    if (!scene->group.back() && !scene->research.back()) return nullptr;
  }
  // A bar of its own over the list, without a desktop: the layout alone.
  scene->bar = std::make_unique<CVXCmdInterface>(nullptr, &scene->list, nullptr);
  scene->bar->SetRect(TWinRect{0, 546, 1023, 599}, 0, 0);
  g_BarScene = std::move(scene);
  return g_BarScene.get();
}

void Rebuilds(benchmark::State& state, bool verifiers) {
  TBarScene* scene = BarScene();
  if (!scene) {
    state.SkipWithError("the sample game, its commands or the verifiers are missing");
    return;
  }
  scene->Lend(verifiers);
  for (auto _ : state) {
    scene->bar->Rebuild();
    benchmark::DoNotOptimize(scene->bar->GetButtonCount());
  }
  if (scene->bar->GetButtonCount() != BAR_BUTTONS) state.SkipWithError("not every command got its button");
  scene->Lend(false);
  state.counters["buttons"] = static_cast<double>(scene->bar->GetButtonCount());
}

// With a verifier on every button.
void BM_CmdBarRebuildWithVerifiers(benchmark::State& state) { Rebuilds(state, true); }
BENCHMARK(BM_CmdBarRebuildWithVerifiers)->Unit(benchmark::kMicrosecond);

// The peer: the same buttons made and placed, nothing verified.
void BM_CmdBarLayoutWithoutVerifiers(benchmark::State& state) { Rebuilds(state, false); }
BENCHMARK(BM_CmdBarLayoutWithoutVerifiers)->Unit(benchmark::kMicrosecond);

}  // namespace

void ReleaseBarScene() { g_BarScene.reset(); }

