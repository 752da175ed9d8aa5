#pragma once
// The script functions of squads ("NumSquads", "GetSquad", "Unit::GetSquad",
// "GetSquadCenter" and the "Squad::" ones): read a squad's state, members
// and strength, set its state and flags, give all its units one command,
// hand it to its player's order queue, and the supply of a squad in the
// field (food on its way, a food wagon sent after it).
//
// A squad word from a script is checked: a word naming no squad of an
// existing army (an index past the army, a player without one) answers the
// function's default (0, false, (-1, -1), no object, an empty list) and
// changes nothing. Sums over a squad's units are taken in 64 bits and
// saturated.

#include "zovm/base/Types.h"

class CScriptVM;
class TVXSquad;

// The squad a script's word names (the low 16 bits); null when none.
TVXSquad* ScriptSquad(i32 word);

// The squad functions in the order of the AI's table: the readers, states
// and commands ("NumSquads" .. "Squad::SetCmd"), then, after the sieges'
// rows, the orders, flags, sums and supply ("Squad::SendTo" ..
// "Squad::HasFreedom"). Each answers 0.
i32 RegisterSquadNatives(CScriptVM& vm);
i32 RegisterSquadOrderNatives(CScriptVM& vm);
// The squad functions the AI's table lists after the areas and settlements
// ("GetSquadCenter") and the one the game's own registrar adds
// ("Squad::GetLastAttacker").
i32 RegisterSquadCenterNative(CScriptVM& vm);
i32 RegisterSquadAttackerNative(CScriptVM& vm);
