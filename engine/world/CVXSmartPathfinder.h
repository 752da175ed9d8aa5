#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/VXGrid.h"
#include "engine/world/CVXPathfinder.h"

class CVXMap;
class CVXTilePathfinder;

// Area indexes are 16-bit: at most SMART_MAX_AREAS areas, SMART_NO_AREA for none.
inline constexpr u16 SMART_NO_AREA = 0xFFFF;
inline constexpr u32 SMART_MAX_AREAS = 0x7FFF;
// Block values from this one on name a complex block (value - base = its index).
inline constexpr u32 SMART_COMPLEX_BASE = 0x8000;
// Link indexes are stored in 16 bits; 0xFFFF is never a link.
inline constexpr u32 SMART_MAX_LINKS = 0xFFFF;
// Growth reach of an area from its seed, in cell steps.
inline constexpr u32 SMART_AREA_REACH = 48;

// Per-cell directions towards the seed of the cell's area (2 bits a cell).
using TSmartDirGrid = VXGrid<1, 2>;
// One 16-bit value per 4 x 4 block of cells; blocks start at cell 2.
using TSmartBlockGrid = VXGrid<4, 16>;

// The areas of a block that holds more than one: entry 4 * column + row.
struct TVXComplexArea {
  std::array<u16, 16> cells{};
};

struct TVXAreaLinkRef {
  u16 areaidx = 0;
  u16 linkdataidx = 0;
};

// One area: its seed's centre, its neighbours and the transient search state.
struct TVXSmartArea {
  TPoint centre{0, 0};
  std::vector<TVXAreaLinkRef> linkRefs;
  u16 idx = 0;
  // Search state (not saved): holds a destination; is the start area or one
  // linked to it; heuristic (0 never reached, -1 closed), cost, parent area.
  u8 goal = 0;
  u8 nearStart = 0;
  i32 h = 0;
  u32 g = 0xFFFFFFFF;
  i32 parent = -1;
};

// A link between two areas: the tile path between their centres (without its
// two ends), ordered from the lower-index area.
struct TVXAreaLink {
  u16 pathlength = 0;
  u8 closed_for_reconstruction = 0;
  std::vector<TPoint> path;
};

// The links that cross one gate's passage line.
class CVXGateData : public CVXPersistent {
 public:
  CVXGateData() = default;
  CVXGateData(const CVXGateData& other) : CVXPersistent(), linkstoclose(other.linkstoclose) {}
  CVXGateData& operator=(const CVXGateData& other) {
    linkstoclose = other.linkstoclose;
    return *this;
  }
  // "linkstoclose" with "count" and one "linkidx" per link.
  void Persist(CVXPersistStream& stream) override;

  std::vector<i32> linkstoclose;
};

// The area graph of a map: N x N cells of 16 units (N = map width / 16).
class TVXSmartPathData {
 public:
  // The blank data of a load: no grids, no areas, no inner pathfinder.
  TVXSmartPathData();
  // Fresh data for n x n cells: zeroed grids, one area per centre (cells),
  // a new inner tile pathfinder with SafeLinearize 1.
  TVXSmartPathData(u32 n, const std::vector<TPoint>& centreCells);
  ~TVXSmartPathData();
  TVXSmartPathData(const TVXSmartPathData&) = delete;
  TVXSmartPathData& operator=(const TVXSmartPathData&) = delete;

  // The area of the cell holding a world point; SMART_NO_AREA outside the
  // blocks (cells below 2, beyond the grid).
  u16 AreaAt(i32 x, i32 y) const;
  u32 GetBlockValue(u32 bx, u32 by) const;
  u32 GetDirection(u32 cx, u32 cy) const;
  u32 GetCellCount() const { return n; }
  // Bytes the data holds, by the fixed record sizes of the report.
  u32 MemoryReport() const;

  // Fill steps of a build over the smart grid (cells: area | distance << 16).
  void InitDirections(const std::vector<u32>& grid);
  void InitPointToArea(const std::vector<u32>& grid);
  // Links every pair of neighbouring areas of the rows, then the shortcuts.
  void Connect(CVXMap& map);
  void ConnectRow(CVXMap& map, const TRect& rect, i32 y);
  // Pairs of areas one link apart whose detour is long (1.3 x straight).
  void CollectShortcuts(CVXMap& map, std::vector<std::array<i32, 2>>& pairs, bool immediate);
  // Links areas a and b once with the inner tile pathfinder's route between
  // their centres; nothing for a = b, no area, or a link already there.
  // A pair whose route misses is not linked (and not searched again).
  void AddLink(CVXMap& map, u32 a, u32 b);

  // Grids, link points, the inner pathfinder, complex areas, areas, links and
  // gates. Loading refuses (INVALIDFORMAT) grids that do not fit the current
  // map and counts or indexes that do not fit the data.
  void Persist(CVXPersistStream& stream);

  std::unique_ptr<CVXTilePathfinder> innerTile;
  i32 linkPoints = 0;
  TSmartDirGrid dirGrid;
  TSmartBlockGrid blockGrid;
  std::vector<TVXComplexArea> complexAreas;
  std::vector<TVXSmartArea> areas;
  std::vector<TVXAreaLink> links;
  std::map<THandle, CVXGateData> gates;

 private:
  void SetBlockValue(u32 bx, u32 by, u32 value);
  void CheckLoaded() const;
  u32 n = 0;
  // Pairs (lo << 16 | hi) AddLink found no route for; build time only, not saved.
  std::set<u32> unreachedPairs;
};

// The pathfinder that searches an area graph and walks the tile pathfinder's
// cells only inside the first and last areas and across blocked runs.
class CVXSmartPathfinder : public CVXPathfinder {
  ZV_CLASS(CVXSmartPathfinder, CVXPathfinder)

 public:
  enum class EBuild { LATER, NOW };
  // Blocks the current map's border strip; NOW builds the data at once.
  explicit CVXSmartPathfinder(EBuild build = EBuild::LATER);
  ~CVXSmartPathfinder() override;

  // "pdataisnull" (1 when data follows), then the data.
  void Persist(CVXPersistStream& stream) override;

  bool FindPath(i32 fromX, i32 fromY, i32 toX, i32 toY, CVXMapObj* mover, CVXSPath& path) override;
  void RestoreGate(CVXMapObj& gate) override;
  void BlockGate(CVXMapObj& gate) override;

  u16 GetAreaAt(TPoint p) const { return data ? data->AreaAt(p.x, p.y) : SMART_NO_AREA; }
  TVXSmartPathData* GetData() const { return data.get(); }
  void SetData(std::unique_ptr<TVXSmartPathData> newData) { data = std::move(newData); }

  // Appends the cell centres from the point's cell along the directions to
  // the area's centre; false (nothing appended) when the walk loops or
  // leaves the grid.
  bool TraceToCentre(std::vector<TPoint>& out, TPoint p, u32 area, bool reverse) const;
  void AppendLinkPoints(std::vector<TPoint>& out, u32 from, u32 to) const;
  void CollectGateLinks(CVXMapObj& gate, CVXGateData& gateData) const;
  // Copies the cells, bridging runs of blocked cells with the inner tile
  // search; false when a run cannot be bridged (the cells stop before it).
  bool RepairBlockedRuns(const CVXMap& map, const std::vector<TPoint>& cells, std::vector<TPoint>& out);

 private:
  bool Search(CVXMap& map, i32 fromX, i32 fromY, i32 toX, i32 toY, CVXMapObj* mover, CVXSPath& path);

  std::unique_ptr<TVXSmartPathData> data;
};

// The polyline of the last smart search, from the destination to the start.
extern std::vector<TPoint> g_LastSmartPath;

// Cells of the line from one cell to another, both included.
void RasterizeCellLine(i32 x0, i32 y0, i32 x1, i32 y1, std::vector<TPoint>& out);

// Registers the smart pathfinder's persistent class (number 69).
void RegisterSmartPathfinderClasses(CVXClassRegistry& registry);
