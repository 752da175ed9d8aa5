// The unit's food search (thread 31): a ration from the best friendly food
// source around the unit, or around the catapult tower it sits in.

#include <algorithm>

#include "engine/render/LocalPlayer.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/FeedingSeams.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr i32 FOOD_SEARCH_EXTRA_RADIUS = 512;
constexpr u32 FOOD_OWNER_BITS = 0x0000FFFF;
constexpr char ARMY_STARVING[] = "army starving";

// What the search found so far.
struct TFoodSearch {
  const CVXUnit* searcherUnit = nullptr;  // the hungry unit (never a source)
  const CVXScriptObj* searcher = nullptr;  // whose sight decides
  u32 support = 0;                         // the owner's supportflags
  i32 ration = 0;
  THandle warehouse = HANDLE_NONE;  // chosen (full ration) or the one with the most food
  i32 warehouseFood = 0;
  bool warehouseFull = false;
  CVXUnit* wagon = nullptr;  // the food wagon with the largest cargo
  i32 wagonCargo = 0;
  CVXUnit* unit = nullptr;  // the unit with the most food, or one with a full ration
  bool unitFull = false;
  bool stop = false;  // the grid pass ends (a full warehouse)
};

bool FoodIsFriendlySource(const TFoodSearch& s, CVXScriptObj& object) {
  return (object.dwFlags & FOOD_OWNER_BITS & s.support) != 0 && s.searcher->IsInSight(object);
}

// Sorts a friendly source into the record; answers whether it was a
// warehouse with a full ration.
bool FoodClassify(TFoodSearch& s, CVXScriptObj& object) {
  if (object.dwFlags & MAPOBJ_BUILDING) {
    const THandle store = g_UnitFeeding->BuildingWarehouse(object);
    if (store == HANDLE_NONE) return false;
    const i32 stock = g_UnitFeeding->WarehouseFood(store);
    if (stock >= s.ration) {
      s.warehouse = store;
      s.warehouseFood = stock;
      s.warehouseFull = true;
      return true;
    }
    if (!s.warehouseFull && (s.warehouse == HANDLE_NONE || stock > s.warehouseFood)) {
      s.warehouse = store;
      s.warehouseFood = stock;
    }
    return false;
  }
  auto* other = ObjectCast<CVXUnit>(&object);
  if (!other || other == s.searcherUnit) return false;
  i32 cargo = 0;
  if (g_UnitFeeding->FoodWagon(*other, cargo)) {
    if (!s.wagon || cargo > s.wagonCargo) {
      s.wagon = other;
      s.wagonCargo = cargo;
    }
    return false;
  }
  if (s.unitFull || other->IsDead() || other->food <= 1) return false;
  if (other->food >= s.ration) {
    s.unit = other;
    s.unitFull = true;
  } else if (!s.unit || other->food > s.unit->food) {
    s.unit = other;
  }
  return false;
}

int FoodGridVisit(CVXMapObj* object, void* argument) {
  auto& s = *static_cast<TFoodSearch*>(argument);
  auto* source = ObjectCast<CVXScriptObj>(object);
  if (s.stop || !source || !FoodIsFriendlySource(s, *source)) return 0;
  if (FoodClassify(s, *source)) s.stop = true;
  return 0;
}

// Takes from the best source, in the order warehouse, wagon, unit.
i32 FoodTake(const TFoodSearch& s) {
  if (s.warehouse != HANDLE_NONE && g_UnitFeeding->WarehouseFood(s.warehouse) > 0) {
    return g_UnitFeeding->TakeWarehouseFood(s.warehouse, s.ration);
  }
  if (s.wagon && s.wagonCargo > 0) {
    const i32 given = std::min(s.wagonCargo, s.ration);
    g_UnitFeeding->SetWagonFood(*s.wagon, s.wagonCargo - given);
    return given;
  }
  if (s.unit) {
    const i32 given = std::max(std::min(s.ration, s.unit->food / 2), 0);
    s.unit->food -= given;
    s.unit->UpdateFoodFlag();
    return given;
  }
  return 0;
}

}  // namespace

void CVXUnit::ArmyFeedingThread() {
  if (!HasFlag(UNITFLAG_FEEDS)) return;
  CVXScriptObj* searcher = this;
  if (IsInHolder()) {
    // Inside, only a catapult tower's crew looks around, from the tower.
    searcher = g_UnitFeeding->TowerSearcher(*this);
    if (!searcher) {
      g_UnitFeeding->ScheduleFoodSearch(*this);
      return;
    }
  }
  if (food > 0) return;

  TFoodSearch s;
  s.searcherUnit = this;
  s.searcher = searcher;
  s.support = player ? player->supportflags : 0;
  s.ration = ScriptClass && ScriptClass->maxFood != CLASS_INT_UNSET ? ScriptClass->maxFood : 0;
  const TPoint centre = searcher->Pos;
  const i32 radius = static_cast<i32>(std::min<i64>(i64{searcher->sight} + FOOD_SEARCH_EXTRA_RADIUS, INT32_MAX));
  const i32 owner = GetPlayerIndex();

  // The friendly settlements' buildings.
  std::vector<CVXScriptObj*> buildings;
  if (owner >= 0) g_UnitFeeding->FriendlySettlementBuildings(owner, buildings);
  for (CVXScriptObj* building : buildings) {
    if (building->GetDistanceToPoint(centre.x, centre.y) <= radius && FoodIsFriendlySource(s, *building)) {
      (void)FoodClassify(s, *building);
    }
  }
  // Whatever carries food on the map around.
  if (g_CurrentMap) {
    TMapObjList none;
    g_CurrentMap->FindObjectsInCircle(none, centre, radius, MAPOBJ_CARRIES_FOOD, &FoodGridVisit, &s, -1);
  }

  const i32 taken = FoodTake(s);
  if (taken > 0) {
    food += taken;
    UpdateFoodFlag();
  } else {
    if (searcher != this) g_UnitFeeding->TowerSearchFailed(*searcher, GetThreadManager() ? GetThreadManager()->CurrentTime : 0);
    g_UnitFeeding->ScheduleFoodSearch(*this);
  }
  if (food == 0 && owner >= 0 && owner == g_LocalPlayer->Index()) {
    PostNotificationAtObject(ARMY_STARVING, "", this);
  }
}
