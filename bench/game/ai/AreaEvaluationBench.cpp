// The area evaluations as a computer player's scripts ask them, over the 500
// squads in 200 areas of AreaBenchWorld.h:
// - "GAIKA::Eval" (g, staying or coming, player 1, enemies) for every area,
//   beside walking every squad of every army for each area
//   (BM_AreaSquadSumByArmies does the same walk);
// - "GAIKA::Recruit" for every area by player 1, its hooks scripts as the
//   shipped ones are written (every squad worth 1 from where it stands; the
//   send refused, so that nothing changes between runs), beside a recruiter
//   written in C that walks every squad of every army for each area, takes
//   the player's free ones, ranks them and offers them in the same two passes.
// - a take-over of a player by a fresh AI, beside creating the game's AI on
//   the same map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "bench/game/ai/AreaBenchWorld.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/ai/AIControl.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AreaEvaluation.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "zovm/file/CLog.h"

namespace {

using area_bench::SCAN_BENCH_AREAS;
using area_bench::SCAN_BENCH_KINDS;
using area_bench::TScanBenchWorld;

// Recruiting asks for at least 1 and at most all there is.
constexpr i32 EVAL_BENCH_MIN = 1;
constexpr i32 EVAL_BENCH_MAX = 1 << 30;

i32 EvalBenchRegistrar(CScriptVM& vm) { return RegisterAIScriptTypes(vm); }

// The world with every view of player 0 in sight (so that the sums stand
// as counted), the script machine and the two hooks compiled.
struct TEvalBenchWorld : TScanBenchWorld {
  TEvalBenchWorld() {
    for (LAIKA& view : ai->LAIKAs) view.flags = LAIKA_EXPLORED | LAIKA_REVEALED;
    GetLog().enabled = 0;
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes, &EvalBenchRegistrar};
    ready = g_ScriptVM.Init(registrars, 2, nullptr) == nullptr;
    g_ScriptRegistry = &scripts;
    ready = ready &&
            !scripts.CompileAndStore("data/ai/EvalRecruit.vs", "source = 0;\nreturn 1;\n",
                                     "int, Squad sq, GAIKA g, int* source", false) &&
            !scripts.CompileAndStore("data/ai/SendSquad.vs", "return 0;\n", "int, Squad sq, GAIKA g", false);
  }
  ~TEvalBenchWorld() { g_ScriptRegistry = nullptr; }
  CScriptRegistry scripts;
  bool ready = false;
};

i64 EvalEveryArea() {
  i64 total = 0;
  for (u16 g = 1; g <= SCAN_BENCH_AREAS; ++g) total += AreaEval(g, SCAN_BENCH_KINDS, 1, SQUAD_SIDE_ENEMY);
  return total;
}

i64 RecruitEveryArea() {
  i64 total = 0;
  for (u16 g = 1; g <= SCAN_BENCH_AREAS; ++g) {
    i32 avail = EVAL_BENCH_MAX;
    total += AreaRecruit(g, 1, EVAL_BENCH_MIN, EVAL_BENCH_MAX, avail);
  }
  return total;
}

// The recruiter in C: for each area every squad of every army is looked at;
// player 0's squads but squad 0 that the AI may lead are worth 1, ranked
// (stably), and offered twice as the two passes do; the offer is refused.
i64 RecruitByWalkingArmies() {
  struct TOffer {
    u32 word;
    i32 value;
    i64 eval;
  };
  i64 total = 0;
  std::vector<TOffer> offers;
  for (u16 g = 1; g <= SCAN_BENCH_AREAS; ++g) {
    offers.clear();
    for (i32 p = 0; p < PLAYER_COUNT; ++p) {
      const CVXArmy* army = GetPlayerArmy(p);
      if (!army) continue;
      for (const auto& squad : army->Squads) {
        if (p != 0 || squad->GetIndex() == 0 || (squad->Flags & (SF_NOAI | SF_PEACEFUL)) || squad->Eval == 0) continue;
        offers.push_back({squad->Id, 1, squad->Eval});
      }
    }
    std::stable_sort(offers.begin(), offers.end(), [](const TOffer& a, const TOffer& b) { return a.value > b.value; });
    i64 available = 0;
    for (const TOffer& o : offers) available += o.eval;
    if (available < EVAL_BENCH_MIN) continue;
    i64 sent = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (const TOffer& o : offers) benchmark::DoNotOptimize(o.word ^ g);
    }
    total += sent;
  }
  return total;
}

void BM_AreaEvalByNative(benchmark::State& state) {
  TEvalBenchWorld world;
  if (EvalEveryArea() != area_bench::SumByWalkingArmies() || EvalEveryArea() == 0) {
    state.SkipWithError("the sums differ from the armies' walk");
  }
  for (auto _ : state) benchmark::DoNotOptimize(EvalEveryArea());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SCAN_BENCH_AREAS);
}
BENCHMARK(BM_AreaEvalByNative)->Unit(benchmark::kMicrosecond);

void BM_AreaRecruitByHooks(benchmark::State& state) {
  TEvalBenchWorld world;
  if (!world.ready) state.SkipWithError("the hooks do not compile");
  for (auto _ : state) benchmark::DoNotOptimize(RecruitEveryArea());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SCAN_BENCH_AREAS);
}
BENCHMARK(BM_AreaRecruitByHooks)->Unit(benchmark::kMicrosecond);

void BM_AreaRecruitByArmies(benchmark::State& state) {
  TEvalBenchWorld world;
  for (auto _ : state) benchmark::DoNotOptimize(RecruitByWalkingArmies());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SCAN_BENCH_AREAS);
}
BENCHMARK(BM_AreaRecruitByArmies)->Unit(benchmark::kMicrosecond);

// A take-over of player 3 by a fresh AI of the "DEFAULT" profile.
void BM_AITakeOver(benchmark::State& state) {
  TEvalBenchWorld world;
  for (auto _ : state) {
    AITakeOverPlayer(3, "Default", 3);
    benchmark::DoNotOptimize(world.players.players[3].ai.get());
  }
  const CVXAI* made = GetPlayerAI(3);
  if (!made || !made->IsStarted() || made->GetGAIKACount() != SCAN_BENCH_AREAS + 1) {
    state.SkipWithError("no AI was made");
  }
  SetPlayerAI(3, nullptr);
  world.players.players[3].ai.reset();
}
BENCHMARK(BM_AITakeOver)->Unit(benchmark::kMicrosecond);

// Creating the game's AI on a map of the same size (its analysis, the
// armies and one computer player), and destroying it again.
struct TCreateBenchWorld : game_bench::TWorldBase {
  TCreateBenchWorld() : map(area_bench::SCAN_BENCH_MAP) { g_CurrentMap = &map; }
  ~TCreateBenchWorld() {
    for (CVXPlayer& player : players.players) player.ReleaseArmy();
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXMap map;
};

void BM_CreateGameAIPeer(benchmark::State& state) {
  TCreateBenchWorld world;
  TVXBasicGameSettings settings;
  settings.playerdata[3].control = ctrComputer;
  settings.playerdata[3].aiscript = "DEFAULT";
  const i32 enabled = AIEnabled;
  AIEnabled = 1;
  for (auto _ : state) {
    CreateGameAI({&settings, std::span<CVXPlayer>(world.players.players), &world.timers.timers.syncManager});
    benchmark::DoNotOptimize(g_GlobalAI);
    DestroyGameAI(world.players.players);
  }
  AIEnabled = enabled;
}
BENCHMARK(BM_CreateGameAIPeer)->Unit(benchmark::kMicrosecond);

}  // namespace
