#pragma once
// The world of the holder and warehouse tests: the script object tests'
// world with holders, warehouses and settlements persistent, the carrier
// classes "Trader" (a load of 100) and "ShipS" (250) with an "unload" order,
// a hall class whose "repair_rate" is 56, settlements in the map's list and
// a carrier cargo kept per unit.
#include <map>
#include <utility>

#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXUnit.h"
#include "zovm/file/CHashIni.h"
#include "tests/game/objects/ScriptObjFixture.h"

namespace holder_test {

// The cargo of carriers, by unit handle: (resource, amount).
class CHolderTestCargo : public IVXCarrierCargo {
 public:
  void SetCargo(CVXUnit& carrier, i32 resource, i32 amount) override { cargo[carrier.handle] = {resource, amount}; }
  i32 CargoType(const CVXUnit& carrier) override {
    auto it = cargo.find(carrier.handle);
    return it == cargo.end() ? RESOURCE_NONE : it->second.first;
  }
  i32 CargoAmount(const CVXUnit& carrier) override {
    auto it = cargo.find(carrier.handle);
    return it == cargo.end() ? 0 : it->second.second;
  }
  std::map<THandle, std::pair<i32, i32>> cargo;
};

// The game's constants for holders and carriers, over the fixture's game.
class CHolderTestGame : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return base ? base->SyncRange(low, high) : low; }
  const CHashIni* Constants() override { return &ini; }
  IVXCmdGame* base = nullptr;
  CHashIni ini{8, 32};
};

class HolderTest : public scriptobj_test::ScriptObjTest {
 public:
  void SetUp() override;
  void TearDown() override;
  // A town of the player in the next slot of the map's list, owned by the map.
  CVXSettlement* MakeTown(i32 player, i32 maxUnits = 10, i32 gold = 0, i32 food = 0, i32 population = 0);
  // A unit of the class, off the map, owned by player.
  CVXUnit* MakeUnit(const char* className = "Footman", i32 player = 0);

  CHolderTestCargo cargo;
  CHolderTestGame constants;
  std::unique_ptr<CVXHolderServices> holderServices;
  std::unique_ptr<TServiceRegistration<IVXCmdGame>> constantsRegistration;
  std::unique_ptr<TServiceRegistration<IVXCarrierCargo>> cargoRegistration;
};

}  // namespace holder_test
