#pragma once

#include <string>

#include "engine/core/SyncGameTime.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/QueryHooks.h"

class CVXNameRegistry;

// A group that the scenario fills by hand and knows by name: live members,
// templates (objects with the template flag, outside the editor) and the
// copies of the latest spawn. Its registry entry carries its name and stands
// for its first reference.
class CVXGroupQuery : public CVXAQuery {
  ZV_CLASS(CVXGroupQuery, CVXAQuery)

 public:
  CVXGroupQuery() = default;
  // refcount 1; the creator starts the refresh thread and enters the group
  // in the groups registry.
  explicit CVXGroupQuery(TCreate create);
  // A new group with its refresh thread running; the caller enters it in
  // the groups registry.
  static CVXGroupQuery* Create();

  // The scope "CVXGroupQuery": query part (INVALIDFORMAT for a count below
  // 1), "name" (its first groups-registry
  // name; NOTFOUND when it has none), "QueryList", "TemplatesList",
  // "JustSpawnedList". A loaded group enters the groups registry under the
  // name read (renaming its first entry when it has one), once it is whole.
  void Persist(CVXPersistStream& stream) override;

  ObjList& GetList() override { return result; }
  // While some groups-registry entry has it as value.
  bool IsValid() override;
  i32 GetRefreshInterval() override { return 0; }
  u32 GetNextRefresh() override { return SyncGameTime(); }

  // Whether some member handle gives this object.
  virtual bool HasObject(CHandleObject* object);
  // Templates outside the editor, members otherwise; once per list.
  virtual void Add(CHandleObject* object);
  // Erases the first member with the object's handle.
  void Remove(CHandleObject* object);

  // Live copies of the unit templates, in template order, named and grouped
  // as their templates; the AI is off meanwhile. Answers just_spawned, which
  // holds only this spawn's copies.
  ObjList& Spawn();
  // The same with every copy put into the holder instead of onto the map.
  ObjList& SpawnInHolder(THandle holder);
  // Changes the level of the unit members and unit templates by levels
  // (negative lowers it).
  void ModLevel(i32 levels);

  ObjList templates;
  ObjList justSpawned;

 protected:
  // The query part; a load refuses (INVALIDFORMAT) a count below 1, since
  // the registry entry the group enters holds a reference.
  void PersistCountedPart(CVXPersistStream& stream);
  // Saves or loads a handle list: scope listName, "properties" with "count",
  // then count "object" tags each with one handle under itemName. Loading
  // empties the list first; the count is bounded by the bytes left.
  static void PersistHandleList(CVXPersistStream& stream, ObjList& list, const char* listName, const char* itemName);
  // Enters the query under name in registry, or renames its first entry.
  void EnterRegistryAs(CVXNameRegistry* registry, const std::string& name);

 private:
  enum class TPlace { ON_MAP, IN_HOLDER };
  ObjList& SpawnCopies(TPlace place, THandle holder);

  friend class CVXNamedObjQuery;
  // One live copy of a template unit, placed, named, grouped and given its
  // items; null when the clone fails.
  static CHandleObject* MakeCopy(CHandleObject* templateObject, TPlace place, THandle holder);
};

// The group of one named object. Its members hold at most one live object;
// templates and the spawn list stay empty and are not saved. It lives in the
// named-objects registry (live objects) or the template one.
class CVXNamedObjQuery : public CVXGroupQuery {
  ZV_CLASS(CVXNamedObjQuery, CVXGroupQuery)

 public:
  CVXNamedObjQuery() = default;
  explicit CVXNamedObjQuery(TCreate create) : CVXGroupQuery(create) {}
  // A new query with its refresh thread running; the caller enters it in a
  // named-object registry.
  static CVXNamedObjQuery* Create();

  // The scope "CVXNamedObjQuery": query part, "whichregistry" (0 named
  // objects, 1 templates; NOTFOUND in neither), "name", "QueryList".
  void Persist(CVXPersistStream& stream) override;

  // While some named-objects registry entry has it as value.
  bool IsValid() override;
  // Takes the object when no live object holds the name; otherwise the
  // object gets a new query of its own, entered under the same name in the
  // same registry. A query entered in neither registry takes nothing.
  void Add(CHandleObject* object) override;

  // Its first name in the named-objects registry, or "".
  std::string GetName();
  // A live copy of the template held by its first member (null when there is
  // none, or it is no template unit); named and grouped as the template.
  CHandleObject* Spawn();
};

// The group entered under name in the groups registry. When none has the
// name and make is set: a new group, its refresh thread running, entered
// under it. Null without a registry, or when none has the name and make is
// not set.
CVXGroupQuery* GroupNamed(const std::string& name, bool make);
// The query entered under name in a named-objects registry (the live or the
// template one); when none has the name, a new named-object query, its
// refresh thread running, entered under it.
CVXGroupQuery* NamedObjQueryNamed(CVXNameRegistry& registry, const std::string& name);

// Registers CVXGroupQuery and CVXNamedObjQuery under their class numbers.
void RegisterQueryClasses(CVXClassRegistry& registry);

// The script name of an object: the named-objects registry name of the query
// whose handle the object keeps, or "" (the template registry is not asked).
std::string GetScriptObjName(CHandleObject* object);
