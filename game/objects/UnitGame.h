#pragma once

#include <string>

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CVXMapObj;
class CVXUnit;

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
  // A druid came under the player (made for it or taken over): the
  // statistics' count of druids. Default: nothing.
  virtual void NoteDruid(i32 player) { (void)player; }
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
  // The AI hears where a unit is heading (its path set or dropped, its move
  // into a holder). Default: nothing; the game passes it to the AI.
  virtual void AIOnPathSet(CVXMapObj& unit, TPoint destination) { (void)unit, (void)destination; }
  // The AI hears that a unit joined or left the hero's army. Default: nothing
  // (the game passes it to the AI).
  virtual void AIOnArmyChanged(CVXUnit& unit, CVXUnit& hero) { (void)unit, (void)hero; }
  // A selected hero's army changed: the interface message (0x17050005 joined,
  // 0x17050006 left) with the unit goes to the user input's info bar.
  // Default: nothing.
  virtual void NoteArmyChanged(u32 message, CVXUnit& unit) { (void)message, (void)unit; }
  // A unit joins or leaves the adventure's party ("Unit::SetParty"); the
  // game keeps the party list and the unit's party flag. Default: nothing
  // (no adventure runs; the adventure game keeps the party).
  virtual void AddPartyUnit(CVXUnit& unit) { (void)unit; }
  virtual void RemovePartyUnit(CVXUnit& unit) { (void)unit; }
  // A unit leaves the AI's counts (unselectable, erased or taken off the
  // map). Default: nothing (no AI).
  virtual void AIOnUnitRemoved(CVXUnit& unit) { (void)unit; }
  // A unit's position changed (from g_NoPoint when placed, to it when taken
  // off the map). Default: nothing (no AI).
  virtual void AIOnUnitMoved(CVXUnit& unit, TPoint from, TPoint to) { (void)unit, (void)from, (void)to; }
  // The unit speaks one of its voice lines ("Unit::Talk"). Default: nothing
  // (the in-game interface, issues 56-59).
  virtual void PlayUnitTalk(CVXUnit& unit) { (void)unit; }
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
  // Puts the unit into the holder's list (its settlement told first); a unit
  // already inside is accepted unchanged; a full holder refuses unless
  // forced. Default: refused (no holders).
  virtual bool AddUnit(u16 holder, u16 unit, bool force) {
    (void)holder, (void)unit, (void)force;
    return false;
  }
  // The settlement that owns the holder, the ship that owns it. Defaults: HANDLE_NONE.
  virtual u16 HolderSettlement(u16 holder) {
    (void)holder;
    return 0xFFFF;
  }
  virtual u16 HolderShip(u16 holder) {
    (void)holder;
    return 0xFFFF;
  }
  // The holder's settlement's "lastexited" and "exitinterval"; false for a
  // holder without settlement (the default).
  virtual bool ExitClock(u16 holder, i32& lastExited, i32& exitInterval) {
    (void)holder, (void)lastExited, (void)exitInterval;
    return false;
  }
  // A unit stepped out at time: the settlement's "lastexited". Default: nothing.
  virtual void NoteExit(u16 holder, i32 time) { (void)holder, (void)time; }
  // The exit point of the holder's settlement's central building nearest
  // near, from its water or ground list; false without one (the default).
  virtual bool ExitPoint(u16 holder, bool water, TPoint near, TPoint& out) {
    (void)holder, (void)water, (void)near, (void)out;
    return false;
  }
  // Takes up to amount food from the holder's settlement's warehouse; answers
  // what was taken. Default: 0.
  virtual i32 TakeFood(u16 holder, i32 amount) {
    (void)holder, (void)amount;
    return 0;
  }
};
extern TService<IVXUnitHolders> g_UnitHolders;
