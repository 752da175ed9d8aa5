#include "game/modes/QuickInfoIcons.h"

TService<IVXQuickInfoIcons> g_QuickInfoIcons;
