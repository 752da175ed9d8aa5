#include "engine/world/MapScriptFunctions.h"

#include "engine/world/CVXMap.h"
#include "zovm/base/SyncGuard.h"

i32 GetMapSizeHandler(TScriptStack& stack, const void*) {
  const TRect bounds = g_CurrentMap ? g_CurrentMap->GetBounds() : TRect{0, 0, -1, -1};
  stack.Push(bounds.right - bounds.left + 1);
  stack.Push(bounds.bottom - bounds.top + 1);
  return SCRIPT_CONTINUE;
}

i32 RegisterMapScriptFunctions(CScriptVM& vm) {
  (void)vm.RegisterFunction(GetMapSizeHandler, "GetMapSize", SCRIPT_TYPE_POINT, {});
  return 0;
}
