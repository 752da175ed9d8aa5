#pragma once

#include "engine/script/CScriptVM.h"

// The developer console's registrar as the game runs it: registers the
// running game's answers to the object and map commands (g_ConsoleObjects,
// g_ConsoleView, through the game of the moment) once for the process, then
// the console's answers and commands (RegisterGameConsoleBindings).
i32 RegisterGameConsoleCommands(CScriptVM& vm);
