#pragma once
// What each computer player knows of the forces in a strategic area: how a
// squad stands to an area (coming, leaving, staying), that relation as an
// enemy's squad is judged from a player's view, and the presence update of
// an area's views (explored, revealed, last seen, enemy strength).

#include "zovm/base/Types.h"

class TVXSquad;

// How a squad stands to an area.
inline constexpr i32 AI_NOT_THERE = 0;
inline constexpr i32 AI_COMING = 1;   // bound for the area, not in it
inline constexpr i32 AI_LEAVING = 2;  // in the area, bound elsewhere
inline constexpr i32 AI_STAYING = 4;  // in the area and bound for it

// How far an enemy squad coming to an area may still be from its centre to
// count for a player of each difficulty (easy, normal, hard), in map units.
inline constexpr i32 AI_COMING_REACH_EASY = 1000;
inline constexpr i32 AI_COMING_REACH_NORMAL = 6000;
inline constexpr i32 AI_COMING_REACH_HARD = 32000;

// Where a squad is bound: the target of its send order, else DestGAIKA.
u16 SquadDestination(const TVXSquad& squad);

// AI_COMING, AI_LEAVING, AI_STAYING or AI_NOT_THERE of the squad to area g;
// AI_NOT_THERE for no squad and, unless keepPeaceful, for a peaceful squad.
i32 SquadAreaRelation(const TVXSquad* squad, u16 g, bool keepPeaceful);

// The relation of an enemy squad to area g as the 0-based player's AI
// judges it: a squad coming from farther than its difficulty's reach (or
// whose started order leads elsewhere) is not there; one leaving but whose
// own destination is still the area stays. Unchanged for a staying squad, a
// player outside 0..15, without an AI or with difficulty 0.
i32 RefineEnemyRelation(i32 relation, const TVXSquad* squad, u16 g, i32 player);

// Brings every computer player's view of area g up to date: where its own
// or an allied (shared view) squad stands, or it owns the settlement, the
// area is explored and revealed; when such a presence has just ended the
// area is no longer revealed, its last-seen time is now and its enemy
// strength is that of the enemy squads staying there. Nothing for area 0,
// an area past the list or without a global AI.
void UpdateGAIKAPresence(u16 g);
