// The rescue scan of thread 63: 200 objects of a rescue-controlled player
// look through their sight circle (600 map units) for a unit of another
// player among 2,000 units spread over a 4096 x 4096 map. The units belong
// to player 14, who never rescues, so every scan walks its whole circle and
// finds nothing (the worst case, the one that repeats every 998 units of
// game time for as long as nobody comes near).
//
// The peer does the same search by a plain walk over every unit (squared
// distance within sight, the same see-flags filter and rescuer rules), as it
// would be written without the map's cells.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"

namespace {

constexpr u32 RESCUE_BENCH_UNITS = 2000;
constexpr u32 RESCUE_BENCH_SCANNERS = 200;
constexpr i32 RESCUE_BENCH_MAP = 4096;
constexpr i32 RESCUE_BENCH_SIGHT = 600;
constexpr i32 RESCUE_BENCH_OWNER = 5;

// A rescue-owned object whose scan the benchmark calls directly.
class TRescueBenchObj final : public CVXScriptObj {
 public:
  using CVXScriptObj::CVXScriptObj;
  void Scan() { RescueScanThread(); }
};

// The scanners' owner is a rescue-controlled player.
struct TRescueBenchWorld : game_bench::TWorldBase {
  TRescueBenchWorld() : map(RESCUE_BENCH_MAP) {
    players.players[RESCUE_BENCH_OWNER].control = 3;
    g_CurrentMap = &map;
    unitClass.name = "Stander";
    unitClass.radius = 20;
    unitClass.maxHealth = 100;
    scannerClass.name = "Captive";
    scannerClass.radius = 20;
    scannerClass.maxHealth = 100;
    scannerClass.sight = RESCUE_BENCH_SIGHT;
    game_bench::TPlaces next(12345);
    for (u32 i = 0; i < RESCUE_BENCH_UNITS; ++i) {
      auto* unit = new CVXScriptObj(&unitClass);
      unit->SetPlayer(14);
      unit->AddFlags(MAPOBJ_UNIT);
      unit->SetPosition({next(RESCUE_BENCH_MAP), next(RESCUE_BENCH_MAP)}, false, false);
      units.push_back(unit);
    }
    for (u32 i = 0; i < RESCUE_BENCH_SCANNERS; ++i) {
      auto* scanner = new TRescueBenchObj(&scannerClass);
      scanner->AllocThreadSlots();
      scanner->SetPlayer(RESCUE_BENCH_OWNER);
      scanner->SetPosition({next(RESCUE_BENCH_MAP), next(RESCUE_BENCH_MAP)}, false, false);
      scanners.push_back(scanner);
    }
  }
  ~TRescueBenchWorld() {
    map.ClearCells();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXMap map;
  CVXScriptClass unitClass;
  CVXScriptClass scannerClass;
  std::vector<CVXScriptObj*> units;
  std::vector<TRescueBenchObj*> scanners;
};

void BM_RescueScanCells(benchmark::State& state) {
  TRescueBenchWorld world;
  for (auto _ : state) {
    for (TRescueBenchObj* scanner : world.scanners) scanner->Scan();
  }
  // Nobody was rescued: every scan walked its whole circle.
  for (TRescueBenchObj* scanner : world.scanners) {
    if (scanner->GetPlayerIndex() != RESCUE_BENCH_OWNER) state.SkipWithError("a scanner changed owner");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * RESCUE_BENCH_SCANNERS);
}
BENCHMARK(BM_RescueScanCells)->Unit(benchmark::kMicrosecond);

void BM_RescueScanBruteForce(benchmark::State& state) {
  TRescueBenchWorld world;
  const u32 seeFlags = world.players.players[RESCUE_BENCH_OWNER].seeflags;
  for (auto _ : state) {
    for (TRescueBenchObj* scanner : world.scanners) {
      const TPoint c = scanner->GetPos();
      const i64 r2 = i64{scanner->sight} * scanner->sight;
      i32 rescuer = -1;
      for (CVXScriptObj* unit : world.units) {
        const i64 dx = i64{unit->Pos.x} - c.x, dy = i64{unit->Pos.y} - c.y;
        if (dx * dx + dy * dy > r2) continue;
        if ((unit->dwFlags & MAPOBJ_RESTRICTED) && !((unit->dwFlags & seeFlags) & 0xFFFF)) continue;
        if (scanner->IsRescuer(*unit)) {
          rescuer = unit->GetPlayerIndex();
          break;
        }
      }
      benchmark::DoNotOptimize(rescuer);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * RESCUE_BENCH_SCANNERS);
}
BENCHMARK(BM_RescueScanBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
