#pragma once

#include <deque>
#include <memory>

#include "engine/world/Geometry.h"

class CVXMap;
class CVXTerrainGrids;

// Neighbouring height nodes differ by at most this much after RelaxHeights.
inline constexpr i32 SLOPE_LIMIT = 20;
inline constexpr u32 WORK_NODES = 1024;
// Marks of the workspace.
inline constexpr u8 WORK_UNTOUCHED = 0;
inline constexpr u8 WORK_FIXED = 1;
inline constexpr u8 WORK_CHANGED = 255;

// The light of the nodes of a rectangle (map units) from the heights: 16 on
// the last row and column, else 16 + h(x, y) - (h(x + 32, y) + h(x, y + 32)) / 2
// clamped to 0..21.
void ComputeLightRect(CVXTerrainGrids& terrain, const TRect& rect);

// The editor's directional light over a rectangle (l and t lowered, r and b
// raised past the next multiple of 32, kept off the last node), from the
// slope of each node towards its right and lower neighbours and the light
// vector (x, y, z); values minimum..31, 16 where a node faces the light as
// flat ground does. A zero vector or one pointing straight up from below
// changes nothing.
void ComputeLightDirectional(CVXTerrainGrids& terrain, const TRect& rect, i32 minimum, i32 lx, i32 ly, i32 lz);
// The editor's light with cast shadows over the nodes with l <= x < r and
// t <= y < b: the lit value from the central slopes, then darkened where
// higher ground lies towards the light within five nodes.
void ComputeLightWithShadows(CVXTerrainGrids& terrain, const TRect& rect, i32 minimum, double lx, double ly,
                             double lz);
// The light's horizontal direction (lx, ly) as one of eight sectors of 45
// degrees counted from +x towards +y (sector k within 22.5 degrees of k x 45),
// found without trigonometry; (0, 0) is sector 0, and 4 for a negative zero x.
u32 LightSector(double lx, double ly);

// Removes the objects of a rectangle that stand on the wrong terrain: a land
// class on deep water, a water class elsewhere (classes that import a
// settlement and areas stay). The screen rectangle of their visibles is
// added to screenRect; true when there was one. Removal goes through
// g_WorldObjects->RemoveMisplacedObject (the editor's, which takes a central
// building's settlement along) or destroys the object alone.
bool RemoveMisplacedObjects(CVXMap& map, const TRect& rect, TRect& screenRect);

// The smallest n with n * n >= i * i + j * j for offsets -10..10.
u8 DistanceTable(i32 i, i32 j);

// The height workspace of the generator and the editor's height tools: work
// heights, marks and counts for 1024 x 1024 nodes and the node queue.
class CHeightWorkspace {
 public:
  CHeightWorkspace();
  CHeightWorkspace(const CHeightWorkspace&) = delete;
  CHeightWorkspace& operator=(const CHeightWorkspace&) = delete;

  // Copies the map's heights in and clears the marks.
  void LoadWorkHeights(CVXMap& map);
  // Sets the nodes of the rectangle to the height (fixed), limits the slopes,
  // stores back with the water fix and recomputes the light; changed gets the
  // rectangle that changed.
  void SetHeightRect(CVXMap& map, const TRect& rect, u8 height, TRect& changed);
  // Widens by 160 (clipped), queues every node and relaxes.
  void LimitSlopesRect(CVXMap& map, TRect& rect);
  // The slope limiter over the queue; rect grows to cover changed nodes.
  void RelaxHeights(CVXMap& map, TRect& rect);
  // Writes the work heights of the rectangle back; with the water fix, water
  // under raised nodes becomes shallow and deep water near it medium.
  void StoreWorkHeightsRect(CVXMap& map, TRect& rect, bool waterFix);

  u8& Height(u32 nx, u32 ny) { return heights[ny * WORK_NODES + nx]; }
  u8& Mark(u32 nx, u32 ny) { return marks[ny * WORK_NODES + nx]; }
  void Queue(u32 nx, u32 ny) { queue.push_front(ny * WORK_NODES + nx); }

 private:
  std::unique_ptr<u8[]> heights;
  std::unique_ptr<u8[]> marks;
  std::unique_ptr<u8[]> counts;
  std::deque<u32> queue;
};

// 1 when every terrain cell within distance 4 of the point's cell (inside the
// map, centre excluded) is medium or deep water.
bool IsDeepWaterArea(CVXMap& map, TPoint p);
// On deep water: not IsDeepWaterArea; elsewhere: deep water within distance 4.
bool IsNearDeepWater(CVXMap& map, TPoint p);
