#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// The script functions of settlements and of the special points of
// buildings: "==", "=", "GetSettlement", the "Settlement::" functions of the
// garrison, the stock, the people, loyalty, loans, productions, the building
// list and the objects around, and "Building::GetEnterExit" with its three
// sisters. The warehouse's carrier and supply functions are registered by
// RegisterWarehouseBindings. The game's "settlement functions" registrar.
// Answers 0.
i32 RegisterSettlementBindings(CScriptVM& vm);
