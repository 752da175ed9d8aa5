// A hero's army, the running game's party and one object, as queries; and
// the class registration of the kinds anchored on a settlement or an object.
#include <algorithm>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/queries/CVXQueryKinds.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The live hero of a handle and its army; false when the hero is gone, dead
// or no hero.
bool ArmyQueryMembers(THandle hero, std::vector<THandle>& out) {
  out.clear();
  CHandleObject* object = HandleGet(hero);
  if (QueryIsDeadOrNull(object)) return false;
  auto* leader = ObjectCast<CVXMapObj>(object);
  return leader && g_QueryKinds->GetArmy(leader, out);
}

std::vector<THandle> PartyQueryMembers() {
  std::vector<THandle> members;
  g_AdventureParty->GetPartyHandles(members);
  return members;
}

}  // namespace

CVXAttachedUnitsQuery::CVXAttachedUnitsQuery(TCreate create, THandle heroHandle, const std::string& kind)
    : CVXComplexQuery(create), hero(heroHandle), className(kind) {
  refreshInterval = QUERY_REFRESH_SHORT;
}

CVXAttachedUnitsQuery* CVXAttachedUnitsQuery::FindOrCreate(CVXMapObj* heroObject, const std::string& kind) {
  const THandle heroHandle = heroObject ? heroObject->handle : HANDLE_NONE;
  return FindOrCreateQuery<CVXAttachedUnitsQuery>(
      g_AttachedUnitsQueries,
      [&](const CVXAttachedUnitsQuery& query) { return query.hero == heroHandle && query.className == kind; },
      [&] { return new CVXAttachedUnitsQuery(TCreate::ON_GAME, heroHandle, kind); });
}

void CVXAttachedUnitsQuery::DeleteAll() { DeleteAllQueries(g_AttachedUnitsQueries); }

void CVXAttachedUnitsQuery::PersistList(CVXPersistStream& stream) { PersistKindList(stream, g_AttachedUnitsQueries); }

void CVXAttachedUnitsQuery::ForgetObject(THandle object) {
  ForEachQueryOf<CVXAttachedUnitsQuery>(g_AttachedUnitsQueries, [object](CVXAttachedUnitsQuery& query) {
    if (query.hero == object) query.hero = HANDLE_NONE;
  });
}

void CVXAttachedUnitsQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXAttachedUnitsQuery");
  CVXComplexQuery::Persist(stream);
  stream.PersistString(className, "class");
  stream.PersistHandle(hero, "hero");
}

void CVXAttachedUnitsQuery::Refresh() {
  CVXComplexQuery::Refresh();
  // The whole army, whatever the class: Matches is the one that asks it.
  std::vector<THandle> army;
  if (ArmyQueryMembers(hero, army)) result.handles.assign(army.begin(), army.end());
}

bool CVXAttachedUnitsQuery::IsEmptyNow() {
  std::vector<THandle> army;
  return !ArmyQueryMembers(hero, army) || army.empty();
}

bool CVXAttachedUnitsQuery::Matches(THandle member) {
  std::vector<THandle> army;
  if (!ArmyQueryMembers(hero, army)) return false;
  auto* object = ObjectCast<CVXMapObj>(HandleGet(member));
  if (!object || std::find(army.begin(), army.end(), member) == army.end()) return false;
  const CVXScriptClass* scriptClass = object->GetScriptClass();
  return scriptClass && scriptClass->IsKindOfName(className.c_str());
}

CVXPartyQuery::CVXPartyQuery(TCreate create) : CVXComplexQuery(create) { refreshInterval = QUERY_REFRESH_SHORT; }

CVXPartyQuery::~CVXPartyQuery() {
  if (g_PartyQuery == this) g_PartyQuery = nullptr;
}

CVXPartyQuery* CVXPartyQuery::Get() {
  if (auto* party = ObjectCast<CVXPartyQuery>(g_PartyQuery)) return party;
  // A save may have put a query of another kind in the party's place: the
  // global's reference on it goes, and a party query takes its place.
  if (CVXComplexQuery* other = g_PartyQuery) {
    g_PartyQuery = nullptr;
    ReleaseQuery(other);
  }
  auto* party = new CVXPartyQuery(TCreate::ON_GAME);
  g_PartyQuery = party;
  party->StartRefreshThread();
  party->AddRef();
  return party;
}

void CVXPartyQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXPartyQuery");
  CVXComplexQuery::Persist(stream);
}

void CVXPartyQuery::Refresh() {
  CVXComplexQuery::Refresh();
  // Dead units still listed stay until the dead-member thread drops them.
  const std::vector<THandle> members = PartyQueryMembers();
  result.handles.assign(members.begin(), members.end());
}

bool CVXPartyQuery::IsEmptyNow() { return PartyQueryMembers().empty(); }

bool CVXPartyQuery::Matches(THandle member) {
  const std::vector<THandle> members = PartyQueryMembers();
  return std::find(members.begin(), members.end(), member) != members.end();
}

CVXObjQuery::CVXObjQuery(TCreate create, THandle objectHandle) : CVXComplexQuery(create), object(objectHandle) {
  refreshInterval = QUERY_REFRESH_SHORT;
}

CVXObjQuery* CVXObjQuery::FindOrCreate(THandle objectHandle) {
  return FindOrCreateQuery<CVXObjQuery>(
      g_ObjQueries, [&](const CVXObjQuery& query) { return query.object == objectHandle; },
      [&] { return new CVXObjQuery(TCreate::ON_GAME, objectHandle); });
}

void CVXObjQuery::DeleteAll() { DeleteAllQueries(g_ObjQueries); }

void CVXObjQuery::PersistList(CVXPersistStream& stream) { PersistKindList(stream, g_ObjQueries); }

void CVXObjQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXObjQuery");
  CVXComplexQuery::Persist(stream);
  stream.PersistHandle(object, "object_handle");
}

void CVXObjQuery::Refresh() {
  CVXComplexQuery::Refresh();
  // A dead object is forgotten for good: its handle may later name another.
  if (QueryIsDeadOrNull(HandleGet(object))) {
    object = HANDLE_NONE;
    return;
  }
  result.handles.push_back(object);
}

bool CVXObjQuery::IsEmptyNow() { return QueryIsDeadOrNull(HandleGet(object)); }

// True even while the object lies dead and unrefreshed; a forgotten query
// matches nothing.
bool CVXObjQuery::Matches(THandle member) { return object != HANDLE_NONE && member == object; }

void RegisterAnchoredQueryClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXBuildingsInSettlementQuery::CLASS_ID, &MakeBlank<CVXBuildingsInSettlementQuery>);
  (void)registry.RegisterByName(CVXUnitsInSettlementQuery::CLASS_ID, &MakeBlank<CVXUnitsInSettlementQuery>);
  (void)registry.RegisterByName(CVXObjsInSightQuery::CLASS_ID, &MakeBlank<CVXObjsInSightQuery>);
  (void)registry.RegisterByName(CVXAttachedUnitsQuery::CLASS_ID, &MakeBlank<CVXAttachedUnitsQuery>);
  (void)registry.RegisterByName(CVXPartyQuery::CLASS_ID, &MakeBlank<CVXPartyQuery>);
  (void)registry.RegisterByName(CVXObjQuery::CLASS_ID, &MakeBlank<CVXObjQuery>);
}
