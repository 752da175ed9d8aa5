// The small building kinds: barracks, outposts and taverns; the tribute
// rule they share with the town halls; the kinds' persistent classes,
// factory rows and services.

#include "game/buildings/CVXBuildingKinds.h"

#include <memory>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/SyncGameTime.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/BuildingThreadIds.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/buildings/CVXTownHall.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/buildings/TowerPoints.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The name of the interface command with that id; "" for none.
const std::string& KindCmdName(i32 id) {
  // The function returns a reference, so the empty name has to outlive the call; a missing
  // registry and an unknown id both end here.
  static const std::string none;
  const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->GetUICmd(id) : nullptr;
  return info ? info->name : none;
}

// T is the concrete kind, so a copied tavern is again a CVXTavern and not a plain building. The
// scripts are started before CopyStateTo runs, so the copied state lands on an object whose
// threads already exist.
template <class T>
CVXMapObj* KindClone(T& original) {
  auto* copy = new T(original.GetScriptClass());
  copy->InitMaxScripts();
  return original.CopyStateTo(*copy);
}

}  // namespace

// ------------------------------------------------------------ tribute

bool IsTributeRunning(const CVXBuilding& building) {
  const CVXWarehouse* store = building.GetWarehouse();
  const CVXSettlement* own = building.GetSettlement();
  const CVXSettlement* target = store ? store->GetSuppliedSettlement() : nullptr;
  // Without an own settlement, a warehouse or a supplied settlement, no tribute is running.
  if (!own || !target) return false;
  const i32 owner = own->GetPlayerIndex();
  const i32 targetOwner = target->GetPlayerIndex();
  // Supplying a settlement of the same owner counts as running. The test comes before the range
  // check, so it also holds for two settlements that share an owner index outside the player
  // range.
  if (targetOwner == owner) return true;
  // owner indexes relations below, so it must lie in 0..PLAYER_COUNT - 1.
  if (owner < 0 || owner >= PLAYER_COUNT) return false;
  const CVXPlayer* record = targetOwner >= 0 ? g_GamePlayers->PlayerOfIndex(targetOwner) : nullptr;
  // The relation is read from the target owner's side towards this owner, not the reverse. With
  // owner 2, a relations[2] of 5 has bit 4 set and gives true; a value of 3 gives false.
  return record && (record->relations[owner] & 4) != 0;
}

// The two tribute commands exclude each other: whatever IsTributeRunning answers, one passes this
// test and the other fails it. Other ids pass untouched, so callers still need the building's own
// test.
bool TributeCommandAllowed(const CVXBuilding& building, i32 id) {
  const std::string& command = KindCmdName(id);
  if (command == "tribute") return !IsTributeRunning(building);
  if (command == "stoptribute") return IsTributeRunning(building);
  return true;
}

// ------------------------------------------------------------ barracks

void CVXBarrack::Persist(CVXPersistStream& stream) {
  CVXBuilding::Persist(stream);
  if (stream.loading) RefuseForeignBuildingThreads(*this, {});
  // No fields follow: the section is opened and closed empty, but it is still part of the record's
  // layout.
  CVXPersistSection section(stream, "barrack");
}

void CVXBarrack::OnThreadEnd(i32 slot, i32 stopped) {
  // An idle that ends and starts again trained nothing: no notice for it.
  const bool idleEnded = slot == 0 && method == "idle";
  CVXBuilding::OnThreadEnd(slot, stopped);
  // Only slot 0 counts, and nothing is posted at game time 0.
  if (SyncGameTime() == 0 || slot != 0 || idleEnded) return;
  const i32 owner = GetPlayerIndex();
  if (owner < 0 || owner != g_LocalPlayer->Index()) return;
  const CVXCmd* front = GetCommand(0);
  // The front command is read after the base call. If another command is waiting there, no notice
  // is posted; it comes once the barrack is back to "idle".
  if (front && front->method == "idle") PostNotification(BARRACK_TRAIN_COMPLETED, "", Pos.x, Pos.y);
}

CVXMapObj* CVXBarrack::Clone() { return KindClone(*this); }

// ------------------------------------------------------------ outposts

void CVXOutpost::Persist(CVXPersistStream& stream) {
  CVXBuilding::Persist(stream);
  if (stream.loading) RefuseForeignBuildingThreads(*this, {OUTPOST_TOWER_THREAD_ID});
}

void CVXOutpost::OnThread(TVXThread& thread) {
  switch (thread.id) {
    // Expands to the cases shared by all buildings, including the fire thread 58; each kind adds
    // just its own ids after it.
    ZV_BUILDING_THREAD_CASES
    case OUTPOST_TOWER_THREAD_ID:
      PlaceFakeTowers();
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXOutpost::InitMaxScripts() {
  CVXBuilding::InitMaxScripts();
  // Delay 0 makes the thread due at once. It is set only when the object has a thread manager, and
  // not in the editor.
  if (GetThreadManager() && !g_WorldMode->IsEditor()) (void)SetThreadDelay(OUTPOST_TOWER_THREAD_ID, 0);
}

CVXMapObj* CVXOutpost::Clone() { return KindClone(*this); }

bool CVXOutpost::IsCommandEnabled(i32 id) const {
  return TributeCommandAllowed(*this, id) && CVXBuilding::IsCommandEnabled(id);
}

void CVXOutpost::PlaceFakeTowers() {
  // Tested again because OnThread gets here without passing through InitMaxScripts.
  if (g_WorldMode->IsEditor()) return;
  (void)PlaceTowerBuildings(*this, OUTPOST_TOWER_CLASS);
}

// ------------------------------------------------------------ taverns

void CVXTavern::Persist(CVXPersistStream& stream) {
  CVXBuilding::Persist(stream);
  if (stream.loading) RefuseForeignBuildingThreads(*this, {});
}

CVXMapObj* CVXTavern::Clone() { return KindClone(*this); }

bool CVXTavern::IsCommandEnabled(i32 id) const {
  // The loan rules are skipped for a broken building, where the base test alone decides.
  if (damagestate != BUILDING_BROKEN) {
    const std::string& command = KindCmdName(id);
    const CVXSettlement* own = GetSettlement();
    const bool loan = own && own->HasLoan();
    if ((command == "getloan" || command == "getloanR") && loan) return false;
    if (command == "repayloan") {
      const CVXWarehouse* store = GetWarehouse();
      // Any positive gold is enough at this point: with a loan and 0 gold the command is refused,
      // with 1 it goes on to the base test.
      if (!loan || !store || store->stock[RESOURCE_GOLD] <= 0) return false;
    }
  }
  return CVXBuilding::IsCommandEnabled(id);
}

// ------------------------------------------------------------ classes and services

namespace {

// Unlike KindClone, this only constructs the object; the scripts are not started here.
template <class T>
CVXMapObj* MakeKind(CVXScriptClass& scriptClass) {
  return new T(&scriptClass);
}

template <class T>
void RegisterKind(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(T::CLASS_ID, &MakeBlank<T>);
}

// The small kinds' factory rows, for the program's life.
class CVXSmallKindServices : public CVXKindServices {
 public:
  // The rows also cover town halls and teleports. A kind needs both a row here, under its class
  // name, and an entry in RegisterSmallKindClasses, under its class number.
  CVXSmallKindServices() {
    rows.push_back(std::make_unique<CVXClassFactoryRegistration>(CVXBarrack::CLASS_NAME, &MakeKind<CVXBarrack>));
    rows.push_back(std::make_unique<CVXClassFactoryRegistration>(CVXOutpost::CLASS_NAME, &MakeKind<CVXOutpost>));
    rows.push_back(std::make_unique<CVXClassFactoryRegistration>(CVXTownHall::CLASS_NAME, &MakeKind<CVXTownHall>));
    rows.push_back(std::make_unique<CVXClassFactoryRegistration>(CVXTavern::CLASS_NAME, &MakeKind<CVXTavern>));
    rows.push_back(std::make_unique<CVXClassFactoryRegistration>(CVXTeleport::CLASS_NAME, &MakeKind<CVXTeleport>));
  }

 private:
  // Owns the registrations, so they are destroyed together with this object.
  std::vector<std::unique_ptr<CVXClassFactoryRegistration>> rows;
};

}  // namespace

void RegisterSmallKindClasses(CVXClassRegistry& registry) {
  RegisterKind<CVXBarrack>(registry);
  RegisterKind<CVXOutpost>(registry);
  RegisterKind<CVXTownHall>(registry);
  RegisterKind<CVXTavern>(registry);
  RegisterKind<CVXTeleport>(registry);
}

// The caller must keep the result for as long as buildings of these kinds are to be made by name.
std::unique_ptr<CVXKindServices> MakeSmallKindServices() { return std::make_unique<CVXSmallKindServices>(); }
