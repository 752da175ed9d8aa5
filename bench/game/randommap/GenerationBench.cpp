// The whole generation of a shipped template (the continent, eight players;
// four on the smallest map) at each map size, one core: template, noise
// layers, village sites, race territory, influence, heights, mountains and
// terrain painting, then passability. The players' settlements are layouts
// without objects here (the layouts pack needs the game's classes). Beside
// it, the quality run: seeds 1..N (ZV_RMG_SEEDS, 2 unless set) of each land
// template at 16384, counting the strongholds that cannot be walked to from
// the first one ("unreached") and the generations that failed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/randommap/RandomMapQuality.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

struct TGenerationWorld {
  TGenerationWorld() : timers(&checksum) {
    (void)FileSystemInit(8);
    (void)RegisterWinFileService();
    GetLog().enabled = 0;
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
    loaded = constants.Load((SourceDir() + "/content/packs/data/data/Const.ini").c_str()) == nullptr;
    std::filesystem::current_path(BinaryDir() + "/content/randommap");
    for (const char* people : {"Gaul", "Rome", "Carthage", "Iberia"}) {
      for (const char* kind : {" Town 1", " Village 1"}) {
        TSettlementLayout layout;
        layout.name = std::string(people) + kind;
        layouts.GetLayouts().push_back(layout);
      }
    }
  }
  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  CHashIni constants{32, 128};
  CVXSettlementLayouts layouts;
  bool loaded = false;
};

TGenerationWorld& GenerationWorld() {
  static TGenerationWorld world;
  return world;
}

TVXRandomMapSettings Request(const char* path, i32 size, i32 players) {
  TVXRandomMapSettings settings;
  settings.randommapXML = path;
  settings.mapsize = size;
  std::fill(std::begin(settings.teams), std::end(settings.teams), RANDOM_MAP_UNUSED_SLOT);
  std::fill(std::begin(settings.race), std::end(settings.race), RANDOM_MAP_UNUSED_SLOT);
  for (i32 i = 0; i < players; ++i) {
    settings.teams[i] = static_cast<u8>(1 + i % 2);
    settings.race[i] = static_cast<u8>(i % 4);
  }
  return settings;
}

void BM_RandomMapGeneration(benchmark::State& state) {
  TGenerationWorld& world = GenerationWorld();
  const i32 size = static_cast<i32>(state.range(0));
  u32 seed = 1;
  for (auto _ : state) {
    TVXRandomMapSettings settings = Request("data/RandomMap/continent.rm.xml", size, size == 8192 ? 4 : 8);
    CLcgRandom random;
    random.Seed(seed++);
    std::unique_ptr<CVXMap> map;
    TTemplateFailure failure;
    if (!world.loaded || GenerateRandomMap(settings, random, world.constants, world.layouts, map, failure)) {
      state.SkipWithError("no generation (are zv_random_maps and Const.ini there?)");
      return;
    }
    g_CurrentMap = nullptr;
  }
}
BENCHMARK(BM_RandomMapGeneration)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_RandomMapQuality(benchmark::State& state) {
  TGenerationWorld& world = GenerationWorld();
  const char* const templates[] = {"data/RandomMap/continent.rm.xml", "data/RandomMap/lakes.rm.xml"};
  // ZV_RMG_SEEDS asks for the long run (100); the suite's run takes two.
  const char* asked = std::getenv("ZV_RMG_SEEDS");
  const u32 seeds = asked && std::atoi(asked) > 0 ? static_cast<u32>(std::atoi(asked)) : 2u;
  u32 unreached = 0, failed = 0, strongholds = 0;
  for (auto _ : state) {
    unreached = failed = strongholds = 0;
    for (const char* path : templates) {
      for (u32 seed = 1; seed <= seeds; ++seed) {
        TVXRandomMapSettings settings = Request(path, 16384, 8);
        CLcgRandom random;
        random.Seed(seed);
        std::unique_ptr<CVXMap> map;
        TTemplateFailure failure;
        TVillageSites sites;
        if (GenerateRandomMap(settings, random, world.constants, world.layouts, map, failure, &sites)) {
          ++failed;
          continue;
        }
        std::vector<TPoint> points;
        for (const TPlayerSites& s : sites.slots) {
          if (s.slot >= 0) points.push_back(s.stronghold);
        }
        strongholds += static_cast<u32>(points.size());
        unreached += CountUnreachablePoints(*map, points);
        g_CurrentMap = nullptr;
      }
    }
  }
  state.counters["unreached"] = unreached;
  state.counters["failed"] = failed;
  state.counters["strongholds"] = strongholds;
}
BENCHMARK(BM_RandomMapQuality)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
