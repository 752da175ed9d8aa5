/*
 * Two kinds of query that scan the current map for one class of objects: one picks a single
 * player's objects, optionally inside an area object, the other the objects of players standing in
 * a relation to a player. Both turn their player into a mask of owner bits and filter what the map
 * visits by script class. FindOrCreate shares equal queries through a list per kind, and Refresh
 * puts the matching handles into result. The relation kind can also test emptiness or one object
 * directly, without the stored result. Saves hold class names, from which the class pointers are
 * found again.
 */
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/queries/CVXQueryKinds.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Keeps the shift in Refresh within the sixteen owner numbers: 0 and 15 pass, -1 and 16 do not.
bool QueryPlayerInRange(i32 player) { return player >= 0 && player < 16; }

}  // namespace

// ---------------------------------------------------------------------------
// Class, player and area.

CVXClassPlayerAreaQuery::CVXClassPlayerAreaQuery(TCreate create, i32 owner, const std::string& name, THandle areaObject)
    : CVXComplexQuery(create), player(owner), scriptClass(FindQueryClass(name)), className(name), area(areaObject) {
  refreshInterval = QUERY_REFRESH_SHORT;
}

CVXClassPlayerAreaQuery* CVXClassPlayerAreaQuery::FindOrCreate(i32 owner, const std::string& name, THandle areaObject) {
  return FindOrCreateQuery<CVXClassPlayerAreaQuery>(
      g_ClassPlayerAreaQueries,
      [&](const CVXClassPlayerAreaQuery& q) {
        // Compares the class text and not the class pointer: two different unknown names both
        // resolve to null and would otherwise share one query.
        return q.player == owner && q.area == areaObject && q.className == name;
      },
      [&] { return new CVXClassPlayerAreaQuery(TCreate::ON_GAME, owner, name, areaObject); });
}

void CVXClassPlayerAreaQuery::DeleteAll() { DeleteAllQueries(g_ClassPlayerAreaQueries); }

void CVXClassPlayerAreaQuery::PersistList(CVXPersistStream& stream) {
  PersistKindList(stream, g_ClassPlayerAreaQueries);
}

void CVXClassPlayerAreaQuery::Refresh() {
  CVXComplexQuery::Refresh();
  // An unknown class name or a player out of range adds no handles.
  if (!g_CurrentMap || !scriptClass || !QueryPlayerInRange(player)) return;
  // Player 3 gives 1 << 3 = 8, the bit tested against the owner bits in dwFlags.
  const u32 mask = 1u << player;
  // Used for map objects and held units alike, so both pass the same tests. It returns true even
  // for a rejected object, because false would end the map scan early.
  auto visit = [this](CVXMapObj* object) {
    if (QueryCandidate(object) && object->GetScriptClass() && object->GetScriptClass()->IsKindOf(scriptClass)) {
      result.handles.push_back(object->handle);
    }
    return true;
  };
  if (area == HANDLE_NONE) {
    g_CurrentMap->VisitObjectsInArea(QueryMapArea(), mask, visit);
    // The player's units inside buildings and ships are the player's too:
    // defeat scripts count them.
    std::vector<THandle> held;
    // The call takes no player, so the owner mask that the map scan applies by itself has to be
    // tested by hand in the loop below.
    g_QueryKinds->GetHeldUnits(held);
    for (THandle h : held) {
      auto* unit = ObjectCast<CVXMapObj>(HandleGet(h));
      if (unit && (unit->dwFlags & mask)) (void)visit(unit);
    }
    return;
  }
  // An area object that is gone bounds nothing.
  TVXQueryAreaShape shape;
  CHandleObject* areaObject = HandleGet(area);
  if (!areaObject || !g_QueryKinds->GetAreaShape(areaObject, shape)) return;
  if (shape.circle) return g_CurrentMap->VisitObjectsInArea(TCircleArea(shape.x, shape.y, shape.radius), mask, visit);
  g_CurrentMap->VisitObjectsInArea(TRectArea(TRect{shape.left, shape.top, shape.right, shape.bottom}), mask, visit);
}

void CVXClassPlayerAreaQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "CVXClassPlayerAreaQuery");
  CVXComplexQuery::Persist(stream);
  stream.PersistString(className, "Class");
  // The pointer is never stored; it is derived again from the name just read.
  scriptClass = FindQueryClass(className);
  stream.PersistInt(player, "PlayerID");
  // The area is written as an object and not as a handle number; loading takes the handle from the
  // object it reads back.
  if (!stream.loading) {
    (void)stream.PersistObject(ObjectCast<CVXPersistent>(HandleGet(area)), "Area");
    return;
  }
  // The stream refuses an object that is no map object itself, so that it
  // dies there and is not handed back to nobody.
  CVXPersistent* read = stream.PersistObject(nullptr, "Area", [](CVXPersistent* object) {
    return ObjectCast<CVXMapObj>(object) != nullptr;
  });
  if (!read) {
    area = HANDLE_NONE;
    return;
  }
  auto* areaObject = ObjectCast<CHandleObject>(read);
  // An object without a handle must fail the load: storing HANDLE_NONE here would silently widen
  // the query to the whole map.
  if (!areaObject || areaObject->handle == HANDLE_NONE) ThrowPersistError(ERR_INVALIDFORMAT);
  area = areaObject->handle;
}

// ---------------------------------------------------------------------------
// Player relations.

CVXPlayerFlagsQuery::CVXPlayerFlagsQuery(TCreate create, i32 owner, i32 relation, const std::string& name)
    : CVXComplexQuery(create), player(owner), type(relation), className(name) {
  refreshInterval = QUERY_REFRESH_LONG;
  SetClass();
}

// Derives both class fields from className, so it has to run after each change of the name: at the
// end of the constructor and after a load.
void CVXPlayerFlagsQuery::SetClass() {
  anyClass = className == "Object" ? 1 : 0;
  scriptClass = FindQueryClass(className);
}

CVXPlayerFlagsQuery* CVXPlayerFlagsQuery::FindOrCreate(i32 owner, i32 relation, const std::string& name) {
  return FindOrCreateQuery<CVXPlayerFlagsQuery>(
      g_PlayerFlagsQueries,
      [&](const CVXPlayerFlagsQuery& q) { return q.player == owner && q.type == relation && q.className == name; },
      [&] { return new CVXPlayerFlagsQuery(TCreate::ON_GAME, owner, relation, name); });
}

void CVXPlayerFlagsQuery::DeleteAll() { DeleteAllQueries(g_PlayerFlagsQueries); }

void CVXPlayerFlagsQuery::PersistList(CVXPersistStream& stream) { PersistKindList(stream, g_PlayerFlagsQueries); }

// On false the mask is left untouched, and callers treat that as a relation nobody stands in.
bool CVXPlayerFlagsQuery::GetRelationMask(u32& mask) const {
  if (!QueryPlayerInRange(player) || !g_WorldPlayers->HasPlayer(player)) return false;
  switch (type) {
    case RELATION_FRIENDLY:
      // Friendly means every owner who is not an enemy. The complement also sets bits that have
      // nothing to do with owners, so MAPOBJ_OWNER_MASK cuts them off; otherwise unrelated flags
      // would count as a match.
      mask = ~g_WorldPlayers->EnemyFlags(player) & MAPOBJ_OWNER_MASK;
      return true;
    case RELATION_ENEMY:
      mask = g_WorldPlayers->EnemyFlags(player);
      return true;
    case RELATION_CONTROLLABLE:
      mask = g_WorldPlayers->ControlFlags(player);
      return true;
    default:
      return false;
  }
}

// Shared by Refresh and IsEmptyNow; the collector's mode decides whether the scan gathers
// everything or ends at the first hit.
void CVXPlayerFlagsQuery::Scan(TVXQueryCollector& collector, u32 mask, bool skipMessengers) {
  if (!g_CurrentMap) return;
  // The class is looked up again: the registry may have changed since.
  const CVXScriptClass* wanted = FindQueryClass(className);
  if (!wanted) return;
  g_CurrentMap->VisitObjectsInArea(QueryMapArea(), mask, [&](CVXMapObj* object) {
    if (!object->GetScriptClass() || !object->GetScriptClass()->IsKindOf(wanted)) return true;
    if (!QueryCandidate(object)) return true;
    if (skipMessengers && (object->dwFlags & OBJFLAG_MESSENGER)) return true;
    // In test mode Take answers false, which ends the visit as soon as one object matches.
    return collector.Take(object->handle);
  });
}

void CVXPlayerFlagsQuery::Refresh() {
  CVXComplexQuery::Refresh();
  u32 mask = 0;
  if (!GetRelationMask(mask)) return;
  TVXQueryCollector collector{true, false, &result};
  Scan(collector, mask, type != RELATION_ENEMY);
}

// Asks the map itself instead of the last refreshed result, which may be out of date. The
// collector runs in test mode, so result is not changed.
bool CVXPlayerFlagsQuery::IsEmptyNow() {
  u32 mask = 0;
  if (!GetRelationMask(mask)) return true;
  TVXQueryCollector collector{false, false, &result};
  Scan(collector, mask, true);
  return !collector.found;
}

// Judges a single object from its flags and class, with no map scan and no look at result.
bool CVXPlayerFlagsQuery::Matches(THandle member) {
  u32 mask = 0;
  if (!GetRelationMask(mask)) return false;
  auto* object = ObjectCast<CVXMapObj>(HandleGet(member));
  if (!object) return false;
  if (type == RELATION_ENEMY && (object->dwFlags & OBJFLAG_MESSENGER)) return false;
  // One shared owner bit is enough.
  if (!(object->dwFlags & mask)) return false;
  return anyClass || (object->GetScriptClass() && object->GetScriptClass()->IsKindOf(scriptClass));
}

void CVXPlayerFlagsQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "CVXPlayerFlagsQuery");
  CVXComplexQuery::Persist(stream);
  stream.PersistString(className, "class");
  stream.PersistInt(player, "player");
  stream.PersistInt(type, "flags");
  // Waits until the name has been read, since anyClass and scriptClass are not in the stream.
  if (stream.loading) SetClass();
}

// Writes the three values by which FindOrCreate tells queries of this kind apart.
void CVXPlayerFlagsQuery::Dump(CFile& file) {
  QueryDumpf(file, "type=%d\n", static_cast<int>(type));
  QueryDumpf(file, "player=%d\n", static_cast<int>(player));
  QueryDumpf(file, "class=%s\n", className.c_str());
}
