#pragma once

#include "engine/world/Geometry.h"

class CScriptVM;
class CVXBuilding;
class CVXScriptObj;
class CVXUnit;

// Buildings that shoot: the target of a building's arrows and the arrow shot
// ("Building::BestTarget", "Building::Attack").

// The enemy unit the building's arrows should aim at among the units of the
// square of half side "sight" around it (the map's cells row by row, each
// cell in list order): the first unit found in range; else the first unit
// met, replaced by a later one of danger 3 or less when the first was not
// calm or the later one is at least as near. Units nearer than the minimum
// range are passed over after the first. The chosen unit's danger rises by 1.
// Null when no unit qualifies.
CVXUnit* BuildingBestTarget(CVXBuilding& building);

// Time the building must still wait before its next arrow: what is left of
// the class's "attack_delay" since its last arrow, else the settlement's
// reload time; 0 when it may shoot now.
u32 BuildingShotWait(CVXBuilding& building, u32 now);

// Whether the building may shoot at the target now: it stands in a
// settlement whose fire rate is not 0, its class names a projectile for the
// target (buildings: "building_projectile_class"), and the target is a
// valid, unhidden one within its ranges.
bool BuildingMayShoot(CVXBuilding& building, CVXScriptObj& target);

// One arrow from the building's launch point to the target's nearest hit
// point; the building's and its settlement's last-fired times become now.
// False when the building may not shoot at the target.
bool BuildingShoot(CVXBuilding& building, CVXScriptObj& target, u32 now);

// "Building::BestTarget" (Building → Obj) and "Building::Attack" (Building,
// Obj → bool, latent: waits out BuildingShotWait, then shoots).
i32 RegisterBuildingFightBindings(CScriptVM& vm);
