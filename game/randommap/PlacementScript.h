#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/world/Geometry.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "game/randommap/PlacementLayers.h"
#include "zovm/file/CXmlReader.h"

class CDecorGrid;
class CFile;
class CInfluenceMap;
class CRaceGrid;
class CRandom;
class CVXPerlinMap;
class TVXRandomMapSettings;
struct TDecorTypes;

// The generator's placement script.
inline constexpr const char* PLACEMENT_SCRIPT_PATH = "data/randommap/placeobjects.xml";
// Game object rules of one "PlaceGameObjects" block.
inline constexpr u32 PLACEMENT_MAX_GAME_OBJECTS = 256;
// "PlaceDecors" refuses more tries than this.
inline constexpr i32 PLACEMENT_MAX_TRIES = 1000000;
// A "GameObj" rule's counts: each try may search a hundred points and every
// object placed is one more the map carries, so a rule asks at most this
// many ("min", "max"), or an eighth of it per player ("minperplayer",
// "maxperplayer", whatever the players), and a block's maxima together at
// most PLACEMENT_MAX_BLOCK_COUNT; a rule over a bound is refused.
inline constexpr i32 PLACEMENT_MAX_RULE_COUNT = 4096;
inline constexpr i32 PLACEMENT_MAX_PLAYER_COUNT = PLACEMENT_MAX_RULE_COUNT / 8;
inline constexpr i64 PLACEMENT_MAX_BLOCK_COUNT = 16384;
// A group rule's sizes (0 <= mingroup < maxgroup <= this) and its spacing
// (1..PLACEMENT_MAX_GROUP_DIST units: no group stacks on one point).
inline constexpr i32 PLACEMENT_MAX_GROUP = 64;
inline constexpr i32 PLACEMENT_MAX_GROUP_DIST = 4096;
// The cells the layers a script holds at once may have together (128 MiB of
// values), the layer being made counted with them; a layer past it is
// refused.
inline constexpr u64 PLACEMENT_MAX_LIVE_LAYER_CELLS = u64{1} << 25;
// Tree table limits per people: a cell keeps group + 1 and subgroup in one
// byte, and a people lists at most every decoration type once.
inline constexpr u32 TREE_MAX_GROUPS = 15;
inline constexpr u32 TREE_MAX_SUBGROUPS = 15;
inline constexpr u32 TREE_MAX_DECORS = 256;
// What a people without tree groups plants.
inline constexpr u32 TREE_FALLBACK_DECOR = 13;

struct TRaceAlternative {
  i32 people = -1;  // 0 Gaul, 1 Rome, 2 Carthage, 3 Iberia
  std::string cls;
};

// One game object rule: how many objects of a class to place, in groups of
// mingroup..maxgroup, where the influence allows, how far apart.
struct TGameObjRecord {
  std::string name;
  std::string cls;
  i32 minimum = 0;
  i32 maximum = 0;
  i32 mingroup = 1;
  i32 maxgroup = 1;
  i32 infMax = 10;
  i32 inf = 20;
  i32 fade = 1;
  i32 benefit = 0;
  i32 mindist = 1500;
  i32 rescue = 0;
  bool water = false;
  i32 groupdist = 64;
  std::vector<TPoint> placed;
  std::vector<TRaceAlternative> raceAlternatives;
};

struct TTreeGroup {
  u32 id = 0;  // the first decoration type of the group's name
  u16 weight = 0;
  u32 firstSubgroup = 0;
  u32 subgroupCount = 0;
  u32 uses = 0;
};

struct TTreeSubgroup {
  u32 id = 0;  // the first decoration type of the subgroup's name
  u16 weight = 0;
  u32 firstDecor = 0;
  u32 decorCount = 0;
  u32 uses = 0;
};

// One people's trees: groups of subgroups, each subgroup a run of the
// decoration list. Only committed entries count; tables only grow.
struct TTreeTable {
  TTreeGroup groups[TREE_MAX_GROUPS];
  TTreeSubgroup subgroups[TREE_MAX_SUBGROUPS];
  u8 decors[TREE_MAX_DECORS] = {};
  u32 groupCount = 0;
  u32 subgroupCount = 0;
  u32 decorCount = 0;
};

// What the script reaches of the map being made. The generation driver
// implements it over its own state; every getter may answer null for a
// part the map does not have (then the commands that need it do without,
// as described at each command).
class IPlacementTarget {
 public:
  // The generator's base layer (32-unit cells); null before heights exist.
  virtual CVXPerlinMap* GetBaseLayer() = 0;
  // The map's side in world units for trees and decorations.
  virtual i32 GetMapWidth() const = 0;
  virtual i32 GetMapHeight() const = 0;
  virtual CDecorGrid* GetDecorGrid() = 0;
  virtual const TDecorTypes* GetDecorTypes() const = 0;
  virtual const CInfluenceMap* GetInfluence() const = 0;
  virtual const CRaceGrid* GetRaceGrid() const = 0;
  // The "water_unit" flag of a class; false for an unknown class.
  virtual bool IsWaterUnitClass(const std::string& cls) const = 0;
  // Places the objects of a block's rules over the base layer.
  [[nodiscard]] virtual TErrorId PlaceGameObjects(std::vector<TGameObjRecord>& records, CVXPerlinMap& baseLayer) = 0;
  // Raises the map's mountains on the heights as they stand.
  [[nodiscard]] virtual TErrorId ApplyMountains() = 0;
  // Imports settlement layout `id` (the first one when out of range) at
  // (x, y) for the player.
  [[nodiscard]] virtual TErrorId ImportLayout(i32 id, i32 x, i32 y, i32 player, const CVXPerlinMap& layer,
                                              float waterLevel) = 0;

 protected:
  IPlacementTarget() = default;
  ~IPlacementTarget() = default;
  IPlacementTarget(const IPlacementTarget&) = default;
  IPlacementTarget& operator=(const IPlacementTarget&) = default;
};

// An element that failed while the script ran: its error word, name and
// line. The script goes on after it.
struct TPlacementRefusal {
  TErrorId word = nullptr;
  std::string element;
  u32 line = 0;
};

// The interpreter of the placement script: an XML file whose elements are
// commands run in document order at their start tags. Conditionals over
// symbols ("ifdef", "ifndef", "define", "undef"; they do not nest: the first
// "ifdef" or "ifndef" end tag ends a skip), named noise layers made and
// combined by the layer elements, the water level and window size, and the
// placement of game objects, trees and decorations. Element and attribute
// names compare without case; symbols, layer ids, peoples and decoration
// names with case. All draws go to the random generator given, in document
// order.
class CVXPlacementScript : public CXmlHandler {
 public:
  // Layers come from and go back to `layerPool` (the script's own when
  // null), which may serve one script after another.
  CVXPlacementScript(const TVXRandomMapSettings& settings, CRandom& random, IPlacementTarget& target,
                     CPlacementLayerPool* layerPool = nullptr);
  ~CVXPlacementScript();
  CVXPlacementScript(const CVXPlacementScript&) = delete;
  CVXPlacementScript& operator=(const CVXPlacementScript&) = delete;

  // Runs a script file (2048-byte reads). A file that cannot be opened or
  // parsed fails with the reader's error word, recorded with the file and
  // line in `failure`; what the elements before the fault did stands.
  [[nodiscard]] TErrorId Run(const char* path, TTemplateFailure& failure);
  [[nodiscard]] TErrorId Run(CFile& file, const char* name, TTemplateFailure& failure);

  // One start or end tag; the element's answer (null, "Unknown error",
  // BADPARAMS), which the reader drops: a failing element has no effect.
  [[nodiscard]] TErrorId StartElement(const TXmlElement& element);
  [[nodiscard]] TErrorId EndElement(const TXmlElement& element);
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

  bool IsDefined(const std::string& name) const { return symbols.count(name) != 0; }
  void Define(const std::string& name) { symbols.insert(name); }
  void Undefine(const std::string& name) { symbols.erase(name); }
  bool IsSkipping() const { return skip; }

  // The cells of the layers held now.
  u64 GetLiveLayerCells() const;
  // The layer of an id; null for an id never made or deleted.
  CVXPerlinMap* GetLayer(const std::string& id) const;
  bool HasLayerId(const std::string& id) const { return layers.count(id) != 0; }
  float GetWaterLevel() const { return waterLevel; }
  // The generator's water level as the script starts.
  void SetWaterLevel(float level) { waterLevel = level; }
  i32 GetWindowSize() const { return windowSize; }
  // The elements refused so far, in order.
  const std::vector<TPlacementRefusal>& GetRefusals() const { return refusals; }

  const std::vector<TGameObjRecord>& GetRecords() const { return records; }
  bool IsBlockActive() const { return blockActive; }
  const TTreeTable& GetTreeTable(u32 people) const { return trees[people]; }
  i32 GetTreePeople() const { return treePeople; }
  // The tree decoration of a group and subgroup index at a map point, by the
  // people of the race territory there (0 without one): a draw within the
  // subgroup's run; TREE_FALLBACK_DECOR, without a draw, for a people
  // without groups. Counts the uses.
  u32 PickTreeDecor(u32 group, u32 subgroup, i32 x, i32 y);
  // Decorations the last "PlaceDecors" placed.
  i32 GetDecorsPlaced() const { return decorsPlaced; }

 private:
  TErrorId RunLayerElement(const TXmlElement& element, bool& handled);
  TErrorId NewPerlin(const TXmlElement& element);
  TErrorId StoreLayer(const std::string& id, std::unique_ptr<CVXPerlinMap> layer);
  std::unique_ptr<CVXPerlinMap> CopyOfLayer(const CVXPerlinMap& src);
  // A new layer of the side from the pool; null when the layers held with
  // it would pass PLACEMENT_MAX_LIVE_LAYER_CELLS.
  std::unique_ptr<CVXPerlinMap> TakeLayer(u32 side);
  TErrorId RunPlacementElement(const TXmlElement& element);
  TErrorId StartGameObjects(const TXmlElement& element);
  TErrorId AddGameObj(const TXmlElement& element);
  TErrorId AddRaceAlternative(const TXmlElement& element);
  TErrorId SetTreeRace(const TXmlElement& element);
  TErrorId StartTreeGroup(const TXmlElement& element);
  TErrorId EndTreeGroup();
  TErrorId AddTreeSubgroup(const TXmlElement& element);
  TErrorId PlaceTrees(const TXmlElement& element);
  TErrorId PlaceDecors(const TXmlElement& element);
  TErrorId TestPlace(const TXmlElement& element);
  i32 PeopleAt(i32 x, i32 y) const;

  const TVXRandomMapSettings& settings;
  CRandom& random;
  IPlacementTarget& target;
  CPlacementLayerPool ownPool;
  CPlacementLayerPool& pool;

  std::set<std::string> symbols;
  bool skip = false;
  std::map<std::string, std::unique_ptr<CVXPerlinMap>> layers;
  float waterLevel = 0.0f;
  i32 windowSize = 0;
  std::vector<TPlacementRefusal> refusals;

  std::vector<TGameObjRecord> records;
  bool blockActive = false;
  bool lastGameObjTaken = false;
  TTreeTable trees[4];
  i32 treePeople = -1;
  i32 openGroupPeople = -1;  // the people of the open "TreeGroup", -1 when none
  i32 decorsPlaced = 0;
};
