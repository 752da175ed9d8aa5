// Feeds bytes to the load of a saved gate as a saved game reaches it: the
// building's record, then the grille's state and movement, then the saved
// passage cells. A gate that loads is saved, loaded into a fresh table and
// saved again to the same bytes; then its passage line is blocked and
// restored (the passability grid must come back byte for byte), it is told
// to open and close, broken and repaired, and its thread runs for a while on
// a 2048 x 2048 map, the grille staying within 0..70 once it has moved.
// Seeds: the saves of GateTest (ZV_WRITE_CORPUS=1), written without script
// threads (the target has no scripts, so a thread refuses the load).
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
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXGate.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

void GateSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterGateFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterBuildingFolderClasses(registry);
}

class TGateSaveFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// The seeds' class "Gate": a passage from 64 above the gate to 64 below it.
class TGateSaveFuzzEntities final : public IVXWorldEntities {
 public:
  TGateSaveFuzzEntities() {
    entity.animCount = 2;
    entity.points[0] = {0, -64, 5};
    entity.points[1] = {0, 64, 5};
    entity.pointCount = 2;
    entity.layerCount = 3;
  }
  TVXEntityDesc* LoadEntity(const char* name) override {
    return name && std::string(name) == "bldg_gate" ? &entity : nullptr;
  }
  TVXEntityDescFull entity;
};

struct TGateSaveFuzzProcess {
  TGateSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterGateFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    g_BuildingConstants = TVXBuildingConstants{{75, 50, 25}, 5, 50};
    auto gate = std::make_unique<CVXScriptClass>();
    gate->name = "Gate";
    gate->cppClass = "CVXGate";
    gate->maxHealth = 1000;
    gate->autoRepair = 0;
    gate->entityNames[0] = "bldg_gate";
    classes.AddClass(std::move(gate));
    g_SCRegistry = &classes;
    // A passability pattern for the line to cross.
    for (i32 y = 0; y < 2048; y += 16) {
      for (i32 x = 0; x < 2048; x += 16) map.SetPassBlocked(x, y, (x / 16 * 7 + y / 16 * 3) % 5 == 0);
    }
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CVXSCRegistry classes;
  TGateSaveFuzzEntities entities;
  TServiceRegistration<IVXWorldEntities> entitiesRegistration{g_WorldEntities, entities};
  TGateSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
};

CVXGate* LoadGate(const Bytes& bytes) {
  return static_cast<CVXGate*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXGate>(object) != nullptr; }));
}

void DropGateHandles() { FuzzDropLoadedObjects<CVXBuilding>(); }

std::vector<u8> PassBytes(const CVXMap& map) {
  const TPassGrid& grid = map.GetPassGrid();
  return {grid.GetData(), grid.GetData() + grid.GetDataSize()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TGateSaveFuzzProcess* process = new TGateSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CGameTimers& timers = input.timers;
  process->game.random.Seed(1);
  CVXGate* gate = LoadGate(Bytes(data, data + size));
  if (gate) gate = FuzzObjRecordRoundTrip(gate, &LoadGate, [](CVXGate*) { DropGateHandles(); });
  if (gate) {
    // A loaded list is the line's or nothing; restoring it stays on the grid.
    TPoint a = gate->GetPassPointA(), b = gate->GetPassPointB();
    const bool line = a != g_NoPoint && b != g_NoPoint;
    GateSaveCheck(gate->savedPass.empty() || (line && gate->savedPass.size() == size_t(GateLineSteps(a, b)) * 2));
    const std::vector<u8> before = PassBytes(process->map);
    gate->RestoreLine();
    gate->BlockLine();
    gate->RestoreLine();
    // The first restore wrote the loaded bytes; the pair after it changes nothing.
    const std::vector<u8> restored = PassBytes(process->map);
    gate->BlockLine();
    gate->RestoreLine();
    GateSaveCheck(PassBytes(process->map) == restored);
    // Put the fuzz map back for the next input.
    std::copy(before.begin(), before.end(), process->map.GetPassGrid().GetData());
    const u32 start = timers.syncManager.CurrentTime;
    for (u32 t = start; t < start + 3000; t += 70) {
      if (t == start + 700) gate->SetTarget(GATE_OPEN);
      if (t == start + 1400) gate->SetTarget(GATE_CLOSE);
      (void)gate->GateStep(t);
      if (gate->moving && gate->GetDamageState() != BUILDING_BROKEN)
        GateSaveCheck(gate->opening >= 0 && gate->opening <= GATE_OPENING_FULL);
    }
    (void)gate->Damage(5000);
    gate->UpdateDamageState();
    gate->SetTarget(GATE_OPEN);
    (void)gate->Repair(1000);
    gate->UpdateDamageState();
    // A game tick at a time, as the game advances.
    for (u32 t = start + 150; t <= start + 2550; t += 150) (void)timers.AdvanceTo(t);
  }
  DropGateHandles();
  return 0;
}
