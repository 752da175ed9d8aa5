// Feeds bytes to the load of a saved store bin as a saved game reaches it:
// the count, the placeholder handles and each entry's object, inline or by
// reference. A bin that loads holds live script objects, each once; it is
// saved, loaded into a fresh table and saved again to the same bytes; then
// the bin's operations run over its objects (find by name and class, take
// out and put back, the dump) and the map's clearing deletes them.
// Seeds: the saves of StoreBinTest (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/ScriptObjStoreBin.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

void StoreBinFuzzCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterStoreBinFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
}

// The seeds' classes, by name only: no methods, no behaviours.
struct TStoreBinFuzzProcess {
  TStoreBinFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterStoreBinFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    for (const char* name : {"Soldier", "Guard"}) {
      auto made = std::make_unique<CVXScriptClass>();
      made->name = name;
      made->ClearUnsetProperties();
      classes.AddClass(std::move(made));
    }
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CVXSCRegistry classes;
};

TErrorId StoreBinFuzzLoad(const Bytes& bytes) {
  CLoadingSavedGameScope loading;
  return PersistLoad(bytes, [](CVXPersistStream& s) { PersistStoreBin(s); });
}

Bytes StoreBinFuzzSave() {
  return PersistSave([](CVXPersistStream& s) { PersistStoreBin(s); });
}

// Every entry a live script object, none twice.
void StoreBinFuzzCheckEntries() {
  std::vector<bool> seen(HANDLE_NONE + 1u, false);
  for (THandle handle : g_ScriptObjStoreBin.handles) {
    StoreBinFuzzCheck(!seen[handle]);
    seen[handle] = true;
    StoreBinFuzzCheck(!CVXScriptObj::IsDeadOrNull(ObjectCast<CVXScriptObj>(HandleGet(handle))));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TStoreBinFuzzProcess* process = new TStoreBinFuzzProcess;  // kept to the end on purpose
  (void)process;
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  if (StoreBinFuzzLoad(Bytes(data, data + size)) == nullptr) {
    StoreBinFuzzCheckEntries();
    Bytes saved;
    bool saves = true;
    try {
      saved = StoreBinFuzzSave();
    } catch (const CVXPersistException&) {
      saves = false;
    }
    if (saves) {
      ClearStoreBin();
      FuzzDropHandleObjects();
      StoreBinFuzzCheck(StoreBinFuzzLoad(saved) == nullptr);
      StoreBinFuzzCheckEntries();
      StoreBinFuzzCheck(StoreBinFuzzSave() == saved);
      const std::vector<THandle> stored(g_ScriptObjStoreBin.handles.begin(), g_ScriptObjStoreBin.handles.end());
      if (!stored.empty()) {
        auto* first = ObjectCast<CVXScriptObj>(HandleGet(stored.front()));
        (void)FindInStoreBin(*first, "nobody");
        RemoveFromStoreBin(*first);
        StoreBinFuzzCheck(g_ScriptObjStoreBin.handles.size() + 1 == stored.size());
        AddToStoreBin(*first);
        AddToStoreBin(*first);
        StoreBinFuzzCheck(g_ScriptObjStoreBin.handles.size() == stored.size());
        StoreBinFuzzCheck(g_ScriptObjStoreBin.handles[static_cast<u32>(stored.size() - 1)] == first->handle);
      }
      DumpStoreBin();
    }
  } else {
    // Refused inside the bin: empty; refused after it (bytes left over): whole.
    StoreBinFuzzCheckEntries();
  }
  ClearStoreBin();
  FuzzDropHandleObjects();
  return 0;
}
