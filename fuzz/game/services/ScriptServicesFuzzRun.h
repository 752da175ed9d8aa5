#pragma once

// What the fuzz targets of the players' scripts, bonuses and AI helpers
// share: the process's script functions, classes and script files in
// memory, and one run (environment, timers saving their serials as the
// game's saves do, a script registry that has compiled nothing yet) whose
// end deletes the three objects.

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
#include "tests/game/services/ScriptServicesWorld.h"
#include "zovm/file/CLog.h"

inline bool MakeScriptServicesFuzzState() {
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

struct TScriptServicesFuzzRun {
  CVXEnvironment env;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers = std::make_unique<CGameTimers>(&checksum);
  std::unique_ptr<CScriptRegistry> registry = std::make_unique<CScriptRegistry>();

  TScriptServicesFuzzRun() {
    timers->syncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    timers->asyncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    g_Environment = &env;
    g_GameTimers = timers.get();
    g_ScriptRegistry = registry.get();
  }
  ~TScriptServicesFuzzRun() {
    DeletePlayerBonus(&timers->syncManager);
    DeleteAIHelper(&timers->syncManager);
    DeletePlayerScripts(&timers->syncManager);
    g_GameTimers = nullptr;
    timers.reset();
    g_ScriptRegistry = nullptr;
    registry.reset();
    g_Environment = nullptr;
    HandleTableReset();
  }
  TScriptServicesFuzzRun(const TScriptServicesFuzzRun&) = delete;
  TScriptServicesFuzzRun& operator=(const TScriptServicesFuzzRun&) = delete;
  void Persist(CVXPersistStream& stream) { PersistScriptServicesRun(stream, *timers, checksum, env); }
};
