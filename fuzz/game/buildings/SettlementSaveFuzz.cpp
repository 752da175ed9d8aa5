// Feeds bytes to the load of a saved settlement as a saved game reaches it
// (a map slot's "settlement"): its threads, "properties" (owner, icon name,
// production, loyalty...), the building list (its count checked against the
// bytes) and its holder and warehouse as objects of the stream, with the
// units inside the holder. What loads is saved, loaded into a fresh table
// and saved again to the same bytes; then it answers its fire rate, reload
// time and capture test, damages its garrison, changes owner, dumps itself,
// runs its threads for a while and is destroyed with what it owns.
// Seeds: the saves of SettlementTest (ZV_WRITE_CORPUS=1), the unit without
// script threads (the target has no scripts).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/buildings/SettleFuzzWorld.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/ScriptObjServices.h"
#include "game/services/CVXPlayer.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

class TSettleFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// What does not depend on the input: the unit class of the seeds, the
// persistent classes, the players, a map and the settlement constants.
struct TSettleFuzzProcess {
  TSettleFuzzProcess() {
    GetLog().enabled = 0;
    auto unitClass = std::make_unique<CVXScriptClass>();
    unitClass->name = "Footman";
    unitClass->cppClass = "CVXUnit";
    unitClass->maxHealth = 100;
    classes.AddClass(std::move(unitClass));
    g_SCRegistry = &classes;
    const TClassRegistrar persistent[] = {&settle_fuzz::RegisterClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    TVXSettlementConstants& k = g_SettlementConstants;
    k.baseFireRate = 150;
    k.damageAmplify = 50;
    k.productionInterval = k.repairInterval = k.populationGrowthInterval = k.populationDecreaseInterval = 700;
    k.loyaltyInterval = k.loyaltyCapInterval = 900;
    k.loaded = true;
    g_GameTimers = nullptr;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CVXSCRegistry classes;
  settle_fuzz::TPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
  TSettleFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  CVXScriptObjServices services;
  u32 checksum = 0;
  CGameTimers timers{&checksum};
};

CVXSettlement* LoadSettlement(const Bytes& bytes) {
  CLoadingSavedGameScope loading;
  return ObjectCast<CVXSettlement>(FuzzLoadObjRecord(bytes, [](CVXPersistent* object) {
    return ObjectCast<CVXSettlement>(object) != nullptr;
  }));
}

// Ends whatever a load left in the handle table: the settlement first (it
// takes its holder, warehouse and garrison along), then the rest.
void DropSettleFuzzHandles(CVXSettlement* settlement) {
  delete settlement;
  FuzzDropHandleObjects();
  g_HolderList.clear();
}

void ExerciseSettlement(CVXSettlement& settlement) {
  settle_fuzz::Check(settlement.GetFireRate() >= 0);
  (void)settlement.GetReloadTime();
  (void)settlement.CanBeCaptured(nullptr);
  (void)settlement.GetCenterPos();
  settlement.DamageGarrison(60);
  settlement.SetPlayer(3);
  settle_fuzz::Check(settlement.GetPlayerIndex() == 3);
  CStoreFile dump;
  settlement.Dump(dump);
  for (THandle h : std::vector<THandle>(settlement.buildingList.handles.begin(), settlement.buildingList.handles.end())) {
    settlement.RemoveBuilding(h);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TSettleFuzzProcess process;
  if (size > (1u << 16)) return 0;
  HandleTableReset();
  g_HolderList.clear();
  process.timers.Reset();
  process.game.random.Seed(1);
  g_GameTimers = &process.timers;
  CVXSettlement* settlement = LoadSettlement(Bytes(data, data + size));
  if (settlement) {
    settlement = FuzzObjRecordRoundTrip(settlement, &LoadSettlement, [](CVXSettlement* s) { DropSettleFuzzHandles(s); });
  }
  if (settlement) {
    ExerciseSettlement(*settlement);
    (void)process.timers.AdvanceTo(process.timers.syncManager.CurrentTime + 3000);
  }
  DropSettleFuzzHandles(settlement);
  g_GameTimers = nullptr;
  return 0;
}
