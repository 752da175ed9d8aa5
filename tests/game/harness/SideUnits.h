#pragma once
// The living units of one side on the game's map, in handle order: the
// lockstep runs give their orders to them.

#include <algorithm>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXUnit.h"

inline std::vector<CVXScriptObj*> SideUnits(CVXBasicGame& game, i32 side) {
  std::vector<CVXScriptObj*> out;
  CVXMap* map = game.GetMap();
  if (!map) return out;
  TMapObjList found;
  map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  for (CVXMapObj* object : found) {
    auto* unit = ObjectCast<CVXUnit>(object);
    if (unit && unit->GetPlayerIndex() == side && !unit->IsDead()) out.push_back(unit);
  }
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->handle < b->handle; });
  return out;
}
