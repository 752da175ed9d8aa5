/*
 * Holds the load flag and save version that loading code reads.
 */
#include "engine/world/WorldLoadState.h"

#include "zovm/base/SyncGuard.h"

bool g_LoadingSavedGame = false;
int g_SavedGameVersion = SAVED_GAME_VERSION;
