// Whole random maps as the game makes them, one core: the game's classes,
// packs, constants and decoration types loaded as zrmg loads them, then the
// continent with four players generated at 16384 and 32768 with the placement
// script's content elements: none of them ("bare"), each alone, and all of
// them ("all"), the element's own cost being its line minus the bare one.
// Beside them, loading the stored map of that size (the map folder of the
// full generation: map.xml, the grids and map.obj.xml) into a new map.
// Goal: the full generation under 2 s at 16384 and 8 s at 32768.
// The placement script alone: the same generation with every element, timed
// (this thread's processor time) only while the script runs (its layers, trees, decorations and game
// objects over the settlements and influence the stages before it made), at
// 8192, 16384 and 32768 (goal: under 1 s at 16384, the 512 x 512 layers).
// The suite's brief run takes the full generation, the script and the load
// at 16384; ZV_RMG_ELEMENTS=1 asks for every element, 8192 and 32768.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/shell/GameModules.h"
#include "game/shell/MapInfo.h"
#include "game/shell/MountPacks.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

// The file services of one benchmark, shut down after everything above them.
struct TBenchFileSystem {
  TBenchFileSystem() { ok = FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr; }
  ~TBenchFileSystem() {
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
  }
  TBenchFileSystem(const TBenchFileSystem&) = delete;
  TBenchFileSystem& operator=(const TBenchFileSystem&) = delete;
  bool ok = false;
};

// The game's modules over the built run folder, made for one benchmark and
// taken down after it (the program's other benchmarks find the process as
// they left it, the working folder too).
struct TContentWorld {
  TContentWorld() : previous(std::filesystem::current_path()), timers(&checksum) {
    GetLog().enabled = 0;
    std::filesystem::current_path(BinaryDir() + "/run");
    if (!files.ok || root.MountPacks("", "")) return;
    HandleTableReset();
    seams = std::make_unique<CVXVisibleSeams>();
    if (InitGameModules("") || g_SCRegistry->LoadAll(GAME_CLASS_FOLDER)) return;
    if (constants.Load("data/Const.ini") || LoadDecorTypes(DECOR_TYPES_PATH, 0)) return;
    if (layouts.LoadSettlementLayouts(constants)) return;
    g_GameTimers = &timers;
    ready = true;
  }
  ~TContentWorld() {
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
    // The decoration types point into the entities the modules own.
    g_DecorTypes = TDecorTypes{};
    seams.reset();
    (void)ShutdownGameModules();
    HandleTableReset();
    root.Unmount();
    std::filesystem::current_path(previous);
  }
  TContentWorld(const TContentWorld&) = delete;
  TContentWorld& operator=(const TContentWorld&) = delete;

  std::filesystem::path previous;
  TBenchFileSystem files;
  u32 checksum = 0;
  CGameTimers timers;
  CVXRootFileSystem root;
  std::unique_ptr<CVXVisibleSeams> seams;
  CHashIni constants{32, 128};
  CVXSettlementLayouts layouts;
  bool ready = false;
};

// Element -1: every element left out; 0..11: that one alone; 12: all.
TVXRandomMapSettings ContentRequest(i32 size, i32 element) {
  TVXRandomMapSettings settings = MakeTemplateRequest("data/RandomMap/continent.rm.xml");
  settings.mapsize = size;
  for (u8 i = 0; i < 4; ++i) {
    settings.teams[i] = static_cast<u8>(i + 1);
    settings.race[i] = i;
  }
  for (u32 i = 0; i < RANDOM_MAP_FEATURES; ++i) {
    settings.FeatureSwitch(i) = element == static_cast<i32>(RANDOM_MAP_FEATURES) || element == static_cast<i32>(i) ? 0 : 1;
  }
  return settings;
}

bool Generate(TContentWorld& world, i32 size, i32 element, u32 seed, std::unique_ptr<CVXMap>& map) {
  TVXRandomMapSettings settings = ContentRequest(size, element);
  CLcgRandom random;
  random.Seed(seed);
  TTemplateFailure failure;
  return world.ready && GenerateRandomMap(settings, random, world.constants, world.layouts, map, failure) == nullptr;
}

void BM_RandomMapWithContent(benchmark::State& state) {
  const i32 size = static_cast<i32>(state.range(0));
  const i32 element = static_cast<i32>(state.range(1));
  state.SetLabel(element < 0 ? "bare"
                 : element >= static_cast<i32>(RANDOM_MAP_FEATURES) ? "all"
                                                                     : RANDOM_MAP_FEATURE_WORDS[element]);
  TContentWorld world;
  u32 seed = 1;
  for (auto _ : state) {
    std::unique_ptr<CVXMap> map;
    if (!Generate(world, size, element, seed++, map)) {
      state.SkipWithError("no generation (are the run folder's content targets built?)");
      return;
    }
    g_CurrentMap = nullptr;
    map.reset();
  }
}
bool AllElements() {
  const char* asked = std::getenv("ZV_RMG_ELEMENTS");
  return asked && std::string(asked) == "1";
}
void ContentArgs(benchmark::internal::Benchmark* b) {
  if (!AllElements()) {
    b->Args({16384, static_cast<i64>(RANDOM_MAP_FEATURES)});
    return;
  }
  for (i64 size : {16384, 32768}) {
    for (i64 element = -1; element <= static_cast<i64>(RANDOM_MAP_FEATURES); ++element) b->Args({size, element});
  }
}
void StoredArgs(benchmark::internal::Benchmark* b) {
  if (AllElements()) b->Arg(8192);
  b->Arg(16384);
  if (AllElements()) b->Arg(32768);
}
BENCHMARK(BM_RandomMapWithContent)->Apply(ContentArgs)->Unit(benchmark::kMillisecond);

// Seconds of this thread's processor time the last placement stage took
// (the cost on one core, whatever else the machine runs), and its wall time.
double g_PlacementSeconds = 0.0;
double g_PlacementWallSeconds = 0.0;

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TErrorId TimedPlacementStage(CVXRandomMapGenerator& generator) {
  const double start = ThreadSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  const TErrorId err = RunPlacementScript(generator);
  g_PlacementSeconds = ThreadSeconds() - start;
  g_PlacementWallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  return err;
}

void BM_PlacementScriptAlone(benchmark::State& state) {
  const i32 size = static_cast<i32>(state.range(0));
  TContentWorld world;
  SetRandomMapPlacementStage(&TimedPlacementStage);
  u32 seed = 1;
  double wall = 0.0;
  for (auto _ : state) {
    std::unique_ptr<CVXMap> map;
    g_PlacementSeconds = g_PlacementWallSeconds = 0.0;
    if (!Generate(world, size, static_cast<i32>(RANDOM_MAP_FEATURES), seed++, map)) {
      state.SkipWithError("no generation (are the run folder's content targets built?)");
      break;
    }
    state.SetIterationTime(g_PlacementSeconds);
    wall += g_PlacementWallSeconds;
    g_CurrentMap = nullptr;
    map.reset();
  }
  SetRandomMapPlacementStage(nullptr);
  state.counters["wall_ms"] = state.iterations() ? 1000.0 * wall / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_PlacementScriptAlone)->Apply(StoredArgs)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StoredRandomMapLoad(benchmark::State& state) {
  const i32 size = static_cast<i32>(state.range(0));
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("zv_bench_rmg_" + std::to_string(size))).string();
  TContentWorld world;
  {
    std::unique_ptr<CVXMap> map;
    std::filesystem::create_directories(folder);
    if (!Generate(world, size, static_cast<i32>(RANDOM_MAP_FEATURES), 1, map) || SaveMapToFolder(*map, folder.c_str())) {
      state.SkipWithError("no stored map");
      return;
    }
    g_CurrentMap = nullptr;
  }
  for (auto _ : state) {
    std::unique_ptr<CVXMap> map;
    if (LoadMapFromFolder(folder.c_str(), map)) {
      state.SkipWithError("the stored map did not load");
      break;
    }
    g_CurrentMap = nullptr;
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StoredRandomMapLoad)->Apply(StoredArgs)->Unit(benchmark::kMillisecond);

}  // namespace
