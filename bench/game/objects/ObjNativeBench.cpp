// Object natives from scripts. "Obj::health" called 1,000,000 times from a
// script loop, beside Lua 5.4 calling an equivalent C function (it resolves
// the object's handle through the same handle table, checks its kind and
// reads the field) from a Lua loop in the same run: the goal is at most 0.7
// of Lua's time. Then the start of a latent "Unit::Goto" (the first call,
// which plans the route and makes the script wait), beside the unit planning
// the same route without a script.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>

#include "bench/engine/script/LuaPeer.h"
#include "bench/game/services/GameBenchWorld.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "zovm/file/CLog.h"

namespace {

constexpr i32 OBJNATIVE_BENCH_MAP = 4096;
constexpr i32 OBJNATIVE_BENCH_CALLS = 1000000;
constexpr i32 OBJNATIVE_BENCH_HEALTH = 200;
// The route of the Goto start: across a quarter of the open map.
constexpr TPoint OBJNATIVE_BENCH_FROM{1000, 1000};
constexpr TPoint OBJNATIVE_BENCH_TO{2000, 1800};

// The object natives' script machine, a map with its pathfinder and one unit
// of a plain class, made once for the run.
struct TObjNativeBenchWorld : game_bench::TWorldBase {
  TObjNativeBenchWorld() {
    GetLog().enabled = 0;
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes};
    ready = g_ScriptVM.Init(registrars, 1, nullptr) == nullptr;
    map = std::make_unique<CVXMap>(OBJNATIVE_BENCH_MAP);
    g_CurrentMap = map.get();
    CreatePathfinder(NEW_PF_TILE);
    walker.name = "Walker";
    walker.cppClass = "CVXUnit";
    walker.maxHealth = OBJNATIVE_BENCH_HEALTH;
    walker.sight = 600;
    walker.radius = 20;
    walker.speed = 100;
    walker.speedModify = 0;
    walker.selectionRadius = 24;
    walker.formationRadius = 24;
    unit = new CVXUnit(&walker, THandleKind::SYNC, &timers.timers.syncManager);
    unit->SetPlayer(0);
    unit->SetPosition(OBJNATIVE_BENCH_FROM, false, false);
    unit->InitMaxScripts();
  }
  std::unique_ptr<CVXMap> map;
  CVXScriptClass walker;
  CVXUnit* unit = nullptr;
  bool ready = false;
};

TObjNativeBenchWorld& ObjNativeBenchWorld() {
  static TObjNativeBenchWorld* world = new TObjNativeBenchWorld;  // kept to the end on purpose
  return *world;
}

TScriptBlock* ObjNativeBenchCompile(const char* signature, const char* text) {
  i32 size = 0;
  TScriptBlock* block = ScriptCompile(text, signature, &size);
  if (block && ScriptVerifyBlock(g_ScriptVM, block, static_cast<u32>(size))) {
    ScriptBlockFree(block);
    return nullptr;
  }
  return block;
}

// One run of the loop: the script's result.
[[gnu::noinline]] i32 ObjNativeBenchRun(TScriptBlock* block, THandle object) {
  u8 ref[SCRIPT_REF_SIZE];
  ScriptRefWrite(ref, {object, 0});
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Bytes(ref, SCRIPT_REF_SIZE)};
  CInterpreter in(g_ScriptVM, block, std::span<const TScriptArg>(args, 2));
  (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  i32 result = 0;
  (void)in.GetResult(&result, 4);
  return result;
}

void BM_Script_ObjHealth1e6(benchmark::State& state) {
  TObjNativeBenchWorld& world = ObjNativeBenchWorld();
  TScriptBlock* block = world.ready ? ObjNativeBenchCompile("int OUT, Obj o",
                                                            "int i, s;\n"
                                                            "for (i = 0; i < 1000000; i += 1) s += o.health();\n"
                                                            "return s;\n")
                                    : nullptr;
  if (!block) {
    state.SkipWithError("no \"Obj::health\" to call");
    return;
  }
  for (auto _ : state) {
    if (ObjNativeBenchRun(block, world.unit->handle) != OBJNATIVE_BENCH_CALLS * OBJNATIVE_BENCH_HEALTH) {
      state.SkipWithError("wrong sum");
      break;
    }
  }
  ScriptBlockFree(block);
}
BENCHMARK(BM_Script_ObjHealth1e6)->Unit(benchmark::kMillisecond);

// The unit's handle, a global of the Lua peer.
THandle g_ObjNativeBenchLuaUnit = HANDLE_NONE;

// The Lua peer's health(handle): the object under the handle, a script
// object, its health; 0 for anything else.
int ObjNativeBenchLuaHealth(lua_State* L) {
  const auto handle = static_cast<THandle>(luaL_checkinteger(L, 1));
  const auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
  lua_pushinteger(L, object ? object->health : 0);
  return 1;
}

void BM_Lua_ObjHealth1e6(benchmark::State& state) {
  g_ObjNativeBenchLuaUnit = ObjNativeBenchWorld().unit->handle;
  RunLuaChunk(state, "local h, o, s = health, unit, 0 for i = 0, 999999 do s = s + h(o) end return s",
              OBJNATIVE_BENCH_CALLS * OBJNATIVE_BENCH_HEALTH, [](lua_State* L) {
                lua_register(L, "health", ObjNativeBenchLuaHealth);
                lua_pushinteger(L, g_ObjNativeBenchLuaUnit);
                lua_setglobal(L, "unit");
              });
}
BENCHMARK(BM_Lua_ObjHealth1e6)->Unit(benchmark::kMillisecond);

// The first call of a latent Goto: the script runs up to the call, which
// plans the route and makes it wait. Each iteration a fresh unit (made and
// deleted outside the timing) stands where the route starts.
void BM_Script_UnitGotoStart(benchmark::State& state) {
  TObjNativeBenchWorld& world = ObjNativeBenchWorld();
  TScriptBlock* block =
      world.ready ? ObjNativeBenchCompile("void, Unit u, point p", "u.Goto(p, 0, 0, false, 0);\n") : nullptr;
  if (!block) {
    state.SkipWithError("no \"Unit::Goto\" to call");
    return;
  }
  i64 waiting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* walker = new CVXUnit(&world.walker, THandleKind::SYNC, &world.timers.timers.syncManager);
    walker->SetPlayer(0);
    walker->SetPosition(OBJNATIVE_BENCH_FROM, false, false);
    walker->InitMaxScripts();
    u8 ref[SCRIPT_REF_SIZE];
    ScriptRefWrite(ref, {walker->handle, 0});
    const TScriptArg args[] = {TScriptArg::Bytes(ref, SCRIPT_REF_SIZE),
                               TScriptArg::Point({OBJNATIVE_BENCH_TO.x, OBJNATIVE_BENCH_TO.y})};
    state.ResumeTiming();
    {
      CInterpreter in(g_ScriptVM, block, std::span<const TScriptArg>(args, 2));
      i32 sleep = 0;
      (void)in.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
      waiting += in.GetEndState() == SCRIPT_RUNNING && walker->HasPathForScript() ? 1 : 0;
    }
    state.PauseTiming();
    delete walker;
    state.ResumeTiming();
  }
  if (waiting != static_cast<i64>(state.iterations())) state.SkipWithError("the Goto did not wait for its walk");
  ScriptBlockFree(block);
}
BENCHMARK(BM_Script_UnitGotoStart)->Unit(benchmark::kMicrosecond);

// Beside it: the unit planning the same route without a script
// ("Unit::PathTo" does this): the destination set and the tile search.
void BM_UnitPathToSameRoute(benchmark::State& state) {
  TObjNativeBenchWorld& world = ObjNativeBenchWorld();
  i32 left = 0;
  for (auto _ : state) benchmark::DoNotOptimize(left = world.unit->PathTo(OBJNATIVE_BENCH_TO, 0));
  if (left <= 0) state.SkipWithError("no route planned");
  state.counters["route"] = left;
}
BENCHMARK(BM_UnitPathToSameRoute)->Unit(benchmark::kMicrosecond);

}  // namespace
