#pragma once

#include "engine/script/CScriptVM.h"
#include "engine/world/Geometry.h"

// The further bindings, in their order: GAIKA::SetControlFlag,
// GAIKA::GetControlFlag, GAIKA::ControlledNeighbors (by signature text),
// then Unit::SetFreedom, EndGame with a text, Hero::IsArmyOutside,
// RandomPathCast, DiplAreAllied, Squad::GetLastAttacker,
// GAIKA::ApproachingSquads, SetUseCount, Item::SetUseCount, WaitForMapChange
// (latent) and Unit::SetNoFeedingFlag. The handlers that other subsystems
// own stay with them; the AI's answer through g_ConsoleAI (no AI: false, 0
// or the null object). The AI's functions need its types "Squad" and
// "GAIKA": without them they are left out. Answers 0.
i32 RegisterMiscBindings2(CScriptVM& vm);

// RandomPathCast's four draws, each modulo the map's width, from a copy of
// the C library's generator of its own (seeded 1 when the program starts):
// the game's synchronised generator is never touched. The search goes from
// `from` towards `target`.
struct TPathCastDraw {
  TPoint from{0, 0};
  TPoint target{0, 0};
};
TPathCastDraw DrawPathCast(u32 width);
// Casts one path as RandomPathCast does on the current map (nothing without
// a map or a pathfinder).
void RandomPathCast();
