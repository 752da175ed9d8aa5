// Feeds bytes to the load of a saved building as a saved game reaches it:
// the script object's record, the settlement handle, the times, the damage
// state, pad layer, land and water areas, damage taken, the own name and the
// fire points with their flames and smoke. A building that loads is saved,
// loaded into a fresh table and saved again to the same bytes; then it takes
// a blow, is repaired, its state recomputed, its points asked for and its
// fire left to burn for a while on a 2048 x 2048 map.
// Seeds: the saves of BuildingCoreTest (ZV_WRITE_CORPUS=1), written without
// script threads (the target has no scripts, so a thread refuses the load).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXBuilding.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

void BuildingSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterBuildingFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterBuildingFolderClasses(registry);
}

class TBuildingSaveFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// The seeds' classes: "Shed" (a house, no repair when broken) with fire,
// enter and exit points on its entity, "Keep" (a central building without
// points); other names load without a class.
class TBuildingSaveFuzzEntities final : public IVXWorldEntities {
 public:
  TBuildingSaveFuzzEntities() {
    entity.animCount = 4;
    const TVXEntityPoint points[] = {{-20, -40, ENTITY_POINT_FIRE}, {20, -40, ENTITY_POINT_FIRE},
                                     {-60, 30, ENTITY_POINT_ENTER}, {60, 30, ENTITY_POINT_EXIT}};
    for (u32 i = 0; i < 4; ++i) entity.points[i] = points[i];
    entity.pointCount = 4;
  }
  TVXEntityDesc* LoadEntity(const char* name) override {
    return name && std::string(name) == "shed" ? &entity : nullptr;
  }
  TVXEntityDescFull entity;
};

void AddBuildingSaveFuzzClasses(CVXSCRegistry& classes) {
  auto shed = std::make_unique<CVXScriptClass>();
  shed->name = "Shed";
  shed->cppClass = "CVXBuilding";
  shed->maxHealth = 1000;
  shed->housePopBonus = 10;
  shed->autoRepair = 0;
  shed->entityNames[0] = "shed";
  classes.AddClass(std::move(shed));
  auto keep = std::make_unique<CVXScriptClass>();
  keep->name = "Keep";
  keep->cppClass = "CVXBuilding";
  keep->maxHealth = 3000;
  keep->isCentralBuilding = 1;
  classes.AddClass(std::move(keep));
}

struct TBuildingSaveFuzzProcess {
  TBuildingSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterBuildingFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    g_BuildingConstants = TVXBuildingConstants{{75, 50, 25}, 5, 50};
    AddBuildingSaveFuzzClasses(classes);
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CVXSCRegistry classes;
  TBuildingSaveFuzzEntities entities;
  TServiceRegistration<IVXWorldEntities> entitiesRegistration{g_WorldEntities, entities};
  TBuildingSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
};

CVXBuilding* LoadBuilding(const Bytes& bytes) {
  return static_cast<CVXBuilding*>(FuzzLoadObjRecord(bytes, [](CVXPersistent* object) {
    return ObjectCast<CVXBuilding>(object) != nullptr;
  }));
}

// Buildings first: each deletes its own fire points.
void DropBuildingHandles() { FuzzDropLoadedObjects<CVXBuilding>(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TBuildingSaveFuzzProcess* process = new TBuildingSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CGameTimers& timers = input.timers;
  process->game.random.Seed(1);
  CVXBuilding* building = LoadBuilding(Bytes(data, data + size));
  if (building) {
    building = FuzzObjRecordRoundTrip(building, &LoadBuilding, [](CVXBuilding*) { DropBuildingHandles(); });
  }
  if (building) {
    BuildingSaveCheck(building->damagestate >= BUILDING_INTACT && building->damagestate <= BUILDING_BROKEN);
    (void)building->Damage(37);
    (void)building->Repair(11);
    building->UpdateDamageState();
    BuildingSaveCheck(building->damagestate >= BUILDING_INTACT && building->damagestate <= BUILDING_BROKEN);
    (void)building->GetEnterPoint(false, 0, 0);
    (void)building->GetExitPoint(true, {0, 0});
    (void)timers.AdvanceTo(timers.syncManager.CurrentTime + 2000);
  }
  DropBuildingHandles();
  return 0;
}
