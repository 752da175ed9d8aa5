/*
 * Sets up a world with building classes for tests and takes it down again. Entity descriptions are
 * built in memory and served by name through the registered entity service, while class files are
 * copied into the test's folder and read by a fresh class registry. The base fixture has to be up
 * before any of this is added, and teardown runs the other way round: objects go first, then the
 * services, then the base. Global constants are saved at the start and put back at the end.
 */
#include "tests/game/buildings/BldgFixture.h"

#include <filesystem>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/game/buildings/TestTowns.h"
#include "tests/support/BuildPaths.h"
#include "engine/world/CVXMapObj.h"

namespace bldg_test {

// A building entity: n standing animations (anim k rests in state k), the
// points given, a body layer and, with pad, a pad layer (z 500) after it.
std::unique_ptr<TVXEntityDescFull> BldgEntity(i32 anims, std::initializer_list<TVXEntityPoint> points, bool pad) {
  auto entity = std::make_unique<TVXEntityDescFull>();
  entity->animCount = anims;
  entity->stateCount = anims;
  for (i32 k = 0; k < anims; ++k) {
    TVXEntityDesc::TAnim& anim = entity->anims[static_cast<size_t>(k)];
    anim.present = true;
    anim.startState = k;
    anim.endState = k;
    anim.duration = 100;
  }
  u32 slot = 0;
  for (const TVXEntityPoint& point : points) {
    entity->points[slot++] = point;
    // One bit for each type present, whatever the number of points: the two fire points of
    // bldg_shed set the same bit, while pointCount becomes 2.
    entity->pointTypes |= 1u << point.type;
  }
  entity->pointCount = static_cast<i32>(slot);
  entity->layerCount = pad ? 2 : 1;
  entity->layers[0].name = "body";
  if (pad) {
    entity->layers[1].name = "pad";
    entity->layers[1].z = BUILDING_PAD_LAYER_VALUE;
  }
  return entity;
}

CBldgEntities::CBldgEntities() {
  entities["bldg_shed"] = BldgEntity(4, {{-20, -40, ENTITY_POINT_FIRE}, {20, -40, ENTITY_POINT_FIRE}}, true);
  entities["bldg_keep"] = BldgEntity(2, {{0, -60, ENTITY_POINT_FIRE}}, false);
  entities["bldg_dock"] = BldgEntity(
      1, {{-64, 30, ENTITY_POINT_ENTER}, {64, 30, ENTITY_POINT_ENTER}, {0, 30, ENTITY_POINT_EXIT}}, false);
}

// The entity stays owned by the map, so callers asking for the same name share one description. An
// unknown name gives null.
TVXEntityDesc* CBldgEntities::LoadEntity(const char* name) {
  const auto found = entities.find(name ? name : "");
  return found == entities.end() ? nullptr : found->second.get();
}

void BldgTest::SetUp() {
  // Saved before the base SetUp, which may fail: TearDown runs even then and must have the real
  // values to restore.
  savedConstants = g_BuildingConstants;
  savedSettlementConstants = g_SettlementConstants;
  g_BuildingConstants = TVXBuildingConstants{{75, 50, 25}, 5, 50};
  g_FakeTowerClass = nullptr;
  ScriptObjTest::SetUp();
  if (HasFatalFailure()) return;
  entities = std::make_unique<CBldgEntities>();
  entitiesRegistration = std::make_unique<TServiceRegistration<IVXWorldEntities>>(g_WorldEntities, *entities);
  buildingServices = std::make_unique<CVXBuildingServices>();
  // The building classes beside the script object tests' own, and the
  // buildings folder's persistent classes.
  std::filesystem::copy(FixtureDir() + "/buildings", dir->Path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  RegisterBuildingFolderClasses(*g_ClassRegistry);
  // The global lets go of the old registry first, because the assignment to classes destroys it.
  g_SCRegistry = nullptr;
  classes = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = classes.get();
  ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
  (void)TakeLog();
}

void BldgTest::TearDown() {
  DestroyObjects();
  // The map may be missing if SetUp stopped early.
  if (map) map->GetSettlements().clear();
  buildingServices.reset();
  entitiesRegistration.reset();
  entities.reset();
  ScriptObjTest::TearDown();
  g_BuildingConstants = savedConstants;
  g_SettlementConstants = savedSettlementConstants;
  g_FakeTowerClass = nullptr;
}

// Copies another folder over the test's files and loads all classes again into a new registry. The
// old registry is destroyed, so call this before making objects of its classes.
void BldgTest::AddFixtureClasses(const char* folder) {
  std::filesystem::copy(FixtureDir() + "/" + folder, dir->Path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  g_SCRegistry = nullptr;
  classes = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = classes.get();
  ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
  (void)TakeLog();
}

CVXBuilding* BldgTest::MakeBuilding(const char* className, i32 player, TPoint pos) {
  return ObjectCast<CVXBuilding>(Make(className, player, pos));
}

CVXSettlement* BldgTest::MakeTown(i32 player, i32 gold, i32 food, i32 population,
                                  std::initializer_list<CVXBuilding*> members) {
  // The span only views the caller's list, which lives until the end of the calling expression.
  return FoundTestTown(*map, player, gold, food, population, std::span(members.begin(), members.size()));
}

}  // namespace bldg_test
