#pragma once

#include <string>

#include "engine/core/CHandleObject.h"
#include "zovm/base/SeamServices.h"

// What the talk wait list and the Wait functions ask of the game objects,
// settlements and areas, which sit above the services. Every object passed is
// non-null. Until the game registers its own, the defaults answer as a world
// without script objects, areas or settlements.
class IVXWaitObjects {
 public:
  virtual ~IVXWaitObjects() = default;

  // The method name of the command the object is running, "" when it runs
  // none or is no script object. Default: "".
  virtual std::string CurrentCommand(CHandleObject* object) {
    (void)object;
    return {};
  }
  // A script object's health and maximum health; false for anything else.
  // Default: false.
  virtual bool GetHealth(CHandleObject* object, i32& health, i32& maxHealth) {
    (void)object, (void)health, (void)maxHealth;
    return false;
  }
  // Makes the object command of `method` for the unit aimed at the target
  // object and runs it at once in place of everything queued; false when the
  // unit's class has no such method or refuses it. Default: false.
  virtual bool SendCommand(CHandleObject* unit, const char* method, THandle target) {
    (void)unit, (void)method, (void)target;
    return false;
  }
  // The handle of the area of that name, HANDLE_NONE when none. Default: none.
  virtual THandle FindArea(const std::string& name) {
    (void)name;
    return HANDLE_NONE;
  }
  // Whether the area holds the object (its shape, or the holder it is in).
  // Default: false.
  virtual bool AreaHolds(CHandleObject* area, CHandleObject* object) {
    (void)area, (void)object;
    return false;
  }
  // The length of the current map's settlement list. Default: 0.
  virtual i32 SettlementCount() { return 0; }
  // The name and owner index (0-15, -1 none) of the settlement at a place of
  // that list; false for an empty place or one outside. Default: false.
  virtual bool GetSettlement(i32 index, std::string& name, i32& owner) {
    (void)index, (void)name, (void)owner;
    return false;
  }
};
extern TService<IVXWaitObjects> g_WaitObjects;
