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

#include "engine/script/ScriptSystem.h"
#include "fuzz/game/services/ScriptServicesFuzzRun.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

void ServicesSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool ready = MakeScriptServicesFuzzState();
  if (!ready) __builtin_trap();
  HandleTableReset();
  Bytes saved;
  {
    TScriptServicesFuzzRun run;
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
    TScriptServicesFuzzRun run;
    ServicesSaveCheck(!PersistLoad(saved, [&](CVXPersistStream& stream) { run.Persist(stream); }));
    ServicesSaveCheck(PersistSave([&](CVXPersistStream& stream) { run.Persist(stream); }) == saved);
  }
  return 0;
}
