#pragma once

#include <string>
#include <vector>

#include "engine/world/Geometry.h"
#include "game/randommap/TVXRandomMapSettings.h"

class CVXMap;
struct TVillageSites;

// How many of the points cannot be walked to from the first one over the
// map's 16-unit passability cells (4-neighbour steps). Each point starts from
// the nearest open cell within 1024 units (its own building blocks it); a
// point without one counts as not reached. 0 for fewer than two points.
u32 CountUnreachablePoints(CVXMap& map, const std::vector<TPoint>& points);

// The player number of independent settlements (owner bit 14).
inline constexpr i32 QUALITY_INDEPENDENT_PLAYER = 15;
// The spread of benefit shares a fair map stays under.
inline constexpr float QUALITY_FAIR_SPREAD = 0.25f;

// Which checks a template calls for.
struct TQualityRequest {
  // The players' strongholds share one land mass: each reaches every other.
  bool strongholdsLinked = true;
  // Each player's island has a shipyard on its coast.
  bool shipyardPerIsland = false;
  // Boats stand on the sea.
  bool boats = false;
};

// What the checks of a finished random map found. Every count is a fault;
// the shares and distances are figures to weigh over many seeds.
struct TRandomMapQuality {
  // Players' strongholds not reached from the first one (when linked).
  u32 unreachableStrongholds = 0;
  // Buildings with a footprint cell on deep water, and the others with one
  // on ground the terrain blocks (cliffs, the strip along deep water).
  // Shipyards stand on the coast by their own rule and are left out.
  u32 buildingsOnWater = 0;
  u32 buildingsOnBlockedGround = 0;
  // Units and other objects of land classes, and trees and decorations,
  // standing on deep water.
  u32 landObjectsOnWater = 0;
  // Players whose land mass has no shipyard (when asked).
  u32 islandsWithoutShipyard = 0;
  // Shipyards with a point of their slip's water (SHIPYARD_WATER_POINT) on
  // anything but an open cell of deep water: no ship launched there sails.
  u32 shipyardsWithoutWater = 0;
  // Units of the ground ("initial_z" unset, no water unit) standing on a
  // blocked passability cell (under a tree, in a footprint).
  u32 unitsOnBlockedGround = 0;
  // Water units on the map; none is a fault when boats are asked for.
  u32 boats = 0;
  // Per slot: its benefit share as a fraction of all (-1 unused), and the
  // distance from its stronghold to the nearest independent village (-1
  // unused or none on the map).
  float shares[RANDOM_MAP_SLOTS] = {};
  i32 villageDistance[RANDOM_MAP_SLOTS] = {};
  // The coefficient of variation of the shares (BenefitSpread).
  float shareSpread = 0.0f;
  // A line for each fault: what and where.
  std::vector<std::string> faults;

  bool Passes() const { return faults.empty(); }
  bool Fair() const { return shareSpread < QUALITY_FAIR_SPREAD; }
};

// Checks a generated map (GenerateRandomMap's map and sites) against the
// request; `shares` are the placement's benefit shares (-1 unused slots).
// The pass grid is taken apart to tell ground from footprints and rebuilt
// whole before returning.
void CheckRandomMapQuality(CVXMap& map, const TVillageSites& sites, const float (&shares)[RANDOM_MAP_SLOTS],
                           const TQualityRequest& request, TRandomMapQuality& out);
