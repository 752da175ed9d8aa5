#pragma once

#include "engine/world/CVXMap.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CVXScriptClass;
class CVXScriptObj;
class CVXUnit;

// What unit combat asks of the layers above the objects. Each interface's
// bodies are the answers while nobody above fills it.

// The buildings' side of a fight: whether a building may be a target at all.
class IVXCombatBuildings {
 public:
  virtual ~IVXCombatBuildings() = default;
  // Whether the building's settlement lets its buildings be attacked (its
  // "canbeattacked"). Default: true (every building may be).
  virtual bool CanBeAttacked(const CVXScriptObj& building) {
    (void)building;
    return true;
  }
};
extern TService<IVXCombatBuildings> g_CombatBuildings;

// The shots: a projectile of a script class flying from the shooter at the
// target, from the launch point to the impact point (map coordinates).
class IVXShotLauncher {
 public:
  virtual ~IVXShotLauncher() = default;
  // Makes the shot and starts its threads; answers whether one flies.
  // Default: false (no shot is made).
  virtual bool LaunchShot(CVXScriptClass& projectileClass, CVXUnit& shooter, CVXScriptObj& target, TPoint launch,
                          TPoint impact) {
    (void)projectileClass, (void)shooter, (void)target, (void)launch, (void)impact;
    return false;
  }
};
extern TService<IVXShotLauncher> g_ShotLauncher;

// The game's records of a fight: the players' statistics.
class IVXCombatGame {
 public:
  virtual ~IVXCombatGame() = default;
  // A blow of a unit of attackerPlayer took amount health from an object of
  // targetPlayer (damage inflicted and taken). Default: nothing.
  virtual void NoteDamage(i32 attackerPlayer, i32 targetPlayer, i32 amount) {
    (void)attackerPlayer, (void)targetPlayer, (void)amount;
  }
  // killerPlayer killed an object of victimPlayer whose class has
  // victimMaxHealth (kills and the killed and lost healths). Default: nothing.
  virtual void NoteKill(i32 killerPlayer, i32 victimPlayer, i32 victimMaxHealth) {
    (void)killerPlayer, (void)victimPlayer, (void)victimMaxHealth;
  }
  // A druid of the player gave amount health to a sacrifice ("health_sacrificed").
  // Default: nothing.
  virtual void NoteSacrificedHealth(i32 player, i32 amount) { (void)player, (void)amount; }
};
extern TService<IVXCombatGame> g_CombatGame;

// What combat asks of the AI: its fight notice and its squads.
class IVXCombatAI {
 public:
  virtual ~IVXCombatAI() = default;
  // The unit was attacked by attacker. Default: nothing.
  virtual void OnFight(CVXUnit& unit, CVXScriptObj* attacker) { (void)unit, (void)attacker; }
  // Whether the unit belongs to an AI squad whose sight counts for it (inside
  // a holder: only a squad that fights from there); when it does, the objects
  // the squad sees go into out. Default: false (no squads).
  virtual bool SquadSees(CVXUnit& unit, TMapObjList& out) {
    (void)unit, (void)out;
    return false;
  }
  // Whether the unit leads (is the first unit of) an AI squad of more than
  // four units. Default: false.
  virtual bool LeadsLargeSquad(const CVXUnit& unit) {
    (void)unit;
    return false;
  }
};
extern TService<IVXCombatAI> g_CombatAI;

// Ships fire volleys instead of single blows.
class IVXShipCombat {
 public:
  virtual ~IVXShipCombat() = default;
  // Whether the unit is a ship. Default: false (no unit is).
  virtual bool IsShip(const CVXUnit& unit) {
    (void)unit;
    return false;
  }
  // One entry of a ship's latent attack at target (everyone: without the enemy
  // test): state is the call's state word on the script stack, *sleep the
  // wait the call asks for. Answers -1 to wait, else the call's result (0 or
  // 1). Default: 0 (no shot).
  virtual i32 ShipAttack(CVXUnit& ship, CVXScriptObj& target, bool everyone, i32& state, i32* sleep) {
    (void)ship, (void)target, (void)everyone, (void)state, (void)sleep;
    return 0;
  }
  // The ship gives up taking the unit aboard (a hero whose army stayed
  // ashore). Default: nothing.
  virtual void CancelUnitBoarding(CVXUnit& ship, CVXUnit& unit) { (void)ship, (void)unit; }
};
extern TService<IVXShipCombat> g_ShipCombat;
