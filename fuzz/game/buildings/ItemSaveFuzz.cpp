// Feeds bytes to the load of a saved item (one object "obj"): its handle,
// type id, use count, the handles of its running scripts each followed by
// the item script itself (its thread, item handle and kind) and its owner.
// What loads is saved, loaded into a fresh table and saved again to the same
// bytes; then the synchronised wheel runs on so the loaded scripts go on to
// their ends (using, destroying and renewing the item), and everything left
// is deleted. Types: ITEM_SEED_TYPES. Seeds: the saves of ItemTest
// (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/script/CVXScriptable.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/engine/script/FuzzScriptContainers.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/game/buildings/ItemSeedTypes.h"
#include "zovm/file/CLog.h"

namespace {

void RegisterItemFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterItemClasses(registry);
}

bool ItemFuzzFits(CVXPersistent* object) { return ObjectCast<CVXItem>(object) != nullptr; }

// The VM, the script registry with the types' scripts, the persistent
// classes, made once.
struct TItemFuzzProcess {
  TItemFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterItemFuzzClasses};
    CreateClassRegistry(persistent);
    ready = ItemSeedInitVM() == nullptr;
    g_ScriptRegistry = &scripts;
    ready = ready && g_ItemTypes.LoadText(ITEM_SEED_TYPES, ITEMS_STANDARD_PATH) == nullptr;
  }
  CScriptRegistry scripts;
  bool ready = false;
};

CVXItem* LoadFuzzItem(const Bytes& bytes) {
  CLoadingSavedGameScope loading;
  return ObjectCast<CVXItem>(FuzzLoadObjRecord(bytes, &ItemFuzzFits));
}

// Deletes the items first (their scripts go with them), then the scripts a
// failed load left in the table without their item, then the rest.
void DropItemFuzzObjects() {
  FuzzDeleteHandleObjectsOf<CVXItem>();
  FuzzDropScriptsAndTable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TItemFuzzProcess* process = new TItemFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16) || !process->ready) return 0;
  TFuzzInputTimers input;
  CVXItem* item = LoadFuzzItem(Bytes(data, data + size));
  if (!item) {
    DropItemFuzzObjects();
    return 0;
  }
  item = FuzzObjRecordRoundTrip(
      item, [](const Bytes& b) { return LoadFuzzItem(b); }, [](CVXItem*) { DropItemFuzzObjects(); });
  if (item) {
    const THandle h = item->handle;
    for (u32 t = 100; t <= 2000; t += 100) {
      (void)input.timers.AdvanceTo(t);
      // A finished use starts the next while the item lives.
      if (CVXItem* still = CVXItem::FromHandle(h); still && t % 500 == 0) (void)still->Use();
    }
  }
  DropItemFuzzObjects();
  return 0;
}
