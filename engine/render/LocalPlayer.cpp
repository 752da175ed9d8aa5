#include "engine/render/LocalPlayer.h"

#include "engine/world/CVXExploration.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/SyncGuard.h"

TService<IVXLocalPlayer> g_LocalPlayer;
TService<IVXUnitFlags> g_UnitFlags;

// With no players registered (the map scene, the tools) and for a spectator
// the view and the fog take every flag as seeing, so objects of no player
// reveal the map around them and are shown.
u32 LocalSeeFlags() {
  const i32 player = g_LocalPlayer->Index();
  if (!g_WorldPlayers.IsRegistered() || player >= static_cast<i32>(EXPLORE_PLAYERS)) return 0xFFFFFFFFu;
  return g_WorldPlayers->SeeFlags(player);
}
