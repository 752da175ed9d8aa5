#include "engine/world/CVXDestLock.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/MapCells.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathServices.h"
#include "zovm/base/SyncGuard.h"

CVXDestLock::CVXDestLock(CVXScriptClass* scriptClass, TPoint pos, CVXMapObj* owner, ThreadManager* timerManager)
    : CVXMapObj(scriptClass, THandleKind::SYNC, timerManager), Owner(owner) {
  SetPosition(pos, true, true);
  dwFlags |= MAPOBJ_DEST_LOCK;
  dwFlags &= ~MAPOBJ_CONSTRUCTED;
  if (Cell) Cell->RecalcFlags();
}

CVXDestLock::~CVXDestLock() {
  if (Route) Route->ForgetDestLock(this);
  // A shown lock disappears from the view with the object.
  if (Visible) RefreshVisible();
}

CVXVisible* CVXDestLock::CreateVisible() {
  return g_WorldHooks.visibleDestLocks ? CVXMapObj::CreateVisible() : nullptr;
}

void CVXDestLock::Persist(CVXPersistStream& stream) {
  CVXMapObj::Persist(stream);
  PersistObjPointer(Owner, stream, "owner");
  stream.PersistInt(Radius, "radius");
}

void CVXDestLock::Dump(CFile& file) {
  CVXMapObj::Dump(file);
  char text[64];
  const int n = std::snprintf(text, sizeof text, "Owner unit = %d\n", Owner ? static_cast<int>(Owner->handle) : 0);
  if (n > 0) (void)file.Write(text, static_cast<u32>(std::min<int>(n, sizeof text - 1)), nullptr);
}

bool IsDestinationFree(CVXMapObj* mover, i32 x, i32 y, i32 radius) {
  g_PathMover = mover;
  if (!g_CurrentMap) return true;
  const i32 margin = MoverMargin(mover);
  TMapObjList objects;
  g_CurrentMap->FindObjectsInCircle(
      objects, TPoint{x, y}, margin + radius, 0xFFFFFFFF,
      [](CVXMapObj* object, void*) { return IsPathObstacle(*object) ? 1 : 0; }, nullptr, -1);
  for (CVXMapObj* object : objects) {
    const i64 d = PointDistance(object->Pos, TPoint{x, y});
    if (d < static_cast<i64>(radius) + ObstacleRadiusOf(*object)) return false;
  }
  return true;
}
