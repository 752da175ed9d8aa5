#pragma once

#include <vector>

#include "engine/core/CHandleObject.h"
#include "zovm/base/SeamServices.h"

class CVXScriptObj;
class CVXUnit;

// What units ask of feeding: the current map's feeding wheel, and the
// settlements, warehouses and food wagons a hungry unit searches. The
// buildings implement it (CVXFeedingServices, game/buildings/CVXFeeder.h);
// the defaults answer while there is none: no wheel, no sources.
class IVXUnitFeeding {
 public:
  virtual ~IVXUnitFeeding() = default;

  // ---- the feeding wheel of the current map

  // The unit enters the wheel (from its construction and when its behaviour
  // scripts restart). Default: nothing.
  virtual void AddUnit(CVXUnit& unit) { (void)unit; }
  // The unit leaves the wheel (destruction, death, removal from the map);
  // its food search ends once all its entries went. Default: nothing.
  virtual void RemoveUnit(CVXUnit& unit) { (void)unit; }
  // Arms the unit's food search (thread 31) after "FoodSearchFreq" plus a
  // synchronised draw of 0.."FoodSearchFreqVar", unless the unit does not
  // search (ships). Default: nothing.
  virtual void ScheduleFoodSearch(CVXUnit& unit) { (void)unit; }

  // ---- the food search's sources

  // For a unit inside a holder: the catapult tower it searches from (the
  // holder's settlement's central building is a catapult whose last failed
  // search lies more than 499 back), else null and the search is only
  // rescheduled. Default: null (catapults come with their issue).
  virtual CVXScriptObj* TowerSearcher(CVXUnit& unit) {
    (void)unit;
    return nullptr;
  }
  // The tower's search found nothing at now. Default: nothing.
  virtual void TowerSearchFailed(CVXScriptObj& tower, u32 now) { (void)tower, (void)now; }
  // The buildings of every settlement of the current map, settlements in
  // slot order and buildings in list order, whose owner's relations word
  // for player has bit 0x4. Default: none.
  virtual void FriendlySettlementBuildings(i32 player, std::vector<CVXScriptObj*>& out) { (void)player, (void)out; }
  // The handle of the warehouse of the building's settlement; HANDLE_NONE
  // when the object is no building or has no settlement or warehouse.
  virtual THandle BuildingWarehouse(CVXScriptObj& object) {
    (void)object;
    return HANDLE_NONE;
  }
  // The food stock of a warehouse; 0 when it is gone.
  virtual i32 WarehouseFood(THandle warehouse) {
    (void)warehouse;
    return 0;
  }
  // Takes up to amount food from the warehouse; answers what it gave.
  virtual i32 TakeWarehouseFood(THandle warehouse, i32 amount) {
    (void)warehouse, (void)amount;
    return 0;
  }
  // Whether the unit is a wagon loaded with food; cargo receives the amount.
  // Default: no wagon (the wagons' issue).
  virtual bool FoodWagon(CVXUnit& unit, i32& cargo) {
    (void)unit, (void)cargo;
    return false;
  }
  // The wagon's food cargo becomes amount (an emptied wagon dies).
  virtual void SetWagonFood(CVXUnit& wagon, i32 amount) { (void)wagon, (void)amount; }
};
extern TService<IVXUnitFeeding> g_UnitFeeding;
