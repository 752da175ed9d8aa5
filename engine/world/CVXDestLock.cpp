/*
 * Places destination locks on the map, ties them to their routes and answers whether a spot is
 * still free. A lock takes its map cell while it is constructed and marks it with the lock flag,
 * so that later circle scans can find it. CreateDestLocks turns an entity's declared points into
 * locks without owner, while a lock with a route reports its own destruction there.
 * IsDestinationFree tests locks and units alike in one scan.
 */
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
  // The lock took its cell before its own flag was set. Map scans skip a cell whose summary lacks
  // the bits they ask for, so the cell's flags are worked out again here.
  if (Cell) Cell->RecalcFlags();
}

CVXDestLock::~CVXDestLock() {
  if (Route) Route->ForgetDestLock(this);
  // A shown lock disappears from the view with the object.
  if (Visible) RefreshVisible();
}

CVXVisible* CVXDestLock::CreateVisible() {
  return g_WorldMode->VisibleDestLocks() ? CVXMapObj::CreateVisible() : nullptr;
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
  // snprintf returns the length the full text needs, so it is capped at the 63 characters the
  // buffer can hold.
  if (n > 0) (void)file.Write(text, static_cast<u32>(std::min<int>(n, sizeof text - 1)), nullptr);
}

namespace {

// (trunc(40 cos(i * 1.0466666666666666)), trunc(40 sin(...))) for i = 0..5:
// the ring around a large lock point, as integers so that every machine
// places the same locks.
constexpr TPoint LARGE_LOCK_RING[6] = {{40, 0}, {20, 34}, {-19, 34}, {-39, 0}, {-20, -34}, {19, -34}};

void MakeFixedLock(CVXScriptClass* lockClass, TPoint pos, i32 radius) {
  // Checked for each lock, since a ring can straddle the map edge: around a point at x = 30 the
  // member at -39 falls on x = -9 and is left out.
  if (!g_CurrentMap || !pos.IsInRect(g_CurrentMap->GetBounds())) return;
  // The map's cell owns the lock from here.
  auto* lock = new CVXDestLock(lockClass, pos, nullptr);
  lock->SetRadius(radius);
  lock->InitMaxScripts();
}

}  // namespace

void CreateDestLocks(CVXMapObj& object) {
  if (!object.GetScriptClass() || !object.GetEntity() || !g_CurrentMap) return;
  TVXDestLockPoint points[DEST_LOCK_POINT_SLOTS];
  const u32 n = std::min(g_WorldEntities->EntityDestLockPoints(object, points, DEST_LOCK_POINT_SLOTS), DEST_LOCK_POINT_SLOTS);
  CVXScriptClass* lockClass = g_SCRegistry ? g_SCRegistry->FindClass(DEST_LOCK_CLASS) : nullptr;
  for (u32 i = 0; i < n; ++i) {
    const TVXDestLockPoint& p = points[i];
    if (!p.pos.IsInRect(g_CurrentMap->GetBounds())) continue;
    switch (p.kind) {
      case DEST_LOCK_POINT_SMALL:
        MakeFixedLock(lockClass, p.pos, DEST_LOCK_RADIUS_SMALL);
        break;
      case DEST_LOCK_POINT_MIDDLE:
        MakeFixedLock(lockClass, p.pos, DEST_LOCK_RADIUS_MIDDLE);
        break;
      case DEST_LOCK_POINT_LARGE:
        for (const TPoint& d : LARGE_LOCK_RING) {
          MakeFixedLock(lockClass, {p.pos.x + d.x, p.pos.y + d.y}, DEST_LOCK_RADIUS_MIDDLE);
        }
        break;
      default:
        break;
    }
  }
}

bool IsDestinationFree(CVXMapObj* mover, i32 x, i32 y, i32 radius) {
  g_PathMover = mover;
  if (!g_CurrentMap) return true;
  struct TSpot {
    TPoint at;
    i32 radius;
  } spot{{x, y}, radius};
  // Only units and locks are obstacles; the first one too close answers.
  return !g_CurrentMap->AnyObjectInCircle(
      spot.at, MoverMargin(mover) + radius, MAPOBJ_UNIT | MAPOBJ_DEST_LOCK,
      [](CVXMapObj* object, void* argument) {
        const auto& s = *static_cast<const TSpot*>(argument);
        // Touching is still free: for radius 20 against an obstacle of radius 40, distance 60
        // passes and 59 blocks.
        return IsPathObstacle(*object) &&
                       PointDistance(object->Pos, s.at) < static_cast<i64>(s.radius) + ObstacleRadiusOf(*object)
                   ? 1
                   : 0;
      },
      &spot);
}
