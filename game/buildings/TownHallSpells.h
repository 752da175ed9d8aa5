#pragma once

#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CVXBuilding;

// What the Building script functions ask of the global spells cast at a town
// hall: whether a building is a town hall, its spell-cast flag and its
// running spell. The global spells implement it while a game runs; the
// defaults answer that no building is a town hall (nothing is cast, nothing
// runs). Player indices are 0..15, spells 1..7.
class IVXTownHallSpells {
 public:
  virtual ~IVXTownHallSpells() = default;
  // Whether the building is a town hall. Default: false.
  virtual bool IsTownHall(CVXBuilding& building) {
    (void)building;
    return false;
  }
  // The town hall's spell-cast flag. Default: false.
  virtual bool IsSpellCasted(CVXBuilding& hall) {
    (void)hall;
    return false;
  }
  // Starts spell (1..7) for the player index at the town hall. Default: nothing.
  virtual void StartSpell(CVXBuilding& hall, i32 spell, i32 player, i32 data) {
    (void)hall, (void)spell, (void)player, (void)data;
  }
  // Stops the town hall's running spell. Default: nothing.
  virtual void StopSpell(CVXBuilding& hall) { (void)hall; }
  // The data of the town hall's running spell. Default: nothing.
  virtual void SetSpellData(CVXBuilding& hall, i32 data) { (void)hall, (void)data; }
  // The id of the town hall's running spell, 0 none. Default: 0.
  virtual i32 GetSpell(CVXBuilding& hall) {
    (void)hall;
    return 0;
  }
};
extern TService<IVXTownHallSpells> g_TownHallSpells;

// What the Stonehenge spells, the transport and the commands ask of the AI:
// whether it runs a player, and its take-overs. The defaults answer while no
// AI runs.
class IVXBuildingSpellGame {
 public:
  virtual ~IVXBuildingSpellGame() = default;
  // Whether the AI runs the player index. Default: false.
  virtual bool AIRunsPlayer(i32 player) {
    (void)player;
    return false;
  }
  // The AI takes over the player index with a profile and mode. Default: nothing.
  virtual void AITakeOverPlayer(i32 player, const char* profile, i32 mode) { (void)player, (void)profile, (void)mode; }
  // The player's side handed to the computer at the player's own request
  // (the "AIAssist" command). Default: nothing.
  virtual void AIAssistPlayer(i32 player) { (void)player; }
};
extern TService<IVXBuildingSpellGame> g_BuildingSpellGame;
