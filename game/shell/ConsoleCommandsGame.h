#pragma once

#include "engine/script/CScriptVM.h"
#include "zovm/base/CObject.h"

// The developer console's registrar as the game runs it: registers the
// running game's answers to the object and map commands (g_ConsoleObjects,
// g_ConsoleView, through the game of the moment) once for the process, then
// the console's answers and commands (RegisterGameConsoleBindings).
i32 RegisterGameConsoleCommands(CScriptVM& vm);

class CBitmap;
class CFile;
// The screenshot's bytes: a copy of the screen surface written as a BMP.
[[nodiscard]] TErrorId WriteScreenCopy(const CBitmap& surface, CFile& file);
