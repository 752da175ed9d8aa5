/*
 * Rates a unit's strength as one number by multiplying its fighting values, level and health, with
 * each product held at the 64-bit limits instead of wrapping.
 */
#include "game/objects/UnitEval.h"

#include <algorithm>
#include <cstdint>

#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitDamage.h"
#include "zovm/base/SyncGuard.h"

namespace {

// An overflow means neither factor is zero, so comparing the signs tells which limit the true
// product passed.
i64 EvalSaturatingProduct(i64 a, i64 b) {
  i64 out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) == (b < 0) ? INT64_MAX : INT64_MIN;
}

}  // namespace

i32 CalcUnitEval(const CVXScriptObj& unit) {
  const i64 fighting = i64{unit.minattack} + unit.maxattack + unit.defensemelee + unit.defenserange;
  const auto* asUnit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(&unit));
  const i64 level = asUnit ? asUnit->GetLevel() : 0;
  const i64 levelFactor = level + (asUnit && asUnit->HasFlag(UNITSPEC_VAMPIRE_BLOW) ? 16 : 13);
  const i64 vigour = i64{unit.health} + unit.maxhealth / 4;
  const i64 product = EvalSaturatingProduct(EvalSaturatingProduct(fighting, levelFactor), vigour);
  // For example, fighting 40, level 2 and 100 of 100 health give 40 x 15 x 125 = 75000, hence 76.
  return static_cast<i32>(std::clamp<i64>(product / 1000 + 1, INT32_MIN, INT32_MAX));
}

i32 CalcUnitEvalByHandle(THandle handle) {
  const auto* unit = handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
  return unit ? CalcUnitEval(*unit) : 0;
}
