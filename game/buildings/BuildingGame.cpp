/*
 * Defines the service through which buildings reach the running game.
 */
#include "game/buildings/BuildingGame.h"

#include "zovm/base/SyncGuard.h"

TService<IVXBuildingGame> g_BuildingGame;
