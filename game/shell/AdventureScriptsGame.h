#pragma once

#include "engine/script/CScriptVM.h"

// The running game's answers to the map-change, saving and translation
// functions (g_AdventureScripts, through g_Game and the current profile),
// registered for the process, then those functions. Answers 0.
i32 RegisterGameMapChangeBindings(CScriptVM& vm);
// WaitForMapChange over the same answers. Answers 0.
i32 RegisterGameWaitForMapChangeBinding(CScriptVM& vm);
