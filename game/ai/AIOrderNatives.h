#pragma once
// The script functions that enter orders into the running AI player's order
// queue: "AIO_SendSquad" (a squad towards an area) and "AIO_Train" (units
// in a settlement).

#include "zovm/base/Types.h"

class CScriptVM;

// Answers 0.
i32 RegisterAIOrderBindings(CScriptVM& vm);
