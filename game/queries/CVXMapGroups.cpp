/*
 * Files map objects into the name registries by element name and type, and reads those registries
 * back as records of name, type and members. AddToGroup and ListGroups share the type numbers, so
 * a listed record can be fed back in.
 */
#include "game/queries/CVXMapGroups.h"

#include "engine/world/CVXMapObj.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/QueryHooks.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr i32 MAP_GROUP_TYPE_GROUP = 1;
// Written when listing; AddToGroup compares only with the group type, so an element of type 5 is
// filed as a named object and listed as type 0.
constexpr i32 MAP_GROUP_TYPE_NAMED = 0;

void ListRegistry(const CVXNameRegistry* registry, i32 type, std::vector<TVXMapGroupRecord>& out) {
  if (!registry) return;
  for (CVXGroupQuery* query : registry->GetQueries()) {
    if (query->IsEmpty()) continue;
    query->RemoveDead();
    // GetQueries gives each query once, so one entered as "a" and "b" yields a single record,
    // named "a". Having an entry, it always has a name to find.
    TVXMapGroupRecord record;
    (void)registry->GetName(query, record.name);
    record.type = type;
    for (THandle member : query->GetList().handles) {
      if (auto* object = ObjectCast<CVXMapObj>(HandleGet(member))) record.members.push_back(object);
    }
    out.push_back(std::move(record));
  }
}

}  // namespace

void CVXMapGroups::AddToGroup(const std::string& name, i32 type, CVXMapObj& object) {
  // Only script objects belong to groups and names.
  if (name.empty() || !g_QueryKinds->IsScriptObject(&object)) return;
  if (type == MAP_GROUP_TYPE_GROUP) {
    if (CVXGroupQuery* group = GroupNamed(name, true)) group->Add(&object);
    return;
  }
  // The live name exists from its element on, even while only a template
  // bears it; the template itself goes to the template registry.
  CVXGroupQuery* live = g_pNamedObjRegistry ? NamedObjQueryNamed(*g_pNamedObjRegistry, name) : nullptr;
  const bool isTemplate = (object.dwFlags & OBJFLAG_TEMPLATE) && !g_WorldMode->IsEditor();
  if (!isTemplate) {
    // When a live object already holds the name, Add enters a further query under it, so no object
    // is displaced.
    if (live) live->Add(&object);
  } else if (g_pTemplateNamedObjRegistry) {
    NamedObjQueryNamed(*g_pTemplateNamedObjRegistry, name)->Add(&object);
  }
}

void CVXMapGroups::ListGroups(std::vector<TVXMapGroupRecord>& out) {
  out.clear();
  ListRegistry(g_pGroupRegistry, MAP_GROUP_TYPE_GROUP, out);
  ListRegistry(g_pNamedObjRegistry, MAP_GROUP_TYPE_NAMED, out);
}
