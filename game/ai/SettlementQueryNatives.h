#pragma once
// The AI's queries of settlements and areas for any script: the own
// settlement where a squad heals best (room in its garrison, 300 food, few
// enemies staying, distance times LSA route length), the nearest
// stronghold or settlement of a kind whose owner stands to a player as a
// mask asks (1 own, 2 allied, 4 enemy; the first of equal distances), the
// central buildings of a player's settlements of a kind, the economy script
// of a settlement (proposed by its hook, run and read through the owner's
// computer player), a settlement's area, the end of its supplies, the
// repair of its broken buildings while the gold less its reserve pays, an
// area's neighbours and whether a player is played by the computer.

#include "zovm/base/Types.h"

class CScriptVM;
class CVXSettlement;

// The first command named exactly "repair" of each broken building's class
// (damage state 3) is given to that building while AffordableCount of its
// costs stays at 1 or more, judged again before each building.
void RepairBrokenBuildings(CVXSettlement& settlement);

// "GAIKA::Neighbors" and "GAIKA::Neighbor". Answers 0.
i32 RegisterAreaNeighbourNatives(CScriptVM& vm);
// "NearestHospital", "NearestStronghold" and "NearestSet" (three forms each), "GetSettlements",
// the economy script's three functions, "Settlement::GetGaika" and
// "Settlement::CancelSupply". Answers 0.
i32 RegisterSettlementQueryNatives(CScriptVM& vm);
// "Settlement::RepairAll". Answers 0.
i32 RegisterRepairAllNative(CScriptVM& vm);
