#pragma once
// Ends what an input made of a kept world as a game's teardown does: the
// objects in its cells, its settlements, then whatever the handle table
// still holds (a load leaves objects reached only through plain pointers,
// such as an off-map owner, to it). The map and its exploration stay: the
// handles a saved world gave them go back first, so the table's walk passes
// them by. The map is no longer current afterwards.
#include "engine/core/CHandleObject.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzHandles.h"

inline void FuzzEmptyWorld(CVXMap& map) {
  map.ClearMap();
  g_CurrentMap = nullptr;
  for (CHandleObject* kept : {static_cast<CHandleObject*>(&map), static_cast<CHandleObject*>(&map.GetExploration())}) {
    if (kept->handle == HANDLE_NONE) continue;
    HandleFree(kept->handle);
    kept->handle = HANDLE_NONE;
  }
  FuzzDropHandleObjects();
}
