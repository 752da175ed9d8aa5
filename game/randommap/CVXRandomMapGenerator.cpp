/*
 * Turns a random map request into a finished CVXMap and can write it to a folder with a preview
 * picture. GenerateRandomMapFolder loads the layouts and calls GenerateRandomMap, which validates
 * the request and hands over to GenerateInto; that creates the map, runs the generator's pipeline
 * over it and then settles passability. The pipeline builds a base layer of one float per 32 units
 * from template shape and noise, then adds settlements, placement script results, heights,
 * mountains, terrain types and shipyards, later steps reading what earlier ones left in the
 * members. The steps share one CRandom, so reordering those that draw changes the map a given
 * random state produces.
 */
#include "game/randommap/CVXRandomMapGenerator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "engine/core/FileReplacement.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Heights.h"
#include "engine/world/MapFiles.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/HeightStrokes.h"
#include "game/randommap/RaceTerritory.h"
#include "game/randommap/Shipyards.h"
#include "game/randommap/TerrainPainting.h"
#include "zovm/base/Random.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Shared by every generation in the program. It is never null, because the setter puts
// RunPlacementScript in place of null, so Generate calls it without a check.
TPlacementStage g_PlacementStage = &RunPlacementScript;

// Base 2 logarithm rounded down: 512 gives 9, 300 gives 8, and both 0 and 1 give 0.
i32 Log2Side(u32 side) {
  i32 n = 0;
  while (side > 1) {
    side >>= 1;
    ++n;
  }
  return n;
}

// Changes the ASCII letters A to Z and leaves other bytes alone, so the result does not depend on
// the locale.
std::string Lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Draws a noise layer's seed 0..65534 from the generator and fills it.
void FillNoiseLayer(CVXPerlinMap& layer, CRandom& random, i32 firstOctave, i32 octaves) {
  // The amplitudes must be set before Generate, which fills the grid from them. Three octaves get
  // 1, 0.75 and 0.5625.
  layer.SetPersistence(firstOctave, octaves, 0.75f);
  // The shared generator gives one number per layer whatever its size; the noise itself comes from
  // the layer's own sequence.
  const i32 seed = random.Range(0, 65534);
  DebugTrace("Rnd(%d) = %d", 65535, seed);
  layer.Generate(static_cast<u32>(seed));
  layer.Normalize();
}

}  // namespace

void SetRandomMapPlacementStage(TPlacementStage stage) { g_PlacementStage = stage ? stage : &RunPlacementScript; }
TPlacementStage GetRandomMapPlacementStage() { return g_PlacementStage; }

// Cells above and to the left are already blurred when a later cell reads them, so values drift
// slightly down and right. Reading from a copy instead would change every generated map.
void BlurLayerInPlace(CVXPerlinMap& layer, i32 r) {
  const i32 side = static_cast<i32>(layer.GetSize());
  if (side == 0 || r < 1) return;
  float* v = layer.GetValues();
  for (i32 y = 0; y < side; ++y) {
    const i32 y0 = std::max(y - r, 0), y1 = std::min(y + r, side - 1);
    for (i32 x = 0; x < side; ++x) {
      const i32 x0 = std::max(x - r, 0), x1 = std::min(x + r, side - 1);
      float sum = 0.0f;
      for (i32 j = y0; j <= y1; ++j) {
        const float* row = v + static_cast<size_t>(j) * static_cast<size_t>(side);
        for (i32 i = x0; i <= x1; ++i) sum += row[i];
      }
      // The divisor counts the cells left after clipping, so borders are not darkened: with r 3 a
      // corner averages 4 x 4 = 16 cells, an inner cell 7 x 7 = 49.
      v[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)] =
          sum / static_cast<float>((y1 - y0 + 1) * (x1 - x0 + 1));
    }
  }
}

// Walks the longer axis one world unit at a time and takes the other coordinate from the slope.
// The end point itself is not visited; the square around the last step normally covers it.
void DrawLayerLine(CVXPerlinMap& layer, i32 x1, i32 y1, i32 x2, i32 y2, float value, i32 w) {
  if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return;
  const i32 side = static_cast<i32>(layer.GetSize());
  auto raise = [&](i32 x, i32 y) {
    // World units become cells by dividing by 32, and w 4 then gives a square of 9 x 9 cells. The
    // brush may hang over the border, hence the skips.
    for (i32 row = y / 32 - w; row <= y / 32 + w; ++row) {
      if (row < 0 || row >= side) continue;
      for (i32 column = x / 32 - w; column <= x / 32 + w; ++column) {
        if (column < 0 || column >= side) continue;
        float& cell = *layer.At(static_cast<u32>(column), static_cast<u32>(row));
        if (cell < value) cell = value;
      }
    }
  };
  // Either branch divides by a difference that cannot be zero: here equal rows return first, and
  // in the other branch x1 and x2 differ. A segment of no length therefore raises nothing.
  if (x1 == x2 || std::abs(x2 - x1) < std::abs(y2 - y1)) {
    if (y1 == y2) return;
    const float slope = static_cast<float>(x2 - x1) / static_cast<float>(y2 - y1);
    const i32 step = y2 > y1 ? 1 : -1;
    // From (0, 0) to (100, 200) the slope is 0.5, so y 150 gives x 75, which is column 2 and row
    // 4.
    for (i32 y = y1; y != y2; y += step) raise(x1 + static_cast<i32>(slope * static_cast<float>(y - y1)), y);
  } else {
    const float slope = static_cast<float>(y2 - y1) / static_cast<float>(x2 - x1);
    const i32 step = x2 > x1 ? 1 : -1;
    for (i32 x = x1; x != x2; x += step) raise(x, y1 + static_cast<i32>(slope * static_cast<float>(x - x1)));
  }
}

void WriteHeightsFromLayer(CVXTerrainGrids& terrain, const CVXPerlinMap& layer) {
  const u32 columns = std::min(terrain.GetWidth() / 32, layer.GetSize());
  const u32 rows = std::min(terrain.GetHeightUnits() / 32, layer.GetSize());
  // Rows must go downwards, since each limit reads the height just written in the row above.
  for (u32 y = 0; y < rows; ++y) {
    for (u32 x = 0; x < columns; ++x) {
      // With 100 above, the limit is 121, so a layer value of 0.5 (127) is written as 121. Only
      // rises are limited; a drop may be any size. The test for row 0 also keeps y - 1 from
      // wrapping.
      const u32 limit = y == 0 ? 255u : std::min(terrain.GetHeight(x, y - 1) + RANDOM_MAP_MAX_RISE, 255u);
      const float scaled = 255.0f * *layer.At(x, y);
      // The comparison also turns NaN into 0, which a direct cast to an integer would not handle.
      const i32 h = scaled > 0.0f ? static_cast<i32>(scaled) : 0;
      terrain.SetHeight(x, y, std::min(static_cast<u32>(h), limit));
    }
  }
}

// Keeps references to the map, settings, random source, constants and layouts, so these must
// outlive the generator. The template handler draws from the same random source. On a map that is
// not square, mapSize is the longer side.
CVXRandomMapGenerator::CVXRandomMapGenerator(CVXMap& newMap, const TVXRandomMapSettings& request, CRandom& source,
                                             const CHashIni& constantsIni, CVXSettlementLayouts& settlementLayouts)
    : map(newMap),
      settings(request),
      random(source),
      constants(constantsIni),
      layouts(settlementLayouts),
      mapSize(static_cast<i32>(std::max(newMap.GetWidth(), newMap.GetHeight()))),
      templateHandler(source) {
  // The request's feature words become symbols that the placement stage can ask for with
  // IsDefined.
  for (const char* word : settings.GetFeatureWords()) Define(word);
  ClearTerrainTypes(map.GetTerrain());
}

// For n of 0 or less it returns 0 without drawing, so the random sequence does not move on. A
// caller indexing a list must check for an empty one itself.
i32 CVXRandomMapGenerator::RandomIndex(i32 n) { return n > 0 ? random.Range(0, n - 1) : 0; }

// Records the place of the error and hands the word back, so a step can end with a single return.
TErrorId CVXRandomMapGenerator::Fail(TErrorId word, const std::string& what, u32 line) {
  failure = {word, what, line};
  return word;
}

void CVXRandomMapGenerator::MakeEmptyMap() {
  CVXTerrainGrids& terrain = map.GetTerrain();
  // Terrain types lie on 64-unit cells and heights on 32-unit cells, hence the two loops with
  // different divisors.
  for (u32 row = 0; row < terrain.GetHeightUnits() / 64; ++row) {
    for (u32 column = 0; column < terrain.GetWidth() / 64; ++column) terrain.SetType(column, row, EMPTY_MAP_TERRAIN);
  }
  for (u32 y = 0; y < terrain.GetHeightUnits() / 32; ++y) {
    for (u32 x = 0; x < terrain.GetWidth() / 32; ++x) terrain.SetHeight(x, y, EMPTY_MAP_HEIGHT);
  }
  ComputeLightRect(terrain, map.GetBounds());
}

TErrorId CVXRandomMapGenerator::LoadTemplate(const std::string& path, CVXPerlinMap& layer) {
  TTemplateRequest request;
  request.mapExtent = mapSize;
  for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) {
    // The template handler gets -1 for an unused slot in place of the settings' own marker.
    request.teams[i] = settings.teams[i] == RANDOM_MAP_UNUSED_SLOT ? -1 : static_cast<i32>(settings.teams[i]);
  }
  TErrorId err = templateHandler.ReadTemplate(Lowercase(path));
  if (!err) err = templateHandler.Apply(request, layer);
  if (err) {
    const TTemplateFailure& f = templateHandler.GetFailure();
    // The handler may fail without naming a file; the template path then stands in for it.
    return Fail(err, f.file.empty() ? path : f.file, f.line);
  }
  float* v = layer.GetValues();
  for (size_t i = 0; i < static_cast<size_t>(layer.GetSize()) * layer.GetSize(); ++i) v[i] *= 0.75f;
  return nullptr;
}

// Runs after the village sites are placed and while the base layer can still change, before
// heights are written from it. Slots below 0 hold no player and are skipped.
TErrorId CVXRandomMapGenerator::ImportPlayerSettlements() {
  for (const TPlayerSites& s : sites.slots) {
    if (s.slot < 0) continue;
    // Lifts a strip 9 cells (288 units) wide between stronghold and village to the water level, so
    // that the base layer is not water along the way between them.
    DrawLayerLine(*base, s.stronghold.x, s.stronghold.y, s.village.x, s.village.y, waterLevel, 4);
    const std::pair<i32, TPoint> parts[] = {{s.villageLayout, s.village}, {s.strongholdLayout, s.stronghold}};
    for (const auto& [layout, at] : parts) {
      TLayoutImport made;
      // Slots count from 0, but the import is given slot + 1.
      if (TErrorId err = layouts.ImportMapObjects(map, base.get(), waterLevel, layout, at.x, at.y, s.slot + 1,
                                                  nullptr, made)) {
        // The failing index may itself be out of range, so it is checked before the name is looked
        // up for the message.
        const std::string name =
            layout >= 0 && layout < layouts.GetCount() ? layouts.GetLayouts()[static_cast<size_t>(layout)].name : "";
        return Fail(err, "layout \"" + name + "\" of slot " + std::to_string(s.slot));
      }
      // The positions are kept because the influence map is built from them later.
      buildings.insert(buildings.end(), made.positions.begin(), made.positions.end());
    }
  }
  return nullptr;
}

// Works on the terrain heights, so it must follow WriteHeightsFromLayer, which would overwrite the
// ridges.
void CVXRandomMapGenerator::ApplyMountains() {
  ApplyMountainRidges(map.GetTerrain(), random, templateHandler.GetRidges(), sites.GetSettlementPoints());
}

TErrorId CVXRandomMapGenerator::Generate() {
  failure = {};
  const std::string path = Lowercase(settings.randommapXML);
  // Matches the lower-cased name anywhere in the path. This way out makes no base layer, so
  // GetBaseLayer then returns null.
  if (path.find("empty.rm.xml") != std::string::npos) {
    MakeEmptyMap();
    return nullptr;
  }
  waterLevel = RANDOM_MAP_WATER_LEVEL;
  // One layer cell covers 32 units: a map of 16384 gives a side of 512.
  const u32 side = static_cast<u32>(mapSize / 32);
  CVXPerlinMap shape(side);
  if (TErrorId err = LoadTemplate(path, shape)) return err;
  BlurLayerInPlace(shape, 3);
  BlurLayerInPlace(shape, 3);

  base = std::make_unique<CVXPerlinMap>(side);
  // A side of 512 gives first octave 9 - 6 = 3, so octaves 3 to 5 are used. On a side of 32 it is
  // -1; that octave is skipped, and octaves 0 and 1 get 0.75 and 0.5625.
  FillNoiseLayer(*base, random, Log2Side(side) - 6, 3);
  float* b = base->GetValues();
  const float* t = shape.GetValues();
  const size_t cells = static_cast<size_t>(side) * side;
  for (size_t i = 0; i < cells; ++i) {
    // Rounds the noise to the nearest step of 0.2, making terraces: 0.47 gives 0.57 / 0.2 = 2.85,
    // cut to 2, so 0.4. Multiplying by the template's shape then brings it down to 0 wherever the
    // shape is 0.
    const float q = 0.2f * std::trunc((b[i] + 0.1f) / 0.2f);
    b[i] = (q > 1.0f ? 1.0f : q) * t[i];
  }
  // Stretches the product over 0..1 again, the range in which the water level of 0.1 is meant.
  base->Normalize();

  TVillageRequest request;
  request.mapWidth = static_cast<i32>(map.GetWidth());
  request.mapHeight = static_cast<i32>(map.GetHeight());
  // Teams, assignment and stronghold sites exist only once LoadTemplate has applied the template.
  request.teams = templateHandler.GetTeamList();
  request.assignment = templateHandler.GetAssignment();
  request.strongholdSites = templateHandler.GetSites(MEANING_PLAYER_STRONGHOLD);
  std::copy(std::begin(settings.race), std::end(settings.race), std::begin(request.races));
  std::string badKey;
  if (TErrorId err = ReadVillageSettings(constants, request.settings, badKey)) return Fail(err, badKey);
  if (TErrorId err = PlaceVillageSites(request, layouts.GetFootprints(), random, sites)) {
    return Fail(err, "village of slot " + std::to_string(sites.failedSlot));
  }
  if (TErrorId err = BuildRaceTerritory(raceGrid, request.mapWidth, request.mapHeight, sites.strongholdsByPeople,
                                        random)) {
    return Fail(err, "race territory");
  }
  // Must come before the influence map, which reads both the buildings collected here and the base
  // layer raised here.
  if (TErrorId err = ImportPlayerSettlements()) return err;

  TInfluenceSettings influenceSettings;
  if (TErrorId err = ReadInfluenceSettings(constants, influenceSettings, badKey)) return Fail(err, badKey);
  TInfluenceSources sources;
  sources.mapWidth = request.mapWidth;
  sources.mapHeight = request.mapHeight;
  sources.base = base.get();
  sources.waterLevel = waterLevel;
  sources.buildings = buildings;
  sources.ridges = templateHandler.GetRidges();
  influence.Build(sources, influenceSettings);

  // A stage may have recorded a more exact place through SetFailure; that is kept, and otherwise
  // the script's path is named.
  if (TErrorId err = g_PlacementStage(*this)) return failure.word ? err : Fail(err, PLACEMENT_SCRIPT_PATH);

  // Blurring waits until the settlements and the placement stage are done with the base layer, so
  // the heights also smooth out what they changed in it.
  BlurLayerInPlace(*base, 2);
  CVXTerrainGrids& terrain = map.GetTerrain();
  WriteHeightsFromLayer(terrain, *base);
  ComputeLightRect(terrain, map.GetBounds());
  ApplyMountains();

  CVXPerlinMap mix(side);
  FillNoiseLayer(mix, random, Log2Side(side) - 4, 4);
  float* m = mix.GetValues();
  // b still points into the base layer, which by now carries the blur of radius 2. A fifth of it
  // ties the mix to the land's height; the rest is fresh noise.
  for (size_t i = 0; i < cells; ++i) m[i] = 0.2f * b[i] + 0.8f * m[i];
  mix.Normalize();
  // The heights are already written, so this further blur affects only the terrain painting.
  BlurLayerInPlace(*base, 3);

  TTemplateFailure mixFailure;
  if (TErrorId err = LoadTerrainMix(TERRAIN_MIX_PATH, terrainMix, mixFailure)) {
    return Fail(err, mixFailure.file, mixFailure.line);
  }
  if (TErrorId err = PaintRandomMapTerrain(terrain, *base, mix, raceGrid, terrainMix)) return Fail(err, "terrain");
  if (!settings.no_shipyards) {
    CShipyardPlacement shipyards(map, layouts, sites, random);
    u32 placed = 0;
    if (TErrorId err = shipyards.PlaceShipyards(constants, placed, badKey)) return Fail(err, badKey);
  }
  return nullptr;
}

void RemoveMisplacedUnits(CVXMap& map) {
  TMapObjList found;
  // Objects are collected first and removed after the loop, so that removal does not disturb the
  // list being walked.
  map.FindObjectsInRect(found, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  std::vector<CVXMapObj*> misplaced;
  for (CVXMapObj* o : found) {
    const CVXScriptClass* c = o->GetScriptClass();
    if (!c || (o->dwFlags & MAPOBJ_BUILDING)) continue;
    const TPoint p = o->GetPos();
    const u32 ground = map.GetTerrain().GetTypeAt(p.x, p.y);
    if (!(o->dwFlags & MAPOBJ_UNIT)) {
      if (c->waterUnit <= 0 && (ground == TERRAIN_MEDIUM_WATER || ground == TERRAIN_DEEP_WATER)) {
        misplaced.push_back(o);
      }
    } else if (c->initialZ == CLASS_INT_UNSET) {
      if (map.IsPassBlocked(p.x, p.y)) misplaced.push_back(o);
    } else if (c->waterUnit > 0 && ground != TERRAIN_DEEP_WATER) {
      // A unit with initialZ set whose class is no water class matches no branch and stays
      // wherever it is.
      misplaced.push_back(o);
    }
  }
  for (CVXMapObj* o : misplaced) g_WorldObjects->RemoveMisplacedObject(*o);
}

namespace {

TErrorId GenerateInto(TVXRandomMapSettings& settings, CRandom& random, const CHashIni& constants,
                      CVXSettlementLayouts& layouts, std::unique_ptr<CVXMap>& map, TTemplateFailure& failure,
                      TVillageSites* sites, TPlacementOutcome* placement) {
  // The previous map is destroyed before the new one is made, so the caller's pointer never keeps
  // two large maps alive at once.
  map.reset();
  map = std::make_unique<CVXMap>(static_cast<u32>(settings.mapsize));
  g_CurrentMap = map.get();
  CVXRandomMapGenerator generator(*map, settings, random, constants, layouts);
  const TErrorId generated = generator.Generate();
  // Copied before the error check, so the script's report and refusals reach the caller even from
  // a failed generation.
  if (placement) *placement = generator.GetPlacementOutcome();
  if (TErrorId err = generated) {
    failure = generator.GetFailure();
    if (!failure.word) failure.word = err;
    return err;
  }
  // The blocked-cell test in RemoveMisplacedUnits reads the pass grid, so it has to be computed
  // for the whole map first.
  RecalcPassabilityRect(*map, map->GetBounds());
  RemoveMisplacedUnits(*map);
  if (sites) *sites = generator.GetSites();
  return nullptr;
}

}  // namespace

TErrorId GenerateRandomMap(TVXRandomMapSettings& settings, CRandom& random, const CHashIni& constants,
                           CVXSettlementLayouts& layouts, std::unique_ptr<CVXMap>& map, TTemplateFailure& failure,
                           TVillageSites* sites, TPlacementOutcome* placement) {
  failure = {};
  DebugTrace("\n** Generating Random Map ...\n");
  // The developer trace's running time only; nothing generated depends on it.
  u64 started = 0;
  TimerNow(started);
  // Validation precedes the draw of the peoples, so a refused request takes nothing from the
  // random source and leaves the caller's previous map in place.
  if (TErrorId err = settings.Validate()) {
    failure = {err, "request", 0};
    return err;
  }
  settings.DrawRandomRaces(random);
  // A generation's grids, layers and objects are sized from the request and
  // the scripts: memory that runs out fails this generation, not the program.
  try {
    if (TErrorId err = GenerateInto(settings, random, constants, layouts, map, failure, sites, placement)) return err;
  } catch (const std::bad_alloc&) {
    failure = {ERR_ALLOCFAIL, settings.randommapXML, 0};
    return ERR_ALLOCFAIL;
  }
  DebugTrace("** Random Map generated for %lums\n", static_cast<unsigned long>(TimerElapsed(started) / 1000));
  return nullptr;
}

TVXRandomMapSettings MakeTemplateRequest(const std::string& path) {
  TVXRandomMapSettings settings;
  settings.randommapXML = path;
  settings.mapsize = 16384;
  // Both arrays are filled with the unused marker first; the two players are then written over
  // slots 0 and 1.
  std::fill(std::begin(settings.teams), std::end(settings.teams), RANDOM_MAP_UNUSED_SLOT);
  std::fill(std::begin(settings.race), std::end(settings.race), RANDOM_MAP_UNUSED_SLOT);
  settings.teams[0] = 1;
  settings.teams[1] = 2;
  settings.race[0] = 0;
  settings.race[1] = 0;
  return settings;
}

TErrorId GenerateRandomMapFromFile(const std::string& path, CRandom& random, const CHashIni& constants,
                                   CVXSettlementLayouts& layouts, std::unique_ptr<CVXMap>& map,
                                   TTemplateFailure& failure) {
  TVXRandomMapSettings settings = MakeTemplateRequest(path);
  return GenerateRandomMap(settings, random, constants, layouts, map, failure);
}

TErrorId GenerateRandomMapFolder(TVXRandomMapSettings& settings, CRandom& random, const CHashIni& constants,
                                 const char* folder, TTemplateFailure& failure, bool preview,
                                 TPlacementOutcome* placement) {
  CVXSettlementLayouts layouts;
  if (TErrorId err = layouts.LoadSettlementLayouts(constants)) {
    failure = layouts.GetFailure();
    return err;
  }
  // Generation points g_CurrentMap at a map that lives only in this function. The old pointer is
  // put back before that map is destroyed, on success and on a returned error alike.
  CVXMap* const previous = g_CurrentMap;
  std::unique_ptr<CVXMap> map;
  TVillageSites sites;
  TErrorId err = GenerateRandomMap(settings, random, constants, layouts, map, failure, &sites, placement);
  if (!err) {
    err = SaveMapToFolder(*map, folder);
    if (err) failure = {err, folder, 0};
  }
  // The map is already saved here, so a failed preview returns an error while the map's files
  // remain in the folder.
  if (!err && preview) {
    const std::string path = std::string(folder) + "/preview.bmp";
    err = WriteRandomMapPreview(*map, sites, path.c_str());
    if (err) failure = {err, path, 0};
  }
  g_CurrentMap = previous;
  map.reset();
  return err;
}

namespace {

// Preview colours of the terrain types 0..18 (0xRRGGBB); others grey.
constexpr u32 PREVIEW_COLOURS[] = {0x5A8A3A, 0x6E9A44, 0x8A8A50, 0x7AA050, 0x9A8A5A, 0xC8B878, 0x807870,
                                   0x8CA048, 0x4E7A34, 0x5E8440, 0x9AA060, 0x5C8CC8, 0x3C6CB8, 0x284C98,
                                   0xA09060, 0xFF00FF, 0x9C948C, 0xB49A6A, 0x3E6A2E};

// The side is 2r + 1 pixels: r 0 is a single pixel, r 2 a square of 5 x 5.
void PreviewSquare(CBitmap& picture, i32 x, i32 y, i32 r, u32 rgb) {
  for (i32 j = y - r; j <= y + r; ++j) {
    for (i32 i = x - r; i <= x + r; ++i) picture.SetPixel(i, j, rgb);
  }
}

}  // namespace

TErrorId WriteRandomMapPreview(CVXMap& map, const TVillageSites& sites, const char* path) {
  CVXTerrainGrids& terrain = map.GetTerrain();
  const i32 columns = static_cast<i32>(terrain.GetWidth() / 64), rows = static_cast<i32>(terrain.GetHeightUnits() / 64);
  CBitmap picture;
  if (TErrorId err = picture.Create(static_cast<i16>(columns), static_cast<i16>(rows), PIXEL_24, nullptr,
                                    ROW_TOP_DOWN, 0)) {
    return err;
  }
  for (i32 row = 0; row < rows; ++row) {
    for (i32 column = 0; column < columns; ++column) {
      const u32 type = terrain.GetType(static_cast<u32>(column), static_cast<u32>(row));
      const u32 rgb = type < std::size(PREVIEW_COLOURS) ? PREVIEW_COLOURS[type] : 0x808080;
      // Lower ground darker: 5/8 of the colour at height 0, all of it at 255.
      const u32 shade = 160 + terrain.GetHeight(static_cast<u32>(column) * 2, static_cast<u32>(row) * 2) * 96 / 255;
      // Channels are scaled apart so none spills into its neighbour. At height 128 the shade is
      // 160 + 48 = 208, which turns a green of 138 into 112.
      const u32 r = ((rgb >> 16) & 0xFF) * shade / 256, g = ((rgb >> 8) & 0xFF) * shade / 256,
                b = (rgb & 0xFF) * shade / 256;
      picture.SetPixel(column, row, b | g << 8 | r << 16);
    }
  }
  // Trees and decorations dark green, then the objects: buildings white,
  // units yellow, anything else light grey.
  const CDecorGrid& decor = map.GetDecorGrid();
  for (i32 row = 0; row < rows; ++row) {
    for (i32 column = 0; column < columns; ++column) {
      // Only the low byte of the decoration value decides whether a pixel is marked.
      if (decor.Get(column * 64, row * 64) & 0xFF) picture.SetPixel(column, row, 0x1E5A1E);
    }
  }
  TMapObjList objects;
  map.FindObjectsInRect(objects, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  for (CVXMapObj* o : objects) {
    const TPoint p = o->GetPos();
    const u32 rgb = (o->dwFlags & MAPOBJ_BUILDING) ? 0xFFFFFF : (o->dwFlags & MAPOBJ_UNIT) ? 0xFFE000 : 0xC0C0C0;
    PreviewSquare(picture, p.x / 64, p.y / 64, 0, rgb);
  }
  // Drawn last so that objects do not hide the players' markers; a stronghold also covers its
  // village where the two overlap.
  for (const TPlayerSites& s : sites.slots) {
    if (s.slot < 0) continue;
    PreviewSquare(picture, s.village.x / 64, s.village.y / 64, 1, 0xFF00FF);
    PreviewSquare(picture, s.stronghold.x / 64, s.stronghold.y / 64, 2, 0xFF0000);
  }
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &err);
  if (!file) return err;
  if ((err = WriteBmp(file.get(), &picture, ROW_BOTTOM_UP))) {
    // The file is closed before the replacement is abandoned; on success Commit takes it over
    // instead.
    file.reset();
    replacement.Abandon();
    return err;
  }
  return replacement.Commit(std::move(file));
}
