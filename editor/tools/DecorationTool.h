#pragma once

#include <span>

#include "engine/world/Geometry.h"

class CRandom;
class CVXMap;

// Size steps of the decoration brush and the radius in 64-unit cells of
// each: 0 (a single decoration at a chosen spot), 1, 2, 3 and 5.
inline constexpr i32 DECOR_SIZE_STEPS = 5;
i32 DecorBrushRadius(i32 sizeStep);
// Density of a brush stroke, in percent.
inline constexpr i32 DECOR_DENSITY_DEFAULT = 25;

// A decoration cell value: the type in the low byte, the spot (x + 16 y, in
// 4-unit steps) in the high byte.
inline u32 DecorValue(u32 type, u32 spot) { return (type & 0xFF) | ((spot & 0xFF) << 8); }

// The cell and the spot inside it under a map point, the spot rounded to the
// nearest 4 units; a spot at the cell's far edge moves into the next cell
// when that cell is still inside the grid of width x height units.
struct TDecorSpot {
  TPoint cell;
  u32 spot = 0;
};
TDecorSpot PickDecorSpot(TPoint at, u32 gridWidth, u32 gridHeight);
// The brush's cell under a map point: the nearest cell corner.
TPoint DecorBrushCell(TPoint at);

// Replaces the decoration of a cell by the value (0 clears it), the
// passability under the old one redone and the new one's footprint marked.
// Answers the screen rect of the old and new decorations.
TRect PlaceDecor(CVXMap& map, TPoint cell, u32 value);
// Scatters decorations of the types over the empty cells of a brush: each
// cell draws 0..100 from the generator and is filled when the draw does not
// exceed the density; the type and the spot are drawn next. A decoration
// that would block a unit standing within the brush (one cell around it) is
// taken out again. Answers the screen rect of what was placed.
TRect ScatterDecor(CVXMap& map, TPoint cell, i32 radius, i32 density, std::span<const u32> types, CRandom& random);
// Clears every decoration of a brush; the screen rect of those removed.
TRect EraseDecor(CVXMap& map, TPoint cell, i32 radius);
