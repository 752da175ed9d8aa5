#pragma once
// How the AI weighs a strategic area (GAIKA) by the squads in and around it:
// its squad lists, strength sums by side (with a computer player's memory of
// the enemies in an area it no longer sees), unit counts, the distances to
// the nearest strongholds and friendly armies, the need its hook scripts
// name, recruiting squads from elsewhere, and the fight memory the scripts
// keep and read ("SetMAIKA", "DumpMAIKA").
//
// Player ids are 1-based as scripts give them. In the sums and counts an id
// below 1 names no player: every squad then counts as the player's own and
// no enemy is judged; an id above 16 is nobody's own, ally or enemy. Sums
// are 64-bit; the script functions clamp them to 32 bits.

#include <string>

#include "zovm/base/Types.h"

class CScriptVM;

// Strength, or units, by side of the viewing player.
struct TAreaSides {
  i64 own = 0;
  i64 ally = 0;
  i64 enemy = 0;
};

// A new squad list slot with every squad word registered in area g, in
// order (valid even when empty); SQUAD_LIST_NONE when g has no list at all,
// without a global AI, or with the pool full.
i32 AreaSquadList(i32 g);
// A new squad list slot with the squads of g whose relation to the area has
// a bit in mask and whose player's relation to idPlayer has one in rel;
// SQUAD_LIST_NONE when none passes or the pool is full.
i32 AreaSquadListFiltered(i32 g, u32 mask, i32 idPlayer, u32 rel);

// The summed Eval of g's squads passing mask and rel. When both hold 4 and
// the player's view of g is not revealed, the staying enemies' part is the
// strength the view remembers instead of what stands there.
i64 AreaEval(i32 g, u32 mask, i32 idPlayer, u32 rel);
// The same by side, every side counted; the enemy sum remembered as above
// when mask holds 4.
TAreaSides AreaEvalSides(i32 g, u32 mask, i32 idPlayer);
// The sides' sums over g's neighbours: with revealedOnly only those the
// player's view has revealed; never a neighbour whose settlement is a tent
// camp or a stronghold. A neighbour not revealed adds, when mask holds 4,
// its remembered enemies in place of the staying ones.
TAreaSides AreaEvalNeighbours(i32 g, u32 mask, i32 idPlayer, bool revealedOnly);
// The squads' unit counts by side (nothing remembered).
TAreaSides AreaCountSides(i32 g, u32 mask, i32 idPlayer);
// Units of the script class (or one derived from it) in the squads staying
// in g whose relation to idPlayer has a bit in rel, peaceful squads too;
// 0 for a name that is no class.
i64 AreaCountClass(i32 g, u32 rel, i32 idPlayer, const std::string& className);

// The summed Eval of the player's squads (squad 0 too) bound for g and not
// in it whose leader stands nearer than range to g's settlement (its centre
// without one). 0 for a player outside 1..16 or without an army.
i64 AreaApproaching(i32 g, i32 idPlayer, i32 range);
// Whether a squad of the player's own, not peaceful, is in g.
bool AreaMilitaryPresence(i32 g, i32 idPlayer);
// Whether every enemy force in g with units sits in holders; false for an
// area without settlement and for one whose owner is the player's ally.
bool AreaAllEnemiesInHolder(i32 g, i32 idPlayer);

// The distance from g's centre to the nearest stronghold of each side,
// doubled for a stronghold on another land or water area (or one whose
// area is unknown); -1 for a side without one.
TAreaSides AreaDistToPlayers(i32 g, i32 idPlayer);
// The distance from g's centre to the nearest leader of a squad worth more
// than AREA_ARMY_EVAL of a player that is not idPlayer's enemy;
// AREA_NO_ARMY when none, and for an id below 1.
inline constexpr i32 AREA_ARMY_EVAL = 4000;
inline constexpr i32 AREA_NO_ARMY = 32000;
i64 AreaDistToArmies(i32 g, i32 idPlayer);

// Sends squads of the player's army to g through the hook scripts until
// their strength reaches nMin (at first up to nMax), ranked by
// "EvalRecruit.vs", each source area giving what "CalcMaxTake.vs" allows,
// ways through a remembered fight avoided unless the area is under fire.
// Answers the strength sent and lowers avail by it (not below 0); 0 and
// avail untouched when not enough could come.
i64 AreaRecruit(i32 g, i32 idPlayer, i32 nMin, i32 nMax, i32& avail);

// Remembers a fight on the way from src to dst in area via, when all three
// are areas (non-zero) and differ.
void AreaSetFightMemory(i32 src, i32 dst, i32 via);
// The fight memory, most recent first, as "DumpMAIKA" writes it to the
// debug log: the entries whose source is src, fight area via and
// destination dst (0 matches any).
std::string AreaFightMemoryText(i32 src, i32 via, i32 dst);

// The script functions of this family: "GAIKA::GetSquads" .. "GAIKA::Count",
// "GAIKA::GetDistToPlayers" .. "GAIKA::Recruit", "GAIKA::AllEnemiesInHolder",
// "GAIKA::MilitaryPresence", "SetMAIKA" and "DumpMAIKA". Answers 0.
i32 RegisterAreaEvaluationNatives(CScriptVM& vm);
