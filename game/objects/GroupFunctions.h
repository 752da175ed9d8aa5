#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// The group and spawning functions: "Group", "GetGroupSize", "SpawnGroup",
// "SpawnGroupInHolder", "SpawnNamed", "ReduceGroup", "ModLevel".
void RegisterGroupFunctions(CScriptVM& vm);
