#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/world/CDecorGrid.h"
#include "engine/world/Geometry.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/VillageSites.h"
#include "zovm/file/CXmlReader.h"

class CFile;
class CHashIni;
class CRandom;
class CVXMap;
class CVXMapObj;
class CVXPerlinMap;
class CHeightWorkspace;

// The pack of ready-made settlements and the folder its map lies in.
inline constexpr const char* SETTLEMENT_PACK_PATH = "Packs/RandomMapSettlements.bfzp";
inline constexpr const char* SETTLEMENT_PACK_PREFIX = "RandomMapSettlements/";
inline constexpr const char* SETTLEMENT_PACK_MAP = "RandomMapSettlements/Maps/1/";
// The widest or highest layout an import takes (its buffer is 512 x 512
// cells of 32 units).
inline constexpr i32 LAYOUT_MAX_EXTENT = 16383;
// Objects of the layouts map lie within 0..LAYOUT_MAP_LIMIT (the largest map
// side); the reader leaves out any other.
inline constexpr i32 LAYOUT_MAP_LIMIT = 32768;
// Player numbers of an import are player index + 1.
inline constexpr i32 LAYOUT_MAX_PLAYER = 16;

// One object of the layouts map: absolute while read, relative to its
// layout's centre once loaded.
struct TLayoutObject {
  std::string className;
  i32 x = 0;
  i32 y = 0;
};

struct TLayoutDecoration {
  i32 x = 0;
  i32 y = 0;
  u32 value = 0;
};

// One settlement of the layouts map: its record, its objects (a run of the
// settlement objects), what stands around it and its bounding box.
struct TSettlementLayout {
  std::string name;
  i32 population = -1, maxUnits = -1, maxGold = -1, maxFood = -1, gold = -1, food = -1, maxPopulation = -1;
  i32 type = 0;
  std::string icon;
  std::string classOfFirstBuilding;
  i32 centreX = 0, centreY = 0;
  i32 firstObject = 0, objectCount = 0;
  i32 width = 0, height = 0;
  std::vector<TLayoutObject> neighbourhood;
  std::vector<TLayoutDecoration> decorations;
};

// What one import made.
struct TLayoutImport {
  // The last object created; null when none.
  CVXMapObj* object = nullptr;
  // The settlement slot made, 0 when none.
  i32 settlement = 0;
  // Every object of the layout, at its place on the map.
  std::vector<TPoint> positions;
};

// Attributes (name, value) an imported object reads beside its place and player.
using TObjectAttributes = std::vector<std::pair<std::string, std::string>>;

// Makes an object of a class at a point for a player number 1..16 (and a
// settlement slot for buildings, -1 none), read like an object of the map
// objects file, with the extra attributes when given. "Unknown error",
// nothing left behind, when it cannot be made or has no entity.
[[nodiscard]] TErrorId MakeMapObject(const std::string& className, i32 x, i32 y, i32 player, i32 settlement,
                                     CVXMapObj*& out, const TObjectAttributes* extra = nullptr);

// The settlement layouts of the generator: every settlement of the layouts
// map with its buildings relative to its centre, the objects and decorations
// around it, and the map's terrain. Imports put a layout onto a map.
class CVXSettlementLayouts : public CXmlHandler {
 public:
  CVXSettlementLayouts();
  ~CVXSettlementLayouts();
  CVXSettlementLayouts(const CVXSettlementLayouts&) = delete;
  CVXSettlementLayouts& operator=(const CVXSettlementLayouts&) = delete;

  // Mounts the pack under SETTLEMENT_PACK_PREFIX, reads its map and unmounts
  // it: the pack's open error, or the objects file's read or parse error
  // (failure names the file and line). Missing grid files leave the grids
  // empty. `constants` gives "SettlementsNeighborhood" ("RandomMap",
  // required: NOTFOUND naming the key).
  [[nodiscard]] TErrorId LoadSettlementLayouts(const CHashIni& constants, const char* packPath = SETTLEMENT_PACK_PATH);
  // The same from a map folder of the file tree ("…/Maps/1/").
  [[nodiscard]] TErrorId LoadFromFolder(const CHashIni& constants, const std::string& folder);
  const TTemplateFailure& GetFailure() const { return failure; }
  // Reads the settlements and objects of a map objects file (2048-byte
  // reads); the parse error, `name` and the line in the failure.
  [[nodiscard]] TErrorId ReadObjects(CFile& file, const std::string& name);

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

  i32 GetCount() const { return static_cast<i32>(layouts.size()); }
  const std::vector<TSettlementLayout>& GetLayouts() const { return layouts; }
  std::vector<TSettlementLayout>& GetLayouts() { return layouts; }
  std::vector<TLayoutObject>& GetSettlementObjects() { return settlementObjects; }
  std::vector<TLayoutObject>& GetMapObjects() { return mapObjects; }
  VXGrid<64, 8>& GetTerrain() { return terrain; }
  CDecorGrid& GetDecor() { return decor; }
  i32 GetLargestWidth() const { return largestWidth; }
  i32 GetLargestHeight() const { return largestHeight; }

  // A random layout whose name begins with the prefix (see PickLayoutByPrefix).
  i32 PickLayout(const char* prefix, CRandom& random) const;
  i32 TownLayout(i32 people, CRandom& random) const;
  i32 VillageLayout(i32 people, CRandom& random) const;
  // The layouts as the site search sees them.
  std::vector<TLayoutFootprint> GetFootprints() const;

  // Boxes and centres from the objects' classes, the neighbourhood within
  // `reach` units and the decorations (the last steps of a load).
  void FinishLayouts(i32 reach);

  // Puts a layout (index, class empty) or one object of a class (index -1)
  // for player number 1..16 onto the map near (x, y): the settlement and its
  // objects, the layout's terrain, neighbourhood and decorations, and, with
  // a height layer, the ground under it pulled towards the mean height
  // around it (never below minHeight). BADPARAMS for a bad player, both or
  // neither of index and class, a class unknown or an object that cannot be
  // moved onto the map; BUFFERTOOSMALL for a layout over LAYOUT_MAX_EXTENT;
  // "Unknown error" for an object that cannot be made or has no entity.
  // With `keep` the layout's settlement takes its name, population, maximum
  // population, gold and food; every object made reads `extra`.
  [[nodiscard]] TErrorId ImportMapObjects(CVXMap& map, CVXPerlinMap* heights, float minHeight, i32 index, i32 x, i32 y,
                                          i32 player, const char* className, TLayoutImport& out,
                                          const TVXSettlementRecord* keep = nullptr,
                                          const TObjectAttributes* extra = nullptr);
  // Puts a layout (by index, or by exact name with index -1) onto a finished
  // map at (x, y) for player number 1..16: its settlement, its objects when
  // asked, its terrain (ground it brings is levelled to 0), medium water on
  // the coast around it, the slopes around limited; with `refresh` the
  // passability and light of the area. NOTFOUND for a name no layout has,
  // BADPARAMS for a bad player or index, BUFFERTOOSMALL for a layout over
  // LAYOUT_MAX_EXTENT, "Unknown error" for an object that cannot be made.
  [[nodiscard]] TErrorId ImportSettlement(CVXMap& map, i32 index, const std::string& name, i32 x, i32 y, i32 player,
                                          bool createObjects, bool refresh);
  // Takes the map's heights afresh for the next ImportSettlement.
  void ReloadWorkHeights(CVXMap& map);

 private:
  std::vector<TSettlementLayout> layouts;
  std::vector<TLayoutObject> settlementObjects;
  std::vector<TLayoutObject> mapObjects;
  std::vector<u8> occupancy;
  std::unique_ptr<CHeightWorkspace> workHeights;
  VXGrid<64, 8> terrain;
  CDecorGrid decor;
  i32 largestWidth = 0;
  i32 largestHeight = 0;
  TTemplateFailure failure;
};
