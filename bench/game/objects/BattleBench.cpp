// 2,000 units fight: two blocks of 1,000 close-quarter fighters of two
// owners face each other on a 4096 x 4096 map. Every unit runs the shipped
// fighters' idle method ("data/classes/scripts/idle_fighter.vs"): it picks
// the best target in its sight, walks into reach through the tile
// pathfinder and strikes, with the game's damage and attack cycle. The
// figure is the time of one game tick of 150 game-time units (the time shown
// divided by BATTLE_BENCH_TICKS) beside the game's budget of 10 ms a tick
// on one core. The first ticks of a battle are its busiest (every unit
// searches and walks; later ones fall), so the run times the first
// BATTLE_BENCH_TICKS ticks of a fresh battle each iteration.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/services/CVXPlayer.h"
#include "tests/support/BuildPaths.h"

namespace {

constexpr u32 BATTLE_BENCH_UNITS = 2000;
constexpr u32 BATTLE_BENCH_TICKS = 100;
constexpr u32 BATTLE_BENCH_TICK_UNITS = 150;
constexpr i32 BATTLE_BENCH_MAP = 4096;
// Each block: 25 ranks of 40, 60 units apart; the fronts 300 apart.
constexpr i32 BATTLE_BENCH_FILES = 40;
constexpr i32 BATTLE_BENCH_SPACING = 60;
constexpr i32 BATTLE_BENCH_GAP = 300;

std::string BattleBenchScript(const char* name) {
  std::ifstream in(SourceDir() + "/content/packs/data/data/classes/scripts/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TBattleBenchPlayers final : public IVXGamePlayers {
 public:
  TBattleBenchPlayers() {
    for (i32 i = 0; i < 16; ++i) players[i].Init(i);
  }
  CVXPlayer* PlayerOfIndex(i32 index) override { return index >= 0 && index < 16 ? &players[index] : nullptr; }
  CVXPlayer players[16];
};

struct TBattleBenchWorld {
  TBattleBenchWorld() {
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes};
    (void)g_ScriptVM.Init(registrars, 1, nullptr);
    g_ScriptRegistry = &scripts;
    const std::string idle = BattleBenchScript("idle_fighter.vs");
    compiled = scripts.CompileAndStore("battle_bench_idle", idle.c_str(), "void, Obj this", true) == nullptr;
    fighter.name = "Fighter";
    fighter.cppClass = "CVXUnit";
    fighter.maxHealth = 200;
    fighter.sight = 600;
    fighter.range = 60;
    fighter.radius = 20;
    fighter.minAttack = 10;
    fighter.maxAttack = 20;
    fighter.speed = 100;
    fighter.speedModify = 0;
    fighter.damageType = 0;  // slash
    fighter.attackDelay = 1000;
    fighter.minRange = 0;
    fighter.defenseSlash = 2;
    fighter.defensePierce = 2;
    fighter.speciality = 0;
    fighter.maxFood = 0;
    fighter.targetFactor = 0;
    fighter.selectionRadius = 24;
    fighter.formationRadius = 24;
    fighter.methods[TMethodKey{"idle", g_CmdPrototypes[CMDKIND_VOID]}] = "battle_bench_idle";
  }
  CScriptRegistry scripts;
  CVXScriptClass fighter;
  bool compiled = false;
};

TBattleBenchWorld& BattleBenchWorld() {
  static TBattleBenchWorld* world = new TBattleBenchWorld;  // kept to the end on purpose
  return *world;
}

// The two blocks on a fresh map with its pathfinder.
struct TBattleBenchField {
  explicit TBattleBenchField(TBattleBenchWorld& world) : timers(nullptr) {
    HandleTableReset();
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(BATTLE_BENCH_MAP);
    g_CurrentMap = map.get();
    CreatePathfinder(NEW_PF_TILE);
    for (u32 n = 0; n < BATTLE_BENCH_UNITS; ++n) {
      const i32 side = static_cast<i32>(n % 2);
      const i32 index = static_cast<i32>(n / 2);
      const i32 rank = index / BATTLE_BENCH_FILES;
      const i32 file = index % BATTLE_BENCH_FILES;
      const i32 facing = side == 0 ? 1 : -1;
      const i32 x = BATTLE_BENCH_MAP / 2 - facing * (BATTLE_BENCH_GAP / 2 + rank * BATTLE_BENCH_SPACING);
      const i32 y = BATTLE_BENCH_MAP / 2 + (file - BATTLE_BENCH_FILES / 2) * BATTLE_BENCH_SPACING;
      // Fallen units erase themselves: the field keeps handles.
      auto* unit = new CVXUnit(&world.fighter, THandleKind::SYNC, &timers.syncManager);
      unit->SetPlayer(side);
      unit->SetPosition({x, y}, false, false);
      unit->InitMaxScripts();
      units.push_back(unit->handle);
    }
  }
  ~TBattleBenchField() {
    for (THandle handle : units) delete ObjectCast<CVXUnit>(HandleGet(handle));
    DestroyPathfinder();
    map.reset();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  u32 Fallen() const {
    u32 fallen = 0;
    for (THandle handle : units) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      fallen += !unit || unit->IsDead() ? 1 : 0;
    }
    return fallen;
  }
  TBattleBenchPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  std::vector<THandle> units;
};

void BM_BattleTick(benchmark::State& state) {
  TBattleBenchWorld& world = BattleBenchWorld();
  if (!world.compiled) {
    state.SkipWithError("the fighters' idle script does not compile");
    return;
  }
  u64 fallen = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto field = std::make_unique<TBattleBenchField>(world);
    state.ResumeTiming();
    for (u32 tick = 1; tick <= BATTLE_BENCH_TICKS; ++tick) (void)field->timers.AdvanceTo(tick * BATTLE_BENCH_TICK_UNITS);
    state.PauseTiming();
    fallen += field->Fallen();
    field.reset();
    state.ResumeTiming();
  }
  state.counters["fallen"] = benchmark::Counter(static_cast<double>(fallen), benchmark::Counter::kAvgIterations);
  state.counters["tick_ms"] = benchmark::Counter(static_cast<double>(BATTLE_BENCH_TICKS),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_BattleTick)->Unit(benchmark::kMillisecond);

}  // namespace
