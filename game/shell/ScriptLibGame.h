#pragma once

#include "engine/script/CScriptVM.h"

// The running game's answers to the camera, sound and movie script
// functions and to the game-control and script-running ones, given through
// g_Game; each registrar registers them once, then the functions.
i32 RegisterGameViewFunctions(CScriptVM& vm);
i32 RegisterGameControlBindings(CScriptVM& vm);
