#pragma once

#include "engine/world/Geometry.h"

class CVXMap;

// The view tilts the map by 181/256 (about cos 45 degrees) and lifts each
// point by its terrain height. Every part that turns map rows into screen rows
// uses these, so the world's footprints and the renderer's picture line up.
inline constexpr i32 PROJECT_NUM = 181;
inline constexpr i32 PROJECT_SHIFT = 8;

// A map y on the flat screen: the shift is arithmetic, so negative rows round
// towards minus infinity like positive ones.
constexpr i32 FlatScreenY(i32 mapY) { return (mapY * PROJECT_NUM) >> PROJECT_SHIFT; }
// The same in 8.8 fixed point, for renderers that step by sub-pixels.
constexpr i32 FlatScreenY88(i32 mapY) { return (mapY * PROJECT_NUM) & ~((1 << PROJECT_SHIFT) - 1); }
// Undoes the flat projection (362/256 is about 256/181), to start a search.
constexpr i32 FlatMapY(i32 screenY) { return (screenY * 362) >> PROJECT_SHIFT; }

// x unchanged, y flat-projected less the terrain height (flat without a map).
TPoint MapToScreen(const CVXMap* map, TPoint p);
inline TPoint MapToScreen(const CVXMap& map, TPoint p) { return MapToScreen(&map, p); }

// The ground point under a screen point: map rows 32 units apart are projected
// downwards until one lies below the screen point, and the point is
// interpolated between that row and the one before. Where terrain makes two
// rows project onto one line or reverses them, the upper row is the answer.
TPoint ScreenToMap(const CVXMap* map, TPoint s);
inline TPoint ScreenToMap(const CVXMap& map, TPoint s) { return ScreenToMap(&map, s); }

// The same search started at a known map y and run up or down from there.
TPoint ScreenToMapNear(const CVXMap* map, TPoint s, i32 startY);
