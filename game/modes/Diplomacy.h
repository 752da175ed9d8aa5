#pragma once

#include "engine/world/Geometry.h"

class CScriptVM;
class CVXMap;

// Every script object on the map inside area whose owner's bit is in
// ownerMask, and that the game does not hide outside the editor, explores
// the circle of its sight for the players of exploreMask.
void ExploreObjectsInArea(CVXMap& map, const TRect& area, u32 ownerMask, u32 exploreMask);

// A player has just been granted the view of the players of ownerMask: the
// surroundings of their objects and of its own are revealed to it over the
// whole current map. Nothing without a map or for an index outside 0..15.
void ExploreSharedView(i32 receiver, u32 ownerMask);

// Every player of the running game becomes the enemy of every other, with
// nothing shared; each of the 256 calls of SetDiplomacy notifies.
void ClearDiplomacy();

// Rebuilds the current map's exploration from the objects standing now: each
// object explores for the players its owner shares its view with (so the
// local player's view is that of the objects of its see mask). Every machine
// rebuilds the same exploration. Nothing without a map.
void RecreateExploration();

// The script functions DiplCeaseFire, DiplShareView, DiplShareControl,
// DiplShareSupport, their DiplGet* readers, ClearDiplomacy and
// RecreateExploration. Players are numbered 1..16; a number outside prints
// "(called for players %d and %d)" to the console and changes nothing.
i32 RegisterDiplomacyBindings(CScriptVM& vm);
// DiplAreAllied (the "RegisterMiscBindings2" slot).
i32 RegisterDiplAreAllied(CScriptVM& vm);
