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

// Whether no obstacle overlaps the circle of radius around (x, y) for the mover.
bool IsDestinationFree(CVXMapObj* mover, i32 x, i32 y, i32 radius);

