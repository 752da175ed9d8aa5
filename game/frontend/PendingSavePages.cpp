// Placeholder definitions until the saved-game pages land on this branch;
// the branch that builds the pages removes this file.
#include "game/frontend/MenuPageOpeners.h"

TErrorId OpenSavePage(i32 kind, i32) { return kind == 0 ? "BADPARAMS" : nullptr; }
TErrorId OpenLoadPage(i32 kind, i32) { return kind == 0 ? "BADPARAMS" : nullptr; }
