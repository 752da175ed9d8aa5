/*
 * Connects the random-map generator to the running game: checks a template, generates a new game's
 * map and replaces placeholder settlements. Generation loads the settlement layouts first, then
 * registers the game's own object hooks, so that units and houses placed by the generator reach
 * the AI accounting and the population limits. Errors return as words, with the place as
 * "file:line" in a separate string. A global pointer holds the innermost living watch.
 */
#include "game/modes/RandomMapWorld.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/queries/QueryHooks.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/GameObjectPlacement.h"
#include "game/randommap/MutableSettlements.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

namespace {

CMapGenerationWatch* g_GenerationWatch = nullptr;

// Template paths are looked up in lower case, as the generator does.
std::string LowercaseTemplatePath(std::string path) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path;
}

std::string FailurePlace(const TTemplateFailure& failure, const std::string& fallback) {
  return (failure.file.empty() ? fallback : failure.file) + ":" + std::to_string(failure.line);
}

}  // namespace

void CRandomMapGameObjects::OnUnitAdded(CVXMapObj& unit) { g_QueryProgram->AIOnUnitAdded(&unit); }

void CRandomMapGameObjects::AddHousePopulation(CVXMapObj& building) {
  auto* member = ObjectCast<CVXBuilding>(&building);
  CVXSettlement* settlement = member ? member->GetSettlement() : nullptr;
  const CVXScriptClass* scriptClass = building.GetScriptClass();
  // An unset bonus must stop here, or its marker value would be added as a number.
  if (!settlement || !scriptClass || scriptClass->housePopBonus == CLASS_INT_UNSET) return;
  // A settlement without a limit (0 or below) keeps none; the sum is wide,
  // so no bonus read from a class wraps it.
  if (settlement->maxPopulation <= 0) return;
  const i64 grown = i64{settlement->maxPopulation} + scriptClass->housePopBonus;
  // A limit of 2147483640 with a bonus of 10 stops at 2147483647; a negative sum becomes 0.
  settlement->maxPopulation = static_cast<i32>(std::clamp<i64>(grown, 0, INT32_MAX));
}

TErrorId CheckRandomMapTemplate(const std::string& path, std::string& where) {
  where.clear();
  // Reading the XML draws nothing: any generator serves.
  CLcgRandom unused;
  CVXMapTemplateHandler handler(unused);
  if (TErrorId err = handler.ReadTemplate(LowercaseTemplatePath(path))) {
    where = FailurePlace(handler.GetFailure(), path);
    return err;
  }
  return nullptr;
}

TErrorId GenerateGameMap(TVXRandomMapSettings& request, CRandom& random, const CHashIni& constants,
                         std::unique_ptr<CVXMap>& map, std::string& where, TVillageSites* sites) {
  where.clear();
  CVXSettlementLayouts layouts;
  if (TErrorId err = layouts.LoadSettlementLayouts(constants)) {
    where = std::string(SETTLEMENT_PACK_PATH) + ":0";
    return err;
  }
  // The objects the placement makes are the game's own: its AI counts the
  // units and houses raise their settlements' limits.
  CRandomMapGameObjects objects;
  // Must precede the generation, which reports its objects through this service; declared after
  // objects, it is destroyed before them.
  TServiceRegistration<IRandomMapObjects> registration{g_RandomMapObjects, objects};
  TTemplateFailure failure;
  if (TErrorId err = GenerateRandomMap(request, random, constants, layouts, map, failure, sites)) {
    where = FailurePlace(failure, request.randommapXML);
    // The failure's own word, when set, takes precedence over the returned error.
    return failure.word ? failure.word : err;
  }
  return nullptr;
}

u32 ReplaceNewGameSettlements(CVXMap& map, const TMutablePlayers& players, CRandom& random, const CHashIni& constants) {
  std::vector<CVXMapObj*> found;
  CollectMutableBuildings(map, found);
  // A map without placeholders returns before the pack is loaded and before random is handed on.
  if (found.empty()) return 0;
  CVXSettlementLayouts layouts;
  if (TErrorId err = layouts.LoadSettlementLayouts(constants)) {
    GetLog().Printf("\r\n Settlement layouts not loaded (%s): placeholder settlements are removed", err);
  }
  return ReplaceMutableSettlements(map, layouts, players, random);
}
// Watches nest: each remembers the one before it and its destructor puts that back, so they must
// end in reverse order of creation.
CMapGenerationWatch::CMapGenerationWatch() : outer(g_GenerationWatch) { g_GenerationWatch = this; }

CMapGenerationWatch::~CMapGenerationWatch() { g_GenerationWatch = outer; }

CMapGenerationWatch* ActiveMapGenerationWatch() { return g_GenerationWatch; }
