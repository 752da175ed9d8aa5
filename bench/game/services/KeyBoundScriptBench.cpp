// A developer's key-bound statement as the map view runs it on each key
// release: looked up, compiled anew and run (RunKeyBoundScript; the goal is
// well under 1 ms, so that a held key never stalls the view). Beside it the
// same statement compiled once and only run, as a cache of compiled
// statements would do. The statement prints the game time and a scratch
// value on the console (a console that keeps nothing).
#include <benchmark/benchmark.h>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/DebugBindings.h"
#include "game/services/EnvNatives.h"
#include "zovm/file/CBufFile.h"

namespace {

constexpr const char* STATEMENT = "pr(clock()); cvar1(cvar1() + 1); pr(cvar1());";
constexpr u16 KEY_F11 = 0x7A;

struct TQuietConsole : IVXNotificationParts {
  void PrintConsole(const std::string&) override {}
};

// The VM with the console's commands, the binding of F11 and an environment.
class CKeyBench {
 public:
  CKeyBench() {
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterEnvBindings, &RegisterConsoleBindings};
    ok = g_ScriptVM.Init(registrars, std::size(registrars), nullptr) == nullptr;
    g_Environment = &env;
    std::string xml = std::string("<b><key id=\"F11\" script=\"") + STATEMENT + "\"/></b>";
    CBufFile file(reinterpret_cast<u8*>(xml.data()), static_cast<u32>(xml.size()));
    ok = ok && ReadDebugBindings(file) == nullptr && DebugKeyBindings().count(KEY_F11) == 1;
  }
  ~CKeyBench() {
    ClearDebugBindings();
    g_Environment = nullptr;
    g_ScriptVM.Shutdown();
  }
  bool ok = false;
  CVXEnvironment env;
  TQuietConsole quiet;
  TServiceRegistration<IVXNotificationParts> console{g_NotificationParts, quiet};
};

void BM_KeyReleaseCompilesAndRuns(benchmark::State& state) {
  CKeyBench bench;
  if (!bench.ok) {
    state.SkipWithError("the VM or the binding did not load");
    return;
  }
  for (auto _ : state) RunKeyBoundScript(KEY_F11);
  benchmark::DoNotOptimize(bench.env.ReadInt("/cvar1"));
}
BENCHMARK(BM_KeyReleaseCompilesAndRuns)->Unit(benchmark::kMicrosecond);

void BM_StatementCompiledOnceRuns(benchmark::State& state) {
  CKeyBench bench;
  TScriptBlock* block = bench.ok ? ScriptCompile(STATEMENT, "void", nullptr) : nullptr;
  if (!block) {
    state.SkipWithError("the statement did not compile");
    return;
  }
  for (auto _ : state) (void)ScriptRunBlock(block);
  ScriptBlockFree(block);
  benchmark::DoNotOptimize(bench.env.ReadInt("/cvar1"));
}
BENCHMARK(BM_StatementCompiledOnceRuns)->Unit(benchmark::kMicrosecond);

}  // namespace
