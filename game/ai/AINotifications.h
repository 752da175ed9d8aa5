#pragma once
// What the game tells the AI about its units: placed, gone, fought, moved
// into another AI cell, sent somewhere, joined or left a hero, changed owner
// or strength. Each notice checks that the AI runs and that the unit takes
// part (no map-object flag 0x8000000, no unit flag 0x800000, an owner), then
// keeps the armies, squads, ship counts and area lists up to date.

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"

class CVXScriptObj;
class CVXUnit;

// A unit came onto the map (placed, trained, unloaded, captured). Before the
// global AI exists it is noted for CreateGameAI.
void AIOnUnitAdded(CHandleObject* object);
// A unit leaves the player's accounts (erased, left the map, unselectable).
void AIOnUnitRemoved(CVXUnit& unit);
// The unit was attacked by opponent: its squad's last fight, once a tick,
// and the fight memory of the way the squad travels.
void AIOnFight(CVXUnit& unit, CVXScriptObj* opponent);
// The unit changed owner: it joins the new owner's army when on the map.
void AIOnOwnerChanged(CVXUnit& unit);
// The unit moved; nothing unless it changed AI cells (128 x 128 units).
void AIOnUnitMoved(CVXUnit& unit, TPoint from, TPoint to);
// The unit is heading for a point: it is placed for that point's area.
void AIOnPathSet(CVXUnit& unit, TPoint destination);
// The unit joined or left a hero's army.
void AIOnArmyChanged(CVXUnit& unit);
// Around a change of a unit's strength: its squad's and army's sums follow.
void AIRemoveUnitEval(CVXUnit& unit);
void AIAddUnitEval(CVXUnit& unit);
// Whether the unit is the first of a squad of more than four.
bool AILeadsLargeSquad(const CVXUnit& unit);
