// Feeds arbitrary bytes to the load of the saved name registries and query
// lists, as a saved game reaches them. What loads is run for 8000 time units
// (every dead-member thread fires), looked up, saved again and ended; every
// query must be destroyed exactly once whatever the stream held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "fuzz/game/queries/QueryFuzzLoad.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/queries/CVXNameRegistry.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CShadowFile.h"

namespace {

void Exercise(CVXNameRegistry* registry) {
  if (!registry) return;
  for (CVXGroupQuery* query : registry->GetQueries()) {
    std::string name;
    if (registry->GetName(query, name)) __builtin_trap();
    if (!registry->Get(name)) __builtin_trap();
    (void)query->IsValid();
    (void)query->IsEmpty();
    query->RemoveDead();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  // The class registry does not depend on the input: made once per process.
  static const bool ready = [] {
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&RegisterQueryClasses};
    CreateClassRegistry(registrars);
    return true;
  }();
  (void)ready;
  // The timers too, reset to new ones for each input.
  static u32 checksum = 0;
  static CGameTimers* processTimers = new CGameTimers(&checksum);  // kept to the end on purpose
  HandleTableReset();
  checksum = 0;
  {
    CGameTimers& timers = *processTimers;
    timers.Reset();
    g_GameTimers = &timers;
    std::vector<u8> bytes(data, data + size);
    if (FuzzLoadNameRegistries(bytes)) {
      timers.AdvanceTo(8000);
      Exercise(g_pGroupRegistry);
      Exercise(g_pNamedObjRegistry);
      Exercise(g_pTemplateNamedObjRegistry);
      CStoreFile file;  // grows with what the save writes
      CVXPersistStreamSave save;
      save.Attach(&file);
      try {
        PersistNameRegistries(save);
      } catch (const CVXPersistException&) {
        // A query entered under a registry its own block cannot name.
      }
    }
    ClearNameRegistries();
    g_GameTimers = nullptr;
  }
  return 0;
}
