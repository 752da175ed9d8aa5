// The AI's natives from scripts: "Squad::Eval" and "GAIKA::Center" called
// 1,000,000 times each from a script loop, beside Lua 5.4 calling an
// equivalent C function from a Lua loop in the same run (the squad found from
// its word through the player's army as the native finds it, its strength
// read; the area checked against the table and its centre's two coordinates
// returned). The goal is at most 0.7 of Lua's time.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>

#include "bench/engine/script/LuaPeer.h"
#include "bench/game/services/GameBenchWorld.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AreaNatives.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/SquadNatives.h"
#include "game/ai/TVXSquad.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "zovm/file/CLog.h"

namespace {

constexpr i32 SQNAT_BENCH_CALLS = 1000000;
constexpr i32 SQNAT_BENCH_EVAL = 7;
constexpr u16 SQNAT_BENCH_AREA = 2;
constexpr TPoint SQNAT_BENCH_CENTRE{300, 11};

i32 SquadBenchRegistrar(CScriptVM& vm) {
  (void)RegisterAIScriptTypes(vm);
  (void)RegisterSquadNatives(vm);
  (void)RegisterSquadOrderNatives(vm);
  (void)RegisterAreaNatives(vm);
  return 0;
}

// The script machine with the object types and the squad and area natives,
// player 0's army with one squad, and a global AI of three areas.
struct TSquadNativesBenchWorld : game_bench::TWorldBase {
  TSquadNativesBenchWorld() {
    GetLog().enabled = 0;
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes, &SquadBenchRegistrar};
    ready = g_ScriptVM.Init(registrars, 2, nullptr) == nullptr;
    auto army = std::make_unique<CVXArmy>(&timers.timers.syncManager, 0);
    squad = army->AllocSquad();
    players.players[0].army = std::move(army);
    if (squad) squad->Eval = SQNAT_BENCH_EVAL;
    areas.GAIKAs.resize(3);
    areas.GAIKAs[SQNAT_BENCH_AREA].ptm = SQNAT_BENCH_CENTRE;
    g_GlobalAI = &areas;
  }
  CVXGlobalAI areas;
  TVXSquad* squad = nullptr;
  bool ready = false;
};

TSquadNativesBenchWorld& SquadNativesBenchWorld() {
  static TSquadNativesBenchWorld* world = new TSquadNativesBenchWorld;  // kept to the end on purpose
  return *world;
}

// One run of a loop over one 4-byte argument: the script's result.
[[gnu::noinline]] i32 SquadNativesBenchRun(TScriptBlock* block, i32 value) {
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(value)};
  CInterpreter in(g_ScriptVM, block, std::span<const TScriptArg>(args, 2));
  (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  i32 result = 0;
  (void)in.GetResult(&result, 4);
  return result;
}

void SquadNativesBenchScript(benchmark::State& state, const char* signature, const char* text, i32 value, i32 want) {
  TSquadNativesBenchWorld& world = SquadNativesBenchWorld();
  i32 size = 0;
  TScriptBlock* block = world.ready && world.squad ? ScriptCompile(text, signature, &size) : nullptr;
  if (block && ScriptVerifyBlock(g_ScriptVM, block, static_cast<u32>(size))) {
    ScriptBlockFree(block);
    block = nullptr;
  }
  if (!block) {
    state.SkipWithError("the script does not compile");
    return;
  }
  for (auto _ : state) {
    if (SquadNativesBenchRun(block, value) != want) {
      state.SkipWithError("wrong sum");
      break;
    }
  }
  ScriptBlockFree(block);
}

void BM_Script_SquadEval1e6(benchmark::State& state) {
  const TSquadNativesBenchWorld& world = SquadNativesBenchWorld();
  SquadNativesBenchScript(state, "int OUT, Squad q",
                          "int i, s;\nfor (i = 0; i < 1000000; i += 1) s += q.Eval();\nreturn s;\n",
                          world.squad ? world.squad->Id : 0, SQNAT_BENCH_CALLS * SQNAT_BENCH_EVAL);
}
BENCHMARK(BM_Script_SquadEval1e6)->Unit(benchmark::kMillisecond);

void BM_Script_GAIKACenter1e6(benchmark::State& state) {
  SquadNativesBenchScript(state, "int OUT, GAIKA g",
                          "int i, s;\npoint p;\nfor (i = 0; i < 1000000; i += 1) {\n  p = g.Center();\n  s += p.x;\n}\n"
                          "return s;\n",
                          SQNAT_BENCH_AREA, SQNAT_BENCH_CALLS * SQNAT_BENCH_CENTRE.x);
}
BENCHMARK(BM_Script_GAIKACenter1e6)->Unit(benchmark::kMillisecond);

// The Lua peers: eval(word) finds the squad as the native does and answers
// its strength; center(id) checks the id against the areas and answers the
// centre's x and y.
int SquadNativesBenchLuaEval(lua_State* L) {
  const TVXSquad* squad = ScriptSquad(static_cast<i32>(luaL_checkinteger(L, 1)));
  lua_pushinteger(L, squad ? squad->Eval : 0);
  return 1;
}
int SquadNativesBenchLuaCenter(lua_State* L) {
  const TVXGAIKA* area = AreaRecord(static_cast<i32>(luaL_checkinteger(L, 1)));
  lua_pushinteger(L, area ? area->ptm.x : 0);
  lua_pushinteger(L, area ? area->ptm.y : 0);
  return 2;
}

i32 g_SquadNativesBenchWord = 0;

void BM_Lua_SquadEval1e6(benchmark::State& state) {
  const TSquadNativesBenchWorld& world = SquadNativesBenchWorld();
  g_SquadNativesBenchWord = world.squad ? world.squad->Id : 0;
  RunLuaChunk(state, "local e, q, s = eval, squad, 0 for i = 0, 999999 do s = s + e(q) end return s",
              SQNAT_BENCH_CALLS * SQNAT_BENCH_EVAL, [](lua_State* L) {
                lua_register(L, "eval", SquadNativesBenchLuaEval);
                lua_pushinteger(L, g_SquadNativesBenchWord);
                lua_setglobal(L, "squad");
              });
}
BENCHMARK(BM_Lua_SquadEval1e6)->Unit(benchmark::kMillisecond);

void BM_Lua_GAIKACenter1e6(benchmark::State& state) {
  (void)SquadNativesBenchWorld();
  RunLuaChunk(state,
              "local c, g, s = center, area, 0 for i = 0, 999999 do local x, y = c(g) s = s + x end return s",
              SQNAT_BENCH_CALLS * SQNAT_BENCH_CENTRE.x, [](lua_State* L) {
                lua_register(L, "center", SquadNativesBenchLuaCenter);
                lua_pushinteger(L, SQNAT_BENCH_AREA);
                lua_setglobal(L, "area");
              });
}
BENCHMARK(BM_Lua_GAIKACenter1e6)->Unit(benchmark::kMillisecond);

}  // namespace
