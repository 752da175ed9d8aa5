#include "engine/world/CVXPath.h"

#include <cstdlib>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ISqrt.h"
#include "zovm/base/SyncGuard.h"

namespace {

// isqrt of a squared distance; squares beyond 32 bits (points from a save far
// outside any map) saturate instead of wrapping.
u32 SegmentLength(TPoint a, TPoint b) {
  const i64 dx = static_cast<i64>(b.x) - a.x;
  const i64 dy = static_cast<i64>(b.y) - a.y;
  const u64 sq = static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy);
  return ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(sq));
}

}  // namespace

void CVXSPath::ComputeLength() {
  stepLen = static_cast<i32>(static_cast<u32>(stepSize) << 16);
  u32 total = 0;
  for (size_t i = 1; i < points.size(); ++i) total += SegmentLength(points[i - 1], points[i]) << 16;
  pathLeft = static_cast<i32>(total);
}

bool CVXSPath::GetNextStep(TPoint& point, u32& /*duration*/) {
  if (pathLeft == 0 || stepSize < 1) return false;
  if (stepsDone >= steps) {
    // Next segment: cut it into the step count whose length is nearest the step size.
    if (segment + 1 >= static_cast<i32>(points.size())) return false;
    ++segment;
    const TPoint a = points[segment - 1];
    const TPoint b = points[segment];
    const u32 length = SegmentLength(a, b);
    const u32 n = length / static_cast<u32>(stepSize);
    const u32 fixed = length << 16;
    const u32 lenA = n ? fixed / n : 0;
    const u32 lenB = fixed / (n + 1);
    const i64 target = static_cast<i64>(stepSize) * 65536;
    if (n > 0 && std::llabs(static_cast<i64>(lenB) - target) >= std::llabs(static_cast<i64>(lenA) - target)) {
      steps = static_cast<i32>(n);
      stepLen = static_cast<i32>(lenA);
    } else {
      steps = static_cast<i32>(n + 1);
      stepLen = static_cast<i32>(lenB);
    }
    step.x = static_cast<i32>((static_cast<i64>(b.x - a.x) * 65536) / steps);
    step.y = static_cast<i32>((static_cast<i64>(b.y - a.y) * 65536) / steps);
    stepsDone = 0;
  }
  if (step.x == 0 && step.y == 0) return false;
  const i32 k = stepsDone + 1;
  if (k == steps) {
    point = points[segment];
  } else {
    const TPoint a = points[segment - 1];
    point.x = a.x + static_cast<i32>((static_cast<i64>(k) * step.x) >> 16);
    point.y = a.y + static_cast<i32>((static_cast<i64>(k) * step.y) >> 16);
  }
  return true;
}

void CVXSPath::AdvanceStep() {
  ++stepsDone;
  pathLeft -= stepLen;
  if (stepsDone >= steps && segment + 1 >= static_cast<i32>(points.size())) pathLeft = 0;
}

TPoint CVXSPath::GetEndPoint() { return points.empty() ? TPoint{-1, -1} : points.back(); }

void CVXSPath::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "VXSPath");
  i32 count = static_cast<i32>(points.size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(stepSize, "stepsize");
    stream.PersistInt(success, "success");
    stream.PersistInt(pathLeft, "pathleft");
    stream.PersistInt(segment, "segment");
    stream.PersistInt(steps, "steps");
    stream.PersistInt(stepsDone, "stepsdone");
    stream.PersistInt(stepLen, "steplen");
    stream.PersistPoint(step, "step");
    stream.PersistInt(count, "pointcount");
  }
  if (stream.loading) {
    // The count and the walk state index the points: refuse what does not fit.
    if (count < 0 || count > MAX_LOADED_POINTS || stepSize < 1 || steps < 0 || stepsDone < 0 || stepsDone > steps ||
        segment < 0 || segment > count || (stepsDone < steps && (segment < 1 || segment >= count))) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    stream.CheckCount(static_cast<u64>(count), 8);
    points.assign(static_cast<size_t>(count), TPoint{});
  }
  for (TPoint& p : points) {
    CVXPersistTag tag(stream, "point");
    stream.PersistPoint(p, "pt");
  }
}
