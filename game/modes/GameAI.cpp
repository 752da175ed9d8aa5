#include "game/modes/GameAI.h"

#include "zovm/base/SyncGuard.h"

TService<IVXGameAI> g_GameAI;
