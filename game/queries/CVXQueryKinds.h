#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "engine/world/MapCells.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/QueryHooks.h"

class CVXMapObj;
class CVXScriptClass;

// The messenger bit of a script object's flag word (the owner bits are
// MAPOBJ_OWNER_MASK, the template bit OBJFLAG_TEMPLATE).
inline constexpr u32 OBJFLAG_MESSENGER = 0x4000000;

// Refresh intervals of the kinds.
inline constexpr i32 QUERY_REFRESH_SHORT = 1000;
inline constexpr i32 QUERY_REFRESH_MEDIUM = 2000;
inline constexpr i32 QUERY_REFRESH_LONG = 4000;

// ---------------------------------------------------------------------------
// Shared pieces of the scans.

// The classes of a class text: the pieces between commas (untrimmed) that
// name a script class, in text order.
using TVXClassList = std::vector<CVXScriptClass*>;
TVXClassList BuildClassList(const std::string& classText);
// Whether the class is, or derives from, one of the list (empty: never).
bool ClassListMatches(const TVXClassList& classes, const CVXScriptClass* scriptClass);
// The script class registered under the name, null when none.
CVXScriptClass* FindQueryClass(const std::string& name);

// The two-mode visitor: collect appends handles to the result and goes on;
// test sets found and stops at the first match.
struct TVXQueryCollector {
  bool collect = true;
  bool found = false;
  ObjList* result = nullptr;

  // Takes a matching object; answers whether the scan goes on.
  bool Take(THandle member);
};

// The preamble every query visitor shares: the object as a live script
// object without the template flag, or null to skip it.
CVXMapObj* QueryCandidate(CVXMapObj* object);

// One line of a query's dump, formatted as printf does, written raw.
void QueryDumpf(CFile& file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The map's bounds as a rectangle area (empty without a map).
TRectArea QueryMapArea();

// The find-or-create rule over one kind's instance list: the first query
// of the kind for which same(query) holds, unchanged; otherwise make() (a
// new query of the kind) joins the end of the list and its refresh thread
// starts. Entries of another class (a crafted save) are passed over.
template <class TKind, class TSame, class TMake>
TKind* FindOrCreateQuery(TVXQueryList& list, TSame&& same, TMake&& make) {
  for (CVXComplexQuery* query : list) {
    auto* kind = ObjectCast<TKind>(query);
    if (kind && same(*kind)) return kind;
  }
  TKind* created = make();
  created->JoinInstanceList(list);
  created->StartRefreshThread();
  return created;
}
// Destroys every query of the list, first to last, whatever its count.
void DeleteAllQueries(TVXQueryList& list);
// Writes or reads the list as the registries do, in its section and under
// its item key (the list's row of GetComputedQueryLists).
void PersistKindList(CVXPersistStream& stream, TVXQueryList& list);
// Calls visit(query) for each entry of the list that is of the kind.
template <class TKind, class TVisit>
void ForEachQueryOf(const TVXQueryList& list, TVisit&& visit) {
  for (CVXComplexQuery* query : list) {
    if (auto* kind = ObjectCast<TKind>(query)) visit(*kind);
  }
}

// ---------------------------------------------------------------------------
// The kinds. Each has a FindOrCreate (equal requests share one query; no
// reference is taken for the caller), a DeleteAll (every query of its list,
// whatever its count) and a PersistList (its instance list in its section).

// The objects of one player whose class is (or derives from) one script
// class, inside an area object or on the whole map.
class CVXClassPlayerAreaQuery : public CVXComplexQuery {
  ZV_CLASS(CVXClassPlayerAreaQuery, CVXComplexQuery)

 public:
  CVXClassPlayerAreaQuery() = default;
  // area: the handle of a named area object, HANDLE_NONE for the whole map.
  CVXClassPlayerAreaQuery(TCreate create, i32 player, const std::string& className, THandle area);

  static CVXClassPlayerAreaQuery* FindOrCreate(i32 player, const std::string& className, THandle area);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);

  void Persist(CVXPersistStream& stream) override;
  void Refresh() override;

  i32 player = 0;
  CVXScriptClass* scriptClass = nullptr;
  std::string className;
  // The area object's handle; when it is gone the query finds nothing.
  THandle area = HANDLE_NONE;
};

// The set operations on two queries of any family.
enum TVXSetOp : i32 {
  SETOP_UNION = 0,
  SETOP_INTERSECTION = 1,
  SETOP_DIFFERENCE = 2,
};

// How many set operations may stand one on another: a refresh, and the
// release of the last one, walk the chain down on the stack.
inline constexpr i32 SETOP_MAX_DEPTH = 1000;

// The union, intersection or difference of two queries; holds a reference
// on each for its whole life.
class CVXSetOpQuery : public CVXComplexQuery {
  ZV_CLASS(CVXSetOpQuery, CVXComplexQuery)

 public:
  CVXSetOpQuery() = default;
  // Adds a reference to first, then to second (neither may be null).
  CVXSetOpQuery(TCreate create, i32 operation, CVXAQuery* first, CVXAQuery* second);
  // Releases first, then second.
  ~CVXSetOpQuery() override;

  // Null for a missing operand or when the new query would stand more than
  // SETOP_MAX_DEPTH set operations deep.
  static CVXSetOpQuery* FindOrCreate(i32 operation, CVXAQuery* first, CVXAQuery* second);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);

  void Persist(CVXPersistStream& stream) override;
  void Dump(CFile& file) override;
  void Refresh() override;

  // Set operations down to the deepest operand that is none, this one
  // counted (1 over two plain queries).
  i32 GetDepth() const { return depth; }

  i32 operation = SETOP_UNION;
  CVXAQuery* first = nullptr;
  CVXAQuery* second = nullptr;

 private:
  i32 depth = 1;
};

// The buildings of a named settlement whose class is (or derives from) one
// script class.
class CVXBuildingsInSettlementQuery : public CVXComplexQuery {
  ZV_CLASS(CVXBuildingsInSettlementQuery, CVXComplexQuery)

 public:
  CVXBuildingsInSettlementQuery() = default;
  CVXBuildingsInSettlementQuery(TCreate create, const std::string& settlementName, const std::string& className);

  static CVXBuildingsInSettlementQuery* FindOrCreate(const std::string& settlementName, const std::string& className);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);

  void Persist(CVXPersistStream& stream) override;
  void Refresh() override;

  std::string settlementName;
  std::string className;
};

// Which units a settlement query wants.
enum TVXWhichUnits : i32 {
  UNITS_HELD = 0,
  UNITS_AROUND = 1,
  UNITS_GUARDING = 2,
};

// The units of a class held in a named settlement, standing around its
// buildings, or both (ascending handles).
class CVXUnitsInSettlementQuery : public CVXComplexQuery {
  ZV_CLASS(CVXUnitsInSettlementQuery, CVXComplexQuery)

 public:
  CVXUnitsInSettlementQuery() = default;
  CVXUnitsInSettlementQuery(TCreate create, const std::string& settlementName, const std::string& className,
                            i32 whichUnits);

  static CVXUnitsInSettlementQuery* FindOrCreate(const std::string& settlementName, const std::string& className,
                                                 i32 whichUnits);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);

  void Persist(CVXPersistStream& stream) override;
  void Refresh() override;

  i32 whichUnits = UNITS_HELD;
  std::string settlementName;
  std::string className;
};

// Player relations a player-flags query follows.
enum TVXPlayerRelation : i32 {
  RELATION_FRIENDLY = 1,
  RELATION_ENEMY = 2,
  RELATION_CONTROLLABLE = 3,
};

// The objects of a class owned by the players standing in one relation to
// a player.
class CVXPlayerFlagsQuery : public CVXComplexQuery {
  ZV_CLASS(CVXPlayerFlagsQuery, CVXComplexQuery)

 public:
  CVXPlayerFlagsQuery() = default;
  CVXPlayerFlagsQuery(TCreate create, i32 player, i32 type, const std::string& className);

  static CVXPlayerFlagsQuery* FindOrCreate(i32 player, i32 type, const std::string& className);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);

  void Persist(CVXPersistStream& stream) override;
  void Dump(CFile& file) override;
  void Refresh() override;
  bool Matches(THandle member) override;
  bool IsEmptyNow() override;

  // The owner bits of the players in the relation; false for an unknown type
  // or player.
  bool GetRelationMask(u32& mask) const;

  i32 player = 0;
  i32 type = RELATION_FRIENDLY;
  std::string className;
  i32 anyClass = 0;
  CVXScriptClass* scriptClass = nullptr;

 private:
  void Scan(TVXQueryCollector& collector, u32 mask, bool skipMessengers);
  void SetClass();
};

// What distinguishes the two map-area kinds.
template <class TArea>
struct TVXMapAreaKind;
template <>
struct TVXMapAreaKind<TRectArea> {
  static constexpr char CLASS_NAME[] = "CVXMapAreaQuery<TRectArea>";
};
template <>
struct TVXMapAreaKind<TCircleArea> {
  static constexpr char CLASS_NAME[] = "CVXMapAreaQuery<TCircleArea>";
};

// The objects of given classes inside a fixed map rectangle or circle,
// whatever their owner.
template <class TArea>
class CVXMapAreaQuery : public CVXComplexQuery {
 public:
  static constexpr TClassId CLASS_ID = TVXMapAreaKind<TArea>::CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId classId) override {
    return classId == CLASS_ID ? static_cast<void*>(this) : CVXComplexQuery::CastTo(classId);
  }

  CVXMapAreaQuery() = default;
  CVXMapAreaQuery(TCreate create, const TArea& area, const std::string& classText);

  // Equal: the same rectangle, or the same centre and radius; byte-equal
  // class texts.
  static CVXMapAreaQuery* FindOrCreate(const TArea& area, const std::string& classText);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);
  static TVXQueryList& GetInstances();

  void Persist(CVXPersistStream& stream) override;
  void Refresh() override;
  bool Matches(THandle member) override;
  bool IsEmptyNow() override;

  TArea area;
  std::string classText;

 private:
  void Scan(TVXQueryCollector& collector);
};
using CVXRectAreaQuery = CVXMapAreaQuery<TRectArea>;
using CVXCircleAreaQuery = CVXMapAreaQuery<TCircleArea>;
extern template class CVXMapAreaQuery<TRectArea>;
extern template class CVXMapAreaQuery<TCircleArea>;

// The scan of a sight query, in the map's cell order: the live script
// objects of the classes (not templates) within range of the centre's
// position that the centre's owner may see (with visibleOnly: sees now),
// the centre left out; a centre without an owner finds nothing. visit
// answers false to stop the scan.
// A non-null first test runs on each object of the circle before the
// scan's own tests: an object it refuses is passed over as if visit had
// skipped it, so it must be a pure test that visit would also make (a
// caller's cheap test that most objects fail spares them the scan's).
void VisitObjsInSight(CVXMapObj& centre, const TVXClassList& classes, i32 range, bool visibleOnly,
                      bool (*visit)(CVXMapObj* object, void* context), void* context,
                      bool (*first)(CVXMapObj& object) = nullptr);
template <class TVisit>
void VisitObjsInSight(CVXMapObj& centre, const TVXClassList& classes, i32 range, bool visibleOnly, TVisit&& visit,
                      bool (*first)(CVXMapObj& object) = nullptr) {
  using TFunction = std::remove_reference_t<TVisit>;
  VisitObjsInSight(
      centre, classes, range, visibleOnly,
      [](CVXMapObj* object, void* context) { return (*static_cast<TFunction*>(context))(object); },
      static_cast<void*>(&visit), first);
}

// The script objects of given classes within a radius of a centre object,
// optionally only those its owner sees.
class CVXObjsInSightQuery : public CVXComplexQuery {
  ZV_CLASS(CVXObjsInSightQuery, CVXComplexQuery)

 public:
  CVXObjsInSightQuery() = default;
  CVXObjsInSightQuery(TCreate create, THandle centre, const std::string& classText, i32 range, i32 visibleOnly);

  // A negative range becomes the centre's sight minus 100 first.
  static CVXObjsInSightQuery* FindOrCreate(CVXMapObj* centre, const std::string& classText, i32 range, i32 visibleOnly);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);
  // A dying object stops being any sight query's centre.
  static void ForgetObject(THandle object);

  void Persist(CVXPersistStream& stream) override;
  void Dump(CFile& file) override;
  void Refresh() override;
  bool Matches(THandle member) override;
  bool IsEmptyNow() override;

  THandle centre = HANDLE_NONE;
  std::string classText;
  i32 range = 0;
  i32 visibleOnly = 0;
};

// The units attached to a hero (its army).
class CVXAttachedUnitsQuery : public CVXComplexQuery {
  ZV_CLASS(CVXAttachedUnitsQuery, CVXComplexQuery)

 public:
  CVXAttachedUnitsQuery() = default;
  CVXAttachedUnitsQuery(TCreate create, THandle hero, const std::string& className);

  static CVXAttachedUnitsQuery* FindOrCreate(CVXMapObj* hero, const std::string& className);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);
  // A dying object stops being any army query's hero.
  static void ForgetObject(THandle object);

  void Persist(CVXPersistStream& stream) override;
  void Refresh() override;
  bool Matches(THandle member) override;
  bool IsEmptyNow() override;

  THandle hero = HANDLE_NONE;
  std::string className;
};

// The units of the running game's party; one per game, held by
// g_PartyQuery (which counts one reference).
class CVXPartyQuery : public CVXComplexQuery {
  ZV_CLASS(CVXPartyQuery, CVXComplexQuery)

 public:
  CVXPartyQuery() = default;
  explicit CVXPartyQuery(TCreate create);
  // Sets g_PartyQuery to null when it is this query.
  ~CVXPartyQuery() override;

  // g_PartyQuery, made (with its reference) when there is none.
  static CVXPartyQuery* Get();

  void Persist(CVXPersistStream& stream) override;
  void Refresh() override;
  bool Matches(THandle member) override;
  bool IsEmptyNow() override;
};

// One object as a query.
class CVXObjQuery : public CVXComplexQuery {
  ZV_CLASS(CVXObjQuery, CVXComplexQuery)

 public:
  CVXObjQuery() = default;
  CVXObjQuery(TCreate create, THandle object);

  static CVXObjQuery* FindOrCreate(THandle object);
  static void DeleteAll();
  static void PersistList(CVXPersistStream& stream);

  void Persist(CVXPersistStream& stream) override;
  void Refresh() override;
  bool Matches(THandle member) override;
  bool IsEmptyNow() override;

  THandle object = HANDLE_NONE;
};

// Register the persistent classes of the kinds by their class numbers;
// RegisterQueryClasses calls both. The first: class-player-area, set
// operation, player flags and the two map areas (43, 44, 47, 48, 49); the
// second: the settlement, sight, army, party and one-object kinds (45, 46,
// 50 to 53).
void RegisterQueryKindClasses(CVXClassRegistry& registry);
void RegisterAnchoredQueryClasses(CVXClassRegistry& registry);
