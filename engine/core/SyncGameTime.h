#pragma once

#include "zovm/base/Types.h"

// The synchronised game time: the current time of the running game's
// synchronised manager (g_GameTimers), 0 when no game runs.
u32 SyncGameTime();
