// Feeds bytes as a saved run of the players' scripts, their bonuses and the
// AI helpers (the timers, the environment and the three objects, each
// possibly absent), with the scripts the saved threads run
// beside them. A load that passes is run on, saved, loaded and saved again
// to the same bytes; the ids name slots inside the helper object and every
// listed script is compiled.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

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

void ServicesSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

bool MakeServicesSaveState() {
  GetLog().enabled = 0;
  if (!FuzzMountMemoryFiles()) return false;
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  if (g_ScriptVM.Init(SCRIPT_SERVICES_REGISTRARS, std::size(SCRIPT_SERVICES_REGISTRARS), nullptr)) return false;
  const TClassRegistrar classes[] = {&RegisterScriptServiceClasses};
  CreateClassRegistry(classes);
  for (const char* folder : {"ps", "data", "Data"}) (void)FileMakeDir("", folder);
  (void)FileMakeDir("data", "ai helpers");
  (void)FileMakeDir("Data", "BonusScripts");
  for (const auto& [path, text] : ScriptServicesFiles()) {
    if (!FuzzWriteMemoryFile(path.c_str(), text.data(), text.size())) return false;
  }
  return true;
}

struct TServicesRun {
  CVXEnvironment env;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CScriptRegistry> registry;

  TServicesRun() : timers(std::make_unique<CGameTimers>(&checksum)), registry(std::make_unique<CScriptRegistry>()) {
    // The scheduling serials travel as in the game's saves.
    timers->syncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    timers->asyncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    g_Environment = &env;
    g_GameTimers = timers.get();
    g_ScriptRegistry = registry.get();
  }
  ~TServicesRun() {
    DeletePlayerBonus();
    DeleteAIHelper();
    DeletePlayerScripts();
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
  if (size > (1u << 16)) return 0;
  static const bool ready = MakeServicesSaveState();
  if (!ready) __builtin_trap();
  HandleTableReset();
  Bytes saved;
  {
    TServicesRun run;
    const TErrorId err = PersistLoad(Bytes(data, data + size), [&](CVXPersistStream& stream) { run.Persist(stream); });
    if (err) return 0;
    if (g_AIHelper) {
      for (const auto& [id, slot] : g_AIHelper->GetIdMap()) ServicesSaveCheck(slot >= 0 && slot < CVXAIHelper::SLOTS);
      for (const std::string& path : g_AIHelper->GetCompiledHelpers()) ServicesSaveCheck(g_ScriptRegistry->Find(path.c_str()));
    }
    if (g_PlayerBonus) {
      for (const std::string& path : g_PlayerBonus->GetCompiledScripts()) {
        ServicesSaveCheck(g_ScriptRegistry->Find(path.c_str()));
      }
    }
    (void)run.timers->AdvanceTo(run.timers->syncManager.CurrentTime + 3000);
    saved = PersistSave([&](CVXPersistStream& stream) { run.Persist(stream); });
  }
  HandleTableReset();
  {
    TServicesRun run;
    ServicesSaveCheck(!PersistLoad(saved, [&](CVXPersistStream& stream) { run.Persist(stream); }));
    ServicesSaveCheck(PersistSave([&](CVXPersistStream& stream) { run.Persist(stream); }) == saved);
  }
  return 0;
}
