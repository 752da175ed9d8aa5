// 2,000 script objects of one class run their "idle" method and one
// behaviour for 1,000 ticks of 100 game-time units: each "idle" sleeps 400
// units and ends, so its queue makes and starts a fresh "idle" command; the
// behaviour sleeps 250 and ends, and starts again one interval later. The
// peer is a std::priority_queue timer over the same objects' handles that
// calls the same script entries (one slice of an interpreter of the same
// compiled script) when they fall due, restarts a script that ended the same
// way and reschedules, nothing more. The figure is the time of the 1,000 ticks.
#include <benchmark/benchmark.h>

#include <memory>
#include <queue>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/ObjectScriptFuncs.h"

namespace {

constexpr u32 OBJECTS = 2000;
constexpr u32 TICKS = 1000;
constexpr u32 TICK_UNITS = 100;
constexpr const char* IDLE_TEXT = "int i; i = 0; while (i < 4) i = i + 1; BenchRun(); Sleep(400);";
constexpr const char* BEHAVIOUR_TEXT = "int i; i = 0; while (i < 4) i = i + 1; BenchRun(); Sleep(250);";

// How many script runs began, so both sides show they did the same work.
u64 g_BenchRuns = 0;

i32 BenchRun(TScriptStack&, const void*) {
  ++g_BenchRuns;
  return SCRIPT_CONTINUE;
}

i32 RegisterBenchNatives(CScriptVM& vm) {
  (void)vm.RegisterFunction(BenchRun, "BenchRun", SCRIPT_TYPE_VOID, {});
  return 0;
}

// The script machine, the two scripts and the class, made once.
struct TTickWorld {
  TTickWorld() {
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes, &RegisterBenchNatives};
    (void)g_ScriptVM.Init(registrars, 2, nullptr);
    g_ScriptRegistry = &scripts;
    (void)scripts.CompileAndStore("bench_idle", IDLE_TEXT, "void, Obj this", true);
    (void)scripts.CompileAndStore("bench_behave", BEHAVIOUR_TEXT, "void, Obj This", true);
    idler.name = "Idler";
    idler.maxHealth = 100;  // alive: a dead object starts no next command
    idler.methods[TMethodKey{"idle", g_CmdPrototypes[CMDKIND_VOID]}] = "bench_idle";
    idler.behaviourScripts[0] = "bench_behave";
    idler.behaviourCount = 1;
  }
  CScriptRegistry scripts;
  CVXScriptClass idler;
};

TTickWorld& World() {
  static TTickWorld* world = new TTickWorld;  // kept to the end on purpose
  return *world;
}

void BM_ScriptObjTicks(benchmark::State& state) {
  TTickWorld& world = World();
  g_BenchRuns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HandleTableReset();
    CGameTimers timers(nullptr);
    g_GameTimers = &timers;
    std::vector<std::unique_ptr<CVXScriptObj>> objects;
    for (u32 n = 0; n < OBJECTS; ++n) {
      objects.push_back(std::make_unique<CVXScriptObj>(&world.idler, THandleKind::SYNC, &timers.syncManager));
      objects.back()->InitMaxScripts();
    }
    state.ResumeTiming();
    for (u32 tick = 1; tick <= TICKS; ++tick) (void)timers.AdvanceTo(tick * TICK_UNITS);
    state.PauseTiming();
    objects.clear();
    g_GameTimers = nullptr;
    state.ResumeTiming();
  }
  state.counters["runs"] = benchmark::Counter(static_cast<double>(g_BenchRuns), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScriptObjTicks)->Unit(benchmark::kMillisecond);

// The peer: one interpreter per object and slot, a min-heap of due times.
struct TPeerDue {
  u32 time;
  u64 serial;  // scheduling order within one time, as the wheel keeps it
  u32 object;
  u32 slot;
  bool operator>(const TPeerDue& other) const {
    return time != other.time ? time > other.time : serial > other.serial;
  }
};

// The object argument as the commands hand it: the reference value.
TScriptArg PeerObjArg(THandle handle) {
  u8 value[SCRIPT_REF_SIZE];
  ScriptRefWrite(value, TScriptObjRef{handle, 0});
  return TScriptArg::Bytes(value, sizeof value);
}

void BM_PriorityQueueTicks(benchmark::State& state) {
  TTickWorld& world = World();
  TScriptBlock* blocks[2] = {world.scripts.Find("bench_idle")->block, world.scripts.Find("bench_behave")->block};
  constexpr u32 RESTART_DELAY[2] = {0, BEHAVIOUR_INTERVAL};
  constexpr i32 INTERVAL[2] = {CMD_THREAD_INTERVAL, BEHAVIOUR_INTERVAL};
  u64 slices = 0;
  g_BenchRuns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HandleTableReset();
    std::vector<std::unique_ptr<CHandleObject>> objects;
    std::vector<std::unique_ptr<CInterpreter>> running(OBJECTS * 2);
    std::priority_queue<TPeerDue, std::vector<TPeerDue>, std::greater<>> due;
    u64 serial = 0;
    for (u32 n = 0; n < OBJECTS; ++n) {
      objects.push_back(std::make_unique<CHandleObject>());
      HandleAllocSync(&objects.back()->handle, objects.back().get());
      for (u32 slot = 0; slot < 2; ++slot) {
        const TScriptArg args[] = {PeerObjArg(objects.back()->handle)};
        running[n * 2 + slot] = std::make_unique<CInterpreter>(g_ScriptVM, blocks[slot], args);
        due.push({0, serial++, n, slot});
      }
    }
    state.ResumeTiming();
    for (u32 tick = 1; tick <= TICKS; ++tick) {
      const u32 end = tick * TICK_UNITS;
      while (!due.empty() && due.top().time <= end) {
        const TPeerDue next = due.top();
        due.pop();
        std::unique_ptr<CInterpreter>& interpreter = running[next.object * 2 + next.slot];
        i32 sleep = INTERVAL[next.slot];
        (void)interpreter->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
        ++slices;
        const EScriptEndState ended = interpreter->GetEndState();
        if (ended == SCRIPT_FINISHED || ended == SCRIPT_STOPPED) {
          const TScriptArg args[] = {PeerObjArg(objects[next.object]->handle)};
          interpreter = std::make_unique<CInterpreter>(g_ScriptVM, blocks[next.slot], args);
          due.push({next.time + RESTART_DELAY[next.slot], serial++, next.object, next.slot});
        } else {
          due.push({next.time + (sleep > 0 ? static_cast<u32>(sleep) : 1u), serial++, next.object, next.slot});
        }
      }
    }
    state.PauseTiming();
    running.clear();
    objects.clear();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(slices);
  state.counters["runs"] = benchmark::Counter(static_cast<double>(g_BenchRuns), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PriorityQueueTicks)->Unit(benchmark::kMillisecond);

}  // namespace
