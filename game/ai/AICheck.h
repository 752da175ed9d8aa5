#pragma once
// The consistency check of the AI's accounts (the developer switch
// "-aicheck"): what the armies, their squads and the areas' squad lists
// should hold is rebuilt from the units themselves and compared with what
// the notifications made of them. The first difference is answered as one
// line of text; the run that asked stops there.

#include <string>

#include "zovm/base/Types.h"

// The parts of the accounts the check rebuilds.
// Squad membership (every counted unit's squad word against the squads'
// unit lists, both ways), the armies' unit counts and counts per class.
inline constexpr u32 AICHECK_MEMBERS = 1;
// The strength sums: each squad's and each army's military and civil sums.
inline constexpr u32 AICHECK_STRENGTH = 2;
// The areas: each squad's standing area against its leader's, and every
// area's squad list against the squads standing in it or bound for it.
inline constexpr u32 AICHECK_AREAS = 4;
inline constexpr u32 AICHECK_ALL = AICHECK_MEMBERS | AICHECK_STRENGTH | AICHECK_AREAS;

// The first difference between the AI's accounts and the units, in a fixed
// order (players 0..15, units by handle, squads by index, areas by id);
// empty when all agree and when the game runs no AI (AIInitted clear).
std::string FindAIDifference(u32 parts = AICHECK_ALL);
