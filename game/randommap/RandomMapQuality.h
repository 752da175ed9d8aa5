#pragma once

#include <vector>

#include "engine/world/Geometry.h"

class CVXMap;

// How many of the points cannot be walked to from the first one over the
// map's 16-unit passability cells (4-neighbour steps). Each point starts from
// the nearest open cell within 1024 units (its own building blocks it); a
// point without one counts as not reached. 0 for fewer than two points.
u32 CountUnreachablePoints(CVXMap& map, const std::vector<TPoint>& points);
