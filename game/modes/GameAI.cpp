/*
 * Defines the AI's service slot and passes it the current map's settlement count.
 */
#include "game/modes/GameAI.h"

#include "engine/world/CVXMap.h"

#include "zovm/base/SyncGuard.h"

TService<IVXGameAI> g_GameAI;

TErrorId ResetSiegeSpotsOfMap() {
  g_GameAI->ResetSiegeSpotCache(g_CurrentMap ? static_cast<u32>(g_CurrentMap->GetSettlements().size()) : 0);
  return nullptr;
}
