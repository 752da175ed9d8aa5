/*
 * Defines the service slot through which the game reaches its quick-info icons.
 */
#include "game/modes/QuickInfoIcons.h"

#include "zovm/base/SyncGuard.h"

TService<IVXQuickInfoIcons> g_QuickInfoIcons;
