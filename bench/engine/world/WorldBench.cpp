// Object scans, exploration and map loading, each beside a plain peer.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapFiles.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "tests/support/BuildPaths.h"

namespace {

// Each TWorld holds one map with its timers and class and publishes them through engine globals,
// so only one can be live at a time. The scan benchmarks fill it with objects from a fixed seed,
// which gives the indexed search and the brute-force loop the same objects and the same sequence
// of circle centres. The exploration template moves its own list of points over the map and leaves
// the objects out. Map loading sets up the globals by hand, because there the map itself is the
// product being timed.
constexpr u32 WORLD_MAP_SIZE = 16384;

// A running game's timers, a class and a map as current map.
struct TWorld {
  // The timers are given the address of checksum, so that field is declared before them and is
  // already zero here. The handle table is reset and the timers published before the map is built.
  TWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    unitClass.name = "Unit";
    unitClass.desyncHash = 1;
    map = std::make_unique<CVXMap>(WORLD_MAP_SIZE);
    g_CurrentMap = map.get();
  }
  // Objects go first, while the map they were placed on is still alive and current. The map
  // pointer is cleared before the map is freed, and the timers stay published until both are gone.
  ~TWorld() {
    for (CVXMapObj* o : objects) delete o;
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
    HandleTableReset();
  }
  void AddObjects(u32 count, CLcgRandom& random) {
    for (u32 i = 0; i < count; ++i) {
      auto* o = new CVXMapObj(&unitClass, THandleKind::SYNC);
      // Each object gets one extra flag bit drawn from bit 20 upwards. The scans ask for bit 22
      // alone, so the filter has objects to reject as well as to accept.
      o->dwFlags |= 1u << random.Range(20, 24);
      o->SetPosition({random.Range(0, WORLD_MAP_SIZE - 1), random.Range(0, WORLD_MAP_SIZE - 1)}, true, true);
      objects.push_back(o);
    }
  }

  u32 checksum = 0;
  CGameTimers timers;
  CVXScriptClass unitClass;
  std::unique_ptr<CVXMap> map;
  std::vector<CVXMapObj*> objects;
};

void BM_CircleScan(benchmark::State& state) {
  TWorld world;
  CLcgRandom random;
  random.Seed(1);
  world.AddObjects(10000, random);
  TMapObjList out;
  u64 found = 0;
  for (auto _ : state) {
    const TPoint c{random.Range(0, WORLD_MAP_SIZE - 1), random.Range(0, WORLD_MAP_SIZE - 1)};
    world.map->FindObjectsInCircle(out, c, static_cast<i32>(state.range(0)), 1u << 22, nullptr, nullptr, -1);
    found += out.size();
  }
  // kAvgIterations divides the total by the iterations, giving the average hits per scan; the peer
  // reports the same figure for comparison.
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CircleScan)->Arg(300)->Arg(1500);

// Peer: every object tested against the circle.
void BM_CircleScanBruteForce(benchmark::State& state) {
  TWorld world;
  CLcgRandom random;
  random.Seed(1);
  world.AddObjects(10000, random);
  TMapObjList out;
  u64 found = 0;
  const i64 r = state.range(0);
  for (auto _ : state) {
    const TPoint c{random.Range(0, WORLD_MAP_SIZE - 1), random.Range(0, WORLD_MAP_SIZE - 1)};
    out.clear();
    for (CVXMapObj* o : world.objects) {
      const i64 dx = o->Pos.x - c.x, dy = o->Pos.y - c.y;
      // The rim counts as inside: with r = 300, an object at dx = 300, dy = 0 passes because
      // 90,000 <= 90,000.
      if ((o->dwFlags & (1u << 22)) && dx * dx + dy * dy <= r * r) out.push_back(o);
    }
    found += out.size();
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CircleScanBruteForce)->Arg(300)->Arg(1500);

// One tick of 1000 units: each steps 24 units and explores its sight circle.
template <bool EXACT>
void ExploreTicks(benchmark::State& state) {
  TWorld world;
  CLcgRandom random;
  random.Seed(2);
  std::vector<TPoint> units(1000);
  std::vector<TPoint> steps(1000);
  for (u32 i = 0; i < units.size(); ++i) {
    units[i] = {random.Range(0, WORLD_MAP_SIZE - 1), random.Range(0, WORLD_MAP_SIZE - 1)};
    steps[i] = {random.Range(-24, 24), random.Range(-24, 24)};
  }
  CVXExploration& explore = world.map->GetExploration();
  for (auto _ : state) {
    for (u32 i = 0; i < units.size(); ++i) {
      TPoint& p = units[i];
      p = p.Add(steps[i]);
      // A unit that leaves the map is put back on the edge and its step reversed. From x = 16380
      // with step 10 it reaches 16390, is clamped to 16383, and moves to 16373 on the next tick.
      if (p.x < 0 || p.x >= static_cast<i32>(WORLD_MAP_SIZE)) steps[i].x = -steps[i].x, p.x = std::clamp(p.x, 0, static_cast<i32>(WORLD_MAP_SIZE) - 1);
      if (p.y < 0 || p.y >= static_cast<i32>(WORLD_MAP_SIZE)) steps[i].y = -steps[i].y, p.y = std::clamp(p.y, 0, static_cast<i32>(WORLD_MAP_SIZE) - 1);
      if constexpr (EXACT) {
        // The units share eight mask bits in turn, so unit 9 explores for bit 1 and each bit
        // serves 125 units.
        explore.ExploreCircleExact(p.x, p.y, 400, 1u << (i % 8));
      } else {
        explore.ExploreCircle(p.x, p.y, 400, 1u << (i % 8));
      }
    }
    // The sweep runs once per tick after all units have moved, and its time is part of both
    // variants.
    explore.SweepStep();
  }
  state.SetItemsProcessed(static_cast<i64>(state.iterations()) * 1000);
}

void BM_ExploreTick1000Units(benchmark::State& state) { ExploreTicks<false>(state); }
BENCHMARK(BM_ExploreTick1000Units)->Unit(benchmark::kMillisecond);
// Peer: the same tick with distances computed for every fine cell.
void BM_ExploreTick1000UnitsExact(benchmark::State& state) { ExploreTicks<true>(state); }
BENCHMARK(BM_ExploreTick1000UnitsExact)->Unit(benchmark::kMillisecond);

void BM_LoadSampleMap(benchmark::State& state) {
  GetLog().enabled = 0;
  // Either call reports failure with a nonzero result; leaving here comes before any global is set
  // to a local of this function.
  if (FileSystemInit(32) || RegisterWinFileService()) {
    state.SkipWithError("no file service");
    return;
  }
  u32 checksum = 0;
  CGameTimers timers(&checksum);
  g_GameTimers = &timers;
  CVXSCRegistry classes;
  for (const char* name : {"Peasant", "Sheep", "Well", "Ruin", "Signpost"}) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    classes.AddClass(std::move(c));
  }
  g_SCRegistry = &classes;
  const std::string folder = SourceDir() + "/content/packs/maps/maps/sample";
  std::unique_ptr<CVXMap> map;
  for (auto _ : state) {
    HandleTableReset();
    if (LoadMapFromFolder(folder.c_str(), map)) {
      state.SkipWithError("the sample map did not load");
      break;
    }
  }
  // The global lets go of the map before it is freed, while the registry and timers remain
  // published until the map is gone.
  g_CurrentMap = nullptr;
  map.reset();
  g_SCRegistry = nullptr;
  g_GameTimers = nullptr;
  HandleTableReset();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}
BENCHMARK(BM_LoadSampleMap)->Unit(benchmark::kMillisecond);

// Peer: reading the same bytes (the seven files) without parsing them.
void BM_ReadSampleMapBytes(benchmark::State& state) {
  const std::string folder = SourceDir() + "/content/packs/maps/maps/sample/";
  // The buffer is allocated once outside the timed loop and caps each read at 1,048,576 bytes.
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    for (const char* name : {"map.xml", "terrain.light.grid", "terrain.terrain.grid", "terrain.height.grid",
                             "terrain.trans.grid", "terrain.decor.grid", "terrain.pass.grid", "map.obj.xml"}) {
      FILE* f = std::fopen((folder + name).c_str(), "rb");
      if (!f) continue;
      benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
      std::fclose(f);
    }
  }
}
BENCHMARK(BM_ReadSampleMapBytes)->Unit(benchmark::kMillisecond);

}  // namespace
