#pragma once
// The AI's script types (Squad, GAIKA, SquadList) and the AI's registrar.

#include "zovm/base/Types.h"

class CScriptVM;

inline constexpr u16 SCRIPT_TYPE_SQUADLIST = 40;
inline constexpr u16 SCRIPT_TYPE_SQUAD = 41;
inline constexpr u16 SCRIPT_TYPE_GAIKA = 42;

// The three types alone (what RegisterAIBindings registers first). Answers 0.
i32 RegisterAIScriptTypes(CScriptVM& vm);

// Squad and GAIKA: 4-byte values with int as base type (a squad word, an
// area id); SquadList: a 4-byte slot index, -1 none (SquadListNatives.h).
// Then the AI's script functions in the order of its table: the squads
// (SquadNatives.h), the areas (RegisterAreaNatives), the squad lists, the
// settlements (SettlementKindNatives.h), the squad centre, the order
// functions (RegisterAIOrderBindings), research, affordability and reserves
// (ResearchNatives.h, GoldReserves.h), the squad's last attacker, the cost
// queries; then the debug functions (RegisterAIDebugBindings) and the
// AI configuration with the script runners (RegisterAIRunBindings).
// Answers 0.
i32 RegisterAIBindings(CScriptVM& vm);
