// A thousand script threads each waiting in WaitIdle on its own query of
// eight units that are not idle: one round re-tests every thread once (its
// slice runs the call, which tests each member's command and sleeps again),
// as a tick does when all their intervals come due together; the goal is
// 1 ms of the 10 ms tick. Beside it the same thousand tests written as a
// plain loop over the same queries and answers, without interpreters.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryScript.h"
#include "game/services/WaitNatives.h"
#include "game/services/WaitObjects.h"

namespace {

constexpr u32 THREADS = 1000;
constexpr u32 MEMBERS = 8;

class CBenchUnit : public CHandleObject {
  ZV_CLASS(CBenchUnit, CHandleObject)

 public:
  CBenchUnit() { HandleAllocSync(&handle, this); }
  void Persist(CVXPersistStream&) override {}
};

class CBenchQuery : public CVXAQuery {
  ZV_CLASS(CBenchQuery, CVXAQuery)

 public:
  CBenchQuery() : CVXAQuery(TCreate::ON_GAME) { AddRef(); }
  ObjList& GetList() override { return result; }
  bool IsValid() override { return true; }
  i32 GetRefreshInterval() override { return 0; }
  u32 GetNextRefresh() override { return 0; }
};

// Every unit walks: the running command of each is "move".
struct TBenchObjects : IVXWaitObjects {
  std::string CurrentCommand(CHandleObject*) override { return "move"; }
};

i32 BenchQuery(TScriptStack& s, const void*) {
  ScriptPushQuery(s, ObjectCast<CVXAQuery>(HandleGet(static_cast<THandle>(s.Pop<i32>()))));
  return SCRIPT_CONTINUE;
}
i32 RegisterBenchNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&BenchQuery, "BenchQuery", "Query, int h"));
  return 0;
}

struct TWaitWorld {
  TWaitWorld() {
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterWaitBindings, &RegisterBenchNatives};
    if (g_ScriptVM.Init(registrars, std::size(registrars), nullptr)) return;
    for (u32 n = 0; n < THREADS * MEMBERS; ++n) units.push_back(std::make_unique<CBenchUnit>());
    for (u32 t = 0; t < THREADS; ++t) {
      queries.push_back(std::make_unique<CBenchQuery>());
      for (u32 m = 0; m < MEMBERS; ++m) queries.back()->result.handles.push_back(units[t * MEMBERS + m]->handle);
      const std::string text = "WaitIdle(BenchQuery(" + std::to_string(queries.back()->handle) + "), -1);";
      TScriptBlock* block = ScriptCompile(text.c_str(), "void", nullptr);
      if (!block) return;
      blocks.push_back(block);
      threads.push_back(std::make_unique<CInterpreter>(g_ScriptVM, block, std::span<const TScriptArg>()));
    }
    ready = true;
  }
  ~TWaitWorld() {
    threads.clear();
    for (TScriptBlock* block : blocks) ScriptBlockFree(block);
    queries.clear();
    units.clear();
    g_ScriptVM.Shutdown();
  }

  bool ready = false;
  TBenchObjects answers;
  TServiceRegistration<IVXWaitObjects> registration{g_WaitObjects, answers};
  std::vector<std::unique_ptr<CBenchUnit>> units;
  std::vector<std::unique_ptr<CBenchQuery>> queries;
  std::vector<TScriptBlock*> blocks;
  std::vector<std::unique_ptr<CInterpreter>> threads;
};

void BM_WaitIdleThousandThreads(benchmark::State& state) {
  TWaitWorld world;
  if (!world.ready) {
    state.SkipWithError("the world was not made");
    return;
  }
  i32 sleep = 0;
  for (auto _ : state) {
    for (auto& thread : world.threads) thread->Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    benchmark::DoNotOptimize(sleep);
  }
  if (sleep != WAIT_QUERY_MIN_INTERVAL) state.SkipWithError("a thread did not sleep its interval");
  state.counters["threads"] = THREADS;
}
BENCHMARK(BM_WaitIdleThousandThreads)->Unit(benchmark::kMicrosecond);

// The peer: the same condition over the same queries and answers, in C++.
void BM_WaitIdleThousandPlainTests(benchmark::State& state) {
  TWaitWorld world;
  if (!world.ready) {
    state.SkipWithError("the world was not made");
    return;
  }
  for (auto _ : state) {
    u32 idle = 0;
    for (auto& query : world.queries) {
      bool all = !query->GetList().handles.empty();
      for (THandle member : query->GetList().handles) {
        CHandleObject* object = HandleGet(member);
        if (!object) continue;
        const std::string command = g_WaitObjects->CurrentCommand(object);
        if (command != "idle" && command != "standstill") {
          all = false;
          break;
        }
      }
      idle += all ? 1 : 0;
    }
    benchmark::DoNotOptimize(idle);
  }
  state.counters["threads"] = THREADS;
}
BENCHMARK(BM_WaitIdleThousandPlainTests)->Unit(benchmark::kMicrosecond);

}  // namespace
