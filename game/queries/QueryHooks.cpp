#include "game/queries/QueryHooks.h"

#include "engine/core/GameTimers.h"

#include "zovm/base/SyncGuard.h"

TService<IVXQueryObjects> g_QueryObjects;
TService<IVXQueryProgram> g_QueryProgram;

ThreadManager* QuerySyncManager() { return g_GameTimers ? &g_GameTimers->syncManager : nullptr; }
