#include "game/modes/GameShell.h"

TService<IVXGameShell> g_GameShell;
