#pragma once

#include <initializer_list>

#include "engine/core/OwnThreads.h"
#include "engine/script/CVXScriptable.h"
#include "game/objects/CVXScriptObj.h"

// A loaded script object's thread table holds GetThreadCount records, one
// per id the object owns: its script slots, the threads every object of its
// family arms and its class's own. A foreign id would take the room of one
// of them, and arming that one later would find the table full, so the load
// refuses it.
inline void RefuseForeignThreads(const CVXScriptable& object, std::initializer_list<u32> familyIds,
                                 std::initializer_list<u32> classIds) {
  RefuseThreadsNotOwned(object, [&](u32 id) {
    return CVXScriptable::IsScriptThreadId(id, object.GetMaxScripts()) || ThreadIdAmong(familyIds, id) ||
           ThreadIdAmong(classIds, id);
  });
}

// A loaded script object owns the threads every script object arms (the
// animation, the rescue scan), its script slots and its class's own.
inline void RefuseForeignScriptObjThreads(const CVXScriptObj& object, std::initializer_list<u32> classIds) {
  RefuseForeignThreads(object, {ANIM_THREAD_ID, RESCUE_THREAD_ID}, classIds);
}
