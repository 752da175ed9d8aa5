#pragma once

#include <span>

#include "engine/world/Geometry.h"

class CHeightWorkspace;
class CRandom;
class CVXMap;

// Terrain type categories of the terrain list ("type" of a terrain type).
enum TTerrainCategory : i32 {
  TERRAIN_CATEGORY_INVALID = 0,
  TERRAIN_CATEGORY_GRASS = 1,
  TERRAIN_CATEGORY_GROUND = 2,
  TERRAIN_CATEGORY_SAND = 3,
  TERRAIN_CATEGORY_WATER = 4,
  TERRAIN_CATEGORY_ROCKS = 5,
  TERRAIN_CATEGORY_ROADS = 6,
  TERRAIN_CATEGORY_HIDDEN = 7,
};
// The painter's two water types: water (12) and deep water (13), which only
// stands where water surrounds it.
inline constexpr i32 PAINT_WATER = 12;
inline constexpr i32 PAINT_DEEP_WATER = 13;

// The terrain brush radius in cells of a size step: 0, 1, 2, 3, then 5.
inline constexpr i32 TERRAIN_SIZE_STEPS = 5;
i32 TerrainBrushRadius(i32 sizeStep);
// A map coordinate snapped to the nearest multiple of 64.
inline i32 SnapToTerrainCell(i32 v) { return (v + 32) & ~63; }
// Half the side of the square an undo snapshot of a terrain step covers:
// the brush, the deep water it turns shallow within four cells, the lowered
// ground with its slopes and the passability redone around them.
inline i32 TerrainUndoRadius(i32 radius) { return (radius + 7) * 64; }

// How far a change reaches shipyards: the largest half extent of the
// shipyard layouts, set by whoever holds the settlement layouts (0: nothing
// widens). Main thread.
extern i32 g_ShipyardMargin;
// The rectangle grown by the shipyard margin on every side when an object of
// a shipyard class ("BaseShipyard" or derived) stands within that margin of
// it (its redraw, passability and fit then take the shipyard in); else as
// given. Clipped to the map.
TRect WidenRectForShipyards(CVXMap& map, const TRect& rect);

// What one painting step paints.
struct TTerrainPaint {
  // The type of single-type mode (and of a water pick); -1 for none.
  i32 pickedType = -1;
  // 0: single-type mode; else a category whose types are drawn per cell.
  i32 paintCategory = 0;
  std::span<const i32> categoryTypes;
  // Single-type mode with a water type: the ground goes to height 0 and the
  // decorations go.
  bool lowersGround = false;
  // Shift held: deep water needs no surrounding water, and shipyards do not
  // widen the rectangle.
  bool shift = false;
};

// What one step changed (map units; empty sides when nothing).
struct TTerrainPaintResult {
  // The terrain cells redrawn and their passability recomputed.
  TRect changed;
  // The ground lowered under water with its slopes.
  TRect heightChanged;
  // Screen rect of the objects the new terrain no longer holds (removed).
  TRect removedScreen;
};

// Paints at a map point with a brush of radius cells: water types keep deep
// water inside water, land turns the deep water it leaves without
// surroundings into water (12), a category draws each cell's type from the
// generator; then the ground under water is lowered, the passability redone
// and the objects the terrain no longer holds removed. Cells outside the
// terrain grid are never touched.
TTerrainPaintResult PaintTerrain(CVXMap& map, CHeightWorkspace& work, TPoint at, i32 radius,
                                 const TTerrainPaint& paint, CRandom& random);
