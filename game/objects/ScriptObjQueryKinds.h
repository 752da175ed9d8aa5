#pragma once

#include "game/queries/QueryHooks.h"

// What the script objects answer the computed query kinds: the script
// object test, owners, sight and the shapes of area objects. The script
// objects' services hold and register one; a higher layer that answers more
// (settlements, armies) derives from it and registers over it.
class CVXScriptObjQueryKinds : public IVXQueryKinds {
 public:
  CVXScriptObjQueryKinds() = default;

  // Whether it is a CVXScriptObj.
  bool IsScriptObject(CVXMapObj* object) override;
  // CVXScriptObj::GetPlayerIndex; the flag word's lowest owner bit otherwise.
  i32 GetOwnerIndex(CVXMapObj* object) override;
  // A script object's sight; 0 for other objects.
  i32 GetSight(CVXMapObj* object) override;
  // CVXScriptObj::IsInSight between two script objects; false otherwise.
  bool IsInSight(CVXMapObj* centre, CVXMapObj* object) override;
  // A CVXArea's circle or rectangle.
  bool GetAreaShape(CHandleObject* area, TVXQueryAreaShape& out) override;
};
