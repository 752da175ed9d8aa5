#pragma once

#include <memory>

#include "zovm/base/Types.h"

class CScriptVM;
class CVXClassRegistry;

// What each building kind of the folder (gates, catapults, the small kinds
// with the teleports, the global spells) adds to the running program: its
// persistent classes, and a block of services (its class factory rows and the
// interfaces it answers) that the buildings' services hold from their start
// to their end. A block ends its registrations in its destructor.
class CVXKindServices {
 public:
  virtual ~CVXKindServices() = default;
};

// Gates (CVXGate.cpp): the class "CVXGate" (56), its factory row and the
// paths' gates.
void RegisterGateClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXKindServices> MakeGateServices();
// The gates' script functions (the game's registrar slot "gate functions").
i32 RegisterGateBindings(CScriptVM& vm);

// Catapults (CVXCatapult.cpp): "CVXCatapult" (85) and its factory row.
void RegisterCatapultClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXKindServices> MakeCatapultServices();
// The catapults' script functions (slot "catapult functions").
i32 RegisterCatapultBindings(CScriptVM& vm);

// Barracks (19), outposts (24), town halls (28), taverns (58) and teleports
// (59) (CVXBuildingKinds.cpp, CVXTeleport.cpp).
void RegisterSmallKindClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXKindServices> MakeSmallKindServices();
// The teleports' script functions (slot "teleport functions").
i32 RegisterTeleportBindings(CScriptVM& vm);

// Wagons (CVXWagon.cpp): "CVXWagon" (29), its factory row and the carriers'
// cargo of the warehouses' mules and boats.
void RegisterWagonClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXKindServices> MakeWagonServices();
// The wagons' script functions (slot "wagon functions", WagonNatives.cpp).
i32 RegisterWagonBindings(CScriptVM& vm);

// The global spells of a game (CVXGlobalSpells.cpp): "CVXGlobalSpells" (64)
// and the town halls' spells as the Building functions see them.
void RegisterGlobalSpellClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXKindServices> MakeGlobalSpellServices();

// Sacrifices (CVXSacrifice.cpp): "CVXSacrifice" (78) and
// "CVXProtectiveSacrifice" (88) with their factory rows.
void RegisterSacrificeClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXKindServices> MakeSacrificeServices();
// The sacrifices' script functions (slot "sacrifice functions",
// SacrificeNatives.cpp).
i32 RegisterSacrificeBindings(CScriptVM& vm);
// Ships (CVXShip.cpp, ShipNatives.cpp): "CVXShip" (57), its factory row and
// the units' IVXShipCombat (volleys and boarding).
void RegisterShipClasses(CVXClassRegistry& registry);
std::unique_ptr<CVXKindServices> MakeShipServices();
// The ships' script functions and "Settlement::CreateShip" (slot "ship functions").
i32 RegisterShipBindings(CScriptVM& vm);
