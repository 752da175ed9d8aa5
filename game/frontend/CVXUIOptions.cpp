#include "game/frontend/CVXUIGameMenu.h"

// The options dialog comes with its own page; until then the menus' button
// reports that it is not there.
TErrorId OpenOptions(i32 /*origin*/) { return ERR_WHATAMESS; }
