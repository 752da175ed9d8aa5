#include "engine/world/PathServices.h"

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXTilePathfinder.h"
#include "zovm/base/SyncGuard.h"

TPathHooks g_PathHooks;
TGateHooks g_GateHooks;

i32 PathObjHealth(CVXMapObj& object) { return g_PathHooks.getHealth ? g_PathHooks.getHealth(object) : 1; }

CVXPathRetry* PathObjMovementPath(CVXMapObj& unit) {
  return g_PathHooks.getMovementPath ? g_PathHooks.getMovementPath(unit) : nullptr;
}

TPoint PathObjMapPos(CVXMapObj& object) {
  return g_PathHooks.getMapPos ? g_PathHooks.getMapPos(object) : object.Pos;
}

i32 PathObjRadius(const CVXMapObj& object) {
  const CVXScriptClass* cls = object.GetScriptClass();
  return cls ? cls->radius : 0;
}

i32 PathSyncRandom(i32 low, i32 high) { return g_PathHooks.syncRandom ? g_PathHooks.syncRandom(low, high) : low; }

void RegisterPathClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXDestLock::CLASS_ID, [] { return static_cast<CVXPersistent*>(new CVXDestLock); });
  (void)registry.RegisterByName(CVXPathRetry::CLASS_ID, [] { return static_cast<CVXPersistent*>(new CVXPathRetry); });
  (void)registry.RegisterByName(CVXPathCoop::CLASS_ID, [] { return static_cast<CVXPersistent*>(new CVXPathCoop); });
  (void)registry.RegisterByName(CVXSPath::CLASS_ID, [] { return static_cast<CVXPersistent*>(new CVXSPath); });
  (void)registry.RegisterByName(CVXTilePathfinder::CLASS_ID,
                                [] { return static_cast<CVXPersistent*>(new CVXTilePathfinder); });
}
