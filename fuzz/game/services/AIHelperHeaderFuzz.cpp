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

#include "engine/script/ScriptSystem.h"
#include "fuzz/game/services/ScriptServicesFuzzRun.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

constexpr char FUZZED_HELPER_PATH[] = "data/ai helpers/fuzzed.vs";

void HelperHeaderCheck(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 14)) return 0;
  static const bool ready = MakeScriptServicesFuzzState();
  if (!ready) __builtin_trap();
  const size_t count = data[0] % (AI_HELPER_MAX_ARGS + 1);
  HelperHeaderCheck(FuzzWriteMemoryFile(FUZZED_HELPER_PATH, data + 1, size - 1));
  HandleTableReset();
  Bytes saved;
  {
    TScriptServicesFuzzRun run;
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
    TScriptServicesFuzzRun run;
    HelperHeaderCheck(!PersistLoad(saved, [&](CVXPersistStream& stream) { run.Persist(stream); }));
    HelperHeaderCheck(g_AIHelper != nullptr);
    HelperHeaderCheck(PersistSave([&](CVXPersistStream& stream) { run.Persist(stream); }) == saved);
  }
  return 0;
}
