// Feeds bytes to the load of a saved holder or warehouse as a saved game
// reaches them (a settlement's "pholder" and "pwarehouse"): the holder's
// counters, its unit list and every unit inside as a unit record (class
// "Footman", a unit of the engine class CVXUnit); the warehouse's stock,
// supply target, supplied list (its count checked against the bytes, each
// resource gold or food) and next supplied. What loads is saved, loaded into
// a fresh table and saved again to the same bytes; then a holder counts its
// repair points and takes and lets go of a unit, and a warehouse moves stock,
// drops each supplied record and follows its supply target.
// Seeds: the saves of HolderTest and WarehouseTest (ZV_WRITE_CORPUS=1), the
// units without script threads (the target has no scripts).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

void HolderFuzzCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterHolderFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterHolderClasses(registry);
  RegisterWarehouseClasses(registry);
}

bool HolderFuzzFits(CVXPersistent* object) {
  return ObjectCast<CVXHolder>(object) != nullptr || ObjectCast<CVXWarehouse>(object) != nullptr;
}

// What does not depend on the input: the unit class of the seeds and the
// persistent classes.
struct THolderFuzzProcess {
  THolderFuzzProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    auto unitClass = std::make_unique<CVXScriptClass>();
    unitClass->name = "Footman";
    unitClass->cppClass = "CVXUnit";
    unitClass->repairRate = 3;
    classes.AddClass(std::move(unitClass));
    g_SCRegistry = &classes;
    const TClassRegistrar persistent[] = {&RegisterHolderFuzzClasses};
    CreateClassRegistry(persistent);
  }
  CVXSCRegistry classes;
  u32 checksum = 0;
  CGameTimers timers;
};

CHandleObject* LoadHolderOrWarehouse(const Bytes& bytes) {
  CVXPersistent* loaded = nullptr;
  CLoadingSavedGameScope loading;
  // As its settlement does, a record without a handle is refused (the
  // stream then ends it with what it owns).
  const TErrorId error = PersistLoad(bytes, [&](CVXPersistStream& s) {
    loaded = s.PersistObject(nullptr, "obj", &HolderFuzzFits);
    if (loaded && ObjectCast<CHandleObject>(loaded)->handle == HANDLE_NONE) throw CVXPersistException(ERR_INVALIDFORMAT);
  });
  return error ? nullptr : ObjectCast<CHandleObject>(loaded);
}


// Ends whatever a load left in the handle table (the record, the units inside).
void DropHolderFuzzHandles() {
  FuzzDropHandleObjects();
  g_HolderList.clear();
}

void ExerciseHolder(CVXHolder& holder) {
  (void)holder.GetRepairPoints();
  (void)holder.GetOwnerObj();
  const std::vector<THandle> inside(holder.unitList.handles.begin(), holder.unitList.handles.end());
  (void)holder.AddUnit(4321, false);
  (void)holder.AddUnit(4321, true);
  holder.RemoveUnit(4321);
  for (THandle h : inside) holder.RemoveUnit(h);
  HolderFuzzCheck(holder.unitList.handles.empty());
}

void ExerciseWarehouse(CVXWarehouse& store) {
  HolderFuzzCheck(store.nextSupplied <= store.supplied.size());
  for (i32 r : {RESOURCE_GOLD, RESOURCE_FOOD}) {
    store.AddResource(100, r);
    const i32 before = store.GetStock(r);
    HolderFuzzCheck(store.TakeResource(50, r) == (before < 50 ? before : 50));
  }
  (void)store.CreateCarrier(100, RESOURCE_GOLD, false);
  store.SendAlongTarget(false);
  const std::vector<TVXSupplyRecord> records = store.supplied;
  for (const TVXSupplyRecord& r : records) {
    store.RemoveSupplied(r.warehouse, r.resource);
    HolderFuzzCheck(store.nextSupplied <= store.supplied.size());
  }
  HolderFuzzCheck(store.supplied.empty());
  store.ResetSupply(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static THolderFuzzProcess* process = new THolderFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  HandleTableReset();
  g_HolderList.clear();
  process->timers.Reset();
  g_GameTimers = &process->timers;
  CHandleObject* object = LoadHolderOrWarehouse(Bytes(data, data + size));
  if (object) {
    object = FuzzObjRecordRoundTrip(object, &LoadHolderOrWarehouse, [](CHandleObject*) { DropHolderFuzzHandles(); });
  }
  if (object) {
    if (auto* holder = ObjectCast<CVXHolder>(object)) ExerciseHolder(*holder);
    if (auto* store = ObjectCast<CVXWarehouse>(object)) ExerciseWarehouse(*store);
  }
  DropHolderFuzzHandles();
  g_GameTimers = nullptr;
  return 0;
}
