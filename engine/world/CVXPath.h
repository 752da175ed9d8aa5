#pragma once

#include <memory>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/Geometry.h"

class CVXMapObj;
class CVXSPath;

// Search status stored in a route.
inline constexpr i32 PATH_REACHED = 0;        // a destination candidate was reached
inline constexpr i32 PATH_NO_CANDIDATES = 1;  // the set held none; the route leads to its best point
inline constexpr i32 PATH_MISSED = 2;         // candidates existed and none was reached: partial route

// The route a moving object walks one step at a time: it asks for the next
// step point and the time to reach it, walks there, then advances.
class CVXPath : public CVXPersistent {
  ZV_CLASS(CVXPath, CVXPersistent)

 public:
  ~CVXPath() override = default;

  // True when a next step exists; point receives it. duration is the time of
  // one step on input and the time for this step on output (wrappers scale it).
  virtual bool GetNextStep(TPoint& point, u32& duration) = 0;
  // Consumes the step just walked.
  virtual void AdvanceStep() = 0;
  // The last point of the route ((-1, -1) for a route without points).
  virtual TPoint GetEndPoint() = 0;
  // Remaining length in map units.
  virtual i32 GetRemaining() = 0;
  virtual void Cancel() = 0;
  // Length of the current step in map units.
  virtual i32 GetStepLength() = 0;
  // PATH_REACHED, PATH_NO_CANDIDATES or PATH_MISSED.
  virtual i32 GetSuccess() = 0;
  // The straight-segment route underneath, or null.
  virtual CVXSPath* GetSPath() = 0;
};

// A route of straight segments (segment k runs from point k - 1 to point k),
// each cut into nearly equal steps close to the nominal step size. Lengths and
// step vectors are 16.16 fixed point; lengths are held in 64 bits, because a
// route across the largest map is longer than 32767 units, and are saved in
// their 32-bit fields saturated. The pathfinders fill the points and call
// ComputeLength.
class CVXSPath : public CVXPath {
  ZV_CLASS(CVXSPath, CVXPath)

 public:
  // The step vector before the first segment.
  static constexpr i32 NO_STEP = -999999;

  // The blank route of a load (step size 0 until read).
  CVXSPath() = default;
  // A route of this nominal step (map units). A step size below 1 gives no
  // steps at all rather than dividing by zero.
  explicit CVXSPath(i32 newStepSize) : stepSize(newStepSize) {}

  // Scope "VXSPath": section "properties", then one "point" per point.
  // Loading throws INVALIDFORMAT for a negative or oversized point count, a
  // step size below 1, a walk state that does not fit the points, or a point
  // outside the largest map.
  void Persist(CVXPersistStream& stream) override;

  bool GetNextStep(TPoint& point, u32& duration) override;
  void AdvanceStep() override;
  TPoint GetEndPoint() override;
  i32 GetRemaining() override;
  void Cancel() override {}
  i32 GetStepLength() override;
  i32 GetSuccess() override { return success; }
  CVXSPath* GetSPath() override { return this; }

  // Step length = step size << 16; remaining = sum of isqrt segment lengths << 16.
  void ComputeLength();

  std::vector<TPoint>& GetPoints() { return points; }
  const std::vector<TPoint>& GetPoints() const { return points; }
  void SetSuccess(i32 value) { success = value; }
  i32 GetStepSize() const { return stepSize; }
  // Raw 16.16 remaining length.
  i64 GetPathLeft() const { return pathLeft; }
  i32 GetSegment() const { return segment; }

  // Most points a loaded route may hold.
  static constexpr i32 MAX_LOADED_POINTS = 1 << 20;

 private:
  i32 stepSize = 0;
  i32 segment = 0;
  i32 steps = 0;
  i32 stepsDone = 0;
  i64 stepLen = 0;
  TPoint step{NO_STEP, NO_STEP};
  std::vector<TPoint> points;
  i64 pathLeft = 0;
  i32 success = 0;
};

// Wraps a straight-segment route and makes its owner give way: while other
// units stand on the next step it waits 50, 75 and 100 time units, then steps
// aside; a standing obstacle makes it step aside at once.
class CVXPathCoop : public CVXPath {
  ZV_CLASS(CVXPathCoop, CVXPath)

 public:
  // The wait that ends in a side step.
  static constexpr i32 SIDE_STEP_WAIT = 666;

  // The blank object of a load.
  CVXPathCoop() = default;
  CVXPathCoop(std::unique_ptr<CVXSPath> innerPath, CVXMapObj* newOwner);
  ~CVXPathCoop() override;

  // "retrytime", "path_media" (the inner route), "owner". Loading throws
  // INVALIDFORMAT without an inner route.
  void Persist(CVXPersistStream& stream) override;

  bool GetNextStep(TPoint& point, u32& duration) override;
  void AdvanceStep() override;
  TPoint GetEndPoint() override { return inner->GetEndPoint(); }
  i32 GetRemaining() override { return inner->GetRemaining(); }
  void Cancel() override { inner->Cancel(); }
  i32 GetStepLength() override { return inner->GetStepLength(); }
  i32 GetSuccess() override { return inner->GetSuccess(); }
  CVXSPath* GetSPath() override { return inner->GetSPath(); }

  i32 GetRetryTime() const { return retryTime; }
  CVXMapObj* GetOwner() const { return owner; }

 private:
  // Chooses among the five points across the step; P itself when none counts.
  TPoint SideStep(TPoint p, const std::vector<CVXMapObj*>& blockers) const;

  std::unique_ptr<CVXSPath> inner = std::make_unique<CVXSPath>(1);
  CVXMapObj* owner = nullptr;
  i32 retryTime = 0;
};
