#pragma once

#include "engine/script/CScriptVM.h"

// "GetMapSize": the current map's width and height as a point ((0, 0) without a map).
i32 GetMapSizeHandler(TScriptStack& stack, const void* unused);
// The map's script functions ("GetMapSize"); one of the registrars CScriptVM::Init runs.
i32 RegisterMapScriptFunctions(CScriptVM& vm);
