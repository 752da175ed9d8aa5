#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// The team scores of the running game (g_Game): the average of the score
// over the player's team (GetTeamPlayers: the player first, then its allies
// among the first eight), unsigned and truncated; 0 without a game or for
// an index outside 0..15. The power and overall scores store the power
// score of each member still in play.
u32 CalcTeamMilitaryScore(i32 player);
u32 CalcTeamPowerScore(i32 player);
u32 CalcTeamAchievementsScore(i32 player);
u32 CalcTeamOverallScore(i32 player);

// "GetTeamMilitaryScore", "GetTeamPowerScore", "GetTeamAchievementsScore"
// and "GetTeamOverallScore" (int player, counted from 1). Answers 0.
i32 RegisterScoreFunctions(CScriptVM& vm);
