#include "game/services/DebugBindings.h"

#include "zovm/base/SyncGuard.h"

TErrorId LoadDebugBindings(const char*) { return ERR_NOTIMPLEMENTED; }
void RunKeyBoundScript(u16) {}
void ClearDebugBindings() {}
