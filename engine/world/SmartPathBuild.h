#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/world/CVXSmartPathfinder.h"

class CScriptVM;
class CVXPersistStream;

// The area search of a smart pathfinder build: the smart grid (one 32-bit
// value a cell: area in the low half, distance from the area's seed in the
// high half, 0xFFFFFFFF unassigned), the seed scan and the seeds found.
class TVXSmartPathInit {
 public:
  // A grid of n x n unassigned cells.
  explicit TVXSmartPathInit(u32 n = 0);

  // Grows one more area; false when every seed is used. The map's grids are
  // only read.
  bool FindAreasStep(CVXMap& map);
  // The next seed cell, or false when the scan is done: an open tile, else
  // the lattice of cells 3 + 4k, else (the sweep) any passable cell without
  // an area from 2 to n - 3 on both axes.
  bool NextSeed(CVXMap& map, TPoint& seed);
  // Breadth-first growth of area a from the seed within the reach.
  void GrowArea(CVXMap& map, TPoint seed, u32 a, u32 reach = SMART_AREA_REACH);

  u32 Area(u32 x, u32 y) const { return grid[y * n + x] & 0xFFFF; }
  u32 Distance(u32 x, u32 y) const { return grid[y * n + x] >> 16; }

  // "smartpathfinderinit". Loading refuses a grid of another size than the
  // current map's and counts beyond the stream.
  void Persist(CVXPersistStream& stream);

  // A scan row from this value on is row scanY - SWEEP_ROW_BASE of the sweep
  // (saved in the same "y" field; grids are far smaller).
  static constexpr i32 SWEEP_ROW_BASE = 1 << 24;

  std::vector<TPoint> openTiles;
  i32 scanX = 3;
  i32 scanY = 3;
  i32 areaCount = 0;
  u32 n = 0;
  std::vector<u32> grid;
  std::vector<TPoint> areaCentres;
};

// The state of a build spread over script calls ("spfdelayed").
struct TVXSmartPathBuild {
  std::unique_ptr<CVXSmartPathfinder> pf;
  std::unique_ptr<TVXSmartPathInit> init;
  TRect connect{0, 0, -1, -1};
  i32 ly = 0;
  std::vector<std::array<i32, 2>> newlinks;
  i32 dwidx = 0;
};

// The build under way, null when none.
extern TVXSmartPathBuild* g_SmartPathBuild;

// Builds the whole data of a pathfinder for the map at once.
std::unique_ptr<TVXSmartPathData> BuildSmartPathData(CVXMap& map);

// Starts a scripted build on g_CurrentMap: loads "data/pathfinderinit.vs" and
// runs it in the map's script slot 10. Nothing when a build is under way,
// the script does not load or there is no map and registry.
void SmartPathfinderInit();
// Creates the build state (new pathfinder, fresh init data) without a script.
TVXSmartPathBuild& BeginSmartPathBuild(CVXMap& map);
void FreeSmartPathBuild();
// "delayed", then the build when one is under way.
void PersistSmartPathBuildFlag(CVXPersistStream& stream);
void PersistSmartPathBuild(CVXPersistStream& stream);

// The build's script functions ("SPFDone", "SPFFindAreas_Quant", ...).
i32 RegisterSmartPathfinderNatives(CScriptVM& vm);

// Lets CreatePathfinder choose this pathfinder for as long as it lives
// (g_SmartPathfinderChoice).
class CVXSmartPathfinderRegistration {
 private:
  class TChoice final : public IVXSmartPathfinderChoice {
   public:
    CVXPathfinder* Create() override;
    void Init() override;
    void FreeInit() override;
    void PersistInit(CVXPersistStream& stream) override;
  } choice;
  TServiceRegistration<IVXSmartPathfinderChoice> registration{g_SmartPathfinderChoice, choice};
};
