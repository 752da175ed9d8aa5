/*
 * Stores spaced-out map points and answers questions by distance from a place. Adding, the nearest
 * search and the weighted pick share the squared distance helper; the first two also reduce it to
 * a whole root, while the pick works on squares in doubles. Stored order matters, since ties and
 * the pick's walk go by it, and saving keeps it.
 */
#include "engine/world/CVXPointList.h"

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ISqrt.h"
#include "zovm/base/Random.h"
#include "zovm/base/SyncGuard.h"

namespace {

u64 SquaredDistance(TPoint a, i32 x, i32 y) {
  const i64 dx = static_cast<i64>(a.x) - x;
  const i64 dy = static_cast<i64>(a.y) - y;
  return static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy);
}

// floor(sqrt(value)); the 32-bit table root wherever it applies.
u64 Distance(u64 squared) {
  if (squared <= 0xFFFFFFFFu) return ISqrt(static_cast<u32>(squared));
  // Roots of values from 2^32 up lie between 65536 and 2^32 - 1, so mid * mid stays within 64
  // bits.
  u64 low = 65535;  // low^2 <= squared < high^2
  u64 high = 1ull << 32;
  while (high - low > 1) {
    const u64 mid = low + (high - low) / 2;
    if (mid * mid <= squared) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace

int CVXPointList::AddPoint(i32 x, i32 y) {
  for (const TPoint& p : points) {
    // The root is rounded down: with mindist 5, an offset of (4, 4) gives 32, root 5, and is
    // refused.
    if (static_cast<i64>(Distance(SquaredDistance(p, x, y))) <= mindist) return 0;
  }
  points.push_back(TPoint{x, y});
  return 1;
}

TPoint CVXPointList::PickNear(TPoint p, CRandom& random) const { return PickNearDrawn(p, random.Range(0, 10000)); }

TPoint CVXPointList::PickNearDrawn(TPoint p, i32 r) const {
  // The sums run in a fixed order in double precision without contraction,
  // so every build picks the same point.
  double total = 0.0;
  for (const TPoint& q : points) {
    const double d2 = static_cast<double>(SquaredDistance(q, p.x, p.y));
    total += 1.0 / (d2 * d2 + 1e-7);
  }
  if (points.empty()) return TPoint{-1, -1};
  const double threshold = r * 0.0001 * total;
  double sum = 0.0;
  for (const TPoint& q : points) {
    // The walk's weight adds the small term twice; the total above does not.
    const double h = static_cast<double>(SquaredDistance(q, p.x, p.y)) + 1e-7;
    sum += 1.0 / (h * h + 1e-7);
    if (sum > threshold) return q;
  }
  // With r 10000, or through rounding, the sum may never pass the threshold; the last point
  // answers then.
  return points.back();
}

TPoint CVXPointList::FindNearest(i32 x, i32 y) const {
  TPoint best{0, 0};
  u64 bestDistance = ~u64{0};
  for (const TPoint& p : points) {
    const u64 d = Distance(SquaredDistance(p, x, y));
    if (d < bestDistance) {
      bestDistance = d;
      best = p;
    }
  }
  return best;
}

void CVXPointList::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "point_list");
    u32 count = static_cast<u32>(points.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    if (stream.loading) {
      stream.CheckCount(count, 8);
      // Sized first so that one loop serves both loading and saving.
      points.assign(count, TPoint{});
    }
    for (TPoint& p : points) {
      CVXPersistTag tag(stream, "object");
      stream.PersistPoint(p, "point");
    }
  }
  stream.PersistInt(mindist, "mindist");
}
