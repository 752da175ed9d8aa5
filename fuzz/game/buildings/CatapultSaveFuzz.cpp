// Feeds bytes to the load of a saved catapult as a saved game reaches it:
// the building's record, then the built flag, build frame, attack and rotate
// points (refused beyond 2^20), the first-run flags, the towers flag and the
// target. A catapult
// that loads is saved, loaded into a fresh table and saved again to the same
// bytes; then it joins a settlement of its own with two crew members, gets a
// build frame, turns, throws, is asked for its wait, target, point on target
// and escape, puts up its towers, and loses its crew, on a 2048 x 2048 map
// for a few seconds of game time.
// Seeds: the saves of CatapultTest (ZV_WRITE_CORPUS=1), written without
// script threads (the target has no scripts, so a thread refuses the load).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/buildings/SettleFuzzWorld.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjServices.h"
#include "game/objects/UnitDamage.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/CatapultEntity.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 CATAPULT_FUZZ_RUN = 4000;
constexpr u32 CATAPULT_FUZZ_TICK = 150;

class TCatapultSaveFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// The catapult's entity, with tower points.
class TCatapultSaveFuzzEntities final : public IVXWorldEntities {
 public:
  TVXEntityDesc* LoadEntity(const char* name) override {
    return name && std::string(name) == "cat" ? entity.get() : nullptr;
  }
  std::unique_ptr<TVXEntityDescFull> entity = catapult_entity::Make(true);
};

std::unique_ptr<CVXScriptClass> CatapultFuzzClass(const char* name, const char* cppClass) {
  auto made = std::make_unique<CVXScriptClass>();
  made->name = name;
  made->cppClass = cppClass;
  made->maxHealth = 200;
  made->sight = 2000;
  made->range = 1500;
  made->minRange = 200;
  made->radius = 60;
  made->maxAttack = 200;
  made->splashRadius = 300;
  made->shotHeight = 40;
  made->damageType = 1;
  made->maxUnits = 5;
  made->isCentralBuilding = 1;
  return made;
}

// The seeds' classes: the catapults "GCatapult" and "CatTowered" on the
// entity above, their "CatapultTower", the crew "CatCrew" and a house.
void AddCatapultFuzzClasses(CVXSCRegistry& classes) {
  for (const char* name : {"GCatapult", "CatTowered"}) {
    auto catapult = CatapultFuzzClass(name, "CVXCatapult");
    catapult->entityNames[0] = "cat";
    catapult->projectileClass = "CatStone";
    classes.AddClass(std::move(catapult));
  }
  classes.AddClass(CatapultFuzzClass("CatStone", "CVXMapObj"));
  auto tower = CatapultFuzzClass("CatapultTower", "CVXBuilding");
  tower->isCentralBuilding = 0;
  classes.AddClass(std::move(tower));
  auto house = CatapultFuzzClass("CatHouse", "CVXBuilding");
  house->isCentralBuilding = 0;
  house->entityNames[0] = "cat";
  classes.AddClass(std::move(house));
  auto crew = CatapultFuzzClass("CatCrew", "CVXUnit");
  crew->isCentralBuilding = 0;
  crew->radius = 20;
  classes.AddClass(std::move(crew));
}

struct TCatapultSaveFuzzProcess {
  TCatapultSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&settle_fuzz::RegisterClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    g_BuildingConstants = TVXBuildingConstants{{75, 50, 25}, 5, 50};
    AddCatapultFuzzClasses(classes);
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CVXSCRegistry classes;
  TCatapultSaveFuzzEntities entities;
  TServiceRegistration<IVXWorldEntities> entitiesRegistration{g_WorldEntities, entities};
  TCatapultSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  settle_fuzz::TPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  CVXBuildingServices buildings;
};

CVXCatapult* LoadCatapult(const Bytes& bytes) {
  return static_cast<CVXCatapult*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXCatapult>(object) != nullptr; }));
}

// Shots first (each deletes its shadow), then the catapults (each deletes
// its settlement with the towers and crew), the other buildings, the rest.
void DropCatapultHandles() {
  FuzzDeleteHandleObjectsOf<CVXCatapultShot>();
  FuzzDeleteHandleObjectsOf<CVXCatapult>();
  g_CurrentMap->GetSettlements().clear();
  FuzzDeleteHandleObjectsOf<CVXBuilding>();
  FuzzDropHandleObjects();
}

void ExerciseCatapult(CVXCatapult* catapult, TCatapultSaveFuzzProcess& process, CGameTimers& timers) {
  const THandle handle = catapult->handle;
  auto alive = [&] { return ObjectCast<CVXCatapult>(HandleGet(handle)) == catapult; };
  // Its own settlement in slot 0, two crew members inside.
  catapult->settlement = HANDLE_NONE;
  if (catapult->GetPlayerIndex() < 0) catapult->SetPlayer(0);
  auto& slots = process.map.GetSettlements();
  slots.clear();
  if (catapult->GetScriptClass()) {
    slots.push_back(std::make_unique<CVXSettlement>(0, catapult->GetPlayerIndex(), *catapult->GetScriptClass(), -1, -1,
                                                    -1, -1, -1, -1, -1));
    catapult->SetSettlement(0);
  }
  if (catapult->Pos == g_NoPoint) catapult->SetPosition({1000, 1000}, false, false);
  std::vector<THandle> crew;
  if (catapult->GetCrew()) {
    for (i32 i = 0; i < 2; ++i) {
      auto* unit = ObjectCast<CVXUnit>(settle_fuzz::MakeObject(process.classes, "CatCrew", 0, {900, 900}));
      if (unit && unit->EnterHolder(catapult->GetCrew()->handle, true)) crew.push_back(unit->handle);
    }
  }
  auto* house = ObjectCast<CVXScriptObj>(settle_fuzz::MakeObject(process.classes, "CatHouse", 1, {1000, 1600}));
  catapult->SetBuildFrame(37);
  (void)catapult->RotateTo({600, 700});
  settle_fuzz::Advance(timers, 600, CATAPULT_FUZZ_TICK);
  if (!alive()) return;
  (void)catapult->Attack({1400, 900});
  (void)catapult->AttackWait();
  (void)catapult->BestTarget();
  if (house) (void)catapult->GetPointOnTarget(*house);
  (void)catapult->CalcEscapeDirection();
  catapult->PlaceTowers();
  catapult->SetTarget(house ? house->handle : HANDLE_NONE);
  catapult->ClearTowerTarget();
  (void)CatapultAttackPoint(catapult->attackpoint);
  settle_fuzz::Advance(timers, CATAPULT_FUZZ_RUN, CATAPULT_FUZZ_TICK);
  for (THandle h : crew) {
    if (!alive()) return;
    if (auto* unit = ObjectCast<CVXUnit>(HandleGet(h))) unit->LeaveHolder();
  }
  settle_fuzz::Advance(timers, 2000, CATAPULT_FUZZ_TICK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TCatapultSaveFuzzProcess* process = new TCatapultSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  // The units' factory row for the crew; made per input, since its
  // subscriptions must end before the process does.
  CVXScriptObjServices services;
  process->game.random.Seed(1);
  ResetCatapultConstants();
  CVXCatapult* catapult = LoadCatapult(Bytes(data, data + size));
  if (catapult) {
    catapult = FuzzObjRecordRoundTrip(catapult, &LoadCatapult, [](CVXCatapult*) { DropCatapultHandles(); });
  }
  if (catapult) {
    for (i32 flag : {catapult->built, catapult->rotatefirstrun, catapult->attackfirstrun, catapult->hastowers}) {
      settle_fuzz::Check(flag == 0 || flag == 1);
    }
    settle_fuzz::Check(catapult->buildframe >= -1);
    for (TPoint p : {catapult->attackpoint, catapult->rotatepoint}) {
      settle_fuzz::Check(p.x >= -(1 << 20) && p.x <= (1 << 20) && p.y >= -(1 << 20) && p.y <= (1 << 20));
    }
    ExerciseCatapult(catapult, *process, input.timers);
  }
  DropCatapultHandles();
  return 0;
}
