#pragma once

#include <string>

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CVXMapObj;

// What units ask of the running game: the kill-experience limit of the game
// settings, the players' statistics, the view mode, the conversation and the
// adventure's translations. The defaults answer while no game runs.
class IVXUnitGame {
 public:
  virtual ~IVXUnitGame() = default;
  // Whether kill experience stops at a level gap of 20. Default: off.
  virtual bool KillExperienceLimit() { return false; }
  // A unit of the player reached level with that display name: the
  // statistics' highest level and best unit rise when it is higher. military:
  // the unit's class is of kind "Military" (only those count as best unit
  // after a level change). Default: nothing.
  virtual void NoteUnitLevel(i32 player, i32 level, const std::string& displayName, bool military, bool ownerChange) {
    (void)player, (void)level, (void)displayName, (void)military, (void)ownerChange;
  }
  // A military unit joined (gained) or left (lost) the player. Default: nothing.
  virtual void NoteMilitaryUnit(i32 player, bool gained) { (void)player, (void)gained; }
  // The game view's mode (3 shows selected units in their own colour). Default: 0.
  virtual i32 ViewMode() { return 0; }
  // Whether the object speaks in the running conversation. Default: no.
  virtual bool IsSpeaking(const CVXMapObj& object) {
    (void)object;
    return false;
  }
  // A unit's own name in the running adventure's translations; "" without
  // one (or without an adventure). Default: "".
  virtual std::string TranslateUnitName(const std::string& name) {
    (void)name;
    return {};
  }
};
extern TService<IVXUnitGame> g_UnitGame;

// What units ask of the holder they sit in (the buildings' holders answer).
class IVXUnitHolders {
 public:
  virtual ~IVXUnitHolders() = default;
  // The unit left the holder (it stepped out, or it is going away): the
  // holder drops it from its list. Default: nothing (no holders).
  virtual void LeaveHolder(u16 holder, u16 unit) { (void)holder, (void)unit; }
  // Where a unit inside the holder stands: the central building of the
  // holder's settlement, or the ship that owns it. Default: false (the unit
  // answers its own position).
  virtual bool HolderPosition(u16 holder, TPoint& out) {
    (void)holder, (void)out;
    return false;
  }
};
extern TService<IVXUnitHolders> g_UnitHolders;
