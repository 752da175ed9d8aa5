#include "game/ai/AIScriptTypes.h"

#include <cstring>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIDebugNatives.h"
#include "game/ai/AIOrderNatives.h"
#include "game/ai/AreaNatives.h"
#include "game/ai/SquadListNatives.h"

#include "zovm/base/SyncGuard.h"

namespace {

i32 PushZero(TScriptStack& s, const void*) {
  s.Push<i32>(0);
  return 0;
}
i32 CopyWord(TScriptStack& s, const void* from) {
  std::memmove(s.sp, from, 4);
  s.sp += 4;
  return 0;
}
i32 DropWord(TScriptStack& s, const void*) {
  s.sp -= 4;
  return 0;
}
i32 WordTruth(TScriptStack& s, const void*) { return s.Pop<i32>() != 0 ? 1 : 0; }

}  // namespace

i32 RegisterAIBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterType("Squad", SCRIPT_TYPE_SQUAD, 4, PushZero, CopyWord, DropWord, WordTruth, nullptr));
  vm.SetBaseType(SCRIPT_TYPE_SQUAD, SCRIPT_TYPE_INT);
  KeepFirstError(vm, vm.RegisterType("GAIKA", SCRIPT_TYPE_GAIKA, 4, PushZero, CopyWord, DropWord, WordTruth, nullptr));
  vm.SetBaseType(SCRIPT_TYPE_GAIKA, SCRIPT_TYPE_INT);
  RegisterSquadListType(vm);
  RegisterSquadListNatives(vm);
  (void)RegisterAreaNatives(vm);
  (void)RegisterAIOrderBindings(vm);
  (void)RegisterAIDebugBindings(vm);
  (void)RegisterAIRunBindings(vm);
  return 0;
}
