// The flock's per-step work beside the game's tick budget (10 ms), and the
// near-bird search beside a plain scan.
//
// BM_FlockPicks500: one step of all picks of one flock of 500 birds packed 40
// apart on an 8192 x 8192 map: every bird refreshes its flock's sight query
// (sight 400: some 170 flock mates each) and picks its next point. No bird
// is animating, so none follows another and each one prices the twelve
// candidate directions (the flock is so dense that every candidate point
// has company and none is cheap enough to stop early). The goal: under 2 ms
// of the 10 ms tick.
// BM_FlockPicks20x25: the same step for twenty flocks of 25 birds each, far
// apart.
// BM_DirectionCosts500: only the 12 x 500 direction costs of such a step.
//
// BM_FindNearBirdCells / BM_FindNearBirdBruteForce: 200 searches for another
// bird of the same class within 2048 among 5,000 objects (4,970 other units
// and 30 birds) on a 16384 x 16384 map. The peer is the loop its best users
// would write without the map's cells: every object, squared distance, the
// first of the class that is not the searcher.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/ScriptObjServices.h"
#include "game/queries/CVXNameRegistry.h"

namespace {

constexpr i32 FLOCK_BENCH_SPACING = 40;
constexpr i32 FLOCK_BENCH_SIGHT = 400;
constexpr i32 FLOCK_BENCH_DISTANCE = 60;

// A world of flying units of one class (and plain units of another).
struct TFlockBenchWorld : game_bench::TWorldBase {
  explicit TFlockBenchWorld(i32 mapSize) : map(static_cast<u32>(mapSize)) {
    g_CurrentMap = &map;
    CreateNameRegistries();
    birdClass.name = "Crow";
    birdClass.cppClass = "CVXFlyingUnit";
    birdClass.radius = 10;
    birdClass.maxHealth = 100;
    birdClass.sight = FLOCK_BENCH_SIGHT;
    birdClass.initialZ = 120;
    walkerClass.name = "Walker";
    walkerClass.radius = 10;
    walkerClass.maxHealth = 100;
  }
  ~TFlockBenchWorld() {
    ClearNameRegistries();
    map.ClearCells();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXFlyingUnit* AddBird(TPoint at) {
    auto* bird = new CVXFlyingUnit(&birdClass);
    bird->AllocThreadSlots();
    bird->SetPlayer(0);
    bird->SetPosition(at, false, false);
    bird->SetDirection(0, 1);
    birds.push_back(bird);
    return bird;
  }
  // A flock of n birds on a square grid from a corner.
  void AddFlock(TPoint corner, i32 count) {
    i32 side = 1;
    while (side * side < count) ++side;
    for (i32 i = 0; i < count; ++i) {
      (void)AddBird({corner.x + (i % side) * FLOCK_BENCH_SPACING, corner.y + (i / side) * FLOCK_BENCH_SPACING});
    }
  }
  CVXMap map;
  CVXScriptObjServices services;
  CVXScriptClass birdClass;
  CVXScriptClass walkerClass;
  std::vector<CVXFlyingUnit*> birds;
  std::vector<CVXMapObj*> others;
};

void FlockStep(benchmark::State& state, TFlockBenchWorld& world) {
  for (auto _ : state) {
    for (CVXFlyingUnit* bird : world.birds) benchmark::DoNotOptimize(bird->PickFlyingPoint(FLOCK_BENCH_DISTANCE));
  }
  state.counters["birds"] = static_cast<double>(world.birds.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(world.birds.size()));
}

void BM_FlockPicks500(benchmark::State& state) {
  TFlockBenchWorld world(8192);
  world.AddFlock({2000, 2000}, 500);
  FlockStep(state, world);
}
BENCHMARK(BM_FlockPicks500)->Unit(benchmark::kMicrosecond);

void BM_FlockPicks20x25(benchmark::State& state) {
  TFlockBenchWorld world(8192);
  for (i32 f = 0; f < 20; ++f) world.AddFlock({500 + (f % 5) * 1500, 500 + (f / 5) * 1800}, 25);
  FlockStep(state, world);
}
BENCHMARK(BM_FlockPicks20x25)->Unit(benchmark::kMicrosecond);

void BM_DirectionCosts500(benchmark::State& state) {
  TFlockBenchWorld world(8192);
  world.AddFlock({2000, 2000}, 500);
  std::vector<TPoint> candidates;
  for (i32 k = 0; k < 12; ++k) {
    const TPoint d = GetDirByAngle(k * 30);
    candidates.push_back({d.x * FLOCK_BENCH_DISTANCE / 100, d.y * FLOCK_BENCH_DISTANCE / 100});
  }
  for (auto _ : state) {
    for (CVXFlyingUnit* bird : world.birds) {
      for (const TPoint& w : candidates) benchmark::DoNotOptimize(FlyDirectionCost(*bird, w));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 500 * 12);
}
BENCHMARK(BM_DirectionCosts500)->Unit(benchmark::kMicrosecond);

// 30 birds and 4,970 walkers over a 16384 map; the searchers are the birds,
// searched 200 times round.
constexpr i32 NEAR_BENCH_MAP = 16384;
constexpr i32 NEAR_BENCH_BIRDS = 30;
constexpr i32 NEAR_BENCH_OBJECTS = 5000;
constexpr i32 NEAR_BENCH_SEARCHES = 200;

struct TNearBenchWorld : TFlockBenchWorld {
  TNearBenchWorld() : TFlockBenchWorld(NEAR_BENCH_MAP) {
    game_bench::TPlaces next(4242);
    for (i32 i = 0; i < NEAR_BENCH_OBJECTS; ++i) {
      const TPoint at{next(NEAR_BENCH_MAP), next(NEAR_BENCH_MAP)};
      if (i % (NEAR_BENCH_OBJECTS / NEAR_BENCH_BIRDS) == 0 && static_cast<i32>(birds.size()) < NEAR_BENCH_BIRDS) {
        all.push_back(AddBird(at));
        continue;
      }
      auto* walker = new CVXScriptObj(&walkerClass);
      walker->AddFlags(MAPOBJ_UNIT);
      walker->SetPosition(at, false, false);
      others.push_back(walker);
      all.push_back(walker);
    }
  }
  std::vector<CVXMapObj*> all;  // every object in the order made
};

void BM_FindNearBirdCells(benchmark::State& state) {
  TNearBenchWorld world;
  i64 found = 0;
  for (auto _ : state) {
    for (i32 i = 0; i < NEAR_BENCH_SEARCHES; ++i) {
      CVXFlyingUnit* bird = world.birds[static_cast<size_t>(i % NEAR_BENCH_BIRDS)];
      found += bird->FindNearBird() != nullptr;
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * NEAR_BENCH_SEARCHES);
}
BENCHMARK(BM_FindNearBirdCells)->Unit(benchmark::kMicrosecond);

void BM_FindNearBirdBruteForce(benchmark::State& state) {
  TNearBenchWorld world;
  constexpr i64 r2 = i64{FLYING_NEAR_BIRD_RADIUS} * FLYING_NEAR_BIRD_RADIUS;
  i64 found = 0;
  for (auto _ : state) {
    for (i32 i = 0; i < NEAR_BENCH_SEARCHES; ++i) {
      CVXFlyingUnit* bird = world.birds[static_cast<size_t>(i % NEAR_BENCH_BIRDS)];
      const TPoint c = bird->Pos;
      const CVXScriptClass* own = bird->GetScriptClass();
      CVXMapObj* near = nullptr;
      for (CVXMapObj* object : world.all) {
        if (object == bird || object->GetScriptClass() != own) continue;
        const i64 dx = i64{object->Pos.x} - c.x, dy = i64{object->Pos.y} - c.y;
        if (dx * dx + dy * dy > r2) continue;
        near = object;
        break;
      }
      found += near != nullptr;
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * NEAR_BENCH_SEARCHES);
}
BENCHMARK(BM_FindNearBirdBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
