/*
 * Keeps sets of object handles alive and decides when a cached set may still be read. A timed
 * thread sweeps dead members out, and computed queries also recompute once game time reaches
 * nextRefresh. A creator constructs the query and then calls StartRefreshThread; the instance
 * lists hold bare pointers that count as no reference. Lifetime follows the reference count,
 * except while a teardown scope is open, when a release destroys nothing.
 */
#include "game/queries/CVXAQuery.h"

#include <algorithm>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/core/OwnThreads.h"
#include "engine/core/SyncGameTime.h"
#include "game/queries/QueryHooks.h"
#include "zovm/base/Assert.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TVXQueryList g_ClassPlayerAreaQueries;
TVXQueryList g_SetOpQueries;
TVXQueryList g_BuildingsInSettlementQueries;
TVXQueryList g_UnitsInSettlementQueries;
TVXQueryList g_PlayerFlagsQueries;
TVXQueryList g_CircleAreaQueries;
TVXQueryList g_RectAreaQueries;
TVXQueryList g_ObjsInSightQueries;
TVXQueryList g_AttachedUnitsQueries;
TVXQueryList g_ObjQueries;
CVXComplexQuery* g_PartyQuery = nullptr;

namespace {

// A plain flag and not a counter: the end of an inner scope would clear it while an outer one was
// still running.
bool g_TeardownRunning = false;

// Two lists share their names; loading tells them apart by their position.
const TVXQueryListInfo COMPUTED_QUERY_LISTS[COMPUTED_QUERY_LIST_COUNT] = {
    {&g_ClassPlayerAreaQueries, "CVXClassPlayerAreaQuery", "cpa-query"},
    {&g_SetOpQueries, "SetOpAreaQueries", "setopquery"},
    {&g_BuildingsInSettlementQueries, "BuildingInSettlementQueries", "bis-query"},
    {&g_UnitsInSettlementQueries, "UnitsInSettlementQueries", "uis-query"},
    {&g_PlayerFlagsQueries, "playerflagqueries", "pflagsquery"},
    {&g_CircleAreaQueries, "CVXMapAreaQueries", "ma-query"},
    {&g_RectAreaQueries, "CVXMapAreaQueries", "ma-query"},
    {&g_ObjsInSightQueries, "ObjsInSightQueries", "ois-query"},
    {&g_AttachedUnitsQueries, "AttachedUnitsQueries", "au-query"},
    {&g_ObjQueries, "ObjQueries", "obj-query"},
};

bool HandleIsDead(THandle member) { return QueryIsDeadOrNull(HandleGet(member)); }

}  // namespace

std::span<const TVXQueryListInfo, COMPUTED_QUERY_LIST_COUNT> GetComputedQueryLists() { return COMPUTED_QUERY_LISTS; }

bool IsQueryTeardownRunning() { return g_TeardownRunning; }

CQueryTeardownScope::CQueryTeardownScope() { g_TeardownRunning = true; }

CQueryTeardownScope::~CQueryTeardownScope() { g_TeardownRunning = false; }

CVXAQuery::CVXAQuery(TCreate) : CVXThreadable(QuerySyncManager(), THandleKind::SYNC) {}

void CVXAQuery::PersistQueryPart(CVXPersistStream& stream) {
  CVXThreadable::Persist(stream);
  // Another id in the one slot would leave the query without its sweep of
  // dead members, and a restart of the sweep would find the table full.
  if (stream.loading) RefuseForeignThreads(*this, {QUERY_REFRESH_THREAD});
  // A handle that leads to a different object is refused as well as a missing one, since the table
  // must lead back to this very query.
  if (stream.loading && (handle == HANDLE_NONE || HandleGet(handle) != this)) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  stream.PersistInt(refcount, "refcount");
}

void CVXAQuery::Persist(CVXPersistStream& stream) { PersistQueryPart(stream); }

void CVXAQuery::OnThread(TVXThread& thread) {
  if (thread.id == QUERY_REFRESH_THREAD) OnRefreshThread(thread);
}

void CVXAQuery::OnRefreshThread(TVXThread& thread) {
  RemoveDead();
  // The thread re-arms itself after each run, so a sweep at time 5000 is followed by one at 12000.
  RescheduleThreadDelay(thread, QUERY_DEAD_SWEEP_INTERVAL);
}

void CVXAQuery::RemoveDead() {
  result.handles.EraseIf(HandleIsDead);
}

bool CVXAQuery::Contains(THandle member) { return ObjListHas(GetList(), member); }

bool CVXAQuery::IsEmpty() { return GetList().handles.empty(); }

CVXAQuery* CVXAQuery::Release() {
  --refcount;
  // A count of 2 falls to 1 and the query is answered; a count of 1 falls to 0 and the query is
  // gone when null comes back. During a teardown the count still falls, but the object stays.
  if (refcount > 0 || g_TeardownRunning) return this;
  delete this;
  return nullptr;
}

void ReleaseQuery(CVXAQuery* query) {
  if (query && !g_TeardownRunning) (void)query->Release();
}

void CVXAQuery::StartRefreshThread() {
  if (GetThreadTableCount() == 0) AllocThreadSlots();
  // With no thread manager the query still works, but nothing sweeps its dead members.
  if (GetThreadManager()) SetThreadDelay(QUERY_REFRESH_THREAD, 0);
}

CVXComplexQuery::CVXComplexQuery(TCreate create) : CVXAQuery(create), nextRefresh(SyncGameTime()) {}

CVXComplexQuery::~CVXComplexQuery() {
  // The list is null if the query never joined one or if LeaveInstanceList cut the tie, so a list
  // that is being emptied is not edited from here.
  if (!instanceList) return;
  auto at = std::find(instanceList->begin(), instanceList->end(), this);
  if (at != instanceList->end()) instanceList->erase(at);
}

void CVXComplexQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXComplexQuery");
  PersistQueryPart(stream);
  // The time crosses the stream as a signed number and keeps its bits: 3000000000 is written as
  // -1294967296 and reads back as 3000000000.
  i32 next = static_cast<i32>(nextRefresh);
  stream.PersistInt(next, "next_refresh");
  nextRefresh = static_cast<u32>(next);
  stream.PersistInt(refreshInterval, "refresh_interval");
  // With no interval the query is due at every read: a set operation over
  // such operands would compute each of them again for every member.
  if (stream.loading && refreshInterval < 1) throw CVXPersistException(ERR_INVALIDFORMAT);
}

ObjList& CVXComplexQuery::GetList() {
  // After a refresh at 5000 with an interval of 1000, reads up to 5999 take the cached result and
  // a read at 6000 computes it again.
  if (SyncGameTime() >= nextRefresh) {
    Refresh();
    for (THandle member : result.handles) {
      if (HandleIsDead(member)) DebugTrace("\nObject (%d) is dead!", member);
    }
  }
  return result;
}

bool CVXComplexQuery::Contains(THandle member) {
  if (SyncGameTime() < nextRefresh) return ObjListHas(result, member);
  // A due query is asked about this one member, which spares a kind with its own Matches the
  // rebuilding of the whole list. The default Matches goes through GetList and so does refresh.
  return Matches(member);
}

bool CVXComplexQuery::IsEmpty() {
  if (SyncGameTime() < nextRefresh) return result.handles.empty();
  return IsEmptyNow();
}

void CVXComplexQuery::Refresh() {
  // Moved on before the result is filled: a read of this same query during the filling finds it
  // not due and does not start another refresh.
  nextRefresh = SyncGameTime() + static_cast<u32>(refreshInterval);
  result.handles.clear();
}

void CVXComplexQuery::JoinInstanceList(TVXQueryList& list) {
  // The destructor erases the query from the one list remembered here; an entry in a second list
  // would be left dangling.
  ZV_ASSERT(!instanceList);
  list.push_back(this);
  instanceList = &list;
}

void ClearComputedQueryResults() {
  for (const TVXQueryListInfo& info : COMPUTED_QUERY_LISTS) {
    for (CVXComplexQuery* query : *info.list) query->result.handles.clear();
  }
  if (g_PartyQuery) g_PartyQuery->result.handles.clear();
}
