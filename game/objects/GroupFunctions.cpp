#include "game/objects/GroupFunctions.h"

#include "zovm/base/SyncGuard.h"

void RegisterGroupFunctions(CScriptVM&) {}
