#pragma once

#include "engine/world/Geometry.h"

class CScriptVM;
class CVXBuilding;

// The script functions of the Building type: the arrows ("Building::BestTarget",
// "Building::Attack"), enter and exit points, the settlement, damage and
// repair, the global spells of a town hall, the Stonehenge spells, the class's
// item values, the damage taken, the mages near the building and the
// interface's target. Registration errors land in the tables' state. Answers 0.
i32 RegisterBuildingBindings(CScriptVM& vm);

// The Stonehenge spells, cast by a building whose class is of kind
// "Stonehenge" (other buildings: nothing, or 0). Each walks over every object
// of the current map in the map's order.
// Units of kind "Unit" below the limit ("WindOfWisdomLimit", 40 when 0 or
// missing) rise by levels, not beyond it; levels of 0 or less change nothing.
void StonehengeWindOfWisdom(CVXBuilding& caster, i32 levels);
// Every building of kind "BaseVillage", "BaseTownhall" or "Outpost" in a
// settlement with a warehouse pays 300 / divisor gold into it; a divisor of
// 0 or less pays nothing. Answers the number of such buildings.
i32 StonehengeGoldenRain(CVXBuilding& caster, i32 divisor);
// Those buildings' warehouses lose 20 food each; food wagons lose 20 of their cargo.
void StonehengeStarvation(CVXBuilding& caster);
// Every mage (kind "BaseMage") on the map and in the holders takes 40
// damage, except templates and those casting "globalspell" at the caster.
void StonehengeFinalSacrifice(CVXBuilding& caster);
// Settlements whose central building is of kind "TTent" pass to player index
// 14 with a fresh garrison of "TeutonMetal" and "TeutonArcher" units.
void StonehengeTeutonDisaster(CVXBuilding& caster);
// The level of the Teuton units: the environment's "/TeutonDisasterLevel",
// else 4 x (game time / 1200000) within 1..12.
i32 TeutonDisasterLevel(u32 gameTime);
// The live mages the local player controls within the class's sight.
i32 StonehengeCountMages(CVXBuilding& caster);
