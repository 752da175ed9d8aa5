// Feeds bytes as an AI helper file: the first byte picks how many str
// arguments the map script passes (0 to 7), the rest is the file with its
// header comment. The helper starts only when its header declares exactly
// those str values; a started one is run for a while, then the helper
// object is saved, loaded and saved again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXScriptServices.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/services/ScriptServicesWorld.h"
#include "zovm/file/CLog.h"

namespace {

constexpr char FUZZED_HELPER_PATH[] = "data/ai helpers/fuzzed.vs";

void HelperHeaderCheck(bool ok) {
  if (!ok) __builtin_trap();
}

bool MakeHelperHeaderState() {
  GetLog().enabled = 0;
  if (!FuzzMountMemoryFiles()) return false;
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  if (g_ScriptVM.Init(SCRIPT_SERVICES_REGISTRARS, std::size(SCRIPT_SERVICES_REGISTRARS), nullptr)) return false;
  const TClassRegistrar classes[] = {&RegisterScriptServiceClasses};
  CreateClassRegistry(classes);
  (void)FileMakeDir("", "data");
  (void)FileMakeDir("data", "ai helpers");
  return true;
}

struct THelperRun {
  CVXEnvironment env;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers = std::make_unique<CGameTimers>(&checksum);
  std::unique_ptr<CScriptRegistry> registry = std::make_unique<CScriptRegistry>();

  THelperRun() {
    timers->syncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    timers->asyncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    g_Environment = &env;
    g_GameTimers = timers.get();
    g_ScriptRegistry = registry.get();
  }
  ~THelperRun() {
    DeleteAIHelper();
    g_GameTimers = nullptr;
    timers.reset();
    g_ScriptRegistry = nullptr;
    registry.reset();
    g_Environment = nullptr;
    HandleTableReset();
  }
  void Persist(CVXPersistStream& stream) { PersistScriptServicesRun(stream, *timers, checksum, env); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 14)) return 0;
  static const bool ready = MakeHelperHeaderState();
  if (!ready) __builtin_trap();
  const size_t count = data[0] % (AI_HELPER_MAX_ARGS + 1);
  HelperHeaderCheck(FuzzWriteMemoryFile(FUZZED_HELPER_PATH, data + 1, size - 1));
  HandleTableReset();
  Bytes saved;
  {
    THelperRun run;
    CreateAIHelper(&run.timers->syncManager, nullptr);
    std::vector<std::string> args;
    for (size_t i = 0; i < count; ++i) args.push_back("arg" + std::to_string(i));
    const bool started = g_AIHelper->RunHelper("fuzzed", "fuzzed", args);
    HelperHeaderCheck(started == g_AIHelper->IsRunning("fuzzed"));
    // Listed exactly when it compiled.
    const bool compiled = g_ScriptRegistry->Find(FUZZED_HELPER_PATH) != nullptr;
    HelperHeaderCheck(g_AIHelper->GetCompiledHelpers().size() == (compiled ? 1u : 0u));
    if (started) {
      const TScriptParamInfo* info = g_ScriptRegistry->GetSignatureInfo(FUZZED_HELPER_PATH);
      HelperHeaderCheck(info && info->paramCount == count);
    }
    (void)run.timers->AdvanceTo(5000);
    saved = PersistSave([&](CVXPersistStream& stream) { run.Persist(stream); });
  }
  HandleTableReset();
  {
    THelperRun run;
    HelperHeaderCheck(!PersistLoad(saved, [&](CVXPersistStream& stream) { run.Persist(stream); }));
    HelperHeaderCheck(g_AIHelper != nullptr);
    HelperHeaderCheck(PersistSave([&](CVXPersistStream& stream) { run.Persist(stream); }) == saved);
  }
  return 0;
}
