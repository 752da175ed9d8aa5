// Feeds arbitrary bytes to the loading of a computer player's AI as a saved
// game holds it: the handle table, the game timers, then the AI (its script
// threads, order queue, variables, economy scripts, area map and records).
// An AI that loads saves, loads and saves again to the same bytes, then runs
// for two seconds of game time. The scripts a save may name are the AI test
// profiles', compiled as the tests compile them (tests/game/ai writes the
// seeds with ZV_WRITE_CORPUS set).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptSystem.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

// The scripts the seeds' threads run, under the names the game gives them.
constexpr const char* SCRIPTS[][3] = {
    {"data/ai/Main.vs", "ai/profiles/data/ai/Main.vs", "void"},
    {"data/ai/ES_FARM.vs", "ai/profiles/data/ai/ES_FARM.vs", "void, Settlement set"},
    {"data/ai/GS_WATCH.vs", "ai/profiles/data/ai/GS_WATCH.vs", "void, GAIKA gaika"},
};

CScriptRegistry* g_FuzzRegistry = nullptr;

void Setup() {
  static const bool ready = [] {
    GetLog().enabled = 0;
    const TClassRegistrar classes[] = {&RegisterAIClasses};
    CreateClassRegistry(classes);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterAIBindings};
    (void)g_ScriptVM.Init(registrars, 2, nullptr);
    g_FuzzRegistry = new CScriptRegistry;
    g_ScriptRegistry = g_FuzzRegistry;
    (void)FileSystemInit(32);
    (void)RegisterWinFileService();
    for (const auto& s : SCRIPTS) {
      u32 size = 0;
      char* text = FileReadAll((FixtureDir() + "/" + s[1]).c_str(), nullptr, &size);
      if (!text) continue;
      (void)g_FuzzRegistry->CompileAndStore(s[0], text, s[2], false);
      GetDefaultPtrPool()->Free(text);
    }
    std::atexit([] {
      g_ScriptRegistry = nullptr;
      delete g_FuzzRegistry;
      g_ScriptVM.Shutdown();
      DestroyClassRegistry();
    });
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size > (1u << 20)) return 0;
  TFuzzInputTimers input;
  const Bytes bytes(data, data + size);
  const auto load = [&](const Bytes& from) -> CVXAI* {
    auto ai = std::make_unique<CVXAI>();
    const TErrorId err = PersistLoad(from, [&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      input.timers.Persist(stream);
      stream.PersistEmbedded(*ai, "ai");
    });
    return err ? nullptr : ai.release();
  };
  CVXAI* loaded = load(bytes);
  if (!loaded) {
    HandleTableReset();
    return 0;
  }
  const auto save = [&](CVXAI* ai) {
    return PersistSave([&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      input.timers.Persist(stream);
      stream.PersistEmbedded(*ai, "ai");
    });
  };
  const auto drop = [&](CVXAI* ai) {
    delete ai;
    input.timers.Reset();
    HandleTableReset();
  };
  CVXAI* again = FuzzSaveRoundTrip(loaded, save, load, drop);
  if (!again) return 0;
  // What loaded must fit what the AI's steps index.
  if (again->LAIKAs.size() != again->GAIKAMap.size() || again->Player < 0 || again->Player >= AI_PLAYER_COUNT) {
    __builtin_trap();
  }
  SetPlayerAI(again->Player, again);
  (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 2000);
  for (u16 g = 0; g < again->GetGAIKACount(); ++g) (void)again->GetGAIKAStrategy(g);
  again->SetLAIKAPriority(static_cast<u16>(again->LAIKAs.size() - 1), 7);
  SetPlayerAI(again->Player, nullptr);
  delete again;
  HandleTableReset();
  return 0;
}
