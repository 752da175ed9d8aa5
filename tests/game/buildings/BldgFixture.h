#pragma once

// The world of the building tests: the script object tests' world (VM,
// timers, a 2048 x 2048 map, players, the synchronised generator) with the
// building classes of tests/fixtures/buildings added, the buildings folder's
// services, entities made in code (fire, enter and exit points, four
// standing animations, a pad layer), the damage-state constants 75/50/25/5
// and helpers that found a settlement around buildings.

#include <map>
#include <memory>
#include <string>

#include "engine/render/EntityDesc.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "tests/game/objects/ScriptObjFixture.h"

namespace bldg_test {

// A building entity: n standing animations (anim k rests in state k), the
// points given (the point-type mask follows them), a body layer and, with
// pad, a pad layer (z 500) after it.
std::unique_ptr<TVXEntityDescFull> BldgEntity(i32 anims, std::initializer_list<TVXEntityPoint> points, bool pad);

// Entities by name, built in code: "bldg_shed" (two fire points, four
// standing animations, pad layer at index 1), "bldg_keep" (one fire point,
// two standing animations), "bldg_dock" (ground enter and exit points).
class CBldgEntities : public IVXWorldEntities {
 public:
  CBldgEntities();
  TVXEntityDesc* LoadEntity(const char* name) override;
  std::map<std::string, std::unique_ptr<TVXEntityDescFull>> entities;
};

class BldgTest : public scriptobj_test::ScriptObjTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // A building of the class made as the game makes it (scripts started).
  CVXBuilding* MakeBuilding(const char* className, i32 player = 0, TPoint pos = {1000, 1000});
  // Copies tests/fixtures/<folder> over the current folder and loads the
  // class folder anew (a derived fixture's own classes beside these).
  void AddFixtureClasses(const char* folder);
  // A town in the first free slot of the map's list owned by the player,
  // with the stock and population given; the buildings join it.
  CVXSettlement* MakeTown(i32 player, i32 gold, i32 food, i32 population, std::initializer_list<CVXBuilding*> members);

  std::unique_ptr<CBldgEntities> entities;
  std::unique_ptr<TServiceRegistration<IVXWorldEntities>> entitiesRegistration;
  std::unique_ptr<CVXBuildingServices> buildingServices;
  TVXBuildingConstants savedConstants;
  TVXSettlementConstants savedSettlementConstants;
};

}  // namespace bldg_test
