// Warehouses: the stock of gold and food of a settlement, the mules and
// boats that carry it away, supply links and their persistence.
#include "game/buildings/CVXWarehouse.h"

#include <algorithm>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

// Keeps the gold and food of a settlement and moves goods out of it by carrier units. Script
// functions near the end pop their arguments, find the settlement's warehouse and call its
// methods; sending runs from SendAlongTarget through SendSupply to CreateCarrier, which takes the
// load out of the stock, and UnloadCarrier puts a load back in. Warehouses refer to each other by
// handle and look the object up at each use, so a link may turn out to lead nowhere. The carrier
// classes and the cargo service are globals shared by every warehouse, and the classes must be
// resolved before a carrier can be made.
TService<IVXCarrierCargo> g_CarrierCargo;
// Null until ResolveCarrierClasses finds the class; CreateCarrier tests for that and then makes
// nothing.
CVXScriptClass* g_TraderClass = nullptr;
CVXScriptClass* g_ShipSClass = nullptr;

namespace {

// Guards every use of a resource as an index into the two-entry stock arrays: RESOURCE_NONE is 2
// and would read past their end.
bool WarehouseIsResource(i32 resource) { return resource == RESOURCE_GOLD || resource == RESOURCE_FOOD; }

// What one carrier of the class takes at most; a class value still unset counts as 0.
i32 WarehouseMaxLoad(const CVXScriptClass& carrierClass) {
  // With 0 as the limit, CreateCarrier computes a load of 0 and makes no carrier, so a class
  // without the value cannot carry an unlimited or negative load.
  return carrierClass.maxLoad == CLASS_INT_UNSET ? 0 : carrierClass.maxLoad;
}

// Links hold handles, not pointers, so the object is looked up anew each time and callers must
// test for null.
CVXWarehouse* WarehouseOf(THandle handle) {
  if (handle == HANDLE_NONE) return nullptr;
  return ObjectCast<CVXWarehouse>(HandleGet(handle));
}

}  // namespace

// ------------------------------------------------------------ supply record

void TVXSupplyRecord::Persist(CVXPersistStream& stream) {
  // Both values are read before the check below, since whether "none" is acceptable depends on the
  // handle as well. A stopped link, with no warehouse but still the resource food, passes.
  stream.PersistHandle(warehouse, "warehouse_handle");
  stream.PersistInt(resource, "resource_type");
  // A resource indexes the stock: only gold and food may come back from a
  // save, and "none" only on a link to no warehouse (as a new one saves it).
  if (stream.loading && !WarehouseIsResource(resource) &&
      !(resource == RESOURCE_NONE && warehouse == HANDLE_NONE)) {
    ThrowPersistError(ERR_INVALIDFORMAT);
  }
}

// ------------------------------------------------------------ warehouse

CVXWarehouse::CVXWarehouse() = default;

// The starting stock is taken as given, not cut to the maximum: gold 1500 with maxGold 1000 stays
// 1500, and AddResource then leaves it there.
CVXWarehouse::CVXWarehouse(THandle settlementHandle, i32 maxGold, i32 maxFood, i32 gold, i32 food)
    : settlement(settlementHandle), maxStock{maxGold, maxFood}, stock{gold, food} {
  // The blank constructor used for loads takes no handle here; only a newly made warehouse does.
  HandleAllocSync(&handle, this);
  ResolveCarrierClasses();
}

// Sets both globals together and overwrites what was there, so without a registry they become null
// for all warehouses, not just this one.
void CVXWarehouse::ResolveCarrierClasses() {
  g_TraderClass = g_SCRegistry ? g_SCRegistry->FindClass("Trader") : nullptr;
  g_ShipSClass = g_SCRegistry ? g_SCRegistry->FindClass("ShipS") : nullptr;
}

// Growth and loss have different limits. With a maximum of 1000, a stock of 950 plus 100 gives
// 1000, while a stock of 1200 plus 100 stays 1200. A stock of 30 with amount -50 ends at 0.
void CVXWarehouse::AddResource(i32 amount, i32 resource) {
  if (!WarehouseIsResource(resource)) return;
  const i64 now = stock[resource];
  // Summed in 64 bits, because two large 32-bit values could overflow before the limits are
  // applied.
  const i64 sum = now + amount;
  if (amount >= 0) {
    // Adding stops at the maximum; a stock a script set above it stays.
    stock[resource] = static_cast<i32>(std::max(now, std::min<i64>(maxStock[resource], sum)));
  } else {
    // A negative production rate empties the stock, no further.
    stock[resource] = static_cast<i32>(std::max<i64>(sum, 0));
  }
}

// The caller must use the answer, not its request: asking for 80 from a stock of 50 takes and
// answers 50, and asking for -5 answers 0.
i32 CVXWarehouse::TakeResource(i32 amount, i32 resource) {
  if (!WarehouseIsResource(resource)) return 0;
  // Nothing is taken from an empty or negative stock, nor for a negative request.
  const i32 taken = std::max(0, std::min(amount, stock[resource]));
  stock[resource] -= taken;
  return taken;
}

i32 CVXWarehouse::GetStock(i32 resource) const { return WarehouseIsResource(resource) ? stock[resource] : 0; }
i32 CVXWarehouse::GetMax(i32 resource) const { return WarehouseIsResource(resource) ? maxStock[resource] : 0; }

CVXSettlement* CVXWarehouse::GetSettlement() const { return CVXSettlement::FromHandle(settlement); }

CVXSettlement* CVXWarehouse::GetSuppliedSettlement() const {
  const CVXWarehouse* target = WarehouseOf(supplyTarget.warehouse);
  return target ? target->GetSettlement() : nullptr;
}

// Every check that can fail comes before the stock is reduced, so a null answer leaves the goods
// where they were.
CVXUnit* CVXWarehouse::CreateCarrier(i32 amount, i32 resource, bool boat) {
  CVXScriptClass* carrierClass = boat ? g_ShipSClass : g_TraderClass;
  if (!carrierClass || !WarehouseIsResource(resource)) return nullptr;
  // The smallest of the three wins: a request of 500 with a class limit of 200 and a stock of 350
  // loads 200 and leaves 150.
  const i32 load = std::min({amount, WarehouseMaxLoad(*carrierClass), stock[resource]});
  // Nothing to carry (a negative request takes nothing either).
  if (load <= 0) return nullptr;
  CVXMapObj* made = nullptr;
  // A non-zero answer from CreateObject is an error; the object is tested too, so the cast below
  // has something to work on.
  if (CVXScriptClass::CreateObject(carrierClass, &made) || !made) return nullptr;
  CVXUnit* carrier = ObjectCast<CVXUnit>(made);
  if (!carrier) {
    // The class made an object that is not a unit. Nobody else has been given it yet, so it is
    // deleted here.
    delete made;
    return nullptr;
  }
  // From here on the carrier exists and the goods belong to it. The load is above 0, so SetCargo
  // does not trigger the rule that an empty wagon dies.
  stock[resource] -= load;
  g_CarrierCargo->SetCargo(*carrier, resource, load);
  CVXSettlement* home = GetSettlement();
  // A settlement without an owner has a negative index, and the carrier then keeps the player it
  // was created with.
  if (home && home->GetPlayerIndex() >= 0) carrier->SetPlayer(home->GetPlayerIndex());
  // The owner is set before the carrier enters the holder. The result is ignored, so the carrier
  // is returned even if the holder does not take it.
  if (CVXHolder* holder = home ? home->GetHolder() : nullptr) (void)holder->TakeIn(*carrier, true);
  // Comes last, so the hook sees the unit with its cargo, owner and holder already settled.
  g_QueryProgram->AIOnUnitAdded(carrier);
  return carrier;
}

void CVXWarehouse::SendSupply(const TVXSupplyRecord& record, bool boat) {
  if (!WarehouseIsResource(record.resource)) return;
  // The threshold stays 0 when there are no constants; an empty stock then passes this test, and
  // CreateCarrier refuses it instead.
  i32 least = 0;
  if (const CHashIni* ini = g_CmdGame->Constants()) (void)ini->GetInt("GamePlay", "MinResQtyToTransport", least);
  if (stock[record.resource] < least) return;
  const CVXWarehouse* target = WarehouseOf(record.warehouse);
  // Tested before a carrier is made, so no goods leave the stock for a warehouse that is gone.
  if (!target) return;
  // Asks for the whole stock and lets CreateCarrier cut it to one load; the remainder waits for a
  // later call.
  CVXUnit* carrier = CreateCarrier(stock[record.resource], record.resource, boat);
  if (!carrier) return;
  const CVXSettlement* destination = target->GetSettlement();
  TVXCmdArgs args;
  args.target = destination ? destination->centralBuilding : HANDLE_NONE;
  if (CVXCmd* command = CVXScriptObj::CreateCommand(carrier, "unload", CMDKIND_OBJECT, args)) {
    (void)carrier->ExecCommand(command, true);
  }
}

// Checks the link again at every sending, so a change of alliance or owner takes effect at the
// next one. A link that fails the check is dropped for good, not just skipped.
void CVXWarehouse::SendAlongTarget(bool boat) {
  const CVXWarehouse* target = WarehouseOf(supplyTarget.warehouse);
  const CVXSettlement* home = GetSettlement();
  const CVXSettlement* destination = target ? target->GetSettlement() : nullptr;
  bool allied = false;
  if (home && destination && home->GetPlayer()) {
    const i32 other = destination->GetPlayerIndex();
    // Reads bit 0 of the home owner's relation towards the destination's owner; the opposite
    // direction is not asked. The range test keeps an ownerless settlement, with its negative
    // index, from indexing the table.
    allied = other >= 0 && other < PLAYER_COUNT && (home->GetPlayer()->relations[other] & 1) != 0;
  }
  if (target && allied) {
    // SendSupply takes its record by reference, so it gets a copy that stays the same even if
    // supplyTarget changes while the carrier is made and commanded.
    const TVXSupplyRecord link = supplyTarget;
    SendSupply(link, boat);
  } else {
    supplyTarget.warehouse = HANDLE_NONE;
  }
}

void CVXWarehouse::StartSupplyFood(const CVXSettlement& target) {
  // A warehouse has one outgoing link, so this replaces any earlier one.
  supplyTarget = TVXSupplyRecord(target.warehouse, RESOURCE_FOOD);
  g_BuildingGame->RebuildCmdList();
}

void CVXWarehouse::StopSupply() {
  // Only the handle is cleared; the resource stays, and WarehouseOf reads the link as leading
  // nowhere.
  supplyTarget.warehouse = HANDLE_NONE;
  g_BuildingGame->RebuildCmdList();
}

// Type and amount are read before SetCargo wipes them. With a stock of 900, a maximum of 1000 and
// a cargo of 300, the stock becomes 1000 and 200 is lost. Setting the cargo to 0 kills an empty
// wagon, so callers must not count on the carrier being alive afterwards.
void CVXWarehouse::UnloadCarrier(CVXUnit& carrier) {
  const i32 resource = g_CarrierCargo->CargoType(carrier);
  const i32 amount = g_CarrierCargo->CargoAmount(carrier);
  if (WarehouseIsResource(resource) && amount > 0) AddResource(amount, resource);
  g_CarrierCargo->SetCargo(carrier, resource, 0);
}

void CVXWarehouse::ResetSupply(i32 playerIndex) {
  (void)playerIndex;
  preserve = 0;
  suspend = 0;
  g_BuildingGame->RebuildCmdList();
  supplyTarget.warehouse = HANDLE_NONE;
  supplied.clear();
  nextSupplied = 0;
  // This warehouse's own state is already cleared by now; without a map there are only no other
  // lists to go through.
  if (!g_CurrentMap) return;
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    const CVXSettlement* other = ObjectCast<CVXSettlement>(slot.get());
    CVXWarehouse* store = other ? other->GetWarehouse() : nullptr;
    if (!store) continue;
    // A list entry is a pair of warehouse and resource, so each resource needs its own removal.
    // The loop also meets this warehouse, whose list is already empty.
    store->RemoveSupplied(handle, RESOURCE_GOLD);
    store->RemoveSupplied(handle, RESOURCE_FOOD);
  }
}

// Keeps nextSupplied on the same record while the list shrinks. With three records and
// nextSupplied 2, removing record 0 makes it 1; removing record 2 leaves two records and wraps it
// to 0. Removing a later record leaves it alone.
void CVXWarehouse::RemoveSupplied(THandle warehouseHandle, i32 resource) {
  const auto it = std::find(supplied.begin(), supplied.end(), TVXSupplyRecord(warehouseHandle, resource));
  if (it == supplied.end()) return;
  const u32 at = static_cast<u32>(it - supplied.begin());
  supplied.erase(it);
  if (at < nextSupplied) {
    --nextSupplied;
  } else if (at == nextSupplied && nextSupplied >= supplied.size()) {
    // The next one was the last: it moves past the end to the first.
    nextSupplied = 0;
  }
}

// ------------------------------------------------------------ persistence

void CVXWarehouse::Persist(CVXPersistStream& stream) {
  // The same calls save and load, so their order and names are the saved layout: moving one
  // changes the format for existing saves.
  CVXPersistSection section(stream, "Warehouse");
  CHandleObject::Persist(stream);
  {
    CVXPersistTag properties(stream, "properties");
    stream.PersistHandle(settlement, "settlement_handle");
    stream.PersistInt(maxStock[RESOURCE_GOLD], "max_gold");
    stream.PersistInt(maxStock[RESOURCE_FOOD], "max_food");
    stream.PersistInt(stock[RESOURCE_GOLD], "cur_gold");
    stream.PersistInt(stock[RESOURCE_FOOD], "cur_food");
    stream.PersistInt(preserve, "preserve");
    stream.PersistInt(suspend, "suspend");
    stream.PersistUInt(wagonbuildstart, "wagonbuildstart");
    stream.PersistUInt(wagonbuildfinish, "wagonbuildfinish");
    stream.PersistUInt(boatbuildstart, "Boatbuildstart");
    stream.PersistUInt(boatbuildfinish, "Boatbuildfinish");
    supplyTarget.Persist(stream);
  }
  {
    CVXPersistSection list(stream, "supplied_list");
    u32 count = static_cast<u32>(supplied.size());
    {
      CVXPersistTag properties(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    if (stream.loading) {
      // Each record is a handle and a 32-bit resource.
      stream.CheckCount(count, 6);
      // Makes blank records for the loop below to fill in place.
      supplied.assign(count, TVXSupplyRecord());
    }
    for (TVXSupplyRecord& record : supplied) {
      CVXPersistTag object(stream, "object");
      stream.PersistEmbedded(record, "supplied_warehouse");
    }
  }
  // Limits the index to the list size before saving, and again after loading below. The size
  // itself is allowed as the end position: with three records, 5 becomes 3 and 3 stays.
  u32 index = std::min<u32>(nextSupplied, static_cast<u32>(supplied.size()));
  {
    CVXPersistTag next(stream, "next_supplied");
    stream.PersistUInt(index, "index");
  }
  if (stream.loading) {
    nextSupplied = std::min<u32>(index, static_cast<u32>(supplied.size()));
    // A loaded warehouse is built by the blank constructor, which does not resolve the classes.
    // The two are set together, so one stands for both in this test.
    if (!g_TraderClass) ResolveCarrierClasses();
  }
}

void RegisterWarehouseClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXWarehouse::CLASS_ID, &MakeBlank<CVXWarehouse>);
}

// ------------------------------------------------------------ script functions

namespace {

CVXSettlement* WarehouseScriptSettlement(const TScriptObjRef& ref) {
  return ObjectCast<CVXSettlement>(ScriptRefObject(ref));
}

// The settlement of the first argument with its warehouse, or null after
// reporting the call as made for an invalid object.
CVXWarehouse* WarehouseOfArgument(const TScriptObjRef& ref, const char* function) {
  CVXSettlement* settlement = WarehouseScriptSettlement(ref);
  CVXWarehouse* store = settlement ? settlement->GetWarehouse() : nullptr;
  if (!store) NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
  return store;
}

// A null object gives an empty reference, which is how scripts receive "nothing made" or "no
// settlement".
TScriptObjRef WarehouseRefOf(const CHandleObject* object) {
  return object ? TScriptObjRef{object->handle, 0} : TScriptObjRef{};
}

template <i32 RESOURCE, bool BOAT>
i32 WarehouseCreateCarrierFunc(TScriptStack& s, const void*) {
  // Indexed by BOAT, then RESOURCE, so the inner order must follow RESOURCE_GOLD 0 and
  // RESOURCE_FOOD 1.
  static constexpr const char* NAMES[2][2] = {{"Settlement::CreateMuleGold", "Settlement::CreateMuleFood"},
                                              {"Settlement::CreateBoatGold", "Settlement::CreateBoatFood"}};
  // Arguments come off the stack last one first: the amount, then the settlement.
  const i32 amount = s.Pop<i32>();
  CVXWarehouse* store = WarehouseOfArgument(s.PopRef(), NAMES[BOAT][RESOURCE]);
  // A result is pushed even after a failed lookup, because the function is registered as returning
  // a wagon.
  s.PushRef(WarehouseRefOf(store ? store->CreateCarrier(amount, RESOURCE, BOAT) : nullptr));
  return SCRIPT_CONTINUE;
}

template <bool BOAT>
i32 WarehouseSendFunc(TScriptStack& s, const void*) {
  // Both report under the mule's name.
  if (CVXWarehouse* store = WarehouseOfArgument(s.PopRef(), "Settlement::SendMule")) store->SendAlongTarget(BOAT);
  return SCRIPT_CONTINUE;
}

i32 WarehouseStartSupplyFoodFunc(TScriptStack& s, const void*) {
  // Both arguments are popped before either is judged, so an early return leaves none on the
  // stack. The target is popped first because it was the last argument.
  CVXSettlement* target = WarehouseScriptSettlement(s.PopRef());
  CVXWarehouse* store = WarehouseOfArgument(s.PopRef(), "Settlement::StartSupplyFood");
  if (!store) return SCRIPT_CONTINUE;
  if (!target) {
    NoOpReport("Parameter #1 in function 'Settlement::StartSupplyFood' is uninitialized or invalid object.");
    return SCRIPT_CONTINUE;
  }
  store->StartSupplyFood(*target);
  return SCRIPT_CONTINUE;
}

i32 WarehouseStopSupplyFunc(TScriptStack& s, const void*) {
  if (CVXWarehouse* store = WarehouseOfArgument(s.PopRef(), "Settlement::StopSupply")) store->StopSupply();
  return SCRIPT_CONTINUE;
}

i32 WarehouseUnloadWagonFunc(TScriptStack& s, const void*) {
  auto* carrier = ObjectCast<CVXUnit>(ScriptRefObject(s.PopRef()));
  CVXWarehouse* store = WarehouseOfArgument(s.PopRef(), "Settlement::UnloadWagon");
  // The settlement is judged first, so a call with both arguments bad reports only the settlement.
  if (!store) return SCRIPT_CONTINUE;
  if (!carrier || carrier->IsDead()) {
    NoOpReport("Parameter #1 in function 'Settlement::UnloadWagon' is uninitialized or invalid object.");
    return SCRIPT_CONTINUE;
  }
  store->UnloadCarrier(*carrier);
  return SCRIPT_CONTINUE;
}

i32 WarehouseSuppliedFunc(TScriptStack& s, const void*) {
  CVXWarehouse* store = WarehouseOfArgument(s.PopRef(), "Settlement::supplied");
  s.PushRef(WarehouseRefOf(store ? store->GetSuppliedSettlement() : nullptr));
  return SCRIPT_CONTINUE;
}

}  // namespace

// Each type list starts with the settlement the function is called on, followed by the arguments;
// it must match what the function pops, in reverse. Registration errors go to KeepFirstError, so
// the answer is 0 even when one fails.
i32 RegisterWarehouseBindings(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType NONE = SCRIPT_TYPE_VOID;
  constexpr TScriptType WAGON = SCRIPT_TYPE_WAGON;
  constexpr TScriptType SETTLEMENT = SCRIPT_TYPE_SETTLEMENT;
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseCreateCarrierFunc<RESOURCE_FOOD, false>,
                                         "Settlement::CreateMuleFood", WAGON, {SETTLEMENT, INT}));
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseCreateCarrierFunc<RESOURCE_GOLD, false>,
                                         "Settlement::CreateMuleGold", WAGON, {SETTLEMENT, INT}));
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseCreateCarrierFunc<RESOURCE_FOOD, true>, "Settlement::CreateBoatFood",
                                         WAGON, {SETTLEMENT, INT}));
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseCreateCarrierFunc<RESOURCE_GOLD, true>, "Settlement::CreateBoatGold",
                                         WAGON, {SETTLEMENT, INT}));
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseSendFunc<false>, "Settlement::SendMule", NONE, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseSendFunc<true>, "Settlement::SendBoat", NONE, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseStartSupplyFoodFunc, "Settlement::StartSupplyFood", NONE,
                                         {SETTLEMENT, SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseStopSupplyFunc, "Settlement::StopSupply", NONE, {SETTLEMENT}));
  KeepFirstError(vm,
                 vm.RegisterFunction(&WarehouseUnloadWagonFunc, "Settlement::UnloadWagon", NONE, {SETTLEMENT, WAGON}));
  KeepFirstError(vm, vm.RegisterFunction(&WarehouseSuppliedFunc, "Settlement::supplied", SETTLEMENT, {SETTLEMENT}));
  return 0;
}
