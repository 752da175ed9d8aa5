#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// The Query methods ("Query::Erase" ... "Query::SetFeeding", with "=" and
// the global functions that take a query first: "DistributeExperience",
// "AttackArea", "MoveToArea", "NearestObj"). Answers 0.
i32 RegisterQueryBindings(CScriptVM& vm);
