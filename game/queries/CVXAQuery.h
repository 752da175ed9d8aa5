#pragma once

#include <span>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "game/queries/ObjList.h"

class CVXComplexQuery;

// Whether the handle is in the list.
inline bool ObjListHas(const ObjList& list, THandle member) { return list.Contains(member); }

// The id of every query's one thread, which drops dead members.
inline constexpr u32 QUERY_REFRESH_THREAD = 62;
// Game-time units between two runs of that thread.
inline constexpr u32 QUERY_DEAD_SWEEP_INTERVAL = 7000;
// Game-time units between two recomputations of a computed query, unless its
// kind chooses another value.
inline constexpr i32 QUERY_REFRESH_INTERVAL = 1000;

// A live set of game objects held by handle: shared by reference count,
// reached through its own synchronised handle, with one thread that drops
// members that have died. Groups are filled by hand; computed queries
// recompute their result from the world when it is read and due.
// Main thread only; part of the synchronised state.
class CVXAQuery : public CVXThreadable {
  ZV_CLASS(CVXAQuery, CVXThreadable)

 public:
  // The blank object of a load.
  CVXAQuery() = default;
  // On the running game's synchronised wheel with a synchronised handle
  // (none when no game runs); refcount 0.
  enum class TCreate { ON_GAME };
  explicit CVXAQuery(TCreate);
  ~CVXAQuery() override = default;

  // The threadable part, then "refcount". Loading refuses (INVALIDFORMAT) a
  // query without a handle: the handle table is what keeps a loaded query.
  void Persist(CVXPersistStream& stream) override;
  // Thread QUERY_REFRESH_THREAD runs OnRefreshThread; other ids are ignored.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }

  // Drops members whose object is missing or dead; the others keep their order.
  virtual void RemoveDead();
  // The current members (a computed query refreshes first when due).
  virtual ObjList& GetList() = 0;
  virtual bool Contains(THandle member);
  virtual bool IsEmpty();
  virtual bool IsValid() = 0;
  virtual i32 GetRefreshInterval() = 0;
  virtual u32 GetNextRefresh() = 0;

  void AddRef() { ++refcount; }
  // One holder less. At 0 the query is destroyed and null is answered,
  // otherwise the query itself. While the queries of a world are being ended
  // (ClearNameRegistries) nothing is destroyed here: that teardown destroys
  // every query exactly once.
  CVXAQuery* Release();
  // The thread table and the first run of the dead-member thread, now. Every
  // creator calls it once, right after construction.
  void StartRefreshThread();

  ObjList result;
  i32 refcount = 0;

 protected:
  // The handle, threads and refcount (no scope of its own).
  void PersistQueryPart(CVXPersistStream& stream);

 private:
  void OnRefreshThread(TVXThread& thread);
};

// The instance list of one computed-query kind, in creation (or load) order.
using TVXQueryList = std::vector<CVXComplexQuery*>;

// A query whose result is computed from the world. It is recomputed when it
// is read at or after next_refresh. Each kind keeps its queries in one
// instance list, which does not count as a holder.
class CVXComplexQuery : public CVXAQuery {
  ZV_CLASS(CVXComplexQuery, CVXAQuery)

 public:
  CVXComplexQuery() = default;
  // Due at once, so that the first read computes the result.
  explicit CVXComplexQuery(TCreate create);
  // Leaves its instance list.
  ~CVXComplexQuery() override;

  // The scope "CVXComplexQuery" with the query part, "next_refresh" and
  // "refresh_interval". The result is not saved: a loaded query answers
  // empty until its refresh comes due. Each kind writes this first.
  void Persist(CVXPersistStream& stream) override;

  // Refreshes when due, then the result. A refresh that leaves dead members
  // in the result traces each of them.
  ObjList& GetList() override;
  // Before next_refresh: from the cached result; otherwise Matches (which
  // refreshes only when the kind does not answer from the world).
  bool Contains(THandle member) override;
  // Before next_refresh: from the cached result; otherwise IsEmptyNow.
  bool IsEmpty() override;
  bool IsValid() override { return true; }
  i32 GetRefreshInterval() override { return refreshInterval; }
  u32 GetNextRefresh() override { return nextRefresh; }

  // next_refresh = now + refresh_interval; the result emptied. A kind does
  // this first, then fills the result.
  virtual void Refresh();
  virtual bool Matches(THandle member) { return CVXAQuery::Contains(member); }
  virtual bool IsEmptyNow() { return CVXAQuery::IsEmpty(); }

  // Enters the query at the end of its kind's instance list; it leaves the
  // list when destroyed. A query is in at most one list.
  void JoinInstanceList(TVXQueryList& list);
  // Forgets the list without touching it (the list is being emptied).
  void LeaveInstanceList() { instanceList = nullptr; }
  TVXQueryList* GetInstanceList() const { return instanceList; }

  u32 nextRefresh = 0;
  i32 refreshInterval = QUERY_REFRESH_INTERVAL;

 private:
  TVXQueryList* instanceList = nullptr;
};

// Drops a reference that one query (a set operation, say) holds on another.
// During the teardown of a world the held query may already be destroyed,
// so then the pointer is not touched at all; holders release through this,
// never through the member, from their destructors.
void ReleaseQuery(CVXAQuery* query);

// True while ClearNameRegistries ends the queries of a world; the scope
// object marks that time (scopes do not nest).
bool IsQueryTeardownRunning();
class CQueryTeardownScope {
 public:
  CQueryTeardownScope();
  ~CQueryTeardownScope();
  CQueryTeardownScope(const CQueryTeardownScope&) = delete;
  CQueryTeardownScope& operator=(const CQueryTeardownScope&) = delete;
};

// The instance lists of the computed-query kinds, in the order in which they
// are saved and ended, and the one party query (held by this pointer).
extern TVXQueryList g_ClassPlayerAreaQueries;
extern TVXQueryList g_SetOpQueries;
extern TVXQueryList g_BuildingsInSettlementQueries;
extern TVXQueryList g_UnitsInSettlementQueries;
extern TVXQueryList g_PlayerFlagsQueries;
extern TVXQueryList g_CircleAreaQueries;
extern TVXQueryList g_RectAreaQueries;
extern TVXQueryList g_ObjsInSightQueries;
extern TVXQueryList g_AttachedUnitsQueries;
extern TVXQueryList g_ObjQueries;
extern CVXComplexQuery* g_PartyQuery;

// One instance list with the section and item names under which it is saved.
struct TVXQueryListInfo {
  TVXQueryList* list;
  const char* section;
  const char* item;
};
// The ten lists in saving and teardown order; the party query comes between
// the last two (PARTY_QUERY_BEFORE_LIST).
inline constexpr u32 COMPUTED_QUERY_LIST_COUNT = 10;
inline constexpr u32 PARTY_QUERY_BEFORE_LIST = 9;
std::span<const TVXQueryListInfo, COMPUTED_QUERY_LIST_COUNT> GetComputedQueryLists();

// Empties the cached result of every listed computed query and the party
// query, leaving next_refresh alone: each then answers empty until its
// refresh comes due, exactly as after a save and a load. Tests call it at a
// tick to show that nothing depends on a result that a load would lose.
void ClearComputedQueryResults();
