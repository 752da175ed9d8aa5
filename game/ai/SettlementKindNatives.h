#pragma once
// The AI's settlement script functions: kinds ("Settlement::IsStronghold",
// "IsVillage", "IsOutpost", "IsShipyard", "IsIndependent") and relations to a
// player ("IsOwn", "IsAlly", "IsEnemy", "GetRel"), defences (towers, gates,
// their rating, the best gate, a catapult's spot, gates opened or calmed),
// the garrison's strength, buildings (the first of a class, the barrack with
// the shortest queue, a very broken building), the map's numbering of its
// settlements ("SetToIdx", "IdxToSet", "MaxSetIdx"), supply (the stronghold
// that supplies a settlement, how many it supplies), counts near a point and
// ruins to search. Invalid settlements give the defaults (false, 0, no
// object); the reports go to NoOpReport where the functions make one.

#include "zovm/base/Types.h"

class CScriptVM;
class CVXSettlement;

// The defence rating: a tower 300, or 1000 while the garrison holds units or
// the settlement has a barrack; a gate 4000.
i32 EvalSettlementDefences(const CVXSettlement& settlement);
// The stronghold of the same owner on the settlement's land or water area
// nearest to it (itself for a stronghold); null when its area has none.
CVXSettlement* BestSupplierOf(const CVXSettlement& settlement);

// The families at their places in the AI's table:
// "Settlement::UnitsInHolderEval". Answers 0.
i32 RegisterSettlementHolderEvalNative(CScriptVM& vm);
// "Settlement::NumTowers" .. "FindRuins" (kinds, relations, defences,
// supply). Answers 0.
i32 RegisterSettlementKindNatives(CScriptVM& vm);
// "Settlement::BestBarrack". Answers 0.
i32 RegisterSettlementBarrackNative(CScriptVM& vm);
// "Settlement::FindBuilding". Answers 0.
i32 RegisterSettlementFindBuildingNative(CScriptVM& vm);
// "Building::IsBarrack", "SetToIdx", "IdxToSet", "MaxSetIdx". Answers 0.
i32 RegisterSettlementIndexNatives(CScriptVM& vm);
