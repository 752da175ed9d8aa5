#include "game/objects/UnitEval.h"

#include "game/objects/CVXUnit.h"
#include "game/objects/UnitDamage.h"
#include "zovm/base/SyncGuard.h"

namespace {

// A 32-bit signed product that wraps instead of overflowing.
i32 EvalWrappingProduct(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }
i32 EvalWrappingSum(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }

}  // namespace

i32 CalcUnitEval(const CVXUnit& unit) {
  const i32 fighting = EvalWrappingSum(EvalWrappingSum(unit.minattack, unit.maxattack),
                                       EvalWrappingSum(unit.defensemelee, unit.defenserange));
  const i32 levelFactor = EvalWrappingSum(unit.GetLevel(), unit.HasFlag(UNITSPEC_VAMPIRE_BLOW) ? 16 : 13);
  const i32 vigour = EvalWrappingSum(unit.health, unit.maxhealth / 4);
  const i32 product = EvalWrappingProduct(EvalWrappingProduct(fighting, levelFactor), vigour);
  return EvalWrappingSum(product / 1000, 1);
}

i32 CalcUnitEvalByHandle(THandle handle) {
  const auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
  return unit ? CalcUnitEval(*unit) : 0;
}
