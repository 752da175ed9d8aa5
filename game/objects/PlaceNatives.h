#pragma once

// Scripts make objects on the map by class name: one object at a point, a
// unit inside a settlement's holder, blocks of objects, and summons that
// travel as a command so that every machine makes the object at the same
// tick. Players are given 1-16 by scripts; anything else makes nothing.

#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CScriptVM;
class CVXCmdBase;

// How a script's command reaches the game's command pump as a command of the
// local player. Default (no game runs): the command is dropped.
class IVXScriptCommandPost {
 public:
  virtual ~IVXScriptCommandPost() = default;
  virtual void PostCommand(std::unique_ptr<CVXCmdBase> command) { (void)command; }
};
extern TService<IVXScriptCommandPost> g_ScriptCommandPost;

// The settlements of the current map as placement finds them. Default (no
// settlements): none.
class IVXPlaceSettlements {
 public:
  virtual ~IVXPlaceSettlements() = default;
  // The unit holder of the current map's first settlement whose name is
  // exactly name; HANDLE_NONE when none.
  virtual THandle HolderOfSettlement(const std::string& name) {
    (void)name;
    return HANDLE_NONE;
  }
};
extern TService<IVXPlaceSettlements> g_PlaceSettlements;

// What a summon command does when its tick comes: makes an object of the
// class for the player index (0-15) at the point. A script object is given
// the owner and the position (a unit on the map is announced to the AI) and
// its handle is answered; another map object is only positioned. HANDLE_NONE
// for such an object, for a class nothing can be made of and for an owner
// outside 0-15 (the command may come from another machine).
THandle SummonObjectAt(const std::string& className, i32 playerIndex, TPoint point);

// "Place", "PlaceInHolder", "_PlaceEx", "_PlaceBlockEx" (with and without a
// group) and "_Summon". Registration errors land in the tables' state.
void RegisterPlaceNatives(CScriptVM& vm);
