#pragma once

#include <string>
#include <vector>

#include "zovm/base/Types.h"

// One row of the survey: how often a route that a unit is ordered on, to a
// target it can reach, ends short of that target with each pathfinder.
struct TSurveyRow {
  std::string kind;
  u32 maps = 0;
  u32 routes = 0;     // ordered routes to reachable targets
  u32 tileShort = 0;  // the tile pathfinder's routes that end short
  u32 smartShort = 0;
  double tileMs = 0;   // search time over all routes
  double smartMs = 0;
  double buildMs = 0;  // the smart pathfinder's builds
};

// Generates mapsPerKind maps of 256 x 256 cells of each kind (a wall with one
// gap, a maze, diagonal walls, scattered obstacles) from the seed, orders
// routesPerMap routes between free cells of one component at least 32 cells
// apart on each, and counts the routes each pathfinder leaves short. The
// caller holds the engine state a map needs (timers, handles, classes).
std::vector<TSurveyRow> RunRouteSurvey(u32 mapsPerKind, u32 routesPerMap, u32 seed);
