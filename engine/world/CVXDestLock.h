#pragma once

#include "engine/world/CVXMapObj.h"

class CVXPathRetry;

// An invisible map object that keeps other movers from choosing its spot as
// their destination. Movers that reserve their destination own one at the
// end of their route; entities place fixed ones without owner around
// themselves. Carries MAPOBJ_DEST_LOCK.
class CVXDestLock : public CVXMapObj {
  ZV_CLASS(CVXDestLock, CVXMapObj)

 public:
  // The blank object of a load.
  CVXDestLock() = default;
  // Placed at pos at once; the creator then calls InitMaxScripts. owner null:
  // a fixed lock. manager null: the running game's synchronised one.
  CVXDestLock(CVXScriptClass* scriptClass, TPoint pos, CVXMapObj* owner, ThreadManager* timerManager = nullptr);
  // Tells the owner's route that its lock is gone.
  ~CVXDestLock() override;

  // The map object, then "owner" and "radius".
  void Persist(CVXPersistStream& stream) override;
  void Dump(CFile& file) override;
  // A visible only while destination locks are shown.
  CVXVisible* CreateVisible() override;

  CVXMapObj* GetOwner() const { return Owner; }
  // The route that made the lock and holds it (not saved: the route links
  // itself again when it is loaded). The lock clears the route's reference
  // when it is destroyed by anyone else (the map's teardown).
  void SetRoute(CVXPathRetry* route) { Route = route; }
  CVXPathRetry* GetRoute() const { return Route; }
  // The owner is going away: the lock no longer refers to it.
  void ForgetOwner() { Owner = nullptr; }
  i32 GetRadius() const { return Radius; }
  void SetRadius(i32 radius) { Radius = radius; }

 private:
  // Raw: the owner's route owns this lock and destroys it before the owner goes.
  CVXMapObj* Owner = nullptr;
  i32 Radius = 0;
  CVXPathRetry* Route = nullptr;
};

// Entity point types that declare fixed destination locks, and their radii
// (the large kind is a ring of six locks of the middle radius).
inline constexpr i32 DEST_LOCK_POINT_SMALL = 9;
inline constexpr i32 DEST_LOCK_POINT_MIDDLE = 10;
inline constexpr i32 DEST_LOCK_POINT_LARGE = 11;
inline constexpr i32 DEST_LOCK_RADIUS_SMALL = 20;
inline constexpr i32 DEST_LOCK_RADIUS_MIDDLE = 40;
// Entity points a description holds at most.
inline constexpr u32 DEST_LOCK_POINT_SLOTS = 64;
// The script class of destination locks (none: locks without a class).
inline constexpr char DEST_LOCK_CLASS[] = "DestLock";

// Places the fixed, ownerless destination locks that the object's entity
// declares (g_WorldEntities->EntityDestLockPoints): one lock per small or middle
// point, a ring of six middle locks 40 units around a large point. Points and
// ring members outside the current map make no lock. The map's cells own
// the locks.
void CreateDestLocks(CVXMapObj& object);

// Whether no obstacle overlaps the circle of radius around (x, y) for the mover.
bool IsDestinationFree(CVXMapObj* mover, i32 x, i32 y, i32 radius);

