#pragma once

#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CVXMap;
class CVXMapObj;
class CVXSPath;

// Path search costs: one side step between 16-unit cells.
inline constexpr u32 PATH_CELL_COST = 131072;
// Pass cells are 16 map units; a cell (x, y) stands for the point (16x + 8, 16y + 8).
inline constexpr i32 PATH_CELL_SHIFT = 4;
inline TPoint CellCentre(TPoint cell) { return {(cell.x << 4) + 8, (cell.y << 4) + 8}; }
inline TPoint PointCell(TPoint p) { return {p.x >> 4, p.y >> 4}; }

// The one pathfinder of the running map. Where the mover is to go is not a
// point: callers first fill g_PathDestSet with candidate end points around the
// target (PathSearchResetAroundPoint, PathDestAddCircle), and a search ends at
// the first cell that holds a surviving candidate. The result is always a
// straight-segment route whose success value tells how the search ended.
class CVXPathfinder : public CVXPersistent {
  ZV_CLASS(CVXPathfinder, CVXPersistent)

 public:
  ~CVXPathfinder() override = default;

  // Fills path (its points emptied first) from (fromX, fromY) for the mover
  // (null: no room test for the mover). The destination coordinates are hints
  // that an implementation may ignore. True when the route has a length.
  virtual bool FindPath(i32 fromX, i32 fromY, i32 toX, i32 toY, CVXMapObj* mover, CVXSPath& path) = 0;
  // Writes back the cells BlockGate saved.
  virtual void RestoreGate(CVXMapObj& gate) = 0;
  // Saves and blocks the pass cells along the gate's passage line.
  virtual void BlockGate(CVXMapObj& gate) = 0;
};

// The running map's pathfinder, null when none (editor, no map).
extern CVXPathfinder* g_Pathfinder;

// What choosing the smart pathfinder needs; CVXSmartPathfinderRegistration
// (SmartPathBuild.h) answers while it lives. Without it "NewPF" 2 makes no
// pathfinder and the other choices run no initialisation.
class IVXSmartPathfinderChoice {
 public:
  virtual ~IVXSmartPathfinderChoice() = default;
  // A new smart pathfinder. Default: none.
  virtual CVXPathfinder* Create() { return nullptr; }
  // Runs the pathfinder's initialisation script beside the tile pathfinder.
  virtual void Init() {}
  // Frees the initialisation data (map close).
  virtual void FreeInit() {}
  // Saves or loads the initialisation data after the pathfinder.
  virtual void PersistInit(CVXPersistStream& stream) { (void)stream; }
};
extern TService<IVXSmartPathfinderChoice> g_SmartPathfinderChoice;

// The "NewPF" choices: 0 the tile pathfinder, 2 the smart one, anything else
// the tile pathfinder plus the smart pathfinder's initialisation.
inline constexpr i32 NEW_PF_TILE = 0;
inline constexpr i32 NEW_PF_SMART = 2;

// Makes g_Pathfinder for the current map (nothing in the editor). A smart
// choice without a registered smart pathfinder leaves g_Pathfinder null.
void CreatePathfinder(i32 newPF);
void DestroyPathfinder();
// Object "pathfinder", then the smart pathfinder's initialisation data and
// the search budget (saves of version 105 on). A load replaces g_Pathfinder;
// INVALIDFORMAT for an object that is no pathfinder.
void PersistPathfinder(CVXPersistStream& stream);

// Where the last search ended and how (valid until the next search), and
// the nodes it expanded (what it costs the window's budget, PathBudget.h).
struct TPathSearchResult {
  TPoint endPoint{0, 0};
  i32 status = 0;
  u32 expanded = 0;
};
extern TPathSearchResult g_PathSearchResult;

// The pathfinder word of the synchronisation hashes: every route the
// simulation searches for a unit is folded in (where it starts, how the
// search ended, its point count and last point). Searches of the local tools
// (the test window, the statistics, the smart pathfinder's construction) call
// the pathfinder directly and fold nothing. Reset by the game.
extern u32 g_PathSyncHash;
void FoldPathSearch(TPoint from, bool found, CVXSPath& path);

// Line walk record.
struct TCellWalkResult {
  i32 clear = 1;
  TPoint blocked{-100, -100};
  TPoint lastFree{-100, -100};
};

// Squared distance in 64 bits, and its integer square root (exact for any
// two points: floor(sqrt) of 64 bits fits 32).
u64 SquaredDistance(TPoint a, TPoint b);
u32 PointDistance(TPoint a, TPoint b);
// floor(sqrt(x)) for any 64-bit x, integer only.
u32 ISqrt64(u64 x);

// Whether a pass cell is blocked; cells outside the map count as blocked.
bool IsPassCellBlocked(const CVXMap& map, i32 cx, i32 cy);

// Whether the step between two cells is diagonal and both cells beside it are
// blocked: a mover cannot pass between two blocked cells that touch at a corner.
bool IsDiagonalStepBlocked(const CVXMap& map, TPoint from, TPoint to);

// Walks the Bresenham cell line from -> to (both included) and stops at the
// first blocked cell (result.clear 0, result.blocked that cell); result.lastFree
// is the last free cell before it. A diagonal step between two blocked cells
// stops it too, with result.blocked the blocked cell beside the step.
// Answers result.clear != 0.
bool WalkCellLine(const CVXMap& map, TPoint from, TPoint to, TCellWalkResult& result);
// How a collected line's cells touch: at corners too (the Bresenham cells), or
// at sides only (a corner cell added at each diagonal step), which is what a
// line that must block movers needs.
enum class ECellLine { CORNERS, SIDES };
// The cells of that line, in order.
void CollectCellLine(TPoint from, TPoint to, std::vector<TPoint>& cells, ECellLine connection = ECellLine::CORNERS);
// Walks the same line until the first cell inside rect (cells, inclusive):
// result.clear 0 and result.blocked that cell. Answers true when one was met.
bool WalkCellLineToRect(TPoint from, TPoint to, const TRect& rect, TCellWalkResult& result);

// Turns a cell list into turning points at cell centres, each segment checked
// clear of blocked cells. Safe mode checks lines in both directions.
void LinearizeCellPath(const CVXMap& map, const std::vector<TPoint>& cells, std::vector<TPoint>& points,
                       i32 safeLinearize);

// The straight attempt before a search: when the line from the start to the
// chosen target is clear the route is filled (true); else false and the
// route's success is PATH_MISSED.
bool TryStraightPath(const CVXMap& map, TPoint from, CVXMapObj* mover, CVXSPath& path);

// Marks every unit whose route crosses the rectangle (map units) to search again.
void InvalidatePathsThroughRect(i32 left, i32 top, i32 right, i32 bottom);
