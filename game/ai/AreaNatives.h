#pragma once
// The script functions of the strategic areas (GAIKAs): naming areas by id,
// object and point, reading an area's own data, and reading and writing a
// computer player's view of an area (its LAIKA: priority, flags, the
// strategy running for it). Every area id and player id a script hands in
// is checked: an id past the areas, area 0 where a view is asked for, a
// player outside 1..16 or one without an AI answers the function's default
// (0, false, an empty point, no object) and changes nothing.

#include <string_view>

#include "engine/world/Geometry.h"

class CScriptVM;
class CVXScriptObj;
struct LAIKA;
struct TVXGAIKA;

// The record of an area id, null without a global AI or for an id not
// below the area count.
const TVXGAIKA* AreaRecord(i32 gaika);
// A 1-based player's view of an area: null for a player outside 1..16, one
// without an AI, area 0, an area beyond its map or one it keeps no view of.
LAIKA* PlayerAreaView(i32 gaika, i32 idPlayer);

// The point a unit marches to for an area: its centre without a
// settlement; for a stronghold 450 beyond the gate nearest the unit (the
// gate itself when that lies off the map); for an occupied outpost of
// another, unallied owner (not player index 15) a point 1300 from it on the
// unit's side, else a quarter turn either way, the first on the map; else
// the settlement's position. (0, 0) without a global AI or area.
TPoint AreaDestPoint(i32 gaika, const CVXScriptObj& unit);
// Whether a player may explore an area: a neighbour is explored, or a
// teleport standing in the area leads into an explored one.
bool AreaCanExplore(i32 gaika, i32 idPlayer);
// The area of the first settlement of the map named exactly so (the
// settlement's own area of the analysis); 0 when none.
u16 AreaOfSettlementName(std::string_view name);

// Registers the area functions and "AIGetPlayer" (the 1-based player whose
// AI script runs). Answers 0; a failed registration lands in the tables'
// state.
i32 RegisterAreaNatives(CScriptVM& vm);
