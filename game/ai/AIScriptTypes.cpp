#include "game/ai/AIScriptTypes.h"

#include <cstring>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIDebugNatives.h"
#include "game/ai/AIOrderNatives.h"
#include "game/ai/AreaNatives.h"

#include "zovm/base/SyncGuard.h"

namespace {

i32 PushZero(TScriptStack& s, const void*) {
  s.Push<i32>(0);
  return 0;
}
i32 PushNoList(TScriptStack& s, const void*) {
  s.Push<i32>(-1);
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
  // The list pool comes with the squads; until then a list names no slot.
  KeepFirstError(vm,
                 vm.RegisterType("SquadList", SCRIPT_TYPE_SQUADLIST, 4, PushNoList, CopyWord, DropWord, nullptr, nullptr));
  (void)RegisterAreaNatives(vm);
  (void)RegisterAIOrderBindings(vm);
  (void)RegisterAIDebugBindings(vm);
  (void)RegisterAIRunBindings(vm);
  return 0;
}
