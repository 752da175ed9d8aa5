#include "game/shell/MainLoop.h"

TErrorId StartGameFromSettings() { return ERR_NOTIMPLEMENTED; }
TErrorId BeginGame() { return ERR_NOTIMPLEMENTED; }
TErrorId RunMainLoop() { return ERR_NOTIMPLEMENTED; }
