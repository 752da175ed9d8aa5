#pragma once
// The AI's debug script functions for developers testing AI scripts from the
// console or from scripts: they print the AI's view of areas, variables and
// players on the game's console, name constants and areas, and point at
// areas on the map. They change no AI state.

#include "zovm/base/Types.h"

class CScriptVM;

// "Breakpoint", "SS_STR", "GS_STR", "LsaStr", "AIV" (two forms), "DbgAI",
// "PrGAIKAStrat", "GAIKA::Dump", "ViewGAIKA", "vg", "dp" and
// "Settlement::IsTeutonTent", and of the squads "SelSquad" (two forms),
// "SelSquadLeader", "Squad::Dump", "SquadList::Dump" and "DbgArmy". Answers 0.
i32 RegisterAIDebugBindings(CScriptVM& vm);
