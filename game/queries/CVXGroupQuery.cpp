/*
 * Holds groups and named objects as queries filled by hand, and spawns units from the templates
 * among them. A group sorts what is added into members and templates; a spawn clones a template,
 * places the copy on the map or in a holder, and passes on the names and groups of its template.
 * Registries lead from a name to its query, and loading enters a query there again. The AI switch
 * is one global value, held off while copies are made and put back before the AI hears of a new
 * unit.
 */
#include "game/queries/CVXGroupQuery.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/WorldServices.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/CVXQueryKinds.h"
#include "game/queries/QueryHooks.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Saves the AI switch and turns the AI off for the life of the scope.
class CAIOffScope {
 public:
  CAIOffScope() {
    // Read before the switch is turned off, because NotifyAdded and the destructor both put this
    // value back. An AI that was already off therefore stays off throughout.
    saved = g_QueryProgram->GetAIEnabled();
    Set(0);
  }
  ~CAIOffScope() { Set(saved); }
  CAIOffScope(const CAIOffScope&) = delete;
  CAIOffScope& operator=(const CAIOffScope&) = delete;

  // The AI hears of a new unit with its switch as it was before the scope.
  void NotifyAdded(CHandleObject* unit) {
    Set(saved);
    g_QueryProgram->AIOnUnitAdded(unit);
    Set(0);
  }

 private:
  static void Set(i32 value) { g_QueryProgram->SetAIEnabled(value); }

  i32 saved = 0;
};

void AddLevels(CHandleObject* unit, i32 levels) {
  IVXQueryObjects& objects = g_QueryObjects.Get();
  // A script's level change may be any 32-bit number: the sum saturates.
  const i64 level = i64{objects.LevelForExperience(objects.GetExperience(unit))} + levels;
  // Level 3 with a change of 2 gives 5; level 3 with a change of 2147483647 would give 2147483650
  // and is cut to 2147483647.
  const i64 bounded = std::clamp<i64>(level, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max());
  // The old experience counts only through its level, so two units of the same level end with
  // equal experience after the same change.
  objects.SetExperience(unit, objects.ExperienceForLevel(static_cast<i32>(bounded)));
}

// The entries of a registry as they stand, so that callbacks may change it.
std::vector<std::pair<std::string, CVXGroupQuery*>> Snapshot(const CVXNameRegistry* registry) {
  if (!registry) return {};
  return {registry->GetEntries().begin(), registry->GetEntries().end()};
}

}  // namespace

// The base class starts at 0, but a group starts at 1: a holder that adds its own reference and
// drops it again brings the count back to 1 and does not destroy the group.
CVXGroupQuery::CVXGroupQuery(TCreate create) : CVXAQuery(create) { refcount = 1; }

CVXGroupQuery* CVXGroupQuery::Create() {
  auto* group = new CVXGroupQuery(TCreate::ON_GAME);
  group->StartRefreshThread();
  return group;
}

CVXGroupQuery* GroupNamed(const std::string& name, bool make) {
  if (!g_pGroupRegistry) return nullptr;
  CVXGroupQuery* group = nullptr;
  // Find answers 0 when it knows the name, so the negated test is the case of a group found.
  if (!g_pGroupRegistry->Find(name, group)) return group;
  if (!make) return nullptr;
  group = CVXGroupQuery::Create();
  (void)g_pGroupRegistry->AddGroup(name, group);
  return group;
}

CVXNamedObjQuery* CVXNamedObjQuery::Create() {
  auto* query = new CVXNamedObjQuery(TCreate::ON_GAME);
  query->StartRefreshThread();
  return query;
}

CVXGroupQuery* NamedObjQueryNamed(CVXNameRegistry& registry, const std::string& name) {
  CVXGroupQuery* query = nullptr;
  if (!registry.Find(name, query)) return query;
  CVXNamedObjQuery* made = CVXNamedObjQuery::Create();
  (void)registry.AddNamedObj(name, made);
  return made;
}

void CVXGroupQuery::PersistHandleList(CVXPersistStream& stream, ObjList& list, const char* listName,
                                      const char* itemName) {
  CVXPersistSection section(stream, listName);
  // Loaded handles are appended one by one, so whatever the list held before has to go first.
  if (stream.loading) list.handles.clear();
  ::PersistHandleList(stream, list.handles.Queue(), itemName, [&](THandle member) { list.handles.push_back(member); });
}

void CVXGroupQuery::EnterRegistryAs(CVXNameRegistry* registry, const std::string& name) {
  if (!registry) return;
  // A query already in the registry is renamed, so that it does not gain a second entry under
  // another name.
  if (registry->HasQuery(this)) {
    (void)registry->Rename(this, name);
  } else {
    (void)registry->AddGroup(name, this);
  }
}

void CVXGroupQuery::PersistCountedPart(CVXPersistStream& stream) {
  PersistQueryPart(stream);
  // A loaded group enters its registry, whose entry is one of its
  // references: with fewer, the first release would free it under the entry.
  if (stream.loading && refcount < 1) throw CVXPersistException(ERR_INVALIDFORMAT);
}

void CVXGroupQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXGroupQuery");
  PersistCountedPart(stream);
  std::string name;
  // GetName answers nonzero when it fails. A group without a registered name cannot be saved,
  // because loading puts it back into the registry by that name.
  if (!stream.loading && (!g_pGroupRegistry || g_pGroupRegistry->GetName(this, name))) {
    throw CVXPersistException(ERR_NOTFOUND);
  }
  stream.PersistString(name, "name");
  PersistHandleList(stream, result, "QueryList", "data");
  PersistHandleList(stream, templates, "TemplatesList", "template_object");
  PersistHandleList(stream, justSpawned, "JustSpawnedList", "template_object");
  // Only a whole group enters the registry: a failed load destroys the
  // object, which must not stay behind as an entry.
  if (stream.loading) EnterRegistryAs(g_pGroupRegistry, name);
}

bool CVXGroupQuery::IsValid() { return g_pGroupRegistry && g_pGroupRegistry->HasQuery(this); }

bool CVXGroupQuery::HasObject(CHandleObject* object) {
  // A member names object exactly when it is object's own handle and that
  // handle still leads to it.
  return object && HandleGet(object->handle) == object && result.Contains(object->handle);
}

void CVXGroupQuery::Add(CHandleObject* object) {
  // In the editor a template is an ordinary member; in a running game it goes to its own list,
  // from which Spawn makes copies.
  const bool isTemplate = (QueryGetFlags(object) & OBJFLAG_TEMPLATE) && !g_WorldMode->IsEditor();
  ObjList& target = isTemplate ? templates : result;
  // A handle already in the target list is not entered again, so adding an object twice gives one
  // entry.
  if (!ObjListHas(target, object->handle)) target.handles.push_back(object->handle);
}

void CVXGroupQuery::Remove(CHandleObject* object) {
  result.Remove(object->handle);
}

CHandleObject* CVXGroupQuery::MakeCopy(CHandleObject* templateObject, TPlace place, THandle holder) {
  IVXQueryObjects& objects = g_QueryObjects.Get();
  CHandleObject* copy = objects.CloneTemplate(templateObject);
  // A failed clone ends here, before any name or group has been touched.
  if (!copy) return nullptr;
  if (place == TPlace::IN_HOLDER) {
    objects.EnterHolder(copy, holder);
  } else {
    objects.PlaceLikeTemplate(copy, templateObject);
  }
  // Both walks look for the template by this handle. A template listed in two groups gives a copy
  // that joins both, whichever of them asked for the spawn.
  const THandle source = templateObject->handle;
  for (const auto& [name, query] : Snapshot(g_pTemplateNamedObjRegistry)) {
    if (query->Contains(source)) objects.SetScriptName(copy, name.c_str());
  }
  for (const auto& entry : Snapshot(g_pGroupRegistry)) {
    if (ObjListHas(entry.second->templates, source)) entry.second->Add(copy);
  }
  objects.CopyItems(copy, templateObject);
  return copy;
}

ObjList& CVXGroupQuery::SpawnCopies(TPlace place, THandle holder) {
  // The answer is a reference to this one list, so a later spawn of the same group replaces what
  // an earlier caller still refers to.
  justSpawned.handles.clear();
  CAIOffScope aiOff;
  // Copies join this group as members, never as templates; the walk still
  // runs over the templates as they were.
  const std::deque<THandle> sources = templates.handles.Queue();
  for (THandle source : sources) {
    CHandleObject* templateObject = HandleGet(source);
    // A template that is gone or is no unit is passed over without ending the spawn: of three
    // templates with one missing, the other two are still tried.
    if (!templateObject || !QueryIsUnit(templateObject)) continue;
    CHandleObject* copy = MakeCopy(templateObject, place, holder);
    if (!copy) continue;
    justSpawned.handles.push_back(copy->handle);
    // The AI hears of a copy only once it is placed, named, grouped and given its items, and
    // before the next template is cloned.
    aiOff.NotifyAdded(copy);
  }
  return justSpawned;
}

ObjList& CVXGroupQuery::Spawn() { return SpawnCopies(TPlace::ON_MAP, HANDLE_NONE); }

ObjList& CVXGroupQuery::SpawnInHolder(THandle holder) { return SpawnCopies(TPlace::IN_HOLDER, holder); }

void CVXGroupQuery::ModLevel(i32 levels) {
  // Members and templates both get the change; handles that lead nowhere and objects that are no
  // units are skipped.
  for (THandle member : result.handles) {
    CHandleObject* object = HandleGet(member);
    if (object && (QueryGetFlags(object) & OBJFLAG_UNIT)) AddLevels(object, levels);
  }
  for (THandle member : templates.handles) {
    CHandleObject* object = HandleGet(member);
    if (object && QueryIsUnit(object)) AddLevels(object, levels);
  }
}

void CVXNamedObjQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXNamedObjQuery");
  PersistCountedPart(stream);
  u8 whichRegistry = 0;
  std::string name;
  if (!stream.loading) {
    // 0 stands for the named-object registry and 1 for the template one, asked in that order, so a
    // query known to both is saved as 0. One known to neither is refused, as its name could not be
    // saved. When loading, any value but 0 leads to the template registry.
    if (g_pNamedObjRegistry && !g_pNamedObjRegistry->GetName(this, name)) {
      whichRegistry = 0;
    } else if (g_pTemplateNamedObjRegistry && !g_pTemplateNamedObjRegistry->GetName(this, name)) {
      whichRegistry = 1;
    } else {
      throw CVXPersistException(ERR_NOTFOUND);
    }
  }
  stream.PersistUChar(whichRegistry, "whichregistry");
  stream.PersistString(name, "name");
  PersistHandleList(stream, result, "QueryList", "data");
  if (stream.loading) EnterRegistryAs(whichRegistry == 0 ? g_pNamedObjRegistry : g_pTemplateNamedObjRegistry, name);
}

bool CVXNamedObjQuery::IsValid() { return g_pNamedObjRegistry && g_pNamedObjRegistry->HasQuery(this); }

void CVXNamedObjQuery::Add(CHandleObject* object) {
  // Sweeping first frees the place of a dead object, so that a new one can take over this query
  // and its name.
  RemoveDead();
  // One query holds one object. The first takes the empty place and gets this query's handle as
  // its link back; a further object gets a query of its own, entered in the same registry.
  if (result.handles.empty()) {
    result.handles.push_back(object->handle);
    g_QueryObjects->SetNamedQuery(object, handle);
    return;
  }
  CVXNameRegistry* registry = nullptr;
  if (g_pNamedObjRegistry && g_pNamedObjRegistry->HasQuery(this)) {
    registry = g_pNamedObjRegistry;
  } else if (g_pTemplateNamedObjRegistry && g_pTemplateNamedObjRegistry->HasQuery(this)) {
    registry = g_pTemplateNamedObjRegistry;
  }
  // Nobody would own a second query of an unregistered one.
  if (!registry) return;
  const std::string name = GetScriptObjName(HandleGet(result.handles.front()));
  CVXNamedObjQuery* second = Create();
  (void)registry->AddNamedObj(name, second);
  // The second query is still empty, so this call takes the branch above and goes no deeper.
  second->Add(object);
}

std::string CVXNamedObjQuery::GetName() {
  std::string name;
  if (g_pNamedObjRegistry) (void)g_pNamedObjRegistry->GetName(this, name);
  return name;
}

CHandleObject* CVXNamedObjQuery::Spawn() {
  if (result.handles.empty()) return nullptr;
  CHandleObject* templateObject = HandleGet(result.handles.front());
  // Add keeps a template in the same list as any other object, so the flag must be tested here. A
  // unit that is no template answers null and is not cloned.
  if (!templateObject || !(QueryGetFlags(templateObject) & OBJFLAG_TEMPLATE) || !QueryIsUnit(templateObject)) {
    return nullptr;
  }
  CHandleObject* copy = nullptr;
  {
    // The block closes the scope before the AI is told, so the notice below already finds the
    // switch as it was and needs no NotifyAdded.
    CAIOffScope aiOff;
    copy = MakeCopy(templateObject, TPlace::ON_MAP, HANDLE_NONE);
  }
  if (copy) g_QueryProgram->AIOnUnitAdded(copy);
  return copy;
}

std::string GetScriptObjName(CHandleObject* object) {
  if (!object) return {};
  // The object keeps its query's handle, not a pointer, so a query that has been destroyed gives
  // an empty name here and not a stale read.
  auto* query = ObjectCast<CVXNamedObjQuery>(HandleGet(g_QueryObjects->GetNamedQuery(object)));
  return query ? query->GetName() : std::string();
}

void RegisterQueryClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXGroupQuery::CLASS_ID, &MakeBlank<CVXGroupQuery>);
  (void)registry.RegisterByName(CVXNamedObjQuery::CLASS_ID, &MakeBlank<CVXNamedObjQuery>);
  RegisterQueryKindClasses(registry);
  // The kinds anchored on a settlement or an object enter the same registry here, so a caller
  // needs no separate call for them.
  RegisterAnchoredQueryClasses(registry);
}
