#include "game/queries/CVXNameRegistry.h"

#include <map>
#include <memory>
#include <set>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "game/queries/CVXQueryKinds.h"
#include "zovm/base/SyncGuard.h"

CVXNameRegistry* g_pGroupRegistry = nullptr;
CVXNameRegistry* g_pNamedObjRegistry = nullptr;
CVXNameRegistry* g_pTemplateNamedObjRegistry = nullptr;

namespace {

std::unique_ptr<CVXNameRegistry> g_GroupRegistryOwner;
std::unique_ptr<CVXNameRegistry> g_NamedObjRegistryOwner;
std::unique_ptr<CVXNameRegistry> g_TemplateNamedObjRegistryOwner;

// A registry with its global, its owner and how it is saved, in the order in
// which registries are saved and ended.
struct TRegistrySlot {
  CVXNameRegistry*& registry;
  std::unique_ptr<CVXNameRegistry>& owner;
  const char* section;
  TObjectFit fits;
};

bool FitsGroup(CVXPersistent* object) { return ObjectCast<CVXGroupQuery>(object) != nullptr; }

bool FitsNamedObj(CVXPersistent* object) { return ObjectCast<CVXNamedObjQuery>(object) != nullptr; }

// A computed query that no list or global holds yet: each query has one place.
bool FitsFreeComplexQuery(CVXPersistent* object) {
  auto* query = ObjectCast<CVXComplexQuery>(object);
  return query && !query->GetInstanceList() && query != g_PartyQuery;
}

const TRegistrySlot REGISTRY_SLOTS[] = {
    {g_pGroupRegistry, g_GroupRegistryOwner, "GroupsRegMap", &FitsGroup},
    {g_pNamedObjRegistry, g_NamedObjRegistryOwner, "NamedObjectsRegMap", &FitsNamedObj},
    {g_pTemplateNamedObjRegistry, g_TemplateNamedObjRegistryOwner, "TemplateNamedObjectsRegMap", &FitsNamedObj},
};

// Bytes of the smallest saved pair: an empty name's length and a null object.
constexpr u32 MIN_PAIR_BYTES = 4 + 2;

void SaveRegistry(CVXPersistStream& stream, const CVXNameRegistry* registry) {
  i32 count = registry ? static_cast<i32>(registry->GetEntries().size()) : 0;
  stream.PersistInt(count, "count");
  if (!registry) return;
  for (const auto& [name, query] : registry->GetEntries()) {
    std::string saved = name;
    stream.PersistString(saved, "name");
    (void)stream.PersistObject(query, "data");
  }
}

// Queries of a replaced registry that the stream does not name keep their
// entries, so that no query is left without an owner (also when the load
// fails part way).
void KeepUnnamed(CVXNameRegistry& registry, const CVXNameRegistry::TEntries& previous) {
  for (const auto& [name, query] : previous) {
    if (!registry.HasQuery(query)) (void)registry.AddGroup(name, query);
  }
}

void ReadPairs(CVXPersistStream& stream, const TRegistrySlot& slot) {
  CVXNameRegistry& registry = *slot.registry;
  i32 count = 0;
  stream.PersistInt(count, "count");
  if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u32>(count), MIN_PAIR_BYTES);
  for (i32 n = 0; n < count; ++n) {
    std::string name;
    stream.PersistString(name, "name");
    const size_t entriesBefore = registry.GetEntries().size();
    auto* query = ObjectCast<CVXGroupQuery>(stream.PersistObject(nullptr, "data", slot.fits));
    if (!query) throw CVXPersistException(ERR_INVALIDFORMAT);
    // A query read inline here has just entered itself under its saved name:
    // that entry is this pair's.
    std::string entered;
    const bool enteredItself = registry.GetEntries().size() > entriesBefore && !registry.GetName(query, entered);
    if (enteredItself && entered == name) continue;
    (void)registry.AddGroup(name, query);
  }
}

void LoadRegistry(CVXPersistStream& stream, const TRegistrySlot& slot) {
  CVXNameRegistry::TEntries previous;
  if (slot.registry) previous = slot.registry->GetEntries();
  slot.owner = std::make_unique<CVXNameRegistry>();
  slot.registry = slot.owner.get();
  try {
    ReadPairs(stream, slot);
  } catch (...) {
    KeepUnnamed(*slot.registry, previous);
    throw;
  }
  KeepUnnamed(*slot.registry, previous);
}

void PersistPartyQuery(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "PartyQuery");
  if (!stream.loading) {
    (void)stream.PersistObject(g_PartyQuery, "query");
    return;
  }
  auto* party = ObjectCast<CVXComplexQuery>(stream.PersistObject(nullptr, "query", &FitsFreeComplexQuery));
  // The global holds one reference of the party query it had.
  if (g_PartyQuery && g_PartyQuery != party) (void)g_PartyQuery->Release();
  g_PartyQuery = party;
}

// The references the loaded state makes on each query: one per registry
// holding it, the party's place, and each operand slot of every set
// operation the table holds (also one a crafted save put nowhere else: a
// script value may still name it). A count below these would let the first
// holder to let go free the query under the others; what a count holds
// beyond them belongs to script values.
void CheckLoadedCounts() {
  std::map<CVXAQuery*, i64> held;
  for (const TRegistrySlot& slot : REGISTRY_SLOTS) {
    if (!slot.registry) continue;
    for (CVXGroupQuery* query : slot.registry->GetQueries()) ++held[query];
  }
  if (g_PartyQuery) ++held[g_PartyQuery];
  std::vector<CHandleObject*> objects;
  HandleTableObjects(objects);
  for (CHandleObject* object : objects) {
    auto* setOp = ObjectCast<CVXSetOpQuery>(object);
    if (!setOp) continue;
    for (CVXAQuery* operand : {setOp->first, setOp->second}) {
      if (operand) ++held[operand];
    }
  }
  for (const auto& [query, references] : held) {
    if (query->refcount < references) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}

}  // namespace

TErrorId CVXNameRegistry::AddGroup(const std::string& name, CVXGroupQuery* group) {
  // A multimap inserts after the equal keys it holds.
  entries.emplace(name, group);
  return nullptr;
}

TErrorId CVXNameRegistry::AddNamedObj(const std::string& name, CVXNamedObjQuery* query) { return AddGroup(name, query); }

TErrorId CVXNameRegistry::Find(const std::string& name, CVXGroupQuery*& out) const {
  // find may answer any of the equal keys; the first entered is the lowest.
  auto at = entries.lower_bound(name);
  if (at == entries.end() || at->first != name) return ERR_NOTFOUND;
  out = at->second;
  return nullptr;
}

CVXGroupQuery* CVXNameRegistry::Get(const std::string& name) const {
  CVXGroupQuery* query = nullptr;
  return Find(name, query) ? nullptr : query;
}

CVXNamedObjQuery* CVXNameRegistry::GetNamedObj(const std::string& name) const {
  return ObjectCast<CVXNamedObjQuery>(Get(name));
}

CVXNameRegistry::TEntries::iterator CVXNameRegistry::FindEntry(const CVXAQuery* query) {
  for (auto at = entries.begin(); at != entries.end(); ++at) {
    if (at->second == query) return at;
  }
  return entries.end();
}

bool CVXNameRegistry::HasQuery(const CVXAQuery* query) const {
  for (const auto& entry : entries) {
    if (entry.second == query) return true;
  }
  return false;
}

TErrorId CVXNameRegistry::GetName(const CVXAQuery* query, std::string& out) const {
  for (const auto& entry : entries) {
    if (entry.second != query) continue;
    out = entry.first;
    return nullptr;
  }
  return ERR_NOTFOUND;
}

TErrorId CVXNameRegistry::Rename(CVXGroupQuery* query, const std::string& newName) {
  auto old = FindEntry(query);
  if (old == entries.end()) return ERR_NOTFOUND;
  entries.emplace(newName, query);
  entries.erase(old);
  return nullptr;
}

TErrorId CVXNameRegistry::Remove(const CVXAQuery* query) {
  const size_t erased = std::erase_if(entries, [query](const auto& entry) { return entry.second == query; });
  return erased ? nullptr : ERR_NOTFOUND;
}

std::vector<CVXGroupQuery*> CVXNameRegistry::GetQueries() const {
  std::vector<CVXGroupQuery*> queries;
  std::set<const CVXGroupQuery*> seen;
  for (const auto& entry : entries) {
    if (seen.insert(entry.second).second) queries.push_back(entry.second);
  }
  return queries;
}

void CreateNameRegistries() {
  ClearNameRegistries();
  for (const TRegistrySlot& slot : REGISTRY_SLOTS) {
    slot.owner = std::make_unique<CVXNameRegistry>();
    slot.registry = slot.owner.get();
  }
}

void ClearNameRegistries() {
  CQueryTeardownScope teardown;
  // Every query once, in the order of its first place: a query may stand in
  // several entries and, after a crafted load, in several registries.
  std::vector<CVXAQuery*> doomed;
  std::set<const CVXAQuery*> seen;
  auto take = [&](CVXAQuery* query) {
    if (query && seen.insert(query).second) doomed.push_back(query);
  };
  for (const TRegistrySlot& slot : REGISTRY_SLOTS) {
    if (!slot.registry) continue;
    for (CVXGroupQuery* query : slot.registry->GetQueries()) take(query);
    slot.registry = nullptr;
    slot.owner.reset();
  }
  const auto lists = GetComputedQueryLists();
  for (u32 n = 0; n < COMPUTED_QUERY_LIST_COUNT; ++n) {
    if (n == PARTY_QUERY_BEFORE_LIST) take(g_PartyQuery);
    for (CVXComplexQuery* query : *lists[n].list) {
      query->LeaveInstanceList();
      take(query);
    }
    lists[n].list->clear();
  }
  g_PartyQuery = nullptr;
  // Queries only the handle table holds: a load that failed keeps what it
  // read under handles (a set operation that died with it took nothing of
  // its operands, so it gave nothing back).
  std::vector<CHandleObject*> held;
  HandleTableObjects(held);
  for (CHandleObject* object : held) take(ObjectCast<CVXAQuery>(object));
  // A set operation's operands go with it, also those that a crafted save
  // put nowhere else (the list grows while it is walked).
  for (size_t n = 0; n < doomed.size(); ++n) {
    if (auto* setOp = ObjectCast<CVXSetOpQuery>(doomed[n])) {
      take(setOp->first);
      take(setOp->second);
    }
  }
  // Destructors may release other queries (a set operation its operands);
  // during the teardown that destroys nothing, so each goes exactly once.
  for (CVXAQuery* query : doomed) delete query;
}

void PersistQueryList(CVXPersistStream& stream, TVXQueryList& list, const char* section, const char* item) {
  CVXPersistSection scope(stream, section);
  i32 count = static_cast<i32>(list.size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (!stream.loading) {
    for (CVXComplexQuery* query : list) {
      CVXPersistTag tag(stream, "object");
      (void)stream.PersistObject(query, item);
    }
    return;
  }
  if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u32>(count), 2);
  // Queries the list held and the stream does not name stay listed after
  // the ones read, so that none is left without an owner.
  TVXQueryList previous;
  previous.swap(list);
  for (CVXComplexQuery* query : previous) query->LeaveInstanceList();
  auto keepUnnamed = [&] {
    for (CVXComplexQuery* query : previous) {
      if (!query->GetInstanceList()) query->JoinInstanceList(list);
    }
  };
  try {
    for (i32 n = 0; n < count; ++n) {
      CVXPersistTag tag(stream, "object");
      auto* query = ObjectCast<CVXComplexQuery>(stream.PersistObject(nullptr, item, &FitsFreeComplexQuery));
      if (!query) throw CVXPersistException(ERR_INVALIDFORMAT);
      query->JoinInstanceList(list);
    }
  } catch (...) {
    keepUnnamed();
    throw;
  }
  keepUnnamed();
}

void PersistNameRegistries(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "NameRegistries");
    for (const TRegistrySlot& slot : REGISTRY_SLOTS) {
      CVXPersistSection registrySection(stream, slot.section);
      if (stream.loading) {
        LoadRegistry(stream, slot);
      } else {
        SaveRegistry(stream, slot.registry);
      }
    }
  }
  CVXPersistSection section(stream, "OtherQueries");
  const auto lists = GetComputedQueryLists();
  for (u32 n = 0; n < COMPUTED_QUERY_LIST_COUNT; ++n) {
    if (n == PARTY_QUERY_BEFORE_LIST) PersistPartyQuery(stream);
    PersistQueryList(stream, *lists[n].list, lists[n].section, lists[n].item);
  }
  if (stream.loading) CheckLoadedCounts();
}
