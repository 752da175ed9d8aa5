#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/CVXTerrainMix.h"
#include "game/randommap/InfluenceMap.h"
#include "game/randommap/PlacementScript.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "game/randommap/VillageSites.h"

class CHashIni;
class CRandom;
class CVXMap;
class CVXTerrainGrids;

// The layer height below which the base layer is water.
inline constexpr float RANDOM_MAP_WATER_LEVEL = 0.1f;
// The most a height may rise from one row of 32-unit cells to the next going
// down the map.
inline constexpr u32 RANDOM_MAP_MAX_RISE = 21;
// The height and terrain of a map made from an empty template.
inline constexpr u32 EMPTY_MAP_HEIGHT = 128;
inline constexpr u32 EMPTY_MAP_TERRAIN = 3;

class CVXRandomMapGenerator;
// The stage that runs the placement script over a generation (trees,
// decorations, game objects): RunPlacementScript unless another is set (null
// sets it back).
using TPlacementStage = TErrorId (*)(CVXRandomMapGenerator& generator);
void SetRandomMapPlacementStage(TPlacementStage stage);
TPlacementStage GetRandomMapPlacementStage();
// Runs PLACEMENT_SCRIPT_PATH over the generation (RandomMapPlacement.cpp).
[[nodiscard]] TErrorId RunPlacementScript(CVXRandomMapGenerator& generator);

// What the placement script left to tell: the report of each game object
// block, the elements it refused, with their lines, and the players' benefit
// shares summed over the blocks (-1 a slot without a stronghold).
struct TPlacementOutcome {
  std::string report;
  std::vector<TPlacementRefusal> refusals;
  float shares[RANDOM_MAP_SLOTS] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};

// One generation: every intermediate product of turning a request into a
// map, and the fixed order of its steps. Made on the caller's stack over a
// new map; every draw comes from the generator given (the game's
// synchronised one), so the same generator state, request and data files
// give the same map.
class CVXRandomMapGenerator {
 public:
  // The constants give the "RandomMap" keys; the layouts (loaded by the
  // caller) the players' settlements.
  CVXRandomMapGenerator(CVXMap& map, const TVXRandomMapSettings& settings, CRandom& random, const CHashIni& constants,
                        CVXSettlementLayouts& layouts);
  CVXRandomMapGenerator(const CVXRandomMapGenerator&) = delete;
  CVXRandomMapGenerator& operator=(const CVXRandomMapGenerator&) = delete;
  ~CVXRandomMapGenerator() = default;

  // The pipeline; the first error ends it (GetFailure names it) and leaves
  // the map partly built.
  [[nodiscard]] TErrorId Generate();
  // Flat ground: terrain 3 and height 128 everywhere, light recomputed.
  void MakeEmptyMap();
  // Reads the template and fills the layer with its land shape (times 0.75).
  [[nodiscard]] TErrorId LoadTemplate(const std::string& path, CVXPerlinMap& layer);

  // The placement script's symbols.
  void Define(const std::string& symbol) { symbols.insert(symbol); }
  bool IsDefined(const std::string& symbol) const { return symbols.count(symbol) != 0; }
  u32 CountPlayers() const { return settings.CountPlayers(); }
  // A draw 0..n-1 of the generator's random source.
  i32 RandomIndex(i32 n);

  CVXMap& GetMap() { return map; }
  const TVXRandomMapSettings& GetSettings() const { return settings; }
  CRandom& GetRandom() { return random; }
  const CHashIni& GetConstants() const { return constants; }
  CVXSettlementLayouts& GetLayouts() { return layouts; }
  CVXPerlinMap* GetBaseLayer() { return base.get(); }
  float GetWaterLevel() const { return waterLevel; }
  void SetWaterLevel(float level) { waterLevel = level; }
  i32 GetMapSize() const { return mapSize; }
  const TVillageSites& GetSites() const { return sites; }
  const CRaceGrid& GetRaceGrid() const { return raceGrid; }
  const CInfluenceMap& GetInfluence() const { return influence; }
  CInfluenceMap& GetInfluence() { return influence; }
  const CVXMapTemplateHandler& GetTemplate() const { return templateHandler; }
  const TTerrainMix& GetTerrainMix() const { return terrainMix; }
  // Where the generation failed: the error word, the file or key, the line.
  const TTemplateFailure& GetFailure() const { return failure; }
  void SetFailure(const TTemplateFailure& where) { failure = where; }
  TPlacementOutcome& GetPlacementOutcome() { return outcome; }
  // Raises the template's mountain ridges on the heights as they stand.
  void ApplyMountains();

 private:
  TErrorId Fail(TErrorId word, const std::string& what, u32 line = 0);
  TErrorId ImportPlayerSettlements();

  CVXMap& map;
  const TVXRandomMapSettings& settings;
  CRandom& random;
  const CHashIni& constants;
  CVXSettlementLayouts& layouts;
  i32 mapSize = 0;
  float waterLevel = 0.0f;
  CVXMapTemplateHandler templateHandler;
  std::unique_ptr<CVXPerlinMap> base;
  std::set<std::string> symbols;
  TVillageSites sites;
  CRaceGrid raceGrid;
  CInfluenceMap influence;
  TTerrainMix terrainMix;
  std::vector<TPoint> buildings;
  TTemplateFailure failure;
  TPlacementOutcome outcome;
};

// The in-place box blur of a layer: each cell, rows outer, becomes the mean
// of the cells within r of it that lie in the layer, read from the layer
// while it is written.
void BlurLayerInPlace(CVXPerlinMap& layer, i32 r);
// Raises the 32-unit layer cells along a segment (world units) to value
// where they are lower, a square of half width w cells around each step;
// nothing when a coordinate is negative. Rows and columns stop at the
// layer's side.
void DrawLayerLine(CVXPerlinMap& layer, i32 x1, i32 y1, i32 x2, i32 y2, float value, i32 w);
// The heights from a 0..1 layer, row by row from the top: 255 * v, never
// more than RANDOM_MAP_MAX_RISE above the cell above it.
void WriteHeightsFromLayer(CVXTerrainGrids& terrain, const CVXPerlinMap& layer);

// Removes the units that cannot stand where the generation left them: a
// class that sits on the ground ("initial_z" unset) on a blocked pass cell,
// else a water unit off deep water. Other objects that are no buildings (the
// wells and carts that come with a settlement layout's surroundings) go when
// the terrain painted after them put them on water and their class is no
// water class. The pass grid must be whole.
void RemoveMisplacedUnits(CVXMap& map);

// The whole generation into a new map of the request's size: peoples drawn
// for people 4 (in the caller's record), the generation, the passability,
// and misplaced units removed (and other objects of land classes on water). The request is validated before anything is
// sized from it (BADPARAMS). On failure `map` keeps the partly built map and
// `failure` names the error, file and line.
// `sites`, when given, receives the players' strongholds and villages;
// `placement` what the placement script reported.
[[nodiscard]] TErrorId GenerateRandomMap(TVXRandomMapSettings& settings, CRandom& random, const CHashIni& constants,
                                         CVXSettlementLayouts& layouts, std::unique_ptr<CVXMap>& map,
                                         TTemplateFailure& failure, TVillageSites* sites = nullptr,
                                         TPlacementOutcome* placement = nullptr);
// The request of a template path alone: 16384 units, slot 0 a Gaul on team 1,
// slot 1 a Gaul on team 2, the other slots unused, nothing left out.
TVXRandomMapSettings MakeTemplateRequest(const std::string& path);
// GenerateRandomMap of that request.
[[nodiscard]] TErrorId GenerateRandomMapFromFile(const std::string& path, CRandom& random, const CHashIni& constants,
                                                 CVXSettlementLayouts& layouts, std::unique_ptr<CVXMap>& map,
                                                 TTemplateFailure& failure);
// The same with the layouts of "Packs/RandomMapSettlements.bfzp", then the
// map written as a map folder ("map.xml", the grids, "map.obj.xml") that the
// game opens with -map=FOLDER, which must exist; with `preview` also
// "preview.bmp" (see WriteRandomMapPreview).
[[nodiscard]] TErrorId GenerateRandomMapFolder(TVXRandomMapSettings& settings, CRandom& random,
                                               const CHashIni& constants, const char* folder,
                                               TTemplateFailure& failure, bool preview = false,
                                               TPlacementOutcome* placement = nullptr);
// A 24-bit picture of a map, one pixel per 64-unit terrain cell: each terrain
// type its colour, darker where lower; trees and decorations dark green,
// buildings white, units yellow, other objects grey; the players' strongholds
// as red and their villages as magenta squares. Replaces the file only when written whole.
[[nodiscard]] TErrorId WriteRandomMapPreview(CVXMap& map, const TVillageSites& sites, const char* path);
