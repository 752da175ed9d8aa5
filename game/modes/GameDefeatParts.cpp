/*
 * Answers the end-of-game calls that need the current map, stopping the losers' objects and
 * revealing the terrain; with no map loaded both do nothing.
 */
#include "game/modes/GameDefeatParts.h"

#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapCells.h"
#include "game/buildings/CVXHolder.h"
#include "game/objects/ObjectCommandsInArea.h"
#include "zovm/base/SyncGuard.h"

// The previous parts are fetched before registering, because afterwards the service would hand
// back this object.
CVXGameDefeatParts::CVXGameDefeatParts() : outer(g_DefeatParts.Get()) { registration.emplace(g_DefeatParts, *this); }

CVXGameDefeatParts::~CVXGameDefeatParts() = default;

void CVXGameDefeatParts::ClearObjectCommands(u32 playerMask) {
  if (!g_CurrentMap) return;
  ClearObjectCommandsInArea(*g_CurrentMap, TRectArea(g_CurrentMap->GetBounds()), playerMask);
  // The units inside buildings and ships stand in no map cell.
  std::vector<THandle> held = HeldUnitHandles();
  // Handles that resolve to no map object are dropped too.
  std::erase_if(held, [playerMask](THandle h) {
    const auto* unit = ObjectCast<CVXMapObj>(HandleGet(h));
    return !unit || !(unit->dwFlags & playerMask);
  });
  ClearObjectCommandsOf(held);
}

void CVXGameDefeatParts::ExploreAll() {
  if (g_CurrentMap) g_CurrentMap->GetExploration().ExploreAll();
}
