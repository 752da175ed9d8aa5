#pragma once

#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/Geometry.h"

class CRandom;

// Map points kept at least a minimum distance apart, one of which can be
// picked at random with a strong preference for points near a place. The
// picks consume the game's synchronised generator, so callers pick in the
// same order on every machine. Distances are integer square roots of the
// squared distance (taken in 64 bits, so far points do not wrap).
// It has no class id of its own: it is persisted in place by its owner.
class CVXPointList : public CVXPersistent {
 public:
  explicit CVXPointList(i32 minDistance = 0) : mindist(minDistance) {}

  // 1 when the point was appended, 0 when a stored point lies within mindist
  // (a point at exactly mindist is refused).
  int AddPoint(i32 x, i32 y);
  // A stored point drawn with weights falling with the fourth power of the
  // distance to p. Draws once from random (the game's synchronised generator)
  // on every call; an empty list answers (-1, -1).
  TPoint PickNear(TPoint p, CRandom& random) const;
  // The same with the number already drawn (0..10000), for callers that
  // reach the generator through a service.
  TPoint PickNearDrawn(TPoint p, i32 draw) const;
  // The stored point nearest to (x, y), the first of equally near ones;
  // (0, 0) for an empty list.
  TPoint FindNearest(i32 x, i32 y) const;

  // Section "point_list": "count", the points in order, then "mindist".
  // Loading replaces the points.
  void Persist(CVXPersistStream& stream) override;

  const std::vector<TPoint>& GetPoints() const { return points; }
  i32 GetMinDistance() const { return mindist; }

 private:
  std::vector<TPoint> points;
  i32 mindist = 0;
};
