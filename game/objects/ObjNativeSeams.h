#pragma once

#include "zovm/base/SeamServices.h"

class CVXScriptObj;

// What the object script functions ask of the buildings above them. The
// bodies are the answers while nobody above fills the slot.
class IVXObjNativeBuildings {
 public:
  virtual ~IVXObjNativeBuildings() = default;
  // A building damaged by a script spreads fire and smoke for the amount
  // before it takes the damage. Default: nothing.
  virtual void SpreadFireSmoke(CVXScriptObj& building, i32 amount) {
    (void)building;
    (void)amount;
  }
  // Whether the building belongs to a settlement that can be captured.
  // Default: false (without a settlement nothing is captured).
  virtual bool CanBeCaptured(const CVXScriptObj& building) {
    (void)building;
    return false;
  }
};
extern TService<IVXObjNativeBuildings> g_ObjNativeBuildings;
