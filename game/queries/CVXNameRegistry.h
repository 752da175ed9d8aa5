#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/queries/CVXGroupQuery.h"

// Names of groups or named objects, in byte order (case-sensitive; a prefix
// sorts first). A name may occur several times; equal names keep the order in
// which they were entered. An entry holds no reference: a query's first
// reference stands for its entry. Part of the synchronised state: the order
// decides which query a lookup finds and in which order queries are saved and
// ended. Main thread only.
class CVXNameRegistry {
 public:
  using TEntries = std::multimap<std::string, CVXGroupQuery*>;

  CVXNameRegistry() = default;
  CVXNameRegistry(const CVXNameRegistry&) = delete;
  CVXNameRegistry& operator=(const CVXNameRegistry&) = delete;

  // Enters the pair after the entries of an equal name; always succeeds.
  TErrorId AddGroup(const std::string& name, CVXGroupQuery* group);
  TErrorId AddNamedObj(const std::string& name, CVXNamedObjQuery* query);
  // The query of the first entry with the name; NOTFOUND (out untouched).
  [[nodiscard]] TErrorId Find(const std::string& name, CVXGroupQuery*& out) const;
  CVXGroupQuery* Get(const std::string& name) const;
  // Get, cast to a named-object query (null for anything else).
  CVXNamedObjQuery* GetNamedObj(const std::string& name) const;
  bool HasQuery(const CVXAQuery* query) const;
  // The name of the first entry in name order with the query; NOTFOUND.
  [[nodiscard]] TErrorId GetName(const CVXAQuery* query, std::string& out) const;
  // Enters (newName, query) and erases the first entry of the query; the
  // query's other entries keep their names. NOTFOUND when it has none.
  [[nodiscard]] TErrorId Rename(CVXGroupQuery* query, const std::string& newName);
  // Erases every entry of the query; NOTFOUND when there was none.
  [[nodiscard]] TErrorId Remove(const CVXAQuery* query);

  const TEntries& GetEntries() const { return entries; }
  // The distinct queries in name order, each at its first entry.
  std::vector<CVXGroupQuery*> GetQueries() const;
  // Forgets every entry; the queries are not touched.
  void Clear() { entries.clear(); }

 private:
  TEntries::iterator FindEntry(const CVXAQuery* query);

  TEntries entries;
};

// The registries of the running world (null outside one): groups, named live
// objects, named template objects.
extern CVXNameRegistry* g_pGroupRegistry;
extern CVXNameRegistry* g_pNamedObjRegistry;
extern CVXNameRegistry* g_pTemplateNamedObjRegistry;

// Makes the three registries empty; queries left from an earlier world are
// ended first (ClearNameRegistries). The game calls it when it creates a new
// world.
void CreateNameRegistries();

// Ends every query of the world: the groups, the named and the template
// named objects (freeing each registry), then the computed queries list by
// list and the party query, then every query the handle table still holds
// (what a failed load read) and the set operations' operands. Each query is destroyed exactly once, whatever
// its count and however often it is entered; releases made by destructors
// meanwhile destroy nothing.
void ClearNameRegistries();

// Saves or loads the section "NameRegistries" (the three registries as
// "GroupsRegMap", "NamedObjectsRegMap", "TemplateNamedObjectsRegMap") and the
// section "OtherQueries" (every computed-query list and "PartyQuery").
// Loading replaces each registry by the one read. A pair whose query was just
// read inline is entered once (the query's own load entered it), so entries
// do not multiply over save and load cycles. A query that stood in the
// replaced registry but is not named in the stream keeps its entry. Throws
// INVALIDFORMAT for a missing or wrong-class query, a negative count, a
// computed query already in some list, or, once all is read, a query counted
// below the references the loaded state makes on it (its registries, the
// party's place, set operations' operands).
void PersistNameRegistries(CVXPersistStream& stream);

// One instance list: section, "properties" with "count", then "object" tags
// each holding one query under item. Loading empties the list (destroying
// nothing) and enters each query read.
void PersistQueryList(CVXPersistStream& stream, TVXQueryList& list, const char* section, const char* item);
