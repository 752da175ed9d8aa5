// Feeds bytes to the load of a saved wagon as a saved game reaches it: the
// unit's record, then the cargo amount and type (other than gold or food
// refused), the loyalty, the collected change and the capture flag, with the
// threads a saved table may hold (foreign ids included). A wagon that loads
// is saved, loaded into a fresh table and saved again to the same bytes;
// then, on a 2048 x 2048 map beside a town hall with a stocked warehouse and
// an enemy soldier, it loads both goods, has its loyalty set and lowered,
// starts its capture and runs a few seconds of game time, sets its cargo,
// and loses its last load. The carries-food flag must follow the cargo
// throughout.
// Seeds: the saves of WagonTest (ZV_WRITE_CORPUS=1), written without script
// threads (the target has no scripts, so a thread refuses the load).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/buildings/SettleFuzzWorld.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTownHall.h"
#include "game/buildings/CVXWagon.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjServices.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 WAGON_FUZZ_RUN = 3000;
constexpr u32 WAGON_FUZZ_TICK = 100;

std::unique_ptr<CVXScriptClass> WagonFuzzClass(const char* name, const char* cppClass) {
  auto made = std::make_unique<CVXScriptClass>();
  made->name = name;
  made->cppClass = cppClass;
  made->maxHealth = 100;
  made->sight = 300;
  made->radius = 20;
  made->maxLoad = 40;
  made->feeds = 0;
  made->maxUnits = 5;
  return made;
}

// The seeds' wagon "Cart", a soldier of kind "Military", a town hall "Forum".
void AddWagonFuzzClasses(CVXSCRegistry& classes) {
  classes.AddClass(WagonFuzzClass("Cart", "CVXWagon"));
  classes.AddClass(WagonFuzzClass("Military", "CVXUnit"));
  auto hall = WagonFuzzClass("Forum", "CVXTownHall");
  hall->isCentralBuilding = 1;
  hall->radius = 100;
  classes.AddClass(std::move(hall));
}

struct TWagonSaveFuzzProcess {
  TWagonSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&settle_fuzz::RegisterClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    AddWagonFuzzClasses(classes);
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CVXSCRegistry classes;
  settle_fuzz::TPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  CVXBuildingServices buildings;
};

CVXWagon* LoadWagon(const Bytes& bytes) {
  return static_cast<CVXWagon*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXWagon>(object) != nullptr; }));
}

void DropWagonHandles() {
  FuzzDeleteHandleObjectsOf<CVXUnit>();
  g_CurrentMap->GetSettlements().clear();
  FuzzDeleteHandleObjectsOf<CVXBuilding>();
  FuzzDropHandleObjects();
}

// The flag follows the cargo, and the type is gold or food.
void CheckCargo(const CVXWagon& wagon) {
  settle_fuzz::Check(wagon.type == RESOURCE_GOLD || wagon.type == RESOURCE_FOOD);
  const bool carries = (wagon.dwFlags & MAPOBJ_CARRIES_FOOD) != 0;
  settle_fuzz::Check(carries == (wagon.amount > 0 && wagon.type == RESOURCE_FOOD));
}

void ExerciseWagon(CVXWagon* wagon, TWagonSaveFuzzProcess& process, CGameTimers& timers) {
  const THandle handle = wagon->handle;
  auto alive = [&] { return ObjectCast<CVXWagon>(HandleGet(handle)) == wagon; };
  CheckCargo(*wagon);
  // Off any holder a save named, on the map beside a town of its owner.
  wagon->LeaveHolder();
  if (wagon->GetPlayerIndex() < 0) wagon->SetPlayer(0);
  wagon->SetPosition({1000, 1000}, false, false);
  auto& slots = process.map.GetSettlements();
  slots.clear();
  auto* hall = ObjectCast<CVXBuilding>(settle_fuzz::MakeObject(process.classes, "Forum", wagon->GetPlayerIndex(),
                                                           {1200, 1000}));
  if (hall) {
    auto town = std::make_unique<CVXSettlement>(0, wagon->GetPlayerIndex(), SETTLEMENT_KIND_TOWN, 1000, 5, 500, 500, 10,
                                                70, 30, std::string());
    town->AddBuilding(hall->handle);
    slots.push_back(std::move(town));
  }
  (void)settle_fuzz::MakeObject(process.classes, "Military", (wagon->GetPlayerIndex() + 1) % 16, {1100, 1000});
  (void)wagon->FindLoadSource();
  (void)wagon->Load(RESOURCE_GOLD, 25);
  (void)wagon->Load(RESOURCE_FOOD, 25);
  CheckCargo(*wagon);
  wagon->SetLoyaltyPoints(wagon->GetLoyaltyPoints());
  wagon->DecreaseLoyalty(7);
  wagon->StartCapture();
  settle_fuzz::Advance(timers, WAGON_FUZZ_RUN, WAGON_FUZZ_TICK);
  if (!alive()) return;
  CheckCargo(*wagon);
  // Once a step ran the loyalty is within 0..full (a table full of foreign
  // ids arms no step).
  settle_fuzz::Check((wagon->loyalty >= 0 && wagon->loyalty <= std::max(g_WagonConstants.initial, 0)) ||
                     wagon->FindThread(WAGON_LOYALTY_THREAD_ID) == nullptr);
  wagon->SetCargo(RESOURCE_FOOD, 3);
  CheckCargo(*wagon);
  wagon->StopCapture();
  wagon->SetAmount(0);
  settle_fuzz::Check(wagon->IsDead() || !alive());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWagonSaveFuzzProcess* process = new TWagonSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  // The units' factory row for the soldier; made per input, since its
  // subscriptions must end before the process does.
  CVXScriptObjServices services;
  ResetWagonConstants();
  CVXWagon* wagon = LoadWagon(Bytes(data, data + size));
  if (wagon) wagon = FuzzObjRecordRoundTrip(wagon, &LoadWagon, [](CVXWagon*) { DropWagonHandles(); });
  if (wagon) ExerciseWagon(wagon, *process, input.timers);
  DropWagonHandles();
  return 0;
}
