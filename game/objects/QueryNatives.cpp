#include "game/objects/QueryNatives.h"

#include "zovm/base/SyncGuard.h"

i32 RegisterQueryBindings(CScriptVM&) { return 0; }
