/*
 * Builds and tears down a settlement, keeps its member buildings and works out ownership, capture
 * and tower fire. Both constructors set the kind's values and then call Init, which makes the
 * holder and the warehouse; these, like the buildings, are reached through handles resolved at
 * each use, so a lookup may answer null. StartThreads makes the threads due and OnThread passes
 * each one to its operation. Membership is recorded twice, in buildingList and in the building's
 * own settlement handle, so AddBuilding and RemoveBuilding update both sides. SetPlayer carries a
 * change of owner to the warehouse, the buildings and the AI.
 */
#include "game/buildings/CVXSettlement.h"

#include <algorithm>

#include "engine/core/GameTimers.h"
#include "engine/core/ISqrt.h"
#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXImage.h"
#include "engine/render/ImageLoad.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CmdDispatch.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXSettlementAI> g_SettlementAI;
TService<IVXSettlementView> g_SettlementView;

namespace {

// A class value still at its "not set" marker counts as 0.
i32 SettleClassInt(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

// A count of -1 takes the class's value.
i32 SettleOrClass(i32 given, i32 classValue) { return given == -1 ? SettleClassInt(classValue) : given; }

// An object without a script class counts as not military.
bool SettleIsMilitary(const CVXMapObj& object) {
  const CVXScriptClass* c = object.GetScriptClass();
  return c && c->IsKindOfName("Military");
}

CVXScriptObj* SettleScriptObj(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(handle));
}

// A defender of a settlement against capture: a live, visible military unit of its owner.
struct TSettleDefenderSearch {
  // Compared with GetPlayerIndex, so -1 stands for a settlement without owner.
  i32 owner = -1;
};

// Filter for FindObjectsInCircle: 1 keeps the object, 0 drops it. The argument is cast unchecked,
// so the caller must pass a TSettleDefenderSearch.
int SettleIsDefender(CVXMapObj* object, void* argument) {
  const auto* search = static_cast<const TSettleDefenderSearch*>(argument);
  auto* unit = ObjectCast<CVXScriptObj>(object);
  if (!unit || !(unit->dwFlags & MAPOBJ_UNIT) || unit->IsDead()) return 0;
  if (unit->dwFlags & SCRIPTOBJ_TEMPLATE) return 0;
  if (unit->GetPlayerIndex() != search->owner) return 0;
  return SettleIsMilitary(*unit) ? 1 : 0;
}

}  // namespace

CVXSettlement::CVXSettlement() = default;

CVXSettlement::CVXSettlement(i32 slotId, i32 playerIndex, i32 kind, i32 maxPop, i32 maxUnits, i32 maxGold,
                             i32 maxFood, i32 pop, i32 gold, i32 food, const std::string& icon)
    : CVXThreadable(WorldSyncManager(nullptr), THandleKind::SYNC) {
  // Must come before the switch, which copies the production bases out of g_SettlementConstants.
  ReadGamePlaySettings();
  switch (kind) {
    case SETTLEMENT_KIND_TOWN:
      classOfFirstBuilding = "Townhall";
      goldProduction = g_SettlementConstants.productionGoldBase;
      break;
    case SETTLEMENT_KIND_VILLAGE:
      classOfFirstBuilding = "Village";
      foodProduction = g_SettlementConstants.productionFoodBase;
      break;
    default:
      // Kinds above 3 are outposts too.
      classOfFirstBuilding = "Outpost";
      // Both productions keep their field default of 0, so an outpost yields neither gold nor
      // food.
      break;
  }
  canBeCaptured = 1;
  canBeAttacked = 1;
  id = slotId;
  maxPopulation = maxPop;
  population = pop;
  Init(playerIndex, maxUnits, maxGold, maxFood, gold, food);
  if (!icon.empty()) {
    iconName = icon;
    if (!LoadIcon() && GetLog().enabled) GetLog().PrintLine("\r\nCan't load Settlement Icon");
  }
}

// Mind the order of the last two counts: here food comes before gold, while the constructor by
// kind takes gold before food. Both are plain i32, so the compiler does not notice a swap.
CVXSettlement::CVXSettlement(i32 slotId, i32 playerIndex, const CVXScriptClass& firstBuildingClass, i32 maxPop,
                             i32 maxUnits, i32 maxGold, i32 maxFood, i32 pop, i32 food, i32 gold)
    : CVXThreadable(WorldSyncManager(nullptr), THandleKind::SYNC) {
  ReadGamePlaySettings();
  const CVXScriptClass& c = firstBuildingClass;
  classOfFirstBuilding = c.name;
  canBeCaptured = SettleClassInt(c.canBeCaptured);
  canBeAttacked = SettleClassInt(c.canBeAttacked);
  // The class value serves only as a flag: whatever is neither 0 nor unset gives the full base
  // percentage, not a multiple of it.
  goldProduction = SettleClassInt(c.producesGold) ? g_SettlementConstants.productionGoldBase : 0;
  foodProduction = SettleClassInt(c.producesFood) ? g_SettlementConstants.productionFoodBase : 0;
  id = slotId;
  maxPopulation = SettleOrClass(maxPop, c.maxPopulation);
  population = SettleOrClass(pop, c.population);
  // Init takes gold before food, so the two are passed in the opposite order to this constructor's
  // own parameters.
  Init(playerIndex, SettleOrClass(maxUnits, c.maxUnits), SettleOrClass(maxGold, c.settlementMaxGold),
       SettleOrClass(maxFood, c.settlementMaxFood), SettleOrClass(gold, c.settlementGold),
       SettleOrClass(food, c.settlementFood));
  exitInterval = SettleClassInt(c.exitInterval);
}

// Relies on the base constructor having given this object its handle, since the embedded list, the
// holder and the warehouse all refer back to the settlement by it. Only the handles of the two new
// objects are kept; the destructor resolves and deletes them.
void CVXSettlement::Init(i32 playerIndex, i32 maxUnits, i32 maxGold, i32 maxFood, i32 gold, i32 food) {
  buildingList.owned = 1;
  buildingList.EmbedIn(handle, SETTLEMENT_BUILDINGLIST_OFFSET);
  auto* newHolder = new CVXHolder(handle, maxUnits);
  newHolder->ReadGamePlaySettings();
  holder = newHolder->handle;
  auto* newWarehouse = new CVXWarehouse(handle, maxGold, maxFood, gold, food);
  newWarehouse->AfterCreate();
  warehouse = newWarehouse->handle;
  // An index outside 0..15 leaves owner null and ownerIndex at -1, so GetPlayerIndex answers -1.
  if (playerIndex >= 0 && playerIndex < PLAYER_COUNT) {
    ownerIndex = playerIndex;
    owner = g_GamePlayers->PlayerOfIndex(playerIndex);
  }
}

CVXSettlement::~CVXSettlement() {
  // The garrison goes last, after the buildings: its items fall where the
  // central building stands now.
  if (CVXHolder* garrison = GetHolder(); garrison && garrison->dropPlace == g_NoPoint) {
    // Has to be fixed before any building is erased, because GetCenterPos needs the central
    // building to resolve. A drop place that was already set is kept.
    garrison->dropPlace = GetCenterPos();
  }
  if (deleteBuildings) {
    // On a copy: each building leaves the list as it goes.
    const std::vector<THandle> members(buildingList.handles.begin(), buildingList.handles.end());
    for (THandle h : members) {
      // Only buildings that name this settlement back go with it.
      auto* building = ObjectCast<CVXBuilding>(SettleScriptObj(h));
      if (building && building->settlement == handle) building->Erase();
    }
  }
  // Buildings left behind no longer name this settlement.
  for (THandle h : buildingList.handles) {
    auto* building = ObjectCast<CVXBuilding>(SettleScriptObj(h));
    if (building && building->settlement == handle) building->settlement = HANDLE_NONE;
  }
  // Deleting null does nothing, so a blank object whose handles were never filled passes here as
  // well.
  delete GetHolder();
  delete GetWarehouse();
  if (marker) g_SettlementView->DestroyMarker(marker);
  marker = nullptr;
}

void CVXSettlement::Destroy() {
  if (g_CurrentMap) {
    for (std::unique_ptr<CVXPersistent>& slot : g_CurrentMap->GetSettlements()) {
      if (slot.get() == this) {
        // Resetting the slot deletes this very object, so the method must return without touching
        // a member. The emptied slot stays in the list and GetFreeIndex can hand it out again.
        slot.reset();
        return;
      }
    }
  }
  // Reached when no slot of the current map holds the settlement, or there is no map; the object
  // then frees itself and must have come from new.
  delete this;
}

bool CVXSettlement::LoadIcon() {
  iconImage.reset();
  std::unique_ptr<CVXImage> image;
  // LoadImage reports failure by a nonzero answer. The old image was dropped first, so a failed
  // load leaves none rather than a stale one.
  if (LoadImage(iconName.c_str(), 1, 2, 0, image) || !image) return false;
  iconImage = std::move(image);
  return true;
}

void CVXSettlement::OnThread(TVXThread& thread) {
  switch (thread.id) {
    case SETTLEMENT_THREAD_PRODUCTION:
      ProductionThread(thread);
      break;
    case SETTLEMENT_THREAD_REPAIR:
      RepairThread(thread);
      break;
    case SETTLEMENT_THREAD_GROWTH:
      GrowthThread(thread);
      break;
    case SETTLEMENT_THREAD_DECREASE:
      DecreaseThread(thread);
      break;
    case SETTLEMENT_THREAD_MARKER:
      MarkerThread(thread);
      break;
    case SETTLEMENT_THREAD_LOYALTY:
      LoyaltyThread(thread);
      break;
    case SETTLEMENT_THREAD_LOYALTY_CAP:
      LoyaltyCapThread(thread);
      break;
    default:
      ReportInvalidThread(thread.id);
      break;
  }
}

void CVXSettlement::StartThreads() {
  // The table is allocated even in the editor; only the delays below are left out there. A table
  // that already exists, such as one from an earlier call, is kept.
  if (GetThreadTableCount() == 0) AllocThreadSlots();
  if (g_WorldMode->IsEditor() || !GetThreadManager()) return;
  for (u32 threadId : {SETTLEMENT_THREAD_PRODUCTION, SETTLEMENT_THREAD_REPAIR, SETTLEMENT_THREAD_GROWTH,
                       SETTLEMENT_THREAD_DECREASE, SETTLEMENT_THREAD_MARKER, SETTLEMENT_THREAD_LOYALTY,
                       SETTLEMENT_THREAD_LOYALTY_CAP}) {
    (void)SetThreadDelay(threadId, 0);
  }
}

bool CVXSettlement::HasOutlineIconClass() const {
  const CVXBuilding* central = GetCentralBuilding();
  const CVXScriptClass* c = central ? central->GetScriptClass() : nullptr;
  return c && (c->minimapIconType == "black" || c->minimapIconType == "color");
}

void CVXSettlement::MarkerThread(TVXThread& thread) {
  (void)thread;
  MakeMarks();
}

void CVXSettlement::MakeMarks() {
  CVXBuilding* central = GetCentralBuilding();
  if (!central) return;
  // The outline icon takes precedence: with such a class no marker is made, even when an icon
  // image is loaded.
  if (HasOutlineIconClass()) {
    g_SettlementView->MakeOutlineIcon(*this);
    return;
  }
  // The test of marker prevents a second one from overwriting the pointer that the destructor
  // hands to DestroyMarker.
  if (!iconImage || marker) return;
  marker = g_SettlementView->MakeMarker(*this, central->Pos, iconImage.get());
}

// ---- membership

CVXSettlement* CVXSettlement::FromHandle(THandle h) {
  return h == HANDLE_NONE ? nullptr : ObjectCast<CVXSettlement>(HandleGet(h));
}

CVXSettlement* CVXSettlement::FromId(i32 slotId) {
  if (!g_CurrentMap || slotId < 0) return nullptr;
  auto& slots = g_CurrentMap->GetSettlements();
  // An id is a plain position in the list. An empty slot passes this test and gives null through
  // the cast.
  if (static_cast<size_t>(slotId) >= slots.size()) return nullptr;
  return ObjectCast<CVXSettlement>(slots[static_cast<size_t>(slotId)].get());
}

// With slots used, empty, used the answer is 1; with three used slots it is 3, one past the end,
// so the caller must grow the list before storing there.
i32 CVXSettlement::GetFreeIndex() {
  if (!g_CurrentMap) return 0;
  auto& slots = g_CurrentMap->GetSettlements();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) return static_cast<i32>(i);
  }
  return static_cast<i32>(slots.size());
}

void CVXSettlement::AddBuilding(THandle h) {
  auto* building = ObjectCast<CVXBuilding>(SettleScriptObj(h));
  if (!building) return;
  if (building->settlement != HANDLE_NONE) {
    // This also runs when the building already belongs here: it is taken out and appended again,
    // so it moves to the back instead of being listed twice.
    if (CVXSettlement* old = FromHandle(building->settlement)) old->RemoveBuilding(h);
  }
  buildingList.handles.push_back(h);
  if (building->IsCentralBuilding()) centralBuilding = h;
  building->settlement = handle;
}

void CVXSettlement::RemoveBuilding(THandle h) {
  auto* building = ObjectCast<CVXBuilding>(SettleScriptObj(h));
  if (!building) return;
  // Each call takes out one occurrence and answers whether it found one, so the loop ends once the
  // handle is no longer listed.
  while (buildingList.Remove(h)) {
  }
  // A building that a bad save lists twice keeps the settlement it names.
  if (building->settlement == handle) building->settlement = HANDLE_NONE;
}

CVXBuilding* CVXSettlement::GetCentralBuilding() const {
  return ObjectCast<CVXBuilding>(SettleScriptObj(centralBuilding));
}

TPoint CVXSettlement::GetCenterPos() const {
  const CVXBuilding* central = GetCentralBuilding();
  return central ? central->Pos : g_NoPoint;
}

// The search follows joining order, so of several matching buildings the one that joined first
// wins.
CVXBuilding* CVXSettlement::FindBuildingOfClassId(TClassId classId) const {
  for (THandle h : buildingList.handles) {
    CVXScriptObj* object = SettleScriptObj(h);
    if (object && object->CastTo(classId)) return ObjectCast<CVXBuilding>(object);
  }
  return nullptr;
}

std::vector<CVXBuilding*> CVXSettlement::GetBuildingObjects() const {
  std::vector<CVXBuilding*> out;
  out.reserve(buildingList.handles.size());
  for (THandle h : buildingList.handles) {
    if (auto* building = ObjectCast<CVXBuilding>(SettleScriptObj(h))) out.push_back(building);
  }
  return out;
}

CVXHolder* CVXSettlement::GetHolder() const {
  return holder == HANDLE_NONE ? nullptr : ObjectCast<CVXHolder>(HandleGet(holder));
}

CVXWarehouse* CVXSettlement::GetWarehouse() const {
  return warehouse == HANDLE_NONE ? nullptr : ObjectCast<CVXWarehouse>(HandleGet(warehouse));
}

// ---- owner

i32 CVXSettlement::GetPlayerIndex() const { return owner ? owner->ID : ownerIndex; }

void CVXSettlement::SetPlayer(i32 playerIndex) {
  // Indices from scripts and the network are checked: 0..15 only.
  if (playerIndex < 0 || playerIndex >= PLAYER_COUNT) return;
  // Old index and old owner are both taken before the fields change, as the statistics and the AI
  // need them afterwards.
  const i32 oldIndex = GetPlayerIndex();
  if (playerIndex == oldIndex) return;
  CVXPlayer* oldOwner = owner;
  CVXWarehouse* store = GetWarehouse();
  if (store) {
    // The stock must be read before ResetSupply, so that the captured gold is counted as it stood
    // under the old owner.
    g_BuildingGame->MoveGoldCaptured(oldIndex, playerIndex, store->GetStock(RESOURCE_GOLD));
    store->ResetSupply(playerIndex);
  }
  ownerIndex = playerIndex;
  owner = g_GamePlayers->PlayerOfIndex(playerIndex);
  // The qualified name calls the CVXScriptObj version directly and bypasses any override in the
  // building's class.
  for (CVXBuilding* building : GetBuildingObjects()) building->CVXScriptObj::SetPlayer(playerIndex);
  g_SettlementAI->OnSettlementOwnerChanged(*this, oldOwner, owner);
}

// ---- capture, tower fire, garrison

bool CVXSettlement::CanBeCaptured(CVXScriptObj* unit) {
  if (!canBeCaptured) return false;
  const u32 now = SyncGameTime();
  // A stamp of 0 means no query yet and skips the pause. With a stamp of 2000, queries are refused
  // up to 2499 and considered again from 2500.
  if (lastCaptureQuery != 0 && now - lastCaptureQuery < SETTLEMENT_CAPTURE_QUERY_PAUSE) return false;
  if (!unit || unit->GetPlayerIndex() == GetPlayerIndex()) return false;
  const CVXHolder* garrison = GetHolder();
  // A single handle left in the holder blocks capture; a settlement whose holder does not resolve
  // cannot be captured either.
  if (!garrison || !garrison->unitList.handles.empty()) return false;
  CVXBuilding* central = GetCentralBuilding();
  // Without a central building there is nothing to measure health, sight or distance from, so the
  // remaining rules are skipped.
  if (!central) return true;
  if (GetPlayerIndex() != SETTLEMENT_RESERVED_PLAYER_A) {
    const CVXScriptClass* c = central->GetScriptClass();
    const i64 percent = c ? SettleClassInt(c->captureHealthPercent) : 0;
    // Multiplying across avoids the rounding of a division, and 64 bits avoid overflow. With 30
    // percent and a maximum of 1000, health 300 passes (30000 against 30000) and 301 refuses. An
    // unset percentage counts as 0, so the building must have no health left.
    if (static_cast<i64>(central->health) * 100 > percent * central->maxhealth) return false;
  }
  if (g_CurrentMap && central->sight > 0) {
    // The owner's index goes into the search, so one live military unit of the owner within the
    // central building's sight is enough to refuse.
    TSettleDefenderSearch search{GetPlayerIndex()};
    TMapObjList defenders;
    g_CurrentMap->FindObjectsInCircle(defenders, central->Pos, central->sight, MAPOBJ_UNIT, &SettleIsDefender,
                                      &search, -1);
    if (!defenders.empty()) return false;
  }
  const CVXScriptClass* unitClass = unit->GetScriptClass();
  if (!unitClass || !unitClass->IsKindOfName("Catapult")) return true;
  // A catapult must have the central building within its own sight; other units that reach this
  // point pass without a distance test.
  return unit->sight >= unit->GetDistanceTo(*central);
}

// For example, 6 military and 12 others count as 6 + 10 = 16, whose root is 4; with a base rate of
// 150 that gives 4 x 150 / 100 = 6. Handles that no longer resolve are not counted.
i32 CVXSettlement::GetFireRate() const {
  const CVXHolder* garrison = GetHolder();
  if (!garrison) return 0;
  u32 military = 0;
  u32 civil = 0;
  for (THandle h : garrison->unitList.handles) {
    CVXScriptObj* unit = SettleScriptObj(h);
    if (!unit) continue;
    if (SettleIsMilitary(*unit)) {
      ++military;
    } else if (civil < 10) {
      ++civil;
    }
  }
  return static_cast<i32>(static_cast<i64>(ISqrt(civil + military)) * g_SettlementConstants.baseFireRate / 100);
}

u32 CVXSettlement::GetReloadTime() {
  const u32 now = SyncGameTime();
  // A stamp later than the clock is dropped, since the unsigned difference below would wrap to a
  // huge value.
  if (now < lastFired) lastFired = 0;
  const i32 rate = GetFireRate();
  // Callers do not fire at rate 0; a zero rate never reloads.
  if (rate <= 0) return 0;
  // The rate is shots per 1000 time units. At rate 4 the reload is 250; fired at 1000 and asked at
  // 1100, the answer is 250 + 1000 - 1100 = 150. At 1250 the last line itself gives 0.
  const u32 reload = static_cast<u32>(1000 / rate);
  if (now - lastFired > reload) return 0;
  return reload + lastFired - now;
}

void CVXSettlement::DamageGarrison(i32 amount) {
  const CVXHolder* garrison = GetHolder();
  if (!garrison || garrison->unitList.handles.empty()) return;
  const i32 count = static_cast<i32>(garrison->unitList.handles.size());
  // The draw is made only with a garrison present. It comes from the synchronised generator, so
  // adding, dropping or moving a draw shifts the later ones.
  const i32 pick = g_CmdGame->SyncRange(0, count - 1);
  CVXScriptObj* unit = SettleScriptObj(garrison->unitList.handles[static_cast<size_t>(std::clamp(pick, 0, count - 1))]);
  if (!unit) return;
  // An amount of 30 with DamageAmplify 150 becomes 45. The product is formed in 64 bits and
  // clamped, so a large amount cannot change sign.
  const i64 blow = static_cast<i64>(amount) * g_SettlementConstants.damageAmplify / 100;
  (void)unit->Damage(static_cast<i32>(std::clamp<i64>(blow, INT32_MIN, INT32_MAX)));
}

// The loop walks the vector GetBuildingObjects made, so a callback that edits buildingList does
// not upset the iteration.
void CVXSettlement::NotifyUnitEntered(THandle unit) {
  for (CVXBuilding* building : GetBuildingObjects()) building->OnUnitEntered(unit);
}

void CVXSettlement::NotifyUnitLeft(THandle unit) {
  for (CVXBuilding* building : GetBuildingObjects()) building->OnUnitLeft(unit);
}

// The registration refers to keeper, so keeper must stay declared before it: members are built in
// declaration order and destroyed in reverse, which ends the registration while the keeper still
// exists.
CVXSettlementServices::CVXSettlementServices() : keeperRegistration(g_MapSettlements, keeper) {}
