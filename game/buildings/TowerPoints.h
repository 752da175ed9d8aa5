#pragma once

#include "zovm/base/Types.h"

class CVXBuilding;

// How many tower points of its entity a building carries towers on.
inline constexpr u32 TOWER_POINTS_MAX = 64;

// Puts a building of the script class on each tower point (kind 7, up to
// TOWER_POINTS_MAX) of the owner's entity: the point projected like the
// building's points, clamped into the view's scroll bounds; a point off the
// map gets none. Each one is a plain CVXBuilding, its scripts started, of
// the owner's player, placed at the point and added to the owner's
// settlement. Nothing without a settlement, an entity or a class of that
// name. Answers how many were placed. Catapults ("CatapultTower") and
// outposts ("FakeTower") use it on their thread 61.
i32 PlaceTowerBuildings(CVXBuilding& owner, const char* className);
