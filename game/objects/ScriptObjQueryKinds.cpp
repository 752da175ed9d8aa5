/*
 * Answers the computed query kinds for script objects and areas by casting the given object to the
 * class that holds the answer. Where the cast fails, the answer is false or 0, except for the
 * owner, which the base class then works out.
 */
#include "game/objects/ScriptObjQueryKinds.h"

#include "game/objects/CVXArea.h"
#include "game/objects/CVXScriptObj.h"

#include "zovm/base/SyncGuard.h"

bool CVXScriptObjQueryKinds::IsScriptObject(CVXMapObj* object) { return ObjectCast<CVXScriptObj>(object) != nullptr; }

i32 CVXScriptObjQueryKinds::GetOwnerIndex(CVXMapObj* object) {
  if (auto* scriptObj = ObjectCast<CVXScriptObj>(object)) return scriptObj->GetPlayerIndex();
  return IVXQueryKinds::GetOwnerIndex(object);
}

i32 CVXScriptObjQueryKinds::GetSight(CVXMapObj* object) {
  auto* scriptObj = ObjectCast<CVXScriptObj>(object);
  return scriptObj ? scriptObj->sight : 0;
}

// The test has a direction: centre looks and object is looked at.
bool CVXScriptObjQueryKinds::IsInSight(CVXMapObj* centre, CVXMapObj* object) {
  auto* seer = ObjectCast<CVXScriptObj>(centre);
  auto* seen = ObjectCast<CVXScriptObj>(object);
  return seer && seen && seer->IsInSight(*seen);
}

bool CVXScriptObjQueryKinds::GetAreaShape(CHandleObject* area, TVXQueryAreaShape& out) {
  auto* shape = ObjectCast<CVXArea>(area);
  // A false return leaves out untouched.
  if (!shape) return false;
  // Circle and rectangle are both copied whatever the shape is; out.circle tells them apart.
  out.circle = shape->IsCircular();
  out.x = shape->circle.x;
  out.y = shape->circle.y;
  out.radius = shape->circle.radius;
  const TRect& rect = shape->rect.GetRect();
  out.left = rect.left;
  out.top = rect.top;
  out.right = rect.right;
  out.bottom = rect.bottom;
  return true;
}
