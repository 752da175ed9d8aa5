#pragma once

#include "engine/core/CHandleObject.h"
#include "zovm/base/Types.h"

class CVXUnit;

// A unit's strength as the scores and the AI weigh it:
// (minattack + maxattack + defensemelee + defenserange) x (level + 13, or
// level + 16 for a unit with the vampire blow) x (health + maxhealth / 4)
// / 1000 + 1, in 32-bit signed arithmetic (products wrap, divisions
// truncate toward zero). A unit without attack and defence values is 1.
i32 CalcUnitEval(const CVXUnit& unit);
// The same for the unit under a handle; 0 when the handle holds no unit.
i32 CalcUnitEvalByHandle(THandle handle);
