#pragma once
// The settlement kind tests of the AI's scripts: "Settlement::IsStronghold",
// "Settlement::IsVillage", "Settlement::IsOutpost" and
// "Settlement::IsShipyard" (the kind of the settlement's main building, as
// the shared routines' kind tests tell it; false and a report for no
// settlement). The rest of the AI's settlement functions join this family.

#include "zovm/base/Types.h"

class CScriptVM;

// Answers 0.
i32 RegisterSettlementKindNatives(CScriptVM& vm);
