// Starting a game from a setup: BuildGameSettings (the map's settings made
// with CreateGameSettings, then the options, slots, teams and alliances laid
// over them) beside CreateGameSettings of the same scenario alone, which is
// all a start without a setup does. Goal: at most 10% more. The scenario is
// the build's River duel (<run>/Scenarios/RiverDuel.BFZP).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "game/frontend/GameSetup.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr char BENCH_SCENARIO[] = "scenarios/RiverDuel";

// The run folder's scenarios under a fresh current folder.
struct TSetupBenchFolder {
  TSetupBenchFolder() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / ("zv_setup_bench_" + std::to_string(getpid()));
    fs::create_directories(root);
    std::error_code ec;
    fs::create_directory_symlink(BinaryDir() + "/run/Scenarios", root / "Scenarios", ec);
    GetLog().enabled = 0;
    ok = chdir(root.c_str()) == 0 && FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr;
  }
  std::filesystem::path root;
  bool ok = false;
};

TSetupBenchFolder& BenchFolder() {
  static TSetupBenchFolder folder;
  return folder;
}

void BM_CreateGameSettings(benchmark::State& state) {
  if (!BenchFolder().ok) return state.SkipWithError("no file system");
  for (auto _ : state) {
    std::unique_ptr<TVXBasicGameSettings> settings;
    if (CreateGameSettings(BENCH_SCENARIO, settings, GAME_KIND_SINGLE, nullptr)) {
      return state.SkipWithError("the scenario does not read (build zv_scenarios)");
    }
    benchmark::DoNotOptimize(settings.get());
  }
}
BENCHMARK(BM_CreateGameSettings)->Unit(benchmark::kMicrosecond);

void BM_BuildGameSettings(benchmark::State& state) {
  if (!BenchFolder().ok) return state.SkipWithError("no file system");
  TVXGameSetup setup;
  InitSetup(setup);
  SetDefaultSetupOptions(setup);
  setup.randomMap = 0;
  setup.players = 2;
  setup.sharedControl = setup.sharedSupport = 1;
  SetSetupText(setup.map, sizeof setup.map, BENCH_SCENARIO);
  setup.key = ComputeSetupKey(setup);
  TVXSetupSlot slots[SETUP_SLOTS];
  slots[0] = {"Ana", SLOT_HUMAN, 0, 1, 0, 1, 0};
  slots[1] = {"", SLOT_COMPUTER, 1, 0, 1, 1, 0};
  CSingleSetupSlots source(setup, slots);
  for (auto _ : state) {
    std::unique_ptr<TVXBasicGameSettings> settings;
    if (BuildGameSettings(setup, source, settings)) return state.SkipWithError("the scenario does not read");
    benchmark::DoNotOptimize(settings.get());
  }
}
BENCHMARK(BM_BuildGameSettings)->Unit(benchmark::kMicrosecond);

}  // namespace
