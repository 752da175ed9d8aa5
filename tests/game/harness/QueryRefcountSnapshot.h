#pragma once
// What script values may hold references to, taken before and after scripts
// run: the occupied handles, the script heap's live entries (strings and
// lists), the length of each computed kind's instance list and of the three
// name registries, and for every query the references nobody in the world
// accounts for. A query's references come from the registries that name it
// (one per entry), the party global, the set operations that use it as an
// operand and script values; what is left over after the first three is
// what script values (or leaks) hold. Shared by the reference tests and the
// query calls' fuzz target.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptStr.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/CVXQueryKinds.h"

namespace query_refcount {

// A query by its handle and address, so a new query at a freed address
// under another handle is another query.
using TQueryKey = std::pair<THandle, const CVXAQuery*>;

struct TSnapshot {
  std::vector<THandle> occupied;
  u32 heapLive = 0;
  std::vector<size_t> kindLists;
  size_t registries[3] = {};
  // Every query of the handle table: references left over for script values.
  std::map<TQueryKey, i32> unaccounted;
};

inline TSnapshot Take() {
  TSnapshot snapshot;
  std::map<const CVXAQuery*, i32> accounted;
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    CHandleObject* object = HandleGet(static_cast<THandle>(h));
    if (!object) continue;
    snapshot.occupied.push_back(static_cast<THandle>(h));
    if (auto* setOp = ObjectCast<CVXSetOpQuery>(object)) {
      if (setOp->first) ++accounted[setOp->first];
      if (setOp->second) ++accounted[setOp->second];
    }
  }
  CVXNameRegistry* const registries[3] = {g_pGroupRegistry, g_pNamedObjRegistry, g_pTemplateNamedObjRegistry};
  for (int i = 0; i < 3; ++i) {
    if (!registries[i]) continue;
    snapshot.registries[i] = registries[i]->GetEntries().size();
    for (const auto& entry : registries[i]->GetEntries()) ++accounted[entry.second];
  }
  if (g_PartyQuery) ++accounted[g_PartyQuery];
  for (const TVXQueryListInfo& info : GetComputedQueryLists()) snapshot.kindLists.push_back(info.list->size());
  for (THandle h : snapshot.occupied) {
    if (auto* query = ObjectCast<CVXAQuery>(HandleGet(h))) {
      snapshot.unaccounted[{h, query}] = query->refcount - accounted[query];
    }
  }
  snapshot.heapLive = g_ScriptHeap.GetLiveCount();
  return snapshot;
}

// The differences of after from before that concern references: a query
// whose unaccounted references changed (or a new one with any), as lines.
inline std::string ReferenceChanges(const TSnapshot& before, const TSnapshot& after) {
  std::string out;
  for (const auto& [key, count] : after.unaccounted) {
    const auto was = before.unaccounted.find(key);
    const i32 expected = was == before.unaccounted.end() ? 0 : was->second;
    if (count != expected) {
      out += "query " + std::to_string(key.first) + " (" + key.second->GetClassId() + ") holds " +
             std::to_string(count) + " references nobody accounts for, " + std::to_string(expected) + " before\n";
    }
  }
  return out;
}

// Everything the snapshot holds, as lines of what differs.
inline std::string Changes(const TSnapshot& before, const TSnapshot& after) {
  std::string out = ReferenceChanges(before, after);
  if (after.occupied != before.occupied) {
    out += "handles occupied: " + std::to_string(after.occupied.size()) + " after, " +
           std::to_string(before.occupied.size()) + " before\n";
  }
  if (after.heapLive != before.heapLive) {
    out += "script heap entries: " + std::to_string(after.heapLive) + " after, " + std::to_string(before.heapLive) +
           " before\n";
  }
  for (size_t i = 0; i < after.kindLists.size() && i < before.kindLists.size(); ++i) {
    if (after.kindLists[i] != before.kindLists[i]) {
      out += std::string("instance list ") + GetComputedQueryLists()[i].section + ": " +
             std::to_string(after.kindLists[i]) + " after, " + std::to_string(before.kindLists[i]) + " before\n";
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (after.registries[i] != before.registries[i]) {
      out += "name registry " + std::to_string(i) + ": " + std::to_string(after.registries[i]) + " after, " +
             std::to_string(before.registries[i]) + " before\n";
    }
  }
  return out;
}

}  // namespace query_refcount
