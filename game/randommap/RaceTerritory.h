#pragma once

#include <vector>

#include "engine/world/Geometry.h"
#include "game/randommap/CRaceGrid.h"

class CRandom;

// The people 0..3 whose list of stronghold positions holds the point nearest
// to (x, y) (integer distance; the lower people of equal distances; a people
// without strongholds never wins); 0 when no people has one.
i32 NearestRace(const std::vector<TPoint> strongholds[4], i32 x, i32 y);

// The race territory of a map: each 128-unit cell takes the nearest people
// of a point displaced from it by two noise layers (two draws of the
// generator, seeds 0..4095), their pull tapering to nothing at the map's
// edges, so borders between peoples wander. BADPARAMS (grid untouched) for
// a map smaller than one cell; ALLOCFAIL when the grid cannot be had.
[[nodiscard]] TErrorId BuildRaceTerritory(CRaceGrid& grid, i32 mapWidth, i32 mapHeight,
                                          const std::vector<TPoint> strongholds[4], CRandom& random);
