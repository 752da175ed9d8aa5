/*
 * Connects the script objects to the rest of the game: the constructor registers class factory
 * rows and the objects that answer for units, world, queries and map groups, and the destructor
 * ends them. In between, calls arrive with general object types, and each method casts to the
 * class it needs before reading or forwarding. An object of another class is no error: reads give
 * a neutral value and changes do nothing.
 */
#include "game/objects/ScriptObjServices.h"

#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjStoreBin.h"
#include "game/objects/UnitGame.h"
#include "game/objects/UnitKinds.h"
#include "game/queries/QueryHooks.h"

#include "zovm/base/SyncGuard.h"

CVXMapObj* MakeScriptObj(CVXScriptClass& scriptClass) { return new CVXScriptObj(&scriptClass); }

namespace {

// One factory row, for the services' life.
class CVXUnitKindRow final : public CVXUnitKindServices {
 public:
  CVXUnitKindRow(const char* cppClass, TScriptObjFactory make) : row(cppClass, make) {}

 private:
  CVXClassFactoryRegistration row;
};

}  // namespace

// The factory row belongs to the returned object, so the caller must hold the pointer for as long
// as the class is to be made.
std::unique_ptr<CVXUnitKindServices> MakeUnitKindRow(const char* cppClass, CVXMapObj* (*make)(CVXScriptClass&)) {
  return std::make_unique<CVXUnitKindRow>(cppClass, make);
}

// Members are built in the order the header declares them, not the order of this list. There
// unitFlags, worldObjects, queryKinds and mapGroups each stand before the registration that refers
// to them, so they exist when it starts and outlive it at the end. Keep that order when adding a
// pair.
CVXScriptObjServices::CVXScriptObjServices()
    : factory(std::make_unique<CVXClassFactoryRegistration>("CVXScriptObj", &MakeScriptObj)),
      areaFactory(std::make_unique<CVXClassFactoryRegistration>("CVXArea", &MakeArea)),
      advAreaFactory(std::make_unique<CVXClassFactoryRegistration>("CVXAdvArea", &MakeAdvArea)),
      unitFactory(std::make_unique<CVXClassFactoryRegistration>("CVXUnit", &MakeUnit)),
      heroFactory(std::make_unique<CVXClassFactoryRegistration>("CVXHero", &MakeHero)),
      itemHolderFactory(std::make_unique<CVXClassFactoryRegistration>("CVXItemHolder", &MakeItemHolder)),
      flyingServices(MakeFlyingServices()),
      unitFlagsRegistration(g_UnitFlags, unitFlags),
      worldObjectsRegistration(g_WorldObjects, worldObjects),
      queries(g_QueryObjects, *this),
      queryKindsRegistration(g_QueryKinds, queryKinds),
      mapGroupsRegistration(g_MapGroups, mapGroups),
      mapDestroying(
          g_MapDestroying, MapDestroyingOrder::GAME, [](CVXMap& map) { StoreBinMapDestroying(map); },
          ESubscriber::SIMULATION) {
  // Added in the body, so these kinds start after the registrations above.
  unitKinds.push_back(MakeDruidServices());
  unitKinds.push_back(MakeGhostServices());
}

// This body runs before the members are destroyed, so the unit kinds end while the other
// registrations still stand. The loop is needed because a vector's own destructor does not promise
// an order.
CVXScriptObjServices::~CVXScriptObjServices() {
  // The unit kinds, last made first.
  while (!unitKinds.empty()) unitKinds.pop_back();
}

bool CVXScriptObjServices::IsDeadOrNull(CHandleObject* object) {
  if (!object) return true;
  auto* scriptObject = ObjectCast<CVXScriptObj>(object);
  // An object that is no script object has no death to test and counts as alive.
  return scriptObject && scriptObject->IsDead();
}

u32 CVXScriptObjServices::GetFlags(CHandleObject* object) {
  auto* mapObject = ObjectCast<CVXMapObj>(object);
  return mapObject ? mapObject->dwFlags : 0;
}

THandle CVXScriptObjServices::GetNamedQuery(CHandleObject* object) {
  auto* scriptObject = ObjectCast<CVXScriptObj>(object);
  return scriptObject ? scriptObject->name : HANDLE_NONE;
}

void CVXScriptObjServices::SetNamedQuery(CHandleObject* object, THandle query) {
  if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) scriptObject->name = query;
}

void CVXScriptObjServices::SetScriptName(CHandleObject* object, const char* name) {
  if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) (void)scriptObject->SetName(name ? name : "");
}

void CVXScriptObjServices::SetUnitFlag(CHandleObject* unit, u32 flag) {
  if (auto* u = ObjectCast<CVXUnit>(unit)) (void)u->SetFlag(flag, true);
}

bool CVXScriptObjServices::IsUnit(CHandleObject* object) { return ObjectCast<CVXUnit>(object) != nullptr; }

void CVXScriptObjServices::EnterHolder(CHandleObject* unit, THandle holder) {
  if (auto* entering = ObjectCast<CVXUnit>(unit)) (void)entering->EnterHolder(holder, true);
}

// A result of 0 can mean a unit without experience or no unit at all; IsUnit tells the two apart.
i32 CVXScriptObjServices::GetExperience(CHandleObject* unit) {
  auto* u = ObjectCast<CVXUnit>(unit);
  return u ? u->experience : 0;
}

void CVXScriptObjServices::SetExperience(CHandleObject* unit, i32 experience) {
  if (auto* u = ObjectCast<CVXUnit>(unit)) u->SetExperience(experience, true);
}

i32 CVXScriptObjServices::LevelForExperience(i32 experience) { return GetLevelForExperience(experience); }

i32 CVXScriptObjServices::ExperienceForLevel(i32 level) { return GetExperienceForLevel(level); }

// Reads dwUnitFlags, which is a separate word from the dwFlags that GetFlags returns.
u32 CVXScriptObjServices::CUnitFlags::Of(CVXMapObj& unit) {
  auto* u = ObjectCast<CVXUnit>(&unit);
  return u ? u->dwUnitFlags : 0;
}

void CVXScriptObjServices::CWorldObjects::AddPartyUnit(CVXMapObj& unit) {
  // g_UnitGame is used without a null test, so it must be set before a unit gets here.
  if (auto* member = ObjectCast<CVXUnit>(&unit)) g_UnitGame->AddPartyUnit(*member);
}

void CVXScriptObjServices::CWorldObjects::OnUnitRead(CVXMapObj& unit) {
  if (ObjectCast<CVXUnit>(&unit)) g_QueryProgram->AIOnUnitAdded(&unit);
}

// The death test comes before the sight test, so a dead object sees no point, however near.
bool CVXScriptObjServices::CWorldObjects::ObjectSeesPoint(CVXMapObj& object, TPoint point) {
  auto* scriptObject = ObjectCast<CVXScriptObj>(&object);
  return scriptObject && !scriptObject->IsDead() && scriptObject->IsPointInSight(point.x, point.y);
}
