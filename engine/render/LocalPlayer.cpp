#include "engine/render/LocalPlayer.h"

#include "engine/world/WorldServices.h"
#include "zovm/base/SyncGuard.h"

TService<IVXLocalPlayer> g_LocalPlayer;
TService<IVXUnitFlags> g_UnitFlags;

u32 LocalSeeFlags() { return g_WorldPlayers->SeeFlags(g_LocalPlayer->Index()); }
