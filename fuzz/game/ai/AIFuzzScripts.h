#pragma once
// The process state the AI's fuzz targets share: the AI's classes, the script
// VM with the object types and the AI's registrar, and a script registry
// holding fixture scripts under the names the game gives them. Made once,
// torn down at exit.
#include <cstdlib>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptSystem.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CVXAI.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

// A fixture script: its registry name, its file below tests/fixtures, its signature.
struct TAIFuzzScript {
  const char* name;
  const char* file;
  const char* signature;
};

template <size_t N>
void SetupAIFuzzScripts(const TAIFuzzScript (&scripts)[N]) {
  GetLog().enabled = 0;
  const TClassRegistrar classes[] = {&RegisterAIClasses};
  CreateClassRegistry(classes);
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterAIBindings};
  (void)g_ScriptVM.Init(registrars, 2, nullptr);
  g_ScriptRegistry = new CScriptRegistry;
  (void)FileSystemInit(32);
  (void)RegisterWinFileService();
  for (const TAIFuzzScript& s : scripts) {
    u32 size = 0;
    char* text = FileReadAll((FixtureDir() + "/" + s.file).c_str(), nullptr, &size);
    if (!text) continue;
    (void)g_ScriptRegistry->CompileAndStore(s.name, text, s.signature, false);
    GetDefaultPtrPool()->Free(text);
  }
  std::atexit([] {
    delete g_ScriptRegistry;
    g_ScriptRegistry = nullptr;
    g_ScriptVM.Shutdown();
    DestroyClassRegistry();
  });
}
