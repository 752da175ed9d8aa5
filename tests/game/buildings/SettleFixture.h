#pragma once

// The world of the settlement tests: the script object tests' world with
// settlements, holders and warehouses persistent, a hall class that founds
// towns, a catapult class, settlement constants of known values, and fakes
// of the statistics and the AI that record what they are told.

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "game/buildings/BuildingGame.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/objects/ScriptObjFixture.h"

namespace settle_test {

// The statistics calls of a change of owner: (old, new, gold).
class CSettleTestStats : public IVXBuildingGame {
 public:
  void MoveGoldCaptured(i32 oldPlayer, i32 newPlayer, i32 gold) override { moves.emplace_back(oldPlayer, newPlayer, gold); }
  std::vector<std::tuple<i32, i32, i32>> moves;
};

// The AI's owner-change notices: (settlement id, old owner index, new owner index; -1 for none).
class CSettleTestAI : public IVXSettlementAI {
 public:
  void OnSettlementOwnerChanged(CVXSettlement& settlement, CVXPlayer* oldOwner, CVXPlayer* newOwner) override;
  std::vector<std::tuple<i32, i32, i32>> notices;
};

class SettleTest : public scriptobj_test::ScriptObjTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // A settlement of the map objects file's kind in the next slot of the map's list, owned by the map.
  CVXSettlement* MakeKindSettlement(i32 player, i32 kind, i32 maxUnits = 10, i32 gold = 0, i32 food = 0);
  // A unit of the class off the map inside the settlement's holder.
  CVXUnit* Garrison(CVXSettlement& settlement, const char* className = "Footman", i32 player = 0);
  // A building of the class at the position, owned by the player, in the settlement when given.
  CVXBuilding* Build(const char* className, i32 player, TPoint pos, CVXSettlement* settlement = nullptr);
  // Deletes the settlement in its slot (with its holder and warehouse).
  void DropSettlement(CVXSettlement* settlement);

  TVXSettlementConstants savedConstants;
  CSettleTestStats stats;
  CSettleTestAI ai;
  std::unique_ptr<TServiceRegistration<IVXBuildingGame>> statsRegistration;
  std::unique_ptr<TServiceRegistration<IVXSettlementAI>> aiRegistration;
  std::unique_ptr<CVXBuildingServices> buildingServices;
};

}  // namespace settle_test
