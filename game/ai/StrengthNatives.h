#pragma once
// The counts and strength sums the AI scripts weigh before they attack,
// defend or build up: military units, army strength and units per script
// class of a player and of its allies (the player included) or enemies; the
// strongholds, villages and outposts of a player or a side; the strength of
// the units near a point by side and of a named group. idPlayer is 1-based:
// outside 1..16 every function answers 0 and writes 0 to its references
// ("Outposts" with idPlayer 0 or less counts every outpost). Sums are taken
// in 64 bits and held within the 32-bit range. None changes anything.

#include "zovm/base/Types.h"

class CScriptVM;

// The enemy counts pass over settlements of this owner index.
inline constexpr i32 STRENGTH_UNCOUNTED_ENEMY_OWNER = 14;
// The part of a unit's strength the sums take.
inline constexpr i32 STRENGTH_UNIT_EVAL_MASK = 0xFFFF;

// "MilUnits" .. "EnemyCount", in the AI table's order. Answers 0.
i32 RegisterStrengthCountNatives(CScriptVM& vm);
// "Eval" and "EvalGroup". Answers 0.
i32 RegisterStrengthEvalNatives(CScriptVM& vm);
