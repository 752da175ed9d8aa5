// The building: construction, the damage-state constants and hysteresis,
// damage and repair, command costs and availability, owner, visibility,
// names, copies and threads.

#include "game/buildings/CVXBuilding.h"

#include <algorithm>

#include "engine/core/GameTimers.h"
#include "engine/core/SyncGameTime.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/UnitGame.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

// A field of -1 counts as unread. LoadBuildingConstants fills only such fields, and
// ResetBuildingConstants puts the initial values back.
TVXBuildingConstants g_BuildingConstants;
// Set by the constructor when a building of that class is made; Damage compares classes with it to
// leave such towers unharmed.
CVXScriptClass* g_FakeTowerClass = nullptr;

namespace {

constexpr char BLDG_GAMEPLAY[] = "GamePlay";
// Used while no constants were read (no game, or keys missing).
constexpr TVXBuildingConstants BLDG_DEFAULT_CONSTANTS{{75, 50, 25}, 5, 0};

void BldgLogLine(const char* text, const char* key) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("\r\n %s%s", text, key);
}

// Reads one key; missing or outside 0..100 logs the message and keeps what
// was read (the built-in default when missing).
void BldgReadKey(const CHashIni& ini, const char* key, const char* message, i32 fallback, i32& out) {
  i32 value = fallback;
  const TErrorId err = ini.GetInt(BLDG_GAMEPLAY, key, value);
  // Whatever a failed read left in value is replaced by the built-in default.
  if (err) value = fallback;
  if (err || value < 0 || value > 100) BldgLogLine(message, key);
  out = value;
}

// Takes the field as a member pointer, so one place turns a missing class and the unset marker
// into 0 for all callers.
i32 BldgClassInt(const CVXScriptClass* scriptClass, i32 CVXScriptClass::*field) {
  if (!scriptClass) return 0;
  const i32 value = scriptClass->*field;
  return value == CLASS_INT_UNSET ? 0 : value;
}

bool BldgIsLocalPlayer(i32 playerIndex) { return playerIndex >= 0 && playerIndex == g_LocalPlayer->Index(); }

}  // namespace

// ------------------------------------------------------------ constants

void LoadBuildingConstants(const CHashIni* ini) {
  // Nothing is marked as read without an ini, so the next building constructed tries again.
  if (!ini) return;
  TVXBuildingConstants& c = g_BuildingConstants;
  constexpr char REQUIRED[] = "Error reading required value : ";
  // The first threshold stands for all three, which are read together.
  if (c.threshold[0] == -1) {
    BldgReadKey(*ini, "BuildingStateThreshold0", REQUIRED, BLDG_DEFAULT_CONSTANTS.threshold[0], c.threshold[0]);
    BldgReadKey(*ini, "BuildingStateThreshold1", REQUIRED, BLDG_DEFAULT_CONSTANTS.threshold[1], c.threshold[1]);
    BldgReadKey(*ini, "BuildingStateThreshold2", REQUIRED, BLDG_DEFAULT_CONSTANTS.threshold[2], c.threshold[2]);
  }
  if (c.hysteresis == -1) {
    BldgReadKey(*ini, "BuildingStateHysteresis", REQUIRED, BLDG_DEFAULT_CONSTANTS.hysteresis, c.hysteresis);
  }
  if (c.bestTargetTrigger == -1) {
    BldgReadKey(*ini, "BestTargetBuildingTriggerPercent", "Incorrect param in ConstIni : ",
                BLDG_DEFAULT_CONSTANTS.bestTargetTrigger, c.bestTargetTrigger);
  }
}

void ResetBuildingConstants() { g_BuildingConstants = TVXBuildingConstants{}; }

i32 NextDamageState(i32 old, i32 percent, const TVXBuildingConstants& c) {
  // With thresholds 75, 50, 25 a percent of 75 or more gives state 0, 50..74 gives 1, 25..49 gives
  // 2 and less gives 3.
  const i32 next = percent < c.threshold[2] ? 3 : percent < c.threshold[1] ? 2 : percent < c.threshold[0] ? 1 : 0;
  // An unknown old state has no neighbour to hold on to, and it would index outside the
  // thresholds.
  if (old < 0 || old > 3) return next;
  // One step worse must pass the threshold by the hysteresis: from state 0 with 75 and 5, 72
  // percent stays at 0 and 70 goes to 1.
  if (next == old + 1) return percent <= c.threshold[old] - c.hysteresis ? next : old;
  // One step better works the other way and uses the threshold of the new state: from 1, 78
  // percent stays and 80 returns to 0. This keeps small changes around a threshold from flipping
  // the state back and forth.
  if (next == old - 1) return percent >= c.threshold[next] + c.hysteresis ? next : old;
  // Jumps of two or more states skip the hysteresis: from 0, a fall to 40 percent gives 2 at once.
  return next;
}

// ------------------------------------------------------------ construction

CVXBuilding::CVXBuilding() = default;

CVXBuilding::CVXBuilding(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXScriptObj(scriptClass, handleKind, timerManager) {
  gt_lastfired = static_cast<i32>(SyncGameTime());
  // The first building made while a game's constants exist loads them, which must come before the
  // damage state is worked out.
  if (!g_BuildingConstants.Loaded()) LoadBuildingConstants(g_CmdGame->Constants());
  // UpdateDamageState compares with the old state, so a known one has to be set first.
  damagestate = BUILDING_INTACT;
  UpdateDamageState();
  AddFlags(MAPOBJ_BUILDING);
  if (scriptClass && (scriptClass->name == "FakeTower" || scriptClass->altid == "FakeTower")) {
    g_FakeTowerClass = scriptClass;
  }
}

CVXBuilding::~CVXBuilding() {
  // The settlement is left while this object is still a whole building; its fire points go
  // afterwards.
  if (CVXSettlement* own = GetSettlement()) own->RemoveBuilding(handle);
  DeleteFireSmokes();
}

void CVXBuilding::DeleteFireSmokes() {
  // From a taken list: a point that never took this building as its site
  // (a refused load) does not leave the list by itself.
  std::vector<CVXFireSmokePoint*> owned;
  // With the member list emptied first, a point that takes itself off that list while being
  // deleted cannot disturb the loop.
  owned.swap(firesmokes);
  for (CVXFireSmokePoint* point : owned) delete point;
}

bool CVXBuilding::IsCentralBuilding() const {
  return BldgClassInt(ScriptClass, &CVXScriptClass::isCentralBuilding) != 0;
}

CVXSettlement* CVXBuilding::GetSettlement() const {
  return settlement == HANDLE_NONE ? nullptr : CVXSettlement::FromHandle(settlement);
}

CVXWarehouse* CVXBuilding::GetWarehouse() const {
  CVXSettlement* own = GetSettlement();
  return own ? own->GetWarehouse() : nullptr;
}

CHandleObject* CVXBuilding::GetHolder() {
  CVXSettlement* own = GetSettlement();
  return own ? own->GetHolder() : nullptr;
}

void CVXBuilding::SetSettlement(i32 index) {
  // An index without a settlement changes nothing; the building stays where it is.
  if (CVXSettlement* target = CVXSettlement::FromId(index)) target->AddBuilding(handle);
}

// ------------------------------------------------------------ damage states

void CVXBuilding::UpdateDamageState() {
  if (maxhealth <= 0) return;  // no health to lose: the state stays
  // Truncated, so 149 of 200 is 74 percent and already below a threshold of 75. The product is
  // taken in 64 bits.
  const i32 percent = static_cast<i32>(i64{health} * 100 / maxhealth);
  const TVXBuildingConstants& constants = g_BuildingConstants.Loaded() ? g_BuildingConstants : BLDG_DEFAULT_CONSTANTS;
  const i32 old = damagestate;
  const i32 next = NextDamageState(old, percent, constants);
  if (next == old) return;
  // Stored before the steps below, since Break reads the member again and the scripts it starts
  // may do so too.
  damagestate = next;
  if (const TVXEntityDesc* entity = GetEntity()) {
    const i32 count = BuildingEntityStateCount(*entity);
    // An entity with fewer pictures than states shows its last one: state 3 with a count of 3
    // plays animation 2.
    if (count > 0) (void)SetAnim(std::min(next, count - 1), true);
  }
  if (dwFlags & MAPOBJ_SELECTED) g_CmdUserInput->ApplySelection(1);
  // In the editor the picture changes, but no break command runs and no repair is reported.
  if (g_WorldMode->IsEditor()) return;
  // The state did change, so at most one of these two calls runs: entering the broken state or
  // leaving it.
  if (next == BUILDING_BROKEN) Break();
  if (old == BUILDING_BROKEN) OnRepaired();
}

void CVXBuilding::Break() {
  if (CVXCmd* broken = CreateCommand(this, "broken", CMDKIND_VOID)) {
    // A command that was not accepted still belongs to this method and is freed here.
    if (!ExecCommand(broken, true)) delete broken;
  }
  // The command may have changed the state already; a building that is no longer broken gets no
  // fires.
  if (damagestate != BUILDING_BROKEN) return;
  TPoint points[BUILDING_FIRE_POINTS_BREAK];
  const u32 count = BuildingEntityPoints(ENTITY_POINT_FIRE, points, BUILDING_FIRE_POINTS_BREAK);
  for (u32 i = 0; i < count; ++i) {
    TPoint at;
    // Fire points that have no place on the map are passed over.
    if (EntityPointToMap(points[i].x, points[i].y, false, at)) AddFireSmokeAt(at.x, at.y, 0);
  }
}

// ------------------------------------------------------------ damage and repair

bool CVXBuilding::Damage(i32 amount) {
  // The null test comes first, as otherwise a building without a class would match an unset tower
  // class.
  if (g_FakeTowerClass && ScriptClass == g_FakeTowerClass) return false;
  if (amount <= 0) return false;
  i32 take = amount;
  CVXSettlement* own = GetSettlement();
  if (IsCentralBuilding()) {
    // A central building takes the part that matches its remaining health, and the garrison takes
    // the rest: 40 damage at health 150 of 200 is 30 for the building and 10 for the garrison.
    // Without a settlement the rest is dropped.
    const i32 share = maxhealth > 0 ? static_cast<i32>(i64{amount} * health / maxhealth) : amount;
    if (own && amount - share > 0) own->DamageGarrison(amount - share);
    // Truncation may leave a share of 0, as 3 damage at 50 of 200 does. At least 1 is taken, so
    // small blows still wear the building down.
    take = std::max(share, 1);
  }
  // Kept for the population loss below, which needs the health on both sides of the blow.
  const i32 before = health;
  (void)CVXScriptObj::Damage(take);
  // Adds the damage dealt, even where it exceeds the health that was left, and stops at the
  // largest i32.
  damagetaken = static_cast<i32>(std::min<i64>(i64{damagetaken} + take, INT32_MAX));
  const i32 bonus = BldgClassInt(ScriptClass, &CVXScriptClass::housePopBonus);
  if (bonus != 0 && maxhealth > 0 && own) {
    const i64 oldShare = i64{bonus} * before / maxhealth;
    const i64 newShare = i64{bonus} * health / maxhealth;
    // Population falls by twice the drop in the health-scaled bonus. Bonus 10 with health going
    // from 200 to 150 of 200 gives shares 10 and 7, so the change is -6.
    const i64 change = 2 * (newShare - oldShare);
    const i64 population = std::max<i64>(i64{own->population} + change, 0);
    // Counts only those really removed: with a population of 4 and a change of -6, 4 have died and
    // the population is 0.
    const i64 removed = i64{own->population} - population;
    own->population = static_cast<i32>(population);
    if (removed > 0) own->popDied = static_cast<i32>(std::min<i64>(i64{own->popDied} + removed, INT32_MAX));
  }
  UpdateDamageState();
  // A building breaks through its damage state instead of dying by the blow, so callers such as
  // CVXArrowShot::Hit never count a kill here.
  return false;
}

i32 CVXBuilding::Repair(i32 points) {
  const bool autoRepair = BldgClassInt(ScriptClass, &CVXScriptClass::autoRepair) != 0;
  // A broken building gains nothing unless its class repairs itself.
  if (damagestate == BUILDING_BROKEN && !autoRepair) return 0;
  // 64 bits: the missing health of a health far below zero (a damaged save)
  // does not wrap; the gain stays within what is missing, so the sum fits.
  const i64 missing = std::clamp<i64>(i64{maxhealth} - health, 0, INT32_MAX);
  // 50 points with 30 missing gain 30, and negative points gain 0.
  const i32 gain = std::clamp(points, 0, static_cast<i32>(missing));
  SetHealth(health + gain);
  // May lead out of the broken state, which reports OnRepaired.
  UpdateDamageState();
  return gain;
}

// ------------------------------------------------------------ costs

bool CVXBuilding::PayCommandCost(CVXCmd& command) {
  const TVXCmdInfo* info = command.cmd;
  // A command without a description costs nothing.
  if (!info) return true;
  CVXSettlement* own = GetSettlement();
  CVXWarehouse* store = own ? own->GetWarehouse() : nullptr;
  const char* lack = nullptr;
  // Everything is checked before anything is taken, so a refusal leaves stock and population
  // untouched. No settlement or no warehouse is reported as a lack of gold.
  if (!store || store->stock[RESOURCE_GOLD] < info->costGold) {
    lack = BUILDING_GOLD_LACK;
  } else if (store->stock[RESOURCE_FOOD] < info->costFood) {
    // The minimum population must remain after paying: a cost of 5 with a minimum of 10 needs 15
    // people. A cost of 0 skips the test, even below the minimum.
    lack = BUILDING_FOOD_LACK;
  } else if (info->costPop != 0 && i64{own->population} < i64{info->costPop} + g_SettlementConstants.minPopulation) {
    lack = BUILDING_POP_LACK;
  }
  const i32 owner = GetPlayerIndex();
  if (lack) {
    // Other players' refusals stay silent on this machine.
    if (BldgIsLocalPlayer(owner)) PostNotification(lack, "", Pos.x, Pos.y);
    return false;
  }
  // The statistics get the amounts the warehouse answers, not the listed costs. A store implies a
  // settlement, so own is not null here.
  const i32 gold = store->TakeResource(info->costGold, RESOURCE_GOLD);
  const i32 food = store->TakeResource(info->costFood, RESOURCE_FOOD);
  g_BuildingGame->AddSpent(owner, static_cast<u32>(gold), static_cast<u32>(food));
  own->population -= info->costPop;
  if (!info->scriptClass.empty() && g_SCRegistry && g_SCRegistry->FindClass(info->scriptClass.c_str())) {
    g_BuildingGame->AddClassGold(owner, info->scriptClass, static_cast<u32>(gold));
  }
  return true;
}

void CVXBuilding::RefundCommandCost(CVXCmd& command) {
  const TVXCmdInfo* info = command.cmd;
  CVXSettlement* own = GetSettlement();
  CVXWarehouse* store = own ? own->GetWarehouse() : nullptr;
  // Without a warehouse nothing is given back, population included.
  if (!info || !store) return;
  store->AddResource(info->costGold, RESOURCE_GOLD);
  store->AddResource(info->costFood, RESOURCE_FOOD);
  const i32 owner = GetPlayerIndex();
  // Negative costs count as 0, because the cast to u32 would turn -1 into 4294967295.
  g_BuildingGame->RefundSpent(owner, static_cast<u32>(std::max(info->costGold, 0)), static_cast<u32>(std::max(info->costFood, 0)));
  own->population += info->costPop;
  g_BuildingGame->SubClassGold(owner, info->scriptClass, static_cast<u32>(std::max(info->costGold, 0)));
}

bool CVXBuilding::IsCommandEnabled(i32 id) const {
  const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->GetUICmd(id) : nullptr;
  if (!info) return false;
  const bool repair = info->IsRepair();
  // A broken building takes only a repair command, and not even that while it is under repair or
  // when its class repairs itself. In the other states repair is refused. What passes still needs
  // the base class's consent.
  if (damagestate == BUILDING_BROKEN) {
    const bool autoRepair = BldgClassInt(ScriptClass, &CVXScriptClass::autoRepair) != 0;
    if (!repair || autoRepair || method == "repair") return false;
  } else if (repair) {
    return false;
  }
  return CVXScriptObj::IsCommandEnabled(id);
}

// ------------------------------------------------------------ owner and notices

void CVXBuilding::SetPlayer(i32 index) {
  // A member of a settlement does not change owner alone: the whole settlement is asked to, and
  // the base call serves only buildings without one.
  if (CVXSettlement* own = GetSettlement()) {
    own->SetPlayer(index);
    return;
  }
  CVXScriptObj::SetPlayer(index);
}

void CVXBuilding::OnAttacked(CVXScriptObj* attacker) {
  (void)attacker;
  if (BldgIsLocalPlayer(GetPlayerIndex())) PostNotification(BUILDING_ATTACKED, "", Pos.x, Pos.y);
}

// ------------------------------------------------------------ visibility and names

namespace {

// sin and cos of i x 0.628 radians for i = 0..9, scaled by 2^30 and rounded.
// At this scale every radius below 36,000 truncates to the same offsets as
// the double products would.
constexpr i64 SIGHT_RING[BUILDING_SIGHT_RING_POINTS][2] = {
    {0, 1073741824},
    {630852877, 868876373},
    {1020977571, 332454964},
    {1021505762, -330828479},
    {632235896, -867870542},
    {1710098, -1073740462},
    {-629468259, -869880001},
    {-1020446791, -334080605},
    {-1022031361, 329201156},
    {-633617310, 866862509},
};
constexpr u32 SIGHT_RING_SHIFT = 30;

// value x radius / 2^30, truncated towards zero as a cast of the double
// product is; |value| <= 2^30 keeps the product inside 64 bits.
i32 SightRingScale(i64 value, i32 radius) {
  const i64 product = value * radius;
  // The shift is done on the magnitude, because shifting a negative number rounds downwards:
  // -999.998 has to become -999, not -1000.
  const i64 magnitude = (product < 0 ? -product : product) >> SIGHT_RING_SHIFT;
  return static_cast<i32>(product < 0 ? -magnitude : magnitude);
}

}  // namespace

TPoint BuildingSightRingOffset(u32 index, i32 radius) {
  // An index past the ring answers the centre itself instead of reading outside the table.
  if (index >= BUILDING_SIGHT_RING_POINTS) return {0, 0};
  // Index 5 at radius 1000 gives {1, -999}.
  return {SightRingScale(SIGHT_RING[index][0], radius), SightRingScale(SIGHT_RING[index][1], radius)};
}

bool CVXBuilding::IsVisibleToPlayer(i32 playerIndex) {
  if (playerIndex < 0 || playerIndex >= 16) return false;
  // The owner and players whose view flags cover the owner see the building, whatever fog or
  // exploration say.
  if ((dwFlags & g_WorldPlayers->SeeFlags(playerIndex)) & MAPOBJ_OWNER_MASK) return true;
  if ((dwFlags & MAPOBJ_RESTRICTED) || Pos == g_NoPoint || !g_CurrentMap) return false;
  const i32 radius = BldgClassInt(ScriptClass, &CVXScriptClass::radius);
  if (g_WorldVisibles->IsFogShown()) {
    const CVXPlayer* viewerRecord = g_GamePlayers->PlayerOfIndex(playerIndex);
    const u32 viewFlags = viewerRecord ? viewerRecord->viewflags : 0;
    // A viewer with no owner flags has no seers, so the search is not started with an empty mask.
    if ((viewFlags & MAPOBJ_OWNER_MASK) == 0) return false;
    struct TBldgSight {
      CVXBuilding* building;
    } bldgSight{this};
    // A lambda without captures can be passed as a plain function pointer; the building travels
    // through the argument instead.
    const auto sees = [](CVXMapObj* candidate, void* argument) -> int {
      auto* seer = ObjectCast<CVXScriptObj>(candidate);
      const auto* s = static_cast<const TBldgSight*>(argument);
      // The building does not count as its own seer, and neither do the dead. Each candidate's own
      // sight decides.
      return seer && seer != s->building && !seer->IsDead() && seer->IsInSight(*s->building);
    };
    TMapObjList seers;
    // The circle only gathers candidates, with the sum taken in 64 bits so that a huge class
    // radius does not wrap.
    const i32 reach = static_cast<i32>(std::min<i64>(i64{radius} + 1024, INT32_MAX));
    g_CurrentMap->FindObjectsInCircle(seers, Pos, reach, viewFlags & MAPOBJ_OWNER_MASK, sees, &bldgSight, -1);
    return !seers.empty();
  }
  // Without fog, exploration decides: the centre, or one point of the ring at the class's radius,
  // has to be explored. A large building thus shows once its edge is known.
  CVXExploration& explored = g_CurrentMap->GetExploration();
  const u32 viewer = static_cast<u32>(playerIndex);
  if (explored.IsExplored(Pos, viewer)) return true;
  const TRect& bounds = g_CurrentMap->GetBounds();
  for (u32 i = 0; i < BUILDING_SIGHT_RING_POINTS; ++i) {
    const TPoint offset = BuildingSightRingOffset(i, radius);
    // 64 bits keep the sum from wrapping near the ends of the i32 range; the bounds test below
    // makes the later casts fit.
    const i64 x = i64{Pos.x} + offset.x;
    const i64 y = i64{Pos.y} + offset.y;
    // Ring points outside the map are skipped, so IsExplored is asked only about places inside the
    // bounds.
    if (x < bounds.left || x > bounds.right || y < bounds.top || y > bounds.bottom) continue;
    if (explored.IsExplored({static_cast<i32>(x), static_cast<i32>(y)}, viewer)) return true;
  }
  return false;
}

std::string CVXBuilding::GetDisplayName() const {
  if (username.empty()) return CVXScriptObj::GetDisplayName();
  const std::string translated = g_UnitGame->TranslateUnitName(username);
  // A name without a translation is shown as it is written.
  return translated.empty() ? username : translated;
}

// ------------------------------------------------------------ copies and threads

CVXMapObj* CVXBuilding::Clone() {
  auto* copy = new CVXBuilding(ScriptClass);
  copy->InitMaxScripts();
  return CopyStateTo(*copy);
}

CVXMapObj* CVXBuilding::CopyStateTo(CVXMapObj& other) {
  CVXScriptObj::CopyStateTo(other);
  auto* copy = ObjectCast<CVXBuilding>(&other);
  // A target that is not a building gets the script object's part only.
  if (!copy) return &other;
  // The copy of a central building founds a settlement of its own; any other copy joins the
  // settlement of its original.
  if (IsCentralBuilding() && ScriptClass && g_CurrentMap) {
    // The number of settlements is the index the new one gets: with 5 present its id is 5. It has
    // to be read before the push.
    const i32 id = static_cast<i32>(g_CurrentMap->GetSettlements().size());
    auto founded = std::make_unique<CVXSettlement>(id, GetPlayerIndex(), *ScriptClass, -1, -1, -1, -1, -1, -1, -1);
    // The plain pointer is taken before the move, which leaves founded empty.
    CVXSettlement* made = founded.get();
    g_CurrentMap->GetSettlements().push_back(std::move(founded));
    made->AddBuilding(copy->handle);
    made->StartThreads();
  } else if (CVXSettlement* own = GetSettlement()) {
    own->AddBuilding(copy->handle);
  }
  // Assigned directly and not through UpdateDamageState, so copying a broken building runs no
  // break command here.
  copy->damagestate = damagestate;
  return &other;
}

void CVXBuilding::InitMaxScripts() {
  CVXScriptObj::InitMaxScripts();
  // Delay 0 makes the first fire pass due at once. Without a thread manager there is nothing to
  // arm.
  if (GetThreadManager()) (void)SetThreadDelay(BUILDING_FIRE_THREAD_ID, 0);
}

void CVXBuilding::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_BUILDING_THREAD_CASES
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXBuilding::FireSmokeThread() {
  if (g_WorldMode->IsEditor()) return;
  // 64 bits: the missing health of a health far below zero (a damaged save)
  // does not wrap; it saturates at the largest amount.
  const i64 missing = i64{BldgClassInt(ScriptClass, &CVXScriptClass::maxHealth)} - health;
  // Measured against the class's maximum, not the building's own: class 200 with health 150
  // spreads 50. Health above the class value gives a negative amount.
  SpreadFireSmoke(static_cast<i32>(std::clamp<i64>(missing, INT32_MIN, INT32_MAX)));
}
