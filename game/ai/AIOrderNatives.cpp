/*
 * Turns script calls into entries in the order queue of the AI player whose script is running.
 * Each handler pops its arguments, checks the ranges and passes them to that player's ExecutionAI.
 * AddOrder's result is dropped, so the script is not told whether an order was entered.
 */
#include "game/ai/AIOrderNatives.h"

#include <algorithm>
#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/objects/NativeKit.h"

#include "zovm/base/SyncGuard.h"

namespace {

// A script's weight as an order priority, saturated to 16 bits.
i16 OrderPriority(i32 weight) { return static_cast<i16>(std::clamp<i32>(weight, INT16_MIN, INT16_MAX)); }

// A script that runs for no AI player enters nothing.
i32 SendSquad(TScriptStack& s, const void*) {
  // Arguments come off the stack last to first, and all of them are popped before any test, so the
  // stack is balanced even when no order is entered.
  const i32 weight = s.Pop<i32>();
  const i32 gaika = s.Pop<i32>();
  const i32 squad = s.Pop<i32>();
  CVXAI* ai = GetCurrentAI();
  // The range tests precede the narrowing to 16 bits; without them squad 65536 would be entered as
  // squad 0.
  if (ai && squad >= 0 && squad <= 0xFFFF && gaika >= 0 && gaika <= 0xFFFF) {
    (void)ai->ExecutionAI->AddOrder(OrderPriority(weight), AIORDER_SEND_SQUAD, static_cast<u16>(squad),
                                    static_cast<u32>(gaika), 0);
  }
  return SCRIPT_CONTINUE;
}

i32 Train(TScriptStack& s, const void*) {
  const i32 weight = s.Pop<i32>();
  const i32 count = s.Pop<i32>();
  const std::string unitType = NativePopText(s);
  const i32 settlement = s.Pop<i32>();
  CVXAI* ai = GetCurrentAI();
  // Only the low byte of count is passed on, so 0 to 255 arrive unchanged.
  if (ai && settlement >= 0 && settlement <= 0xFFFF) {
    (void)ai->ExecutionAI->AddOrder(OrderPriority(weight), AIORDER_TRAIN, static_cast<u16>(settlement), 0,
                                    static_cast<u8>(count & 0xFF), unitType);
  }
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterAIOrderBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&SendSquad, "AIO_SendSquad", "void, int nSquad, int nGAIKA, int nWeight"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&Train, "AIO_Train", "void, int nSetIdx, str UnitType, int nCount, int nWeight"));
  return 0;
}
