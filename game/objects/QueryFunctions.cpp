/*
 * Runs the registrars of the query script functions one after another, dropping the results two of
 * them return.
 */
#include "game/objects/QueryFunctions.h"

#include "game/objects/GroupFunctions.h"
#include "game/objects/QueryNatives.h"
#include "zovm/base/SyncGuard.h"

i32 RegisterQueryFunctions(CScriptVM& vm) {
  RegisterObjToQueryCast(vm);
  RegisterGroupFunctions(vm);
  RegisterGlobalQueryFunctions(vm);
  (void)RegisterQueryBindings(vm);
  (void)RegisterNamedObjBindings(vm);
  return 0;
}
