// Opening the editor on the sample game beside starting the sample game
// itself: both load the game data and make the world of the same map from
// the same pack (the editor mounts its copy "scenarios/sample" through the
// shadow store; the game reads "games/sample"). The peer is the headless
// harness's game start, the way the program starts a single game. Goal: the
// editor's open within 1.2 times the game's start.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "editor/CVXEditGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/harness/GameHarness.h"
#include "engine/core/CHandleObject.h"
#include "game/shell/ShellWindow.h"
#include "zovm/file/CLog.h"

namespace {

constexpr char EDITED_SAMPLE[] = "scenarios/sample";

// One harness for a benchmark: the sample's folder, data and modules. Each
// benchmark ends its own, so the modules are shut down before the process
// tears down the caches they clear.
struct TOpenSetup {
  std::unique_ptr<CGameHarness> harness;
  std::unique_ptr<TVXBasicGameSettings> editorSettings;
  bool ok = false;
  TOpenSetup() {
    harness = std::make_unique<CGameHarness>();
    GetLog().enabled = 0;
    std::filesystem::create_directories("scenarios");
    std::filesystem::copy_file(std::string(CGameHarness::GAME_PATH) + ".BFZP", std::string(EDITED_SAMPLE) + EDITOR_PACK_SUFFIX,
                  std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories("config");
    setenv("XDG_CONFIG_HOME", (std::filesystem::current_path() / "config").c_str(), 1);
    ok = !CreateGameSettings(EDITED_SAMPLE, editorSettings, GAME_KIND_EDIT, nullptr) && editorSettings;
  }
};


void BM_EditorOpensTheSample(benchmark::State& state) {
  TOpenSetup setup;
  if (!setup.ok) {
    state.SkipWithError("the sample's editor settings could not be read");
    return;
  }
  g_EditorMode = 1;
  for (auto _ : state) {
    auto game = std::make_unique<CVXEditGame>();
    game->osClock = setup.harness->ClockFunction();
    game->constants = setup.harness->Constants();
    if (game->LoadGameData() || game->Init(*setup.editorSettings)) {
      state.SkipWithError("the editor did not open the sample");
      break;
    }
    state.PauseTiming();
    (void)game->Close();
    (void)game->UnloadGameData();
    game.reset();
    HandleTableReset();
    state.ResumeTiming();
  }
  g_EditorMode = 0;
}
BENCHMARK(BM_EditorOpensTheSample)->Unit(benchmark::kMillisecond);

// The peer: the sample game started on the same map.
void BM_GameStartsTheSample(benchmark::State& state) {
  TOpenSetup setup;
  if (!setup.ok) {
    state.SkipWithError("the sample's editor settings could not be read");
    return;
  }
  for (auto _ : state) {
    if (setup.harness->Start()) {
      state.SkipWithError("the sample game did not start");
      break;
    }
    state.PauseTiming();
    setup.harness->End();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GameStartsTheSample)->Unit(benchmark::kMillisecond);

}  // namespace
