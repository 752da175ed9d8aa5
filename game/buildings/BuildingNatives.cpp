// The script functions of the Building type and the Stonehenge spells.

#include "game/buildings/BuildingNatives.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "engine/core/SyncGameTime.h"
#include "engine/render/LocalPlayer.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingFight.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/buildings/TownHallSpells.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

// The spell functions below reach the town halls' spells and the AI's players only through these
// two services.
TService<IVXTownHallSpells> g_TownHallSpells;
TService<IVXBuildingSpellGame> g_BuildingSpellGame;

namespace {

// Short forms of the script types for the signatures registered at the end.
constexpr TScriptType BN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType BN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType BN_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType BN_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType BN_BLD = SCRIPT_TYPE_BUILDING;
constexpr TScriptType BN_VOID = SCRIPT_TYPE_VOID;

// The global spells' ids.
constexpr i32 BN_FIRST_SPELL = 1;
// BldGlobalSpellStart ignores ids outside 1..7.
constexpr i32 BN_LAST_SPELL = 7;
// Gold Golden Rain shares out, food Starvation takes, damage Final Sacrifice deals.
constexpr i32 BN_GOLDEN_RAIN_GOLD = 300;
constexpr i32 BN_STARVATION_FOOD = 20;
constexpr i32 BN_SACRIFICE_DAMAGE = 40;
// Wind of Wisdom's limit without "WindOfWisdomLimit".
constexpr i32 BN_WISDOM_LIMIT = 40;
// Teuton Disaster: the units' player, the step of the level, the units
// without "TeutonDisasterCount", the AI's profile and mode.
constexpr i32 BN_TEUTON_PLAYER = 14;
constexpr u32 BN_TEUTON_STEP = 1200000;
// Reached after three full steps, since each step adds 4 levels.
constexpr i32 BN_TEUTON_MAX_LEVEL = 12;
constexpr i32 BN_TEUTON_COUNT = 4;
constexpr i32 BN_TEUTON_AI_MODE = 3;

// Null when the reference gives no building; the callers then still push their default result, so
// the script's stack stays balanced.
CVXBuilding* BldSelf(const TScriptObjRef& ref, const char* function) { return NativeSelf<CVXBuilding>(ref, function); }

bool BldKindOf(const CVXMapObj& object, const char* kind) {
  const CVXScriptClass* cls = object.GetScriptClass();
  return cls && cls->IsKindOfName(kind);
}

// The member pointer lets one helper read any i32 field of the class. A missing class and an unset
// field both give 0, so callers cannot tell them from a real 0.
i32 BldClassInt(const CVXBuilding& building, i32 CVXScriptClass::*field) {
  const CVXScriptClass* cls = building.GetScriptClass();
  return cls && cls->*field != CLASS_INT_UNSET ? cls->*field : 0;
}

bool BldWaterObject(const CVXMapObj& object) {
  const CVXScriptClass* cls = object.GetScriptClass();
  return cls && cls->waterUnit != CLASS_INT_UNSET && cls->waterUnit != 0;
}

// A "GamePlay" constant; fallback when it is missing or unreadable.
i32 BldGamePlayInt(const char* key, i32 fallback) {
  i32 value = 0;
  const CHashIni* ini = g_CmdGame->Constants();
  // GetInt returns nonzero when it fails, so a true result means the fallback.
  if (!ini || ini->GetInt("GamePlay", key, value)) return fallback;
  return value;
}

// Every object of the current map, in the map's order.
TMapObjList BldAllObjects() {
  // Walks the whole map on each call and gives an empty list when no map is loaded.
  TMapObjList all;
  if (g_CurrentMap) g_CurrentMap->FindObjectsInRect(all, g_CurrentMap->GetBounds(), 0xFFFFFFFF, nullptr, nullptr, -1);
  return all;
}

// The warehouse of a building of the kinds the economy spells reach, null otherwise.
CVXWarehouse* BldEconomyWarehouse(const CVXMapObj& object) {
  // The const_cast is needed because the spells change the warehouse they get from an object
  // passed as const.
  const auto* building = ObjectCast<CVXBuilding>(const_cast<CVXMapObj*>(&object));
  if (!building) return nullptr;
  const bool paid =
      BldKindOf(*building, "BaseVillage") || BldKindOf(*building, "BaseTownhall") || BldKindOf(*building, "Outpost");
  if (!paid) return nullptr;
  return building->GetSettlement() ? building->GetWarehouse() : nullptr;
}

bool BldIsStonehenge(const CVXBuilding& building) { return BldKindOf(building, "Stonehenge"); }

// A mage of the spells: a live script object of kind "BaseMage", no template.
bool BldIsMage(const CVXScriptObj& object) {
  // Templates are left out, so they are neither counted by CountMages nor hurt by Final Sacrifice.
  return BldKindOf(object, "BaseMage") && !(object.dwFlags & SCRIPTOBJ_TEMPLATE) && !object.IsDead();
}

// Whether the object's current command is "globalspell" at the hall.
bool BldCastsAt(const CVXScriptObj& object, const CVXBuilding& hall) {
  // Only the command at index 0 counts; a spell command waiting behind another does not make the
  // object a caster.
  const auto* front = ObjectCast<CVXCmdObject>(object.GetCommand(0));
  return front && front->method == "globalspell" && front->handle == hall.handle;
}

}  // namespace

// ---- the Stonehenge spells

void StonehengeWindOfWisdom(CVXBuilding& caster, i32 levels) {
  // Zero or negative levels do nothing, so the spell cannot lower a unit.
  if (!BldIsStonehenge(caster) || levels <= 0) return;
  i32 limit = BldGamePlayInt("WindOfWisdomLimit", 0);
  // A limit of 0, whether missing or written so, means 40. Other values are forced into range: -5
  // becomes 1.
  limit = limit == 0 ? BN_WISDOM_LIMIT : std::clamp(limit, 1, UNIT_MAX_LEVEL);
  for (CVXMapObj* object : BldAllObjects()) {
    auto* unit = ObjectCast<CVXUnit>(object);
    if (!unit || !BldKindOf(*unit, "Unit")) continue;
    const i32 level = CVXUnit::GetLevelForExperience(unit->experience);
    // Units already at or above the limit are skipped, because the min below would otherwise pull
    // them down to it.
    if (level >= limit) continue;
    // Summed in 64 bits because levels comes from a script and may be huge. Level 38 plus 5 with
    // limit 40 gives 40.
    const i32 raised = static_cast<i32>(std::min<i64>(i64{level} + levels, limit));
    unit->SetExperience(CVXUnit::GetExperienceForLevel(raised), true);
  }
}

// Pays and counts in one walk: a divisor of 0 or less pays nothing and only counts, which is how
// GetGoldenRainObjects uses it. The count is of buildings, not of settlements.
i32 StonehengeGoldenRain(CVXBuilding& caster, i32 divisor) {
  if (!BldIsStonehenge(caster)) return 0;
  i32 count = 0;
  for (CVXMapObj* object : BldAllObjects()) {
    CVXWarehouse* store = BldEconomyWarehouse(*object);
    if (!store) continue;
    ++count;
    // Integer division drops the rest: a divisor of 7 gives 42 gold each, and one above 300 gives
    // 0.
    if (divisor > 0) store->AddResource(BN_GOLDEN_RAIN_GOLD / divisor, RESOURCE_GOLD);
  }
  return count;
}

void StonehengeStarvation(CVXBuilding& caster) {
  if (!BldIsStonehenge(caster)) return;
  for (CVXMapObj* object : BldAllObjects()) {
    // Buildings lose food from their warehouse and are done; everything else goes on to the wagon
    // test.
    if (CVXWarehouse* store = BldEconomyWarehouse(*object)) {
      (void)store->TakeResource(BN_STARVATION_FOOD, RESOURCE_FOOD);
      continue;
    }
    auto* wagon = ObjectCast<CVXUnit>(object);
    if (!wagon || !BldKindOf(*wagon, "Wagon") || (wagon->dwFlags & SCRIPTOBJ_TEMPLATE)) continue;
    if (g_CarrierCargo->CargoType(*wagon) != RESOURCE_FOOD) continue;
    const i32 amount = g_CarrierCargo->CargoAmount(*wagon);
    // A load smaller than the loss ends at 0, not below: 15 food becomes 0, 50 becomes 30.
    g_CarrierCargo->SetCargo(*wagon, RESOURCE_FOOD, std::max(0, amount - BN_STARVATION_FOOD));
  }
}

void StonehengeFinalSacrifice(CVXBuilding& caster) {
  if (!BldIsStonehenge(caster)) return;
  std::vector<THandle> victims;
  // Accepts null, since both walks hand over the result of a cast unchecked. A druid now casting
  // the global spell at this very building is spared.
  auto consider = [&](CVXScriptObj* object) {
    // Only druids give their lives; other mages are spared.
    if (object && ObjectCast<CVXDruid>(object) && BldIsMage(*object) && !BldCastsAt(*object, caster)) {
      victims.push_back(object->handle);
    }
  };
  for (CVXMapObj* object : BldAllObjects()) consider(ObjectCast<CVXScriptObj>(object));
  // The holders' unit lists are walked as well as the map, so druids listed inside a holder are
  // considered too.
  for (THandle holderHandle : g_HolderList) {
    const auto* holder = ObjectCast<CVXHolder>(HandleGet(holderHandle));
    if (!holder) continue;
    for (THandle unit : holder->unitList.handles) consider(ObjectCast<CVXScriptObj>(HandleGet(unit)));
  }
  // The blows come after the walk: a mage that dies leaves the lists.
  for (THandle handle : victims) {
    // Each handle is resolved again just before its blow, because an earlier blow may have removed
    // the object.
    if (auto* mage = ObjectCast<CVXScriptObj>(HandleGet(handle))) (void)mage->Damage(BN_SACRIFICE_DAMAGE);
  }
}

i32 TeutonDisasterLevel(u32 gameTime) {
  // A scenario may fix the level in its environment.
  const i32 given = g_Environment ? g_Environment->ReadInt("/TeutonDisasterLevel") : 0;
  // A level from the environment is returned as it is, without the 1..12 clamp. 0 means that none
  // was given.
  if (given != 0) return given;
  // The division comes first, so only full steps count: a time of 3000000 holds 2 steps and gives
  // level 8. Before the first step ends the result is 0, which the clamp raises to 1.
  const i64 level = 4 * i64{gameTime / BN_TEUTON_STEP};
  return static_cast<i32>(std::clamp<i64>(level, 1, BN_TEUTON_MAX_LEVEL));
}

// Hands each settlement whose central building is a "TTent" to the Teuton player, replaces the
// units inside with fresh ones of the disaster's level, and makes sure the AI runs that player.
void StonehengeTeutonDisaster(CVXBuilding& caster) {
  if (!BldIsStonehenge(caster) || !g_CurrentMap) return;
  const i32 level = TeutonDisasterLevel(SyncGameTime());
  const i32 count = std::max(0, BldGamePlayInt("TeutonDisasterCount", BN_TEUTON_COUNT));
  const i32 experience = CVXUnit::GetExperienceForLevel(level);
  // The tents are gathered first, so no settlement changes its player while the map's list is
  // being walked.
  std::vector<CVXSettlement*> tents;
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    const CVXBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
    if (central && BldKindOf(*central, "TTent")) tents.push_back(settlement);
  }
  for (CVXSettlement* settlement : tents) {
    // Done before the holder test, so a tent without a holder changes hands as well but gets no
    // units.
    settlement->SetPlayer(BN_TEUTON_PLAYER);
    CVXHolder* holder = settlement->GetHolder();
    if (!holder) continue;
    // A copy, because erasing a unit can change the holder's own list during the loop.
    const std::vector<THandle> inside(holder->unitList.handles.begin(), holder->unitList.handles.end());
    for (THandle handle : inside) {
      if (auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle))) unit->Erase();
    }
    for (i32 n = 0; n < count; ++n) {
      CVXMapObj* made = nullptr;
      // With a count of 4, two of each kind are made; with 5, two "TeutonMetal" and three
      // "TeutonArcher".
      const char* className = n < count / 2 ? "TeutonMetal" : "TeutonArcher";
      // Instantiate returns nonzero on failure. The unit is then left out and the loop goes on, so
      // a tent may get fewer than count.
      if (!g_SCRegistry || g_SCRegistry->Instantiate(className, &made) || !made) continue;
      auto* unit = ObjectCast<CVXUnit>(made);
      if (!unit) {
        // A class that does not make a unit is of no use here, so the object is deleted before the
        // next try.
        delete made;
        continue;
      }
      // The registry made it with its scripts sized and started.
      unit->SetPlayer(BN_TEUTON_PLAYER);
      unit->SetExperience(experience, true);
      // Called after the player and the experience are set, so the AI meets the unit with its
      // final owner and level.
      g_QueryProgram->AIOnUnitAdded(unit);
      (void)unit->EnterHolder(holder->handle, true);
    }
  }
  // A later disaster finds the AI already running the player and leaves its profile and mode
  // alone.
  if (!g_BuildingSpellGame->AIRunsPlayer(BN_TEUTON_PLAYER)) {
    g_BuildingSpellGame->AITakeOverPlayer(BN_TEUTON_PLAYER, "_Teuton", BN_TEUTON_AI_MODE);
  }
}

// Counts living mages within the caster's sight that the local player controls. As it depends on
// the local player, the result can differ between machines in the same game.
i32 StonehengeCountMages(CVXBuilding& caster) {
  if (!BldIsStonehenge(caster) || !g_CurrentMap || caster.Pos == g_NoPoint) return 0;
  const CVXPlayer* local = g_GamePlayers->PlayerOfIndex(g_LocalPlayer->Index());
  const u32 control = local ? local->controlflags : 0;
  // With no control flags no object could pass the test below, so the search is skipped.
  if (control == 0) return 0;
  TMapObjList near;
  // A class without a sight value gives a radius of 0.
  g_CurrentMap->FindObjectsInCircle(near, caster.Pos, BldClassInt(caster, &CVXScriptClass::sight), control, nullptr,
                                    nullptr, -1);
  i32 count = 0;
  for (CVXMapObj* object : near) {
    const auto* mage = ObjectCast<CVXScriptObj>(object);
    if (mage && (mage->dwFlags & control) && BldIsMage(*mage)) ++count;
  }
  return count;
}

namespace {

// ---- forms of the plain functions

template <TNativeName NAME, auto QUERY, bool NONE = false>
i32 BldBoolQuery(TScriptStack& s, const void*) {
  // NONE is the answer when the reference gives no building. Something is pushed either way,
  // because the script expects a result on the stack.
  CVXBuilding* building = BldSelf(s.PopRef(), NAME.text);
  s.PushBool(building ? QUERY(*building) : NONE);
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, auto QUERY>
i32 BldIntQuery(TScriptStack& s, const void*) {
  CVXBuilding* building = BldSelf(s.PopRef(), NAME.text);
  s.Push<i32>(building ? QUERY(*building) : 0);
  return SCRIPT_CONTINUE;
}

// QUERY answers a handle.
template <TNativeName NAME, auto QUERY>
i32 BldObjQuery(TScriptStack& s, const void*) {
  CVXBuilding* building = BldSelf(s.PopRef(), NAME.text);
  // Without a building the script gets an empty reference.
  s.PushRef({building ? static_cast<THandle>(QUERY(*building)) : HANDLE_NONE, 0});
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, auto ACTION>
i32 BldVoidAction(TScriptStack& s, const void*) {
  // A void function pushes nothing, even when the building is missing.
  if (CVXBuilding* building = BldSelf(s.PopRef(), NAME.text)) ACTION(*building);
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, auto ACTION>
i32 BldIntAction(TScriptStack& s, const void*) {
  // Arguments come off the stack in reverse, the last one first. The value is popped even if the
  // building turns out to be missing, so nothing is left behind.
  const i32 value = s.Pop<i32>();
  if (CVXBuilding* building = BldSelf(s.PopRef(), NAME.text)) ACTION(*building, value);
  return SCRIPT_CONTINUE;
}

void BldPushPoint(TScriptStack& s, TPoint p) { s.PushPoint({p.x, p.y}); }

// Building, Unit -> point.
i32 BldGetEnterPoint(TScriptStack& s, const void*) {
  auto* unit = ObjectCast<CVXMapObj>(ScriptRefObject(s.PopRef()));
  CVXBuilding* building = BldSelf(s.PopRef(), "Building::GetEnterPoint");
  // Each missing side falls back on the other: without a building the unit's own position is
  // returned, without a unit the building's, and (0, 0) when both are missing.
  if (!building) {
    BldPushPoint(s, unit ? unit->Pos : TPoint{0, 0});
  } else if (!unit) {
    BldPushPoint(s, building->Pos);
  } else {
    BldPushPoint(s, building->GetEnterPoint(BldWaterObject(*unit), unit->Pos.x, unit->Pos.y));
  }
  return SCRIPT_CONTINUE;
}

// Building, Obj, point -> point. An object that does not resolve takes the ground list.
i32 BldGetExitPointFor(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  auto* object = ObjectCast<CVXMapObj>(ScriptRefObject(s.PopRef()));
  CVXBuilding* building = BldSelf(s.PopRef(), "Building::GetExitPoint");
  const TPoint near{p.x, p.y};
  // Without a building the script gets its own point back.
  BldPushPoint(s, building ? building->GetExitPoint(object && BldWaterObject(*object), near) : near);
  return SCRIPT_CONTINUE;
}

// Building, point, bool water -> point.
i32 BldGetExitPointList(TScriptStack& s, const void*) {
  const bool water = s.PopBool();
  const TScriptPoint p = s.PopPoint();
  CVXBuilding* building = BldSelf(s.PopRef(), "Building::GetExitPoint");
  const TPoint near{p.x, p.y};
  BldPushPoint(s, building ? building->GetExitPoint(water, near) : near);
  return SCRIPT_CONTINUE;
}

// A broken building without "auto_repair" rises to the broken threshold
// plus the hysteresis plus one percent.
void BldRepair(CVXBuilding& building) {
  // An unset "auto_repair" reads as 0 and so counts as not having it.
  if (building.GetDamageState() != BUILDING_BROKEN || BldClassInt(building, &CVXScriptClass::autoRepair) != 0) return;
  const TVXBuildingConstants& c = g_BuildingConstants;
  // With a threshold of 30 and a hysteresis of 5 this is 36 percent, so a maxhealth of 1000 gives
  // 360 health. The 64-bit type keeps the product with maxhealth from overflowing.
  const i64 percent = i64{c.threshold[2]} + c.hysteresis + 1;
  building.SetHealth(static_cast<i32>(percent * building.maxhealth / 100));
  // The damage state is brought up to date after the health it depends on has changed.
  building.UpdateDamageState();
}

i32 BldGetExitVector(TScriptStack& s, const void*) {
  CVXBuilding* building = BldSelf(s.PopRef(), "Building::GetExitVector");
  const CVXScriptClass* cls = building ? building->GetScriptClass() : nullptr;
  // One unset coordinate is enough to give g_NoPoint, so a script never sees the unset marker as
  // half of a vector.
  if (!cls || cls->exitVectorX == CLASS_INT_UNSET || cls->exitVectorY == CLASS_INT_UNSET) {
    BldPushPoint(s, g_NoPoint);
  } else {
    BldPushPoint(s, {cls->exitVectorX, cls->exitVectorY});
  }
  return SCRIPT_CONTINUE;
}

void BldPopTransportationUI(CVXBuilding& building) {
  auto* hall = ObjectCast<CVXTownHall>(&building);
  // Both tests are needed: the cast supplies the CVXTownHall the dialog takes, and the kind test
  // narrows it to inns.
  if (hall && BldKindOf(building, "Inn")) g_InnTravelDialogHost->Open(*hall);
}

// The town hall the global spell functions act on, null for any other building.
CVXBuilding* BldTownHall(CVXBuilding& building) { return g_TownHallSpells->IsTownHall(building) ? &building : nullptr; }

// Building, int spell, int player[, int data].
template <bool DATA>
i32 BldGlobalSpellStart(TScriptStack& s, const void*) {
  // Only the four-argument form has data on the stack; the shorter one must not pop it and passes
  // 0.
  const i32 data = DATA ? s.Pop<i32>() : 0;
  const i32 player = s.Pop<i32>();
  const i32 spell = s.Pop<i32>();
  CVXBuilding* building = BldSelf(s.PopRef(), "Building::GlobalSpellStart");
  CVXBuilding* hall = building ? BldTownHall(*building) : nullptr;
  // The player comes from a script: 1..16 only.
  const bool known = spell >= BN_FIRST_SPELL && spell <= BN_LAST_SPELL && player >= 1 && player <= PLAYER_COUNT;
  if (hall && known) {
    // Scripts count players from 1, the service from 0: player 1 becomes 0 and 16 becomes 15.
    g_TownHallSpells->StartSpell(*hall, spell, player - 1, data);
  }
  return SCRIPT_CONTINUE;
}

i32 BldItemTypes(TScriptStack& s, const void*) {
  CVXBuilding* building = BldSelf(s.PopRef(), "Building::itemtypes");
  const CVXScriptClass* cls = building ? building->GetScriptClass() : nullptr;
  // The unset marker is not shown to scripts; they get an empty string instead.
  const bool set = cls && cls->itemTypes != CLASS_TEXT_UNSET;
  s.PushStr(ScriptStrNew(set ? cls->itemTypes.c_str() : ""));
  return SCRIPT_CONTINUE;
}

// Building, Obj: the object's handle, none for an object that does not resolve.
i32 BldSetUITarget(TScriptStack& s, const void*) {
  const CHandleObject* target = ScriptRefObject(s.PopRef());
  if (CVXBuilding* building = BldSelf(s.PopRef(), "Building::SetUITarget")) {
    // A handle is kept, not a pointer, so the building holds no direct link to its target.
    building->uitarget = target ? target->handle : HANDLE_NONE;
  }
  return SCRIPT_CONTINUE;
}

void BldRegister(CScriptVM& vm, TScriptHandler handler, const char* name, TScriptType result,
                 std::initializer_list<TScriptType> args) {
  KeepFirstError(vm, vm.RegisterFunction(handler, name, result, args));
}

// NAME serves both as the template argument used in error reports and as the registered name, so
// the two cannot drift apart.
#define BLD_FORM(FORM, NAME, FN, RESULT, ...) BldRegister(vm, FORM<NAME, FN>, NAME, RESULT, {__VA_ARGS__})

}  // namespace

// Registers the fight functions and then those of this file. Errors go to the VM through
// KeepFirstError, so the return value is 0 even when a registration fails.
i32 RegisterBuildingBindings(CScriptVM& vm) {
  (void)RegisterBuildingFightBindings(vm);
  BldRegister(vm, BldGetEnterPoint, "Building::GetEnterPoint", BN_POINT, {BN_BLD, SCRIPT_TYPE_UNIT});
  BldRegister(vm, BldGetExitPointFor, "Building::GetExitPoint", BN_POINT, {BN_BLD, BN_OBJ, BN_POINT});
  // The same script name as the line above; the argument types tell the two forms apart.
  BldRegister(vm, BldGetExitPointList, "Building::GetExitPoint", BN_POINT, {BN_BLD, BN_POINT, BN_BOOL});
  BLD_FORM(
      BldObjQuery, "Building::settlement", [](CVXBuilding& b) { return b.settlement; }, SCRIPT_TYPE_SETTLEMENT, BN_BLD);
  // No building: broken and central.
  constexpr auto broken = [](CVXBuilding& b) { return b.GetDamageState() == BUILDING_BROKEN; };
  constexpr auto central = [](CVXBuilding& b) { return b.IsCentralBuilding(); };
  // Written out in full because BLD_FORM passes only two template arguments and these two queries
  // need NONE set to true.
  BldRegister(vm, BldBoolQuery<"Building::IsBroken", broken, true>, "Building::IsBroken", BN_BOOL, {BN_BLD});
  // Scripts must use this exact spelling to reach the function.
  BldRegister(vm, BldBoolQuery<"Building::IsCentralBuliding", central, true>, "Building::IsCentralBuliding", BN_BOOL,
              {BN_BLD});
  BLD_FORM(BldVoidAction, "Building::RRepair", BldRepair, BN_VOID, BN_BLD);
  BldRegister(vm, BldGetExitVector, "Building::GetExitVector", BN_POINT, {BN_BLD});
  BLD_FORM(BldVoidAction, "Building::PopTransportationUI", BldPopTransportationUI, BN_VOID, BN_BLD);

  // The hall test comes first, so the service is asked about casting only for a town hall; other
  // buildings answer false.
  BLD_FORM(
      BldBoolQuery, "Building::IsSpellCasted",
      [](CVXBuilding& b) { return BldTownHall(b) && g_TownHallSpells->IsSpellCasted(b); }, BN_BOOL, BN_BLD);
  BldRegister(vm, BldGlobalSpellStart<false>, "Building::GlobalSpellStart", BN_VOID, {BN_BLD, BN_INT, BN_INT});
  BldRegister(vm, BldGlobalSpellStart<true>, "Building::GlobalSpellStart", BN_VOID, {BN_BLD, BN_INT, BN_INT, BN_INT});
  BLD_FORM(
      BldVoidAction, "Building::GlobalSpellStop",
      [](CVXBuilding& b) {
        if (BldTownHall(b)) g_TownHallSpells->StopSpell(b);
      },
      BN_VOID, BN_BLD);
  BLD_FORM(BldIntAction, "Building::SetGlobalSpellData", ([](CVXBuilding& b, i32 data) {
             if (BldTownHall(b)) g_TownHallSpells->SetSpellData(b, data);
           }),
           BN_VOID, BN_BLD, BN_INT);
  // A building that is not a town hall answers 0, which lies outside the valid spell ids.
  BLD_FORM(
      BldIntQuery, "Building::GetGlobalSpell",
      [](CVXBuilding& b) { return BldTownHall(b) ? g_TownHallSpells->GetSpell(b) : 0; }, BN_INT, BN_BLD);

  BLD_FORM(BldIntAction, "Building::WindOfWisdom", StonehengeWindOfWisdom, BN_VOID, BN_BLD, BN_INT);
  // The count is dropped, as this script function returns nothing.
  BLD_FORM(BldIntAction, "Building::GoldenRain", ([](CVXBuilding& b, i32 d) { (void)StonehengeGoldenRain(b, d); }),
           BN_VOID, BN_BLD, BN_INT);
  BLD_FORM(
      BldIntQuery, "Building::GetGoldenRainObjects", [](CVXBuilding& b) { return StonehengeGoldenRain(b, 0); }, BN_INT,
      BN_BLD);
  BLD_FORM(BldVoidAction, "Building::FinalSacrifice", StonehengeFinalSacrifice, BN_VOID, BN_BLD);
  BLD_FORM(BldVoidAction, "Building::Starvation", StonehengeStarvation, BN_VOID, BN_BLD);
  BLD_FORM(BldVoidAction, "Building::TeutonDisaster", StonehengeTeutonDisaster, BN_VOID, BN_BLD);

  BldRegister(vm, BldItemTypes, "Building::itemtypes", SCRIPT_TYPE_STR, {BN_BLD});
  BLD_FORM(
      BldIntQuery, "Building::minlevel", [](CVXBuilding& b) { return BldClassInt(b, &CVXScriptClass::minLevel); },
      BN_INT, BN_BLD);
  BLD_FORM(
      BldIntQuery, "Building::levelperitem",
      [](CVXBuilding& b) { return BldClassInt(b, &CVXScriptClass::levelPerItem); }, BN_INT, BN_BLD);
  BLD_FORM(
      BldVoidAction, "Building::ClearDamageTaken", [](CVXBuilding& b) { b.ClearDamageTaken(); }, BN_VOID, BN_BLD);
  BLD_FORM(BldIntQuery, "Building::CountMages", StonehengeCountMages, BN_INT, BN_BLD);
  BldRegister(vm, BldSetUITarget, "Building::SetUITarget", BN_VOID, {BN_BLD, BN_OBJ});
  // Gives back the handle stored by SetUITarget without checking that its object still exists.
  BLD_FORM(
      BldObjQuery, "Building::GetUITarget", [](CVXBuilding& b) { return b.uitarget; }, BN_OBJ, BN_BLD);
  return 0;
}
