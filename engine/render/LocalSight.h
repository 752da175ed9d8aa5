#pragma once

// What the local side may see of the map on the minimap and the zoom map:
// the units and catapults they dot. The local player is g_LocalPlayer's; one
// of index 8 and above is a spectator, who has explored everything and sees
// every object (LocalSeeFlags).

#include <functional>
#include <set>

#include "engine/core/Forward.h"

class CVXMap;
class CVXMapObj;

enum class EVXSeenDot { UNIT, CATAPULT };

// Calls dot for every unit and catapult of the map the local side may see.
// With the fog shown: objects whose owner bits share a bit with the local
// see flags; others unless restricted when their class is
// "always_visible_on_minimap" and they stand on explored land, or when they
// stand in the sight circle of one of the local side's objects (its units
// included: what they see shows where they go), or belong to
// the army of the local player or of a player sharing its army's sight.
// Without the fog: every unit and catapult on explored land that the local
// side sees or that is not restricted. marks, when given, is left holding
// the objects nobody of the local side sees.
void ForEachSeenDot(CVXMap& map, bool fogShown, const std::function<void(CVXMapObj&, EVXSeenDot)>& dot,
                    std::set<THandle>* marks = nullptr);
