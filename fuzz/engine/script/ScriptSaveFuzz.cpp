// Feeds arbitrary bytes to the loading of script threads as a saved game
// holds them: the first byte chooses whether a code store is active (bit 0),
// then a count (at most 4) of scriptable objects and, with the store, the
// store's blocks and interpreters. Whatever loads is then run for a while.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCodeStore.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptSystem.h"
#include "tests/engine/script/ScriptThreadClasses.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

using namespace script_test;

namespace {

CScriptRegistry* g_FuzzRegistry = nullptr;

// The VM, its registry and the class registry live for the whole run; they
// go at exit, before the memory pool they came from.
CScriptRegistry& Setup() {
  static CScriptRegistry* registry = [] {
    GetLog().enabled = 0;
    const TClassRegistrar classes[] = {&RegisterTestClasses};
    CreateClassRegistry(classes);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterTestNatives};
    (void)g_ScriptVM.Init(registrars, 1, nullptr);
    auto* made = new CScriptRegistry;
    (void)made->CompileAndStore("Counter", COUNTER_TEXT, "void, int id", false);
    g_FuzzRegistry = made;
    std::atexit([] {
      delete g_FuzzRegistry;
      g_ScriptVM.Shutdown();
      DestroyClassRegistry();
    });
    return made;
  }();
  return *registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  g_ScriptRegistry = &Setup();
  Outputs().clear();
  HandleTableReset();
  const bool withStore = (data[0] & 1) != 0;
  std::vector<u8> bytes(data + 1, data + size);

  u32 checksum = 0;
  {
    CGameTimers timers(&checksum);
    g_GameTimers = &timers;
    CScriptCodeStore store;
    g_ScriptCodeStore = withStore ? &store : nullptr;
    std::vector<std::unique_ptr<CTestScriptable>> objects;
    bool loaded = true;
    {
      CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
      CVXPersistStreamLoad stream;
      stream.Attach(&file);
      try {
        i32 count = 0;
        stream.PersistInt(count, "count");
        for (i32 n = 0; n < count && n < 4; ++n) {
          std::unique_ptr<CTestScriptable> object;
          PersistOwnedPointer(object, stream, "object");
          objects.push_back(std::move(object));
        }
        if (withStore) stream.PersistEmbedded(store, "code");
      } catch (const CVXPersistException&) {
        loaded = false;
      }
    }
    // Code and states that passed the checks must run safely.
    if (loaded) (void)timers.AdvanceTo(timers.syncManager.CurrentTime + 100);
    objects.clear();
    g_ScriptCodeStore = nullptr;
    g_GameTimers = nullptr;
  }
  HandleTableReset();
  g_ScriptRegistry = nullptr;
  return 0;
}
