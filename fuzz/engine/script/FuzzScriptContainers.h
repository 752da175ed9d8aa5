#pragma once
// Script containers a failed load left in the handle table (arrays and maps
// of a script's stack that no interpreter holds any more): their memory is a
// block of the container pool, so they go back to the pool, never through
// delete. Call before a walk that deletes whatever the table holds.
#include "engine/script/CScriptStrMap.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptContainers.h"
#include "fuzz/engine/core/FuzzHandles.h"

template <class T>
ZV_FUZZ_TABLE_WALK void FuzzFreeContainersOf() {
  for (u32 h = FuzzWalkFirst(); h < HANDLE_NONE; h = FuzzWalkNext(h)) {
    if (T* storage = ObjectCast<T>(HandleGet(static_cast<THandle>(h)))) ScriptContainerDelete(storage);
  }
}

inline void FuzzFreeScriptContainers() {
  FuzzFreeContainersOf<CScriptIntArray>();
  FuzzFreeContainersOf<CScriptStrArray>();
  FuzzFreeContainersOf<CScriptStrMap>();
}

// Ends what a load left in the table: the scripts first (an interpreter's
// stack memory holds a handle of its own, often lower than its script's, and
// goes with it), then the containers, then whatever else the table holds.
inline void FuzzDropScriptsAndTable() {
  FuzzDeleteHandleObjectsOf<CVXScriptable>();
  FuzzFreeScriptContainers();
  FuzzDropHandleObjects();
}
