/*
 * Holds the service slot through which the running game reaches the factory.
 */
#include "game/modes/TeamStatusFactory.h"

#include "engine/core/ThreadManager.h"

#include "zovm/base/SyncGuard.h"

TService<IVXTeamStatusFactory> g_TeamStatusFactory;
