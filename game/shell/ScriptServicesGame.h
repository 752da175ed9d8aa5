#pragma once

#include "engine/script/CScriptVM.h"

// The running game's answers to the environment's and the developer
// console's script functions (map name, settlements and buildings, commands,
// console, pause, local player, fog), given through g_Game. The two
// registrars below register them once, then the functions.
i32 RegisterGameEnvBindings(CScriptVM& vm);
// The inn functions, with the inns' view of the game of the moment
// (g_InnsGame) and the town halls' view of the inns (g_TownHallInns).
i32 RegisterGameInnBindings(CScriptVM& vm);
i32 RegisterGameConsoleBindings(CScriptVM& vm);
// The announcements and the players' status lines, the latter given to the
// running game's team status panel.
i32 RegisterGameAnnouncementBindings(CScriptVM& vm);
// The notes' functions over the running game's console, zoom map and notes dialog.
i32 RegisterGameNoteBindings(CScriptVM& vm);
// The game's own script functions: EndGame ("void, int player, bool lose":
// player 1..16 loses, or wins with its allies, through the game's defeat
// check), the camera, sound and movie functions, game control and running
// scripts by name (ScriptLibGame), the map and selection queries, the map
// changes, saves and translations, the team scores.
i32 RegisterGameScriptFunctions(CScriptVM& vm);
// EndGame with a text ("void, int player, bool lose, str text": the text
// waits for the end-of-game menu when the player is the local one), in its
// turn of the further bindings (RegisterMiscBindings2). Answers 0.
i32 RegisterEndGameTextBinding(CScriptVM& vm);
