// Feeds bytes to the load of a saved script object with its inventory, as a
// saved game reaches it (one object "obj"): the script object's record with
// its section "inventory" (each held item inline: handle, type, use count,
// running item scripts, owner), or an item holder's (the same record). What
// loads is saved, loaded into a fresh table and saved again to the same
// bytes; then a holder empties into a new porter, the object loses its
// first item and drops the rest (the important ones into a new chest), and
// the synchronised wheel runs on (respawns, item scripts, emptied holders
// dying). Item types: the seed types and an important one; classes
// "DefItemHolder", "RespawnChest" (respawns "Plain" every 500),
// "EmptyingChest" ("delete_empty"), "Porter". Seeds: the saves of
// HeldRealItemsTest (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/script/CVXScriptable.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/engine/script/FuzzScriptContainers.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/buildings/ItemSeedTypes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

constexpr char HELD_FUZZ_TYPES[] =
    "<items><item id=\"Fuzzy\" usecount=\"3\" use_script=\"Sleep(300); ItemUsed(1); Sleep(300);\""
    " equip_script=\"Item i; i = GetThis(); Sleep(250); i.SetUseCount(0);\"/>"
    "<item id=\"Plain\"/><item id=\"Seal\" important=\"yes\"/></items>";

void HeldFuzzCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterHeldFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterItemClasses(registry);
}

bool HeldFuzzFits(CVXPersistent* object) { return ObjectCast<CVXScriptObj>(object) != nullptr; }

class THeldFuzzPlayers final : public IVXGamePlayers {
 public:
  THeldFuzzPlayers() {
    for (i32 i = 0; i < 16; ++i) players[i].Init(i);
  }
  CVXPlayer* PlayerOfIndex(i32 index) override { return index >= 0 && index < 16 ? &players[index] : nullptr; }
  CVXPlayer players[16];
};

class THeldFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// The VM, the item types, the classes and the services, made once.
struct THeldFuzzProcess {
  THeldFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterHeldFuzzClasses};
    CreateClassRegistry(persistent);
    ready = ItemSeedInitVM() == nullptr;
    g_ScriptRegistry = &scripts;
    ready = ready && g_ItemTypes.LoadText(HELD_FUZZ_TYPES, ITEMS_STANDARD_PATH) == nullptr;
    AddClass("DefItemHolder", "CVXItemHolder", 16, [](CVXScriptClass&) {});
    AddClass("RespawnChest", "CVXItemHolder", 2, [](CVXScriptClass& c) {
      c.respawnItem = "Plain";
      c.respawnTime = 500;
    });
    AddClass("EmptyingChest", "CVXItemHolder", 5, [](CVXScriptClass& c) { c.deleteEmpty = 1; });
    AddClass("Porter", "CVXUnit", 3, [](CVXScriptClass& c) { c.maxHealth = 100; });
    g_SCRegistry = &classes;
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
  }
  template <class F>
  void AddClass(const char* name, const char* cppClass, i32 inventory, F more) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->cppClass = cppClass;
    c->inventorySize = inventory;
    c->maxHealth = 1;
    c->desyncHash = 1;
    more(*c);
    classes.AddClass(std::move(c));
  }
  CScriptRegistry scripts;
  CVXSCRegistry classes;
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  THeldFuzzPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  THeldFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  CVXItemsService items;
  TServiceRegistration<IVXItems> itemsRegistration{g_Items, items};
  // The factory rows of the classes (the script objects' services would
  // also hear the map's messages, which outlive this process state).
  CVXClassFactoryRegistration holderRow{"CVXItemHolder", &MakeItemHolder};
  CVXClassFactoryRegistration unitRow{"CVXUnit", &MakeUnit};
  bool ready = false;
};

CVXScriptObj* LoadHeldObject(const Bytes& bytes) {
  CLoadingSavedGameScope loading;
  return ObjectCast<CVXScriptObj>(FuzzLoadObjRecord(bytes, &HeldFuzzFits));
}

// The items first (each leaves its carrier), then the objects, then the
// scripts a failed load left without their item (an interpreter's stack
// memory, which the walk must not delete, goes with its script), then the rest.
void DropHeldFuzzObjects() {
  FuzzDeleteHandleObjectsOf<CVXItem>();
  FuzzDeleteHandleObjectsOf<CVXScriptObj>();
  FuzzDropScriptsAndTable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static THeldFuzzProcess* process = new THeldFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16) || !process->ready) return 0;
  TFuzzInputTimers input;
  process->game.random.Seed(1);
  CVXScriptObj* object = LoadHeldObject(Bytes(data, data + size));
  if (object) {
    object = FuzzObjRecordRoundTrip(
        object, [](const Bytes& b) { return LoadHeldObject(b); }, [](CVXScriptObj*) { DropHeldFuzzObjects(); });
  }
  if (object) {
    const THandle h = object->handle;
    // Every held item names this object as its owner.
    for (i32 i = 0; i < object->GetItemCount(); ++i) {
      HeldFuzzCheck(object->GetItem(i) && object->GetItem(i)->GetOwner() == object);
    }
    if (auto* holder = ObjectCast<CVXItemHolder>(object)) {
      CVXMapObj* made = nullptr;
      if (!process->classes.Instantiate("Porter", &made) && made) {
        auto* taker = ObjectCast<CVXScriptObj>(made);
        const i32 before = holder->GetItemCount();
        const i32 moved = taker ? holder->TransferItemsTo(*taker) : 0;
        HeldFuzzCheck(moved >= 0 && moved <= 3 && (HandleGet(h) != holder || holder->GetItemCount() == before - moved));
      }
    }
    if (HandleGet(h) == object) {
      const i32 count = object->GetItemCount();
      HeldFuzzCheck(object->RemoveItem(0, true) <= count);
    }
    if (HandleGet(h) == object) object->DropAllItems(true, {500, 500});
    for (u32 t = 100; t <= 2000; t += 100) (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 100);
  }
  DropHeldFuzzObjects();
  return 0;
}
