#pragma once

#include <string>
#include <vector>

#include "engine/world/Geometry.h"

class CVXMap;
class CVXPathfinder;

// What MeasurePath answers for a route that ends short of the end point.
inline constexpr i32 PATH_MEASURE_MISSED = 1000000000;

// The length (map units) of the route the pathfinder finds from start to the
// single destination end, or PATH_MEASURE_MISSED when its last point is not
// end. points (may be null) receives the route.
i32 MeasurePath(CVXPathfinder& pathfinder, TPoint start, TPoint end, std::vector<TPoint>* points = nullptr);

// Judges a smart pathfinder against a reference one on pseudo-random pairs of
// passable points of the map (the CRT generator seeded 12345): 950 pairs less
// than 500 units apart in each axis, then 900 pairs more than 500 apart.
// Appends the lines a developer reads, for each run:
//   "*** Short (<500) path stats ***" (or "*** Long (>500) path stats ***"),
//   "Deviation (avg/max): %d/%d", "Reached (smart/reference): %d/%d"
// where avg is 100 x the smart lengths' sum over the reference's (over the
// pairs the reference reached), max the largest single ratio in percent, and
// the last line counts the pairs each pathfinder reached.
void RunPathStatistics(CVXMap& map, CVXPathfinder& reference, CVXPathfinder& smart, std::vector<std::string>& lines);
