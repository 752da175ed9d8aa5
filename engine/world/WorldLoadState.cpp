#include "engine/world/WorldLoadState.h"

#include "zovm/base/SyncGuard.h"

bool g_LoadingSavedGame = false;
