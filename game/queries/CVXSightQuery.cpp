// The script objects of given classes within a radius of a centre object,
// optionally only those its owner sees.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/queries/CVXQueryKinds.h"

#include "zovm/base/SyncGuard.h"

namespace {

// What a default range leaves out of the centre's sight.
constexpr i32 SIGHT_QUERY_MARGIN = 100;

// The live centre of a handle, null when it is gone or dead.
CVXMapObj* SightQueryLiveCentre(THandle centre) {
  CHandleObject* object = HandleGet(centre);
  return QueryIsDeadOrNull(object) ? nullptr : ObjectCast<CVXMapObj>(object);
}

}  // namespace

CVXObjsInSightQuery::CVXObjsInSightQuery(TCreate create, THandle centreHandle, const std::string& classes, i32 radius,
                                         i32 visible)
    : CVXComplexQuery(create), centre(centreHandle), classText(classes), range(radius), visibleOnly(visible) {
  refreshInterval = QUERY_REFRESH_SHORT;
}

CVXObjsInSightQuery* CVXObjsInSightQuery::FindOrCreate(CVXMapObj* centreObject, const std::string& classes, i32 radius,
                                                       i32 visible) {
  // The default radius is fixed now; later changes of the sight do not move it.
  if (radius < 0) {
    const i64 sight = centreObject ? g_QueryKinds->GetSight(centreObject) : 0;
    radius = static_cast<i32>(std::max<i64>(sight - SIGHT_QUERY_MARGIN, INT32_MIN));
  }
  const THandle centreHandle = centreObject ? centreObject->handle : HANDLE_NONE;
  return FindOrCreateQuery<CVXObjsInSightQuery>(
      g_ObjsInSightQueries,
      [&](const CVXObjsInSightQuery& query) {
        return query.centre == centreHandle && query.classText == classes && query.range == radius &&
               query.visibleOnly == visible;
      },
      [&] { return new CVXObjsInSightQuery(TCreate::ON_GAME, centreHandle, classes, radius, visible); });
}

void CVXObjsInSightQuery::DeleteAll() { DeleteAllQueries(g_ObjsInSightQueries); }

void CVXObjsInSightQuery::PersistList(CVXPersistStream& stream) { PersistKindList(stream, g_ObjsInSightQueries); }

void CVXObjsInSightQuery::ForgetObject(THandle object) {
  ForEachQueryOf<CVXObjsInSightQuery>(g_ObjsInSightQueries, [object](CVXObjsInSightQuery& query) {
    if (query.centre == object) query.centre = HANDLE_NONE;
  });
}

void CVXObjsInSightQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXObjsInSightQuery");
  CVXComplexQuery::Persist(stream);
  stream.PersistString(classText, "class");
  stream.PersistInt(range, "range");
  stream.PersistHandle(centre, "object");
  stream.PersistInt(visibleOnly, "visible_only");
}

void CVXObjsInSightQuery::Dump(CFile& file) {
  QueryDumpf(file, "object handle=%d\n", static_cast<int>(centre));
  QueryDumpf(file, "class=%s\n", classText.c_str());
}

namespace {

// The scan of the query's circle around the centre's current position.
void SightQueryScan(const CVXObjsInSightQuery& query, CVXMapObj& centreObject, TVXQueryCollector& collector) {
  VisitObjsInSight(centreObject, BuildClassList(query.classText), query.range, query.visibleOnly != 0,
                   [&](CVXMapObj* object) { return collector.Take(object->handle); });
}

}  // namespace

void VisitObjsInSight(CVXMapObj& centre, const TVXClassList& classes, i32 range, bool visibleOnly,
                      bool (*visit)(CVXMapObj* object, void* context), void* context,
                      bool (*first)(CVXMapObj& object)) {
  // A centre without an owner has nobody's eyes: it finds nothing.
  const i32 owner = g_QueryKinds->GetOwnerIndex(&centre);
  if (owner < 0 || !g_CurrentMap || classes.empty()) return;
  const TSeeFlagsFilter see = SeeFlagsFilterInit(owner, 0xFFFFFFFFu);
  const TPoint at = centre.GetPos();
  const TCircleArea circle(at.x, at.y, range);
  g_CurrentMap->VisitObjectsInArea(circle, 0xFFFFFFFFu, [&](CVXMapObj* candidate) {
    if (candidate == &centre || (first && !first(*candidate))) return true;
    // The class first: the cheapest test that most candidates fail.
    if (!ClassListMatches(classes, candidate->GetScriptClass())) return true;
    if (!see.Matches(*candidate)) return true;
    CVXMapObj* object = QueryCandidate(candidate);
    if (!object) return true;
    if (visibleOnly && !object->IsVisibleToPlayer(owner)) return true;
    return visit(object, context);
  });
}

void CVXObjsInSightQuery::Refresh() {
  CVXComplexQuery::Refresh();
  CVXMapObj* centreObject = SightQueryLiveCentre(centre);
  if (!centreObject) return;
  TVXQueryCollector collector;
  collector.result = &result;
  SightQueryScan(*this, *centreObject, collector);
}

bool CVXObjsInSightQuery::IsEmptyNow() {
  CVXMapObj* centreObject = SightQueryLiveCentre(centre);
  if (!centreObject) return true;
  ObjList unused;
  TVXQueryCollector collector;
  collector.collect = false;
  collector.result = &unused;
  SightQueryScan(*this, *centreObject, collector);
  return !collector.found;
}

bool CVXObjsInSightQuery::Matches(THandle member) {
  // Liveness, the template flag and the see flags are not asked here.
  auto* object = ObjectCast<CVXMapObj>(HandleGet(member));
  auto* centreObject = ObjectCast<CVXMapObj>(HandleGet(centre));
  if (!object || !centreObject) return false;
  if (!g_QueryKinds->IsInSight(centreObject, object)) return false;
  const CVXScriptClass* scriptClass = object->GetScriptClass();
  if (!scriptClass || !scriptClass->IsKindOfName(classText.c_str())) return false;
  return !visibleOnly || object->IsVisibleToPlayer(g_QueryKinds->GetOwnerIndex(centreObject));
}
