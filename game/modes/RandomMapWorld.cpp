#include "game/modes/RandomMapWorld.h"

#include <algorithm>
#include <cctype>

#include "engine/world/CVXMap.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/base/SyncGuard.h"

namespace {

CMapGenerationWatch* g_GenerationWatch = nullptr;

// Template paths are looked up in lower case, as the generator does.
std::string LowercaseTemplatePath(std::string path) {
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path;
}

std::string FailurePlace(const TTemplateFailure& failure, const std::string& fallback) {
  return (failure.file.empty() ? fallback : failure.file) + ":" + std::to_string(failure.line);
}

}  // namespace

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
                         std::unique_ptr<CVXMap>& map, std::string& where) {
  where.clear();
  CVXSettlementLayouts layouts;
  if (TErrorId err = layouts.LoadSettlementLayouts(constants)) {
    where = std::string(SETTLEMENT_PACK_PATH) + ":0";
    return err;
  }
  TTemplateFailure failure;
  if (TErrorId err = GenerateRandomMap(request, random, constants, layouts, map, failure)) {
    where = FailurePlace(failure, request.randommapXML);
    return failure.word ? failure.word : err;
  }
  return nullptr;
}

CMapGenerationWatch::CMapGenerationWatch() : outer(g_GenerationWatch) { g_GenerationWatch = this; }

CMapGenerationWatch::~CMapGenerationWatch() { g_GenerationWatch = outer; }

CMapGenerationWatch* ActiveMapGenerationWatch() { return g_GenerationWatch; }
