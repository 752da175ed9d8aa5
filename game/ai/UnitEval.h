#pragma once
// A unit's fighting strength as the AI weighs it, and the kind test that
// splits an army into civil and military units.

#include "engine/core/CHandleObject.h"

class CVXScriptObj;

// (minattack + maxattack + defensemelee + defenserange) x (level + 13, or
// level + 16 with unit flag 0x400) x (health + maxhealth / 4) / 1000 + 1.
// The values come from class files, so the product is taken in 64 bits and
// clamped to i32. A script object that is not a unit has level 0.
i32 CalcUnitEval(const CVXScriptObj& unit);
// The same for the object under a handle; 0 when there is none.
i32 CalcUnitEvalByHandle(THandle handle);
// Whether the object's script class is a kind of "Peaceful" or "Animal";
// false without a class or when neither class is registered.
bool IsPeacefulOrAnimal(const CVXScriptObj& unit);
