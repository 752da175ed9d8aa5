#include "game/buildings/BuildingGame.h"

TService<IVXBuildingGame> g_BuildingGame;
