#pragma once

#include "engine/script/CScriptVM.h"

// The running game's answers to the environment's and the developer
// console's script functions (map name, settlements and buildings, commands,
// console, pause, local player, fog), given through g_Game. The two
// registrars below register them once, then the functions.
i32 RegisterGameEnvBindings(CScriptVM& vm);
i32 RegisterGameConsoleBindings(CScriptVM& vm);
