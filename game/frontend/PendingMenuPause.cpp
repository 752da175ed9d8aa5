// Placeholder definition until the in-game menus, which share this counter,
// land on this branch; the branch that builds those menus removes this file.
#include "game/frontend/SavedGamePages.h"

i32 g_MenuPauseDepth = 0;
