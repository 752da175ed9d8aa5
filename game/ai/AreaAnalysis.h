#pragma once
// The map analysis of the global AI: the land and water areas (LSABuilder)
// and the strategic areas grown from seeds (AreaBuilder), over a plain
// description of the map (TVXAnalysisMap) that the running game, the tools
// and the tests fill alike. Every order and tie-break below is part of the
// result: all machines of a game must cut the map the same way.

#include <string>
#include <vector>

#include "engine/world/Geometry.h"
#include "zovm/base/Types.h"

class CVXGlobalAI;
class CVXMap;

// Terrain type of water.
inline constexpr u32 TERRAIN_WATER = 13;
// Regions whose size counter stays below this get no LSA.
inline constexpr u32 LSA_MIN_COUNT = 256;
// Seed radii and weights.
inline constexpr i32 BUILDING_SEED_RADIUS = 10;
inline constexpr i32 FILLER_SEED_RADIUS = 15;
inline constexpr u32 MAIN_SEED_WEIGHT = 3;
inline constexpr u32 BUILDING_SEED_WEIGHT = 2;
inline constexpr u32 FILLER_SEED_WEIGHT = 1;
// Areas whose box holds fewer cells than this (and no settlement) merge.
inline constexpr i32 SMALL_AREA_CELLS = 30;
// Free grid value of SeedGrid.
inline constexpr u16 SEED_FREE = 0xFFFF;

// One building of a settlement as the seeds see it.
struct TVXAnalysisBuilding {
  TPoint seedPoint;  // its land entry point nearest to (-1, -1), else its position
  bool isMain = false;
  bool isTower = false;
  // Its land entry points in order (read for an Outpost main building only).
  std::vector<TPoint> landEntries;
};

// One slot of the map's settlement list.
struct TVXAnalysisSettlement {
  // The slot holds a settlement whose main building is a kind of
  // "BaseTownhall", "BaseShipyard", "TTent", "BaseVillage" or "Outpost".
  bool eligible = false;
  bool outpost = false;   // the main building is a kind of "Outpost"
  bool shipyard = false;  // the main building is a kind of "BaseShipyard"
  TPoint mainPos;         // the main building's position
  // The main building's first water-side exit point; none for a building
  // without one (the shipyard search then starts at mainPos).
  bool hasWaterExit = false;
  TPoint waterExit;
  std::vector<TVXAnalysisBuilding> buildings;  // in the settlement's list order
  // Filled by the analysis for a shipyard: its land and water LSA.
  u16 landLSA = 0;
  u16 waterLSA = 0;
};

// The map as the analysis reads it.
struct TVXAnalysisMap {
  u32 width = 0;   // map units
  u32 height = 0;
  std::vector<u8> blocked;  // per 16-unit cell, row-major, PassColumns() x PassRows(); non-zero = blocked
  std::vector<u8> water;    // per 64-unit cell, TerrainColumns() x TerrainRows(); non-zero = terrain type 13
  std::vector<TVXAnalysisSettlement> settlements;

  u32 PassColumns() const { return (width + 15) / 16; }
  u32 PassRows() const { return (height + 15) / 16; }
  u32 TerrainColumns() const { return (width + 63) / 64; }
  u32 TerrainRows() const { return (height + 63) / 64; }
  // Sizes the grids for width x height units, all open land.
  void Resize(u32 newWidth, u32 newHeight);
  // Water at a map point; false off the terrain grid.
  bool IsWaterAt(i32 x, i32 y) const;
};

// Describes the current map: its passability, its terrain types and the
// settlements with their buildings' entry points (computed when missing).
TVXAnalysisMap DescribeMapForAI(CVXMap& map);
// Writes the shipyards' LSAs of the analysis back to their main buildings.
void ApplyShipyardLSAs(CVXMap& map, const TVXAnalysisMap& analysed);

// One kept region of the fill.
struct LSARegion {
  u16 index = 0;
  u32 count = 0;  // 16-unit cells taken, less the first one of each 128-unit cell
  u32 water = 0;  // its 128-unit cells whose centre is water
  u32 cells = 0;  // its 128-unit cells
};

// Cuts the map into connected water and land regions over the 16-unit
// passability cells and labels the 128-unit cells with them (LSAGrid).
class LSABuilder {
 public:
  LSABuilder() = default;
  virtual ~LSABuilder() = default;
  LSABuilder(const LSABuilder&) = delete;
  LSABuilder& operator=(const LSABuilder&) = delete;

  // The whole build; writes the LSA records of ai.
  void Build(const TVXAnalysisMap& map, CVXGlobalAI& ai);
  // The regions and the labels only (no records).
  void BuildRegions(const TVXAnalysisMap& map);
  void MakeRecords(const TVXAnalysisMap& map, CVXGlobalAI& ai);
  void FreeClaims();

  std::vector<u16> LSAGrid;
  u16 W = 0, H = 0;
  std::vector<LSARegion> regions;  // index = LSA index; entry 0 unused
  i32 built = 0;

 private:
  void ScanRegions(const TVXAnalysisMap& map, bool water);
  // One region from (x, y) in 16-unit cells; answers its count.
  LSARegion FillRegion(u32 px, u32 py, u16 index);

  std::vector<u8> pass;          // private copy: blocked or visited
  std::vector<u8> claimed;       // per 128-unit cell
  std::vector<u32> touchedStamp; // per 128-unit cell: the fill that last reached it
  std::vector<u32> touched;      // cells the current fill reached, in order
  std::vector<u32> queue;        // the fill's queue (16-unit cell indices); never wraps
  u32 fillStamp = 0;
  u32 passColumns = 0, passRows = 0;
};

// One seed of the influence competition.
struct AreaSeed {
  u16 x = 0, y = 0;
  u16 radius = 0;
  i16 left = 0, top = 0, right = 0, bottom = 0;
  u32 isMain = 0;
  i32 settlement = -1;  // index in the settlement list; -1 for filler seeds
  u32 weight = 0;
  u16 lsa = 0;
};

// One run of the analysis on a global AI (CVXGlobalAI::BuildAreas runs the
// steps in order; the tests run them one by one).
class AreaBuilder {
 public:
  AreaBuilder(TVXAnalysisMap& map, CVXGlobalAI& ai);

  void Run();

  // The steps, in the order Run takes them.
  void BuildLSAs();
  void MakeBuildingSeeds();
  void MakeFillerSeeds();
  void ReleaseClaims();
  void Influence();
  void MakeSettlementAreas();
  void MakeOtherAreas();
  void SmoothAreaBorders();
  void MergeSmallAreas();
  void CountAreaCells();
  void PlaceAreaCentres();
  void HandOver();
  void SetShipyardLSAs();

  // The reference merge for the benchmark and tests: restarts its walk at
  // index 1 after every merge, as the rule reads.
  void MergeSmallAreasRestarting();

  // Internal operations (public for the tests).
  // (-1, -1) when none of the 21 cells around holds land.
  TPoint FindLandCellNear(i32 cx, i32 cy) const;
  void ClaimFlood(const AreaSeed& seed, u16 index);
  void InfluenceFlood(const AreaSeed& seed, u16 index);
  static i32 SeedWeight(const AreaSeed& seed, i32 cx, i32 cy);
  AreaSeed MakeSeed(i32 cx, i32 cy, i32 radius) const;

  TVXAnalysisMap& map;
  CVXGlobalAI& ai;
  LSABuilder lsa;
  std::vector<AreaSeed> seeds;
  std::vector<u16> SeedGrid;
  std::vector<u16> AreaGrid;
  i32 W = 0, H = 0;
  // Smoothing changes at most this many cells per grid cell before it stops
  // (a guard against maps that would flip cells forever).
  static constexpr u32 SMOOTH_CHANGES_PER_CELL = 64;

 private:
  bool Inside(i32 x, i32 y) const { return x >= 0 && y >= 0 && x < W && y < H; }
  u32 At(i32 x, i32 y) const { return static_cast<u32>(y) * static_cast<u32>(W) + static_cast<u32>(x); }
  u16 LSAOf(i32 x, i32 y) const { return lsa.LSAGrid[At(x, y)]; }
  // The four- and eight-neighbour smoothing rules on one cell; entries
  // receives the four-neighbour tally's size.
  bool SmoothFour(i32 x, i32 y, u32& entries);
  bool SmoothEight(i32 x, i32 y);
  bool SmoothCell(i32 x, i32 y);
  // Merges area s when it is small and has a neighbour on its LSA; answers
  // whether it did.
  bool MergeOne(u16 s);
  void GrowBox(u16 area, i32 x, i32 y);
  void GrowBoxBy(u16 area, i32 left, i32 top, i32 right, i32 bottom);
};

// A text picture of the area grid: one character per cell (the GAIKA index
// in base 62, '.' for none), rows separated by new lines.
std::string AreaGridPicture(const CVXGlobalAI& ai);
