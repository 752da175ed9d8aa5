// Feeds bytes to the load of a saved arrow or catapult shot as a saved game
// reaches it: the map object's record, then the arrow's target and archer
// handles, flags, damage, player, points and target height, or the catapult
// shot's class name, shadow handle, arc, distances, points and trail count.
// A shot that loads is saved, loaded into a fresh table and saved again to
// the same bytes; then it flies on a 2048 x 2048 map for 20 seconds of game
// time: arrows hit or miss (units and buildings take the first handles the
// shot left free, near the middle of the map),
// catapult shots step, leave trail marks, explode and splash what is around.
// Seeds: the saves of ShotTest (ZV_WRITE_CORPUS=1).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

// Game time a loaded shot flies on, in steps of a game tick's length.
constexpr u32 SHOT_FUZZ_FLIGHT = 20000;
constexpr u32 SHOT_FUZZ_TICK = 150;

void RegisterShotFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterBuildingFolderClasses(registry);
}

class TShotSaveFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

std::unique_ptr<CVXScriptClass> ShotFuzzClass(const char* name, const char* cppClass) {
  auto made = std::make_unique<CVXScriptClass>();
  made->name = name;
  made->cppClass = cppClass;
  made->maxHealth = 100;
  made->minAttack = 4;
  made->maxAttack = 9;
  made->radius = 20;
  return made;
}

// The seeds' classes: "ShotArrow", "ShotCatapult" naming "ShotStone",
// "ShotShadow", "ShotTrail" and "ShotBlast" (plain map objects), the units
// "ShotArcher" and "ShotTarget", the building "ShotWall".
void AddShotFuzzClasses(CVXSCRegistry& classes) {
  classes.AddClass(ShotFuzzClass("ShotArrow", "CVXMapObj"));
  auto catapult = ShotFuzzClass("ShotCatapult", "CVXScriptObj");
  catapult->maxAttack = 200;
  catapult->splashRadius = 300;
  catapult->shotTan = 800;
  catapult->projectileClass = "ShotStone";
  catapult->projectileShadow = "ShotShadow";
  catapult->projectileFire = "ShotTrail";
  catapult->projectileExplosion = "ShotBlast";
  classes.AddClass(std::move(catapult));
  for (const char* name : {"ShotStone", "ShotShadow", "ShotTrail", "ShotBlast"}) {
    classes.AddClass(ShotFuzzClass(name, "CVXMapObj"));
  }
  auto archer = ShotFuzzClass("ShotArcher", "CVXUnit");
  archer->projectileClass = "ShotArrow";
  classes.AddClass(std::move(archer));
  classes.AddClass(ShotFuzzClass("ShotTarget", "CVXUnit"));
  auto wall = ShotFuzzClass("ShotWall", "CVXBuilding");
  wall->maxHealth = 1000;
  wall->radius = 100;
  classes.AddClass(std::move(wall));
}

struct TShotSaveFuzzProcess {
  TShotSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterShotFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    AddShotFuzzClasses(classes);
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CVXSCRegistry classes;
  TShotSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  CVXBuildingServices buildings;
};

bool ShotFuzzFits(CVXPersistent* object) {
  return ObjectCast<CVXArrowShot>(object) != nullptr || ObjectCast<CVXCatapultShot>(object) != nullptr;
}

CVXMapObj* LoadShot(const Bytes& bytes) { return static_cast<CVXMapObj*>(FuzzLoadObjRecord(bytes, &ShotFuzzFits)); }

// The objects the shots meet, on the first free handles (those a saved
// shot names are small): archer and target units by turns, then two
// buildings, around the middle of the map.
void MakeShotFuzzObjects(CVXSCRegistry& classes) {
  for (i32 i = 0; i < 8; ++i) {
    const char* name = i >= 6 ? "ShotWall" : i % 2 == 0 ? "ShotArcher" : "ShotTarget";
    CVXMapObj* object = nullptr;
    if (classes.Instantiate(name, &object) || !object) continue;
    if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) scriptObject->SetPlayer(i % 3);
    object->SetPosition({900 + 60 * i, 1000 + 40 * (i % 3)}, false, false);
  }
}

// Shots first: a catapult shot deletes its shadow, buildings their fire.
void DropShotHandles() {
  FuzzDropLoadedObjects<CVXArrowShot, CVXCatapultShot, CVXBuilding>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TShotSaveFuzzProcess* process = new TShotSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CGameTimers& timers = input.timers;
  process->game.random.Seed(1);
  CVXMapObj* shot = LoadShot(Bytes(data, data + size));
  if (shot) {
    shot = FuzzObjRecordRoundTrip(shot, &LoadShot, [](CVXMapObj*) { DropShotHandles(); });
  }
  if (shot) {
    // The objects the shot may meet take handles the load left free.
    MakeShotFuzzObjects(process->classes);
    // Tick by tick, as the game advances its wheels: one advance over the
    // whole flight would look for the next due thread across every bucket
    // before each firing, far more work than the flight itself.
    const u32 end = timers.syncManager.CurrentTime + SHOT_FUZZ_FLIGHT;
    for (u32 t = timers.syncManager.CurrentTime; t < end;) {
      t = std::min(end, t + SHOT_FUZZ_TICK);
      (void)timers.AdvanceTo(t);
    }
  }
  DropShotHandles();
  return 0;
}
