#pragma once

#include "engine/core/CHandleObject.h"
#include "zovm/base/Types.h"

class CVXScriptObj;

// A unit's strength as the scores and the AI weigh it:
// (minattack + maxattack + defensemelee + defenserange) x (level + 13, or
// level + 16 for a unit with the vampire blow) x (health + maxhealth / 4)
// / 1000 + 1, divisions truncating toward zero. The values come from class
// files and scripts, so the products are taken in 64 bits, saturated, and
// the result clamped to i32. A script object that is not a unit has level 0;
// a unit without attack and defence values is 1.
i32 CalcUnitEval(const CVXScriptObj& unit);
// The same for the unit under a handle; 0 when the handle holds no unit.
i32 CalcUnitEvalByHandle(THandle handle);
