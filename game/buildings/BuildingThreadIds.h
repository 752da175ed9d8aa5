#pragma once

#include <initializer_list>

#include "game/buildings/CVXBuilding.h"
#include "game/objects/OwnThreadIds.h"

// A loaded building owns the threads every building arms (the animation,
// the rescue scan, the fire), its script slots and its class's own: the
// table holds no other id.
inline void RefuseForeignBuildingThreads(const CVXBuilding& building, std::initializer_list<u32> classIds) {
  RefuseForeignThreads(building, {ANIM_THREAD_ID, RESCUE_THREAD_ID, BUILDING_FIRE_THREAD_ID}, classIds);
}
