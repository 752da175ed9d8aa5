#pragma once

#include <vector>

#include "engine/core/CHandleObject.h"
#include "zovm/base/SeamServices.h"

class CScriptVM;
class CVXScriptClass;
class CVXScriptObj;
class CVXSettlement;
class CVXUnit;

// Resource indices of stocks and cargo.
inline constexpr i32 RESOURCE_GOLD = 0;
inline constexpr i32 RESOURCE_FOOD = 1;
inline constexpr i32 RESOURCE_NONE = 2;

// One supply link: a warehouse and the resource sent to it. Persisted
// embedded ("warehouse_handle", "resource_type"); a loaded resource other than
// gold or food fails the load.
class TVXSupplyRecord : public CVXPersistent {
  ZV_CLASS(TVXSupplyRecord, CVXPersistent)

 public:
  TVXSupplyRecord() = default;
  TVXSupplyRecord(THandle warehouseHandle, i32 resourceType) : warehouse(warehouseHandle), resource(resourceType) {}
  void Persist(CVXPersistStream& stream) override;
  bool operator==(const TVXSupplyRecord& other) const {
    return warehouse == other.warehouse && resource == other.resource;
  }

  THandle warehouse = HANDLE_NONE;  // the warehouse supplied
  i32 resource = RESOURCE_NONE;     // RESOURCE_GOLD or RESOURCE_FOOD (NONE: unset)
};

// What a carrier holds: its cargo type and amount live in the wagon (the
// wagons issue implements this for CVXWagon). Defaults: a carrier takes no
// cargo and holds none.
class IVXCarrierCargo {
 public:
  virtual ~IVXCarrierCargo() = default;
  // The carrier's cargo becomes amount of resource (an empty wagon dies).
  virtual void SetCargo(CVXUnit& carrier, i32 resource, i32 amount) { (void)carrier, (void)resource, (void)amount; }
  // The carrier's cargo type; RESOURCE_NONE without one.
  virtual i32 CargoType(const CVXUnit& carrier) {
    (void)carrier;
    return RESOURCE_NONE;
  }
  // The carrier's cargo amount.
  virtual i32 CargoAmount(const CVXUnit& carrier) {
    (void)carrier;
    return 0;
  }
};
extern TService<IVXCarrierCargo> g_CarrierCargo;

// The script classes of carriers: "Trader" (mules) and "ShipS" (boats),
// resolved by warehouse constructors and loads; null when missing.
extern CVXScriptClass* g_TraderClass;
extern CVXScriptClass* g_ShipSClass;

// The store of gold and food of one settlement, and the maker of the mules
// and boats that carry goods to other settlements. Class number 30. Main
// thread only.
class CVXWarehouse : public CHandleObject {
  ZV_CLASS(CVXWarehouse, CHandleObject)

 public:
  // The blank object of a load.
  CVXWarehouse();
  // Takes a synchronised handle; resolves the carrier classes.
  CVXWarehouse(THandle settlementHandle, i32 maxGold, i32 maxFood, i32 gold, i32 food);
  ~CVXWarehouse() override = default;

  // ---- virtual operations, in slot order

  // Section "Warehouse" (see CVXWarehouse.cpp for the layout).
  void Persist(CVXPersistStream& stream) override;
  // Empty; the settlement calls it right after construction.
  virtual void AfterCreate() {}

  // ---- operations

  // stock[r] = min(max[r], stock[r] + amount). r outside gold and food: nothing.
  void AddResource(i32 amount, i32 resource);
  // Takes min(amount, stock[r]) and answers it. r outside gold and food: 0.
  i32 TakeResource(i32 amount, i32 resource);
  i32 GetStock(i32 resource) const;
  i32 GetMax(i32 resource) const;
  // A mule (or boat) loaded with min(amount, its class's "max_load", stock),
  // owned by the settlement's owner, inside the settlement's holder; null
  // when there is no class or nothing to carry.
  CVXUnit* CreateCarrier(i32 amount, i32 resource, bool boat);
  // Sends all of the record's resource (up to one load) to the record's
  // warehouse's central building with an "unload" command; nothing below
  // "MinResQtyToTransport" or when that warehouse is gone.
  void SendSupply(const TVXSupplyRecord& record, bool boat);
  // Sends a mule or boat along the supply target when its owner is allied
  // with the target's owner; otherwise drops the link.
  void SendAlongTarget(bool boat);
  // New owner: preserve and suspend cleared, links dropped both ways.
  void ResetSupply(i32 playerIndex);
  // The first record equal to (warehouse, resource) leaves the supplied list.
  void RemoveSupplied(THandle warehouseHandle, i32 resource);
  // The owning settlement, null for none.
  CVXSettlement* GetSettlement() const;
  // The settlement the supply target's warehouse belongs to, null for none.
  CVXSettlement* GetSuppliedSettlement() const;
  // Supply target = (the target's warehouse, food); the command bars refresh.
  void StartSupplyFood(const CVXSettlement& target);
  // Drops the supply link; the command bars refresh.
  void StopSupply();
  // Empties carrier into the stock (capped at the maximum; the rest is
  // lost); the carrier's cargo becomes 0.
  void UnloadCarrier(CVXUnit& carrier);

  // Resolves "Trader" and "ShipS" through the script class registry.
  static void ResolveCarrierClasses();

  // ---- fields, in the order of the record

  THandle settlement = HANDLE_NONE;      // the owning settlement
  i32 maxStock[2] = {0, 0};              // max gold, max food
  i32 stock[2] = {0, 0};                 // gold, food
  std::vector<TVXSupplyRecord> supplied;  // warehouses that supply this one
  u32 nextSupplied = 0;                  // index into supplied; size() is the end
  TVXSupplyRecord supplyTarget;          // the warehouse this one supplies
  i32 preserve = 0;
  i32 suspend = 0;
  u32 wagonbuildstart = 0;
  u32 wagonbuildfinish = 0;
  u32 boatbuildstart = 0;
  u32 boatbuildfinish = 0;
};

// The script functions of supply: the mules and boats, the supply link and
// unloading ("settlement supply functions" of the game's registrars).
// "Settlement::CreateShip" is the ships' ("ship functions",
// ShipNatives.cpp). Answers 0.
i32 RegisterWarehouseBindings(CScriptVM& vm);

// Registers CVXWarehouse under its class number (30).
void RegisterWarehouseClasses(CVXClassRegistry& registry);
