/*
 * Defines the service slots through which the paths reach units, the console and gates, with short
 * functions that pass a question on to whatever is registered. It also enters the persistent path
 * classes in the class registry, each with a function that makes a blank object.
 */
#include "engine/world/PathServices.h"

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXTilePathfinder.h"
#include "zovm/base/SyncGuard.h"

TService<IVXPathObjects> g_PathObjects;
TService<IVXPathConsole> g_PathConsole;
TService<IVXPathGates> g_PathGates;

// Defined here because reading Pos needs the full object type, which the header only declares.
TPoint IVXPathObjects::MapPos(CVXMapObj& object) { return object.Pos; }

i32 PathObjHealth(CVXMapObj& object) { return g_PathObjects->Health(object); }

CVXPathRetry* PathObjMovementPath(CVXMapObj& unit) { return g_PathObjects->MovementPath(unit); }

TPoint PathObjMapPos(CVXMapObj& object) { return g_PathObjects->MapPos(object); }

// Read straight from the script class, so the answer does not depend on a registered service.
i32 PathObjRadius(const CVXMapObj& object) {
  const CVXScriptClass* cls = object.GetScriptClass();
  return cls ? cls->radius : 0;
}

i32 PathSyncRandom(i32 low, i32 high) { return g_PathObjects->SyncRandom(low, high); }

void RegisterPathClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXDestLock::CLASS_ID, &MakeBlank<CVXDestLock>);
  (void)registry.RegisterByName(CVXPathRetry::CLASS_ID, &MakeBlank<CVXPathRetry>);
  (void)registry.RegisterByName(CVXPathCoop::CLASS_ID, &MakeBlank<CVXPathCoop>);
  (void)registry.RegisterByName(CVXSPath::CLASS_ID, &MakeBlank<CVXSPath>);
  (void)registry.RegisterByName(CVXTilePathfinder::CLASS_ID, &MakeBlank<CVXTilePathfinder>);
}
