#include "engine/render/LocalPlayer.h"

#include "engine/world/WorldServices.h"
#include "zovm/base/SyncGuard.h"

TService<IVXLocalPlayer> g_LocalPlayer;
TService<IVXUnitFlags> g_UnitFlags;

// With no players registered (the map scene, the tools) the view and the fog
// take every flag as seeing, so objects of no player reveal the map around
// them and are shown.
u32 LocalSeeFlags() {
  return g_WorldPlayers.IsRegistered() ? g_WorldPlayers->SeeFlags(g_LocalPlayer->Index()) : 0xFFFFFFFFu;
}
