/*
 * Helpers shared by the query kinds: class lookup by name, the filter and collector used in scans,
 * dump output, and the upkeep of instance lists. A scan passes each object through QueryCandidate
 * and hands the matches to a TVXQueryCollector. DeleteAllQueries and PersistKindList work on any
 * kind's list, so the kinds only pass their own.
 */
#include "game/queries/CVXQueryKinds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/queries/CVXNameRegistry.h"

#include "zovm/base/SyncGuard.h"

CVXScriptClass* FindQueryClass(const std::string& name) {
  // A name with a zero byte inside would be cut short by the registry.
  if (!g_SCRegistry || name.find('\0') != std::string::npos) return nullptr;
  return g_SCRegistry->FindClass(name.c_str());
}

TVXClassList BuildClassList(const std::string& classText) {
  TVXClassList classes;
  size_t start = 0;
  while (true) {
    const size_t comma = classText.find(',', start);
    // For "Unit,Hero" the first comma is at 4, giving piece 0 to 4; start becomes 5, no comma
    // follows, and the last piece ends at 9.
    const size_t end = comma == std::string::npos ? classText.size() : comma;
    if (CVXScriptClass* found = FindQueryClass(classText.substr(start, end - start))) classes.push_back(found);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return classes;
}

bool ClassListMatches(const TVXClassList& classes, const CVXScriptClass* scriptClass) {
  if (!scriptClass) return false;
  for (const CVXScriptClass* listed : classes) {
    if (scriptClass->IsKindOf(listed)) return true;
  }
  return false;
}

bool TVXQueryCollector::Take(THandle member) {
  // Test mode never touches result.
  if (!collect) {
    found = true;
    return false;
  }
  result->handles.push_back(member);
  return true;
}

CVXMapObj* QueryCandidate(CVXMapObj* object) {
  if (!object || (object->dwFlags & OBJFLAG_TEMPLATE)) return nullptr;
  if (!g_QueryKinds->IsScriptObject(object) || QueryIsDeadOrNull(object)) return nullptr;
  return object;
}

void QueryDumpf(CFile& file, const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // A formatting error (negative) or empty text writes nothing. vsnprintf returns the untruncated
  // length, so 2000 characters are clipped to the 1023 that text holds.
  if (length <= 0) return;
  u32 done = 0;
  (void)file.Write(text, std::min<u32>(static_cast<u32>(length), sizeof text - 1), &done);
}

TRectArea QueryMapArea() { return g_CurrentMap ? TRectArea(g_CurrentMap->GetBounds()) : TRectArea(TRect{}); }

void DeleteAllQueries(TVXQueryList& list) {
  // Destroying one query must not release others it holds: they may stand
  // later in this list.
  std::optional<CQueryTeardownScope> teardown;
  // Opens a scope only when none is running, so a call made during a larger teardown joins that
  // one.
  if (!IsQueryTeardownRunning()) teardown.emplace();
  // Reads the front anew on each pass, because deleting a query changes the list and would
  // invalidate an iterator.
  while (!list.empty()) {
    CVXComplexQuery* query = list.front();
    // An entry that belongs to another list is only dropped here, not destroyed.
    if (query->GetInstanceList() != &list) {
      list.erase(list.begin());
      continue;
    }
    delete query;
  }
}

void PersistKindList(CVXPersistStream& stream, TVXQueryList& list) {
  // The row is found by the list's address, so the argument must be the registered list itself and
  // not a copy; any other list throws.
  for (const TVXQueryListInfo& info : GetComputedQueryLists()) {
    if (info.list == &list) return PersistQueryList(stream, list, info.section, info.item);
  }
  ThrowPersistError(ERR_BADPARAMS);
}

// The two map-area kinds come from one template but have separate ids through TVXMapAreaKind, so
// each gets its own entry.
void RegisterQueryKindClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXClassPlayerAreaQuery::CLASS_ID, &MakeBlank<CVXClassPlayerAreaQuery>);
  (void)registry.RegisterByName(CVXSetOpQuery::CLASS_ID, &MakeBlank<CVXSetOpQuery>);
  (void)registry.RegisterByName(CVXPlayerFlagsQuery::CLASS_ID, &MakeBlank<CVXPlayerFlagsQuery>);
  (void)registry.RegisterByName(CVXRectAreaQuery::CLASS_ID, &MakeBlank<CVXRectAreaQuery>);
  (void)registry.RegisterByName(CVXCircleAreaQuery::CLASS_ID, &MakeBlank<CVXCircleAreaQuery>);
}
