// Feeds bytes to the load of a saved ship as a saved game reaches it: the
// unit's record, then the launch flags and variation, the cancel shield, its
// own holder with the units aboard (refused when missing, without a handle,
// naming another ship or a settlement), the launch frame, the AI's transport
// point and signature, the waiting list and the volley in progress (a rate
// outside 3..23, negative shots or frame refused). A ship that loads is
// saved, loaded into a fresh table and saved again to the same bytes; then
// on a 2048 x 2048 map it takes a waiting unit aboard, fires volleys and a
// pause at a target, mends itself, unloads, serves an AI transport, looks
// for a place to stay and slides through a launch, for a few seconds of
// game time.
// Seeds: the saves of ShipTest (ZV_WRITE_CORPUS=1), written without script
// threads (the target has no scripts, so a thread refuses the load).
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
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXShip.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjServices.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 SHIP_FUZZ_TICK = 150;

class TShipSaveFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// The hull: standing 1, the volley 4, the launch 16 (ten frames).
class TShipSaveFuzzEntities final : public IVXWorldEntities {
 public:
  TShipSaveFuzzEntities() {
    entity->directions = 8;
    entity->animCount = 17;
    entity->stateCount = 2;
    for (i32 index : {1, SHIP_ANIM_VOLLEY, SHIP_ANIM_LAUNCH}) {
      TVXEntityDesc::TAnim& a = entity->anims[static_cast<size_t>(index)];
      a.present = true;
      a.startState = 1;
      a.endState = 1;
      a.duration = 600;
      a.step = 1;
      auto record = std::make_unique<TVXEntityAnim>();
      record->frames = index == SHIP_ANIM_LAUNCH ? 10 : 4;
      record->duration = 600;
      entity->animRecords[static_cast<size_t>(index)] = std::move(record);
    }
    entity->layerCount = 1;
    entity->layers[0].name = "hull";
  }
  TVXEntityDesc* LoadEntity(const char* name) override {
    return name && std::string(name) == "ship_hull" ? entity.get() : nullptr;
  }
  std::unique_ptr<TVXEntityDescFull> entity = std::make_unique<TVXEntityDescFull>();
};

std::unique_ptr<CVXScriptClass> ShipFuzzClass(const char* name, const char* cppClass) {
  auto made = std::make_unique<CVXScriptClass>();
  made->name = name;
  made->cppClass = cppClass;
  made->maxHealth = 400;
  made->sight = 1000;
  made->range = 800;
  made->minRange = 0;
  made->radius = 40;
  made->minAttack = 5;
  made->maxAttack = 9;
  made->damageType = 1;
  return made;
}

// The seeds' classes: the ship "ShipL" and the crew "Sailor"; "Footman" for
// the target.
void AddShipFuzzClasses(CVXSCRegistry& classes) {
  auto ship = ShipFuzzClass("ShipL", SHIP_CPP_CLASS);
  ship->maxUnitsToBoard = 4;
  ship->waterUnit = 1;
  ship->entityNames[0] = "ship_hull";
  classes.AddClass(std::move(ship));
  auto sailor = ShipFuzzClass("Sailor", "CVXUnit");
  sailor->repairRate = 16;
  classes.AddClass(std::move(sailor));
  classes.AddClass(ShipFuzzClass("Footman", "CVXUnit"));
}

struct TShipSaveFuzzProcess {
  TShipSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&settle_fuzz::RegisterClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    AddShipFuzzClasses(classes);
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CVXSCRegistry classes;
  TShipSaveFuzzEntities entities;
  TServiceRegistration<IVXWorldEntities> entitiesRegistration{g_WorldEntities, entities};
  TShipSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  settle_fuzz::TPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  CVXBuildingServices buildings;
};

CVXShip* LoadShip(const Bytes& bytes) {
  return static_cast<CVXShip*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXShip>(object) != nullptr; }));
}

// Ships first (each takes its holder and the units aboard), then the rest.
void DropShipHandles() { FuzzDropLoadedObjects<CVXShip>(); }

CVXUnit* MakeShipFuzzUnit(CVXSCRegistry& classes, const char* name, i32 player, TPoint at) {
  CVXMapObj* object = nullptr;
  if (classes.Instantiate(name, &object) || !object) return nullptr;
  auto* unit = ObjectCast<CVXUnit>(object);
  if (!unit) {
    delete object;
    return nullptr;
  }
  unit->SetPlayer(player);
  unit->SetPosition(at, false, false);
  return unit;
}

void Advance(CGameTimers& timers, u32 duration) {
  const u32 end = timers.syncManager.CurrentTime + duration;
  for (u32 t = timers.syncManager.CurrentTime; t < end;) {
    t = std::min(end, t + SHIP_FUZZ_TICK);
    (void)timers.AdvanceTo(t);
  }
}

void ExerciseShip(CVXShip* ship, TShipSaveFuzzProcess& process, CGameTimers& timers) {
  const THandle handle = ship->handle;
  auto alive = [&] { return ObjectCast<CVXShip>(HandleGet(handle)) == ship; };
  if (ship->GetPlayerIndex() < 0) ship->SetPlayer(0);
  if (ship->IsInHolder()) ship->LeaveHolder();
  ship->SetPosition({1000, 1000}, false, false);
  CVXUnit* sailor = MakeShipFuzzUnit(process.classes, "Sailor", 0, {1050, 1060});
  CVXUnit* target = MakeShipFuzzUnit(process.classes, "Footman", 1, {1300, 1000});
  // Units may die and go while the ship acts: they are found again by handle.
  const THandle sailorHandle = sailor ? sailor->handle : HANDLE_NONE;
  const THandle targetHandle = target ? target->handle : HANDLE_NONE;
  auto unitOf = [](THandle h) { return h == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(h)); };
  if (sailor) {
    ship->AddUnitToBoard(*sailor);
    (void)ship->PruneBoarding();
    (void)ship->BestCandidate();
    if (ship->IsInBoardingReach(*sailor)) (void)ship->BoardUnit(*sailor);
  }
  const i32 rate = ShipFireRate(ship->UnitsCount(), ship->UnitsMax());
  settle_fuzz::Check(rate >= SHIP_BASE_RATE && rate <= SHIP_BASE_RATE + SHIP_ADD_RATE);
  if (target) {
    i32 state = 0;
    for (i32 round = 0; round < 12 && alive(); ++round) {
      target = unitOf(targetHandle);
      if (!target || target->IsDead()) break;
      i32 sleep = 0;
      const i32 answer = ship->ShipAttack(*target, round % 4 == 3, state, &sleep);
      if (!alive()) return;
      if (answer >= 0) continue;
      settle_fuzz::Check(sleep >= 0);
      Advance(timers, static_cast<u32>(std::min(sleep, 4000)));
    }
  }
  if (!alive()) return;
  ship->RepairThread();
  (void)ship->FindPointToStay();
  ship->SetAiTransport("fuzz", {1500, 500});
  ship->ApplyAiTransport();
  sailor = unitOf(sailorHandle);
  if (sailor && !sailor->IsDead() && !sailor->IsInHolder()) (void)ship->BoardUnit(*sailor);
  ship->UnboardAll();
  TVXShipLaunchState launch;
  i32 sleep = 0;
  bool first = true;
  for (i32 step = 0; step < 40 && alive(); ++step) {
    if (!ship->LaunchStep({300, -200}, launch, first, &sleep)) break;
    first = false;
    Advance(timers, static_cast<u32>(std::clamp(sleep, 1, 500)));
  }
  if (!alive()) return;
  settle_fuzz::Check(ship->Pos == g_NoPoint || ship->Pos.IsInRect(process.map.GetBounds()));
  ship->CancelAllBoarding();
  Advance(timers, 2000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TShipSaveFuzzProcess* process = new TShipSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  // The units' factory row for the crew; made per input, since its
  // subscriptions must end before the process does.
  CVXScriptObjServices services;
  process->game.random.Seed(1);
  ResetShipConstants();
  CVXShip* ship = LoadShip(Bytes(data, data + size));
  if (ship) ship = FuzzObjRecordRoundTrip(ship, &LoadShip, [](CVXShip*) { DropShipHandles(); });
  if (ship) {
    for (i32 flag : {ship->bBuildAnimation, ship->bFixVariation, ship->bShieldUnitCancel}) {
      settle_fuzz::Check(flag == 0 || flag == 1);
    }
    settle_fuzz::Check(ship->fireRate == 0 || (ship->fireRate >= SHIP_BASE_RATE && ship->fireRate <= 23));
    settle_fuzz::Check(ship->GetBoardHolder() != nullptr);
    ExerciseShip(ship, *process, input.timers);
  }
  DropShipHandles();
  return 0;
}
