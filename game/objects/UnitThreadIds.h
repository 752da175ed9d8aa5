#pragma once

#include <initializer_list>

#include "engine/core/CVXPersistStream.h"
#include "game/objects/CVXUnit.h"

// A loaded unit's thread table holds GetThreadCount records, one per id the
// unit owns: the threads every unit arms, its script slots and its class's
// own. A foreign id would take the room of one of them, and arming that one
// later would find the table full, so the load refuses it.
inline void RefuseForeignUnitThreads(const CVXUnit& unit, std::initializer_list<u32> classIds) {
  for (u32 n = 0; n < unit.GetThreadTableCount(); ++n) {
    const u32 id = unit.GetThreadAt(n)->id;
    bool own = id == ANIM_THREAD_ID || id == RESCUE_THREAD_ID || id == UNIT_FOOD_THREAD_ID ||
               id == UNIT_DAMAGE_MAGIC_THREAD_ID || CVXScriptable::IsScriptThreadId(id, unit.GetMaxScripts());
    for (u32 classId : classIds) own = own || id == classId;
    if (!own) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}
