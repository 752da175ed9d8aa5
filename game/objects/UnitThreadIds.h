#pragma once

#include <initializer_list>

#include "game/objects/CVXUnit.h"
#include "game/objects/OwnThreadIds.h"

// A loaded unit owns the threads every unit arms (the animation, the rescue
// scan, the food search, the damage-magic reset), its script slots and its
// class's own: the table holds no other id.
inline void RefuseForeignUnitThreads(const CVXUnit& unit, std::initializer_list<u32> classIds) {
  RefuseForeignThreads(unit, {ANIM_THREAD_ID, RESCUE_THREAD_ID, UNIT_FOOD_THREAD_ID, UNIT_DAMAGE_MAGIC_THREAD_ID},
                       classIds);
}
