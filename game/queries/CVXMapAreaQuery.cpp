/*
 * Collects the map objects that lie in a rectangle or circle and match a class text, with one
 * template serving both shapes. FindOrCreate searches the shape's own instance list, so equal
 * requests share a query. Refresh and IsEmptyNow both go through Scan and differ in the collector
 * they hand it. Small overloads chosen by area type supply comparison, instance list and saving.
 */
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "game/queries/CVXQueryKinds.h"

#include "zovm/base/SyncGuard.h"

namespace {

bool SameMapArea(const TRectArea& a, const TRectArea& b) { return a.GetRect() == b.GetRect(); }

// The radius squared comes with the request; it does not tell queries apart.
bool SameMapArea(const TCircleArea& a, const TCircleArea& b) {
  return a.x == b.x && a.y == b.y && a.radius == b.radius;
}

TVXQueryList& MapAreaInstances(const TRectArea*) { return g_RectAreaQueries; }

TVXQueryList& MapAreaInstances(const TCircleArea*) { return g_CircleAreaQueries; }

void PersistMapArea(CVXPersistStream& stream, TRectArea& area) { area.Persist(stream); }

void PersistMapArea(CVXPersistStream& stream, TCircleArea& area) { area.Persist(stream); }

}  // namespace

template <class TArea>
CVXMapAreaQuery<TArea>::CVXMapAreaQuery(TCreate create, const TArea& where, const std::string& classes)
    : CVXComplexQuery(create), area(where), classText(classes) {
  refreshInterval = QUERY_REFRESH_SHORT;
}

template <class TArea>
TVXQueryList& CVXMapAreaQuery<TArea>::GetInstances() {
  // The null pointer is never read; its type alone selects the overload.
  return MapAreaInstances(static_cast<const TArea*>(nullptr));
}

template <class TArea>
CVXMapAreaQuery<TArea>* CVXMapAreaQuery<TArea>::FindOrCreate(const TArea& where, const std::string& classes) {
  // Class texts are compared as plain strings, so two spellings of the same classes get separate
  // queries.
  return FindOrCreateQuery<CVXMapAreaQuery>(
      GetInstances(), [&](const CVXMapAreaQuery& q) { return SameMapArea(q.area, where) && q.classText == classes; },
      [&] { return new CVXMapAreaQuery(TCreate::ON_GAME, where, classes); });
}

template <class TArea>
void CVXMapAreaQuery<TArea>::DeleteAll() {
  DeleteAllQueries(GetInstances());
}

template <class TArea>
void CVXMapAreaQuery<TArea>::PersistList(CVXPersistStream& stream) {
  PersistKindList(stream, GetInstances());
}

template <class TArea>
void CVXMapAreaQuery<TArea>::Scan(TVXQueryCollector& collector) {
  if (!g_CurrentMap) return;
  const TVXClassList classes = BuildClassList(classText);
  // A text that yields no classes matches nothing, not everything.
  if (classes.empty()) return;
  g_CurrentMap->VisitObjectsInArea(area, ~0u, [&](CVXMapObj* object) {
    // Returning true moves on to the next object; for a match, the collector's answer decides
    // whether the visit goes on.
    if (!QueryCandidate(object) || !ClassListMatches(classes, object->GetScriptClass())) return true;
    return collector.Take(object->handle);
  });
}

template <class TArea>
void CVXMapAreaQuery<TArea>::Refresh() {
  CVXComplexQuery::Refresh();
  TVXQueryCollector collector{true, false, &result};
  Scan(collector);
}

template <class TArea>
bool CVXMapAreaQuery<TArea>::IsEmptyNow() {
  TVXQueryCollector collector{false, false, &result};
  Scan(collector);
  return !collector.found;
}

template <class TArea>
bool CVXMapAreaQuery<TArea>::Matches(THandle member) {
  auto* object = ObjectCast<CVXMapObj>(HandleGet(member));
  // A handle that gives no map object does not match. Only the current position is tested here,
  // not the class text.
  return object && area.ContainsPoint(object->GetPos());
}

template <class TArea>
void CVXMapAreaQuery<TArea>::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "CVXMapAreaQuery");
  // Loading runs these same calls, so their order is part of the saved format.
  CVXComplexQuery::Persist(stream);
  stream.PersistString(classText, "class");
  PersistMapArea(stream, area);
}

// The template bodies are in this source file, so other files can link only to the shapes
// instantiated here. A further shape needs its own line here and its own SameMapArea,
// MapAreaInstances and PersistMapArea overloads.
template class CVXMapAreaQuery<TRectArea>;
template class CVXMapAreaQuery<TCircleArea>;
