// The buildings of a named settlement, and the units it holds or that
// stand around its buildings.
#include <algorithm>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/queries/CVXQueryKinds.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The map object of a handle, null when the handle names none.
CVXMapObj* SettlementQueryObject(THandle handle) { return ObjectCast<CVXMapObj>(HandleGet(handle)); }

}  // namespace

CVXBuildingsInSettlementQuery::CVXBuildingsInSettlementQuery(TCreate create, const std::string& name,
                                                             const std::string& kind)
    : CVXComplexQuery(create), settlementName(name), className(kind) {
  refreshInterval = QUERY_REFRESH_SHORT;
}

// The settlement name and the class text together identify a query, both compared as exact text.
// Two spellings that differ in any character get separate queries, even if they lead to the same
// buildings.
CVXBuildingsInSettlementQuery* CVXBuildingsInSettlementQuery::FindOrCreate(const std::string& name,
                                                                           const std::string& kind) {
  return FindOrCreateQuery<CVXBuildingsInSettlementQuery>(
      g_BuildingsInSettlementQueries,
      [&](const CVXBuildingsInSettlementQuery& query) {
        return query.settlementName == name && query.className == kind;
      },
      [&] { return new CVXBuildingsInSettlementQuery(TCreate::ON_GAME, name, kind); });
}

void CVXBuildingsInSettlementQuery::DeleteAll() { DeleteAllQueries(g_BuildingsInSettlementQueries); }

void CVXBuildingsInSettlementQuery::PersistList(CVXPersistStream& stream) {
  PersistKindList(stream, g_BuildingsInSettlementQueries);
}

// The base part is streamed first, inside this query's section, then the two texts Refresh works
// from. Settlement and class are kept as text here and looked up again on each refresh.
void CVXBuildingsInSettlementQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXBuildingsInSettlementQuery");
  CVXComplexQuery::Persist(stream);
  stream.PersistString(className, "class");
  stream.PersistString(settlementName, "settlement_name");
}

// Matching buildings are appended in the order the settlement lists them. Unlike the units query
// below, nothing is sorted and repeats are not removed.
void CVXBuildingsInSettlementQuery::Refresh() {
  CVXComplexQuery::Refresh();
  TVXSettlementView settlement;
  // An unknown settlement adds no buildings and is not treated as an error: the message is written
  // only while the log is enabled.
  if (!g_QueryKinds->FindSettlement(settlementName, settlement)) {
    CLog& log = GetLog();
    if (log.enabled) {
      log.Printf("\r\n ");
      log.PrintLine("Settlement %s not found", settlementName.c_str());
    }
    return;
  }
  // Dead buildings still listed stay until the dead-member thread drops them.
  for (THandle building : settlement.buildings) {
    const CVXMapObj* object = SettlementQueryObject(building);
    // A handle may no longer name a map object, and an object may have no script class; either way
    // the building is skipped.
    const CVXScriptClass* scriptClass = object ? object->GetScriptClass() : nullptr;
    if (scriptClass && scriptClass->IsKindOfName(className.c_str())) result.handles.push_back(building);
  }
}

CVXUnitsInSettlementQuery::CVXUnitsInSettlementQuery(TCreate create, const std::string& name, const std::string& kind,
                                                     i32 which)
    : CVXComplexQuery(create), whichUnits(which), settlementName(name), className(kind) {
  refreshInterval = QUERY_REFRESH_MEDIUM;
}

// The choice of units is part of the identity too, so asking for the held units and for those
// around the same settlement gives two queries with separate results.
CVXUnitsInSettlementQuery* CVXUnitsInSettlementQuery::FindOrCreate(const std::string& name, const std::string& kind,
                                                                   i32 which) {
  return FindOrCreateQuery<CVXUnitsInSettlementQuery>(
      g_UnitsInSettlementQueries,
      [&](const CVXUnitsInSettlementQuery& query) {
        return query.settlementName == name && query.className == kind && query.whichUnits == which;
      },
      [&] { return new CVXUnitsInSettlementQuery(TCreate::ON_GAME, name, kind, which); });
}

void CVXUnitsInSettlementQuery::DeleteAll() { DeleteAllQueries(g_UnitsInSettlementQueries); }

void CVXUnitsInSettlementQuery::PersistList(CVXPersistStream& stream) {
  PersistKindList(stream, g_UnitsInSettlementQueries);
}

void CVXUnitsInSettlementQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CVXUnitsInSettlementQuery");
  CVXComplexQuery::Persist(stream);
  stream.PersistString(className, "class");
  stream.PersistString(settlementName, "settlement_name");
  // The value goes through a local copy so that a loaded number can be checked before it reaches
  // the member. When saving, the copy carries the current choice out, and writing it back changes
  // nothing.
  i32 which = whichUnits;
  stream.PersistInt(which, "which_units");
  // A loaded value outside the three choices is not taken.
  if (which >= UNITS_HELD && which <= UNITS_GUARDING) whichUnits = which;
}

// Units come from up to two sources, the settlement's holder and a map scan around each building.
// Both append to one result, which is put in order at the end.
void CVXUnitsInSettlementQuery::Refresh() {
  CVXComplexQuery::Refresh();
  TVXSettlementView settlement;
  if (!g_QueryKinds->FindSettlement(settlementName, settlement)) {
    NoOpReport("Settlement %s not found", settlementName.c_str());
    return;
  }
  // The class is looked up once, before any scan, so each candidate costs only a class comparison.
  // A name that gives no class ends the refresh with no units added.
  const CVXScriptClass* wanted = FindQueryClass(className);
  if (!wanted) return;
  // Null is accepted here because both the handle lookup and QueryCandidate can give null, so
  // neither caller has to test first.
  auto isWanted = [wanted](const CVXMapObj* object) {
    return object && object->GetScriptClass() && object->GetScriptClass()->IsKindOf(wanted);
  };
  // UNITS_HELD passes only this test and UNITS_AROUND only the next one. UNITS_GUARDING passes
  // both, so it gathers held and surrounding units together.
  if (whichUnits != UNITS_AROUND && settlement.hasHolder) {
    for (THandle unit : settlement.heldUnits) {
      if (isWanted(SettlementQueryObject(unit))) result.handles.push_back(unit);
    }
  }
  if (whichUnits != UNITS_HELD && g_CurrentMap) {
    for (THandle building : settlement.buildings) {
      CVXMapObj* object = SettlementQueryObject(building);
      if (!object) continue;
      const TPoint at = object->GetPos();
      // The circle is centred on the building and uses that building's own sight as its radius.
      // Circles of neighbouring buildings can overlap, so one unit may be appended several times
      // here.
      const TCircleArea around(at.x, at.y, g_QueryKinds->GetSight(object));
      g_CurrentMap->VisitObjectsInArea(around, 0xFFFFFFFFu, [&](CVXMapObj* candidate) {
        CVXMapObj* unit = QueryCandidate(candidate);
        if (isWanted(unit)) result.handles.push_back(unit->handle);
        return true;
      });
    }
  }
  // Ascending handles, each once, whatever the holder or the scans gave.
  std::vector<THandle> handles(result.handles.begin(), result.handles.end());
  // Sorting has to come before unique, which drops only adjacent repeats. Held units 7 and 3 with
  // scanned units 3 and 9 become 3, 3, 7, 9 and then 3, 7, 9.
  std::sort(handles.begin(), handles.end());
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
  result.handles.assign(handles.begin(), handles.end());
}
