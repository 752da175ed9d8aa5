#include "game/ai/SettlementKindNatives.h"

#include "engine/script/ScriptRegistration.h"
#include "game/ai/AIShared.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

template <TNativeName NAME, bool (*TEST)(const CVXSettlement*)>
i32 SettleKindNat(TScriptStack& s, const void*) {
  const CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), NAME.text);
  s.PushBool(settlement && TEST(settlement));
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterSettlementKindNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleKindNat<"Settlement::IsStronghold", &IsBaseTownhall>,
                                            "Settlement::IsStronghold", "bool, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleKindNat<"Settlement::IsVillage", &IsBaseVillage>,
                                            "Settlement::IsVillage", "bool, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleKindNat<"Settlement::IsOutpost", &IsOutpost>,
                                            "Settlement::IsOutpost", "bool, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleKindNat<"Settlement::IsShipyard", &IsBaseShipyard>,
                                            "Settlement::IsShipyard", "bool, Settlement s"));
  return 0;
}
