#pragma once

#include "engine/world/Geometry.h"
#include "engine/world/Projection.h"

class CVXMap;
class CVXMapObj;
struct TVXEntityDesc;
template <u32 CELL, u32 BITS>
class VXGrid;

// Recomputes the passability of a rectangle: cleared, terrain, object
// footprints within 1024, decoration footprints, the map border.
void RecalcPassabilityRect(CVXMap& map, TRect rect);
// Over the entity's bounds placed at the point; nothing without a pass grid.
void RecalcPassabilityForEntity(CVXMap& map, TVXEntityDesc& entity, TPoint at);
// Sets the footprint bits of the entity standing at the point, only inside clip.
void MarkEntityFootprint(CVXMap& map, TVXEntityDesc& entity, TPoint at, const TRect& clip);
// The object's entity at its position, clipped to the map.
void MarkObjectFootprint(CVXMap& map, CVXMapObj& object);
void MarkTerrainBlockedRect(CVXMap& map, const TRect& rect);
// 1 when a cell of "passable_water" terrain at its terrain cell's edge has a
// neighbouring terrain cell of another type than the given one.
bool IsTerrainEdgeBlocked(CVXMap& map, i32 x, i32 y, u32 type);
// Blocks the map's border: the outer two columns at each side and the rows
// the view cannot show at the top and bottom; the second form only the
// border's cells meeting the clip.
void MarkMapBorder(CVXMap& map);
void MarkMapBorder(CVXMap& map, const TRect& clip);
// 1 when the entity may stand at the point (always without a pass grid).
bool TestPlacement(CVXMap& map, TVXEntityDesc& entity, TPoint at);

// Whether a walker may stand at the point: on the map, not blocked and not
// deep water (which the pass grid leaves open for ships).
bool IsFreeLand(CVXMap& map, TPoint p);
// The free land nearest to the point in 16-unit steps (the point itself when
// it is free), searched up to rings cells away; the point itself when none.
TPoint NearestFreeLand(CVXMap& map, TPoint at, i32 rings = 128);

// The share of passable cells in thousandths.
u32 PassableShare(CVXMap& map);

// Clears the decoration cells of a rectangle (clipped) and recomputes its passability.
void ClearDecorGridRect(CVXMap& map, TRect rect);
// The decoration type's entity at the cell corner plus the value's offset.
void MarkDecorFootprint(CVXMap& map, u32 value, i32 cellX, i32 cellY);
