#pragma once

#include <vector>

#include "engine/world/Geometry.h"
#include "game/randommap/CVXMapTemplateHandler.h"

class CRandom;
class CVXTerrainGrids;

// Terrain type that mountains leave on the ground they raised.
inline constexpr u32 TERRAIN_ROCK = 6;
// Ridge ends closer than this to a player's stronghold or village are not drawn.
inline constexpr i32 MOUNTAIN_KEEP_OFF = 2304;

// Raises the height cells around (x, y) to a square-based pyramid of height
// h, slope 20 per 32 units and radius 384; only cells inside the map, and
// only where they are lower.
void RaiseHeightCone(CVXTerrainGrids& terrain, i32 x, i32 y, i32 h);

// Jittered cones every 150 units along a segment, the height running from h1
// to h2; 18 draws of the generator per step. A segment shorter than 150
// units draws nothing and makes no draw.
void MountainStroke(CVXTerrainGrids& terrain, CRandom& random, i32 x1, i32 y1, i32 h1, i32 x2, i32 y2, i32 h2);

// The heights before mountains are drawn; marking compares against them.
class CHeightSnapshot {
 public:
  explicit CHeightSnapshot(const CVXTerrainGrids& terrain);
  // Every 64-unit cell whose top-left or bottom-right 32-unit height cell
  // changed since the snapshot becomes rock.
  void MarkChangedHeightsRock(CVXTerrainGrids& terrain) const;

 private:
  std::vector<u8> heights;
  u32 stride = 0;
};

// Marks the changed cells rock and recomputes the light of the whole map.
void FinishMountains(CVXTerrainGrids& terrain, const CHeightSnapshot& snapshot);

// The generator's mountain pass: each ridge segment (world units) becomes a
// stroke of height 255 unless one of its ends lies closer than 2304 units to
// a kept-off point (the players' strongholds and villages); then rock and
// light.
void ApplyMountainRidges(CVXTerrainGrids& terrain, CRandom& random, const std::vector<TRidgeSegment>& ridges,
                         const std::vector<TPoint>& keepOff);

// Each height cell of the rectangle (32-unit cell columns and rows, clamped
// to the grid) becomes the integer mean of its neighbours within r cells,
// itself left out, in place (rows outer). A radius below 1 changes nothing;
// radii above 32 are taken as 32.
void SmoothHeightsRect(CVXTerrainGrids& terrain, const TRect& cells, i32 r);
void SmoothHeights(CVXTerrainGrids& terrain, i32 r);

