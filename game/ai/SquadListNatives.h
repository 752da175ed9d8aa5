#pragma once
// The script type SquadList (a slot of the squad list pool, AIShared.h;
// -1 none) and its functions: walk a list with its cursor, ask its size and
// strength, lock or unlock its squads, add squads, show its units as the
// local player's selection.

class CScriptVM;

// The type: constructed -1; a copy is one more holder of the slot, the
// destruction of a copy one less (the slot goes with its last holder).
void RegisterSquadListType(CScriptVM& vm);
// "SquadList::IsValid" .. "SquadList::Select".
void RegisterSquadListNatives(CScriptVM& vm);
