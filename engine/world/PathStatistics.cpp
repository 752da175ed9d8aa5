/*
 * Compares two pathfinders by running both over the same random pairs of passable points and
 * relating their route lengths. RunPathStatistics draws the pairs for a short and a long run,
 * MeasurePath takes each length, and TDeviation sums them into the lines of the report. Each
 * measurement resets the shared destination set, so none may run in the middle of another request.
 */
#include "engine/world/PathStatistics.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathDestSet.h"
#include "zovm/base/Random.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Both runs start from this fixed seed, so the same map gives the same pairs each time.
constexpr u32 STATS_SEED = 12345;
constexpr u32 SHORT_SAMPLES = 950;
constexpr u32 LONG_SAMPLES = 900;
constexpr i32 SHORT_RANGE = 500;
// Reference lengths from here on count as misses.
constexpr i64 REFERENCE_LIMIT = 10000000;

bool Passable(const CVXMap& map, TPoint p) {
  return p.IsInRect(map.GetBounds()) && !IsPassCellBlocked(map, p.x >> 4, p.y >> 4);
}

// Draws both coordinates from 0 to w - 1 and tries again until the point is passable, so the map
// needs a passable point in that square. The order, y before x, is part of the repeatable
// sequence.
TPoint RandomPassable(const CVXMap& map, i32 w) {
  for (;;) {
    const i32 y = static_cast<i32>(CrtRand()) % w;
    const i32 x = static_cast<i32>(CrtRand()) % w;
    if (Passable(map, {x, y})) return {x, y};
  }
}

// The sums of one run; the ratio in percent of one pair.
struct TDeviation {
  i64 sumSmart = 0;
  i64 sumReference = 0;
  i64 maxRatio = 0;
  i32 reachedSmart = 0;
  i32 reachedReference = 0;

  void Add(i64 reference, i64 smart) {
    reachedSmart += smart != PATH_MEASURE_MISSED;
    reachedReference += reference != PATH_MEASURE_MISSED;
    // Both ends on one point measure 0: no ratio to take.
    if (reference > 0) maxRatio = std::max(maxRatio, smart * 100 / reference);
    // Both sums grow together or not at all, so the average compares the same pairs.
    if (reference < REFERENCE_LIMIT) sumSmart += smart, sumReference += reference;
  }
  std::string Line() const {
    char text[80];
    // A ratio of sums, so long routes weigh more: smart 150 and 900 against reference 100 and 900
    // give 105, not the mean of 150 and 100.
    const i64 avg = sumReference > 0 ? sumSmart * 100 / sumReference : 0;
    std::snprintf(text, sizeof text, "Deviation (avg/max): %lld/%lld", static_cast<long long>(avg),
                  static_cast<long long>(maxRatio));
    return text;
  }
  std::string ReachedLine() const {
    char text[80];
    std::snprintf(text, sizeof text, "Reached (smart/reference): %d/%d", reachedSmart, reachedReference);
    return text;
  }
};

}  // namespace

i32 MeasurePath(CVXPathfinder& pathfinder, TPoint start, TPoint end, std::vector<TPoint>* points) {
  // Radius 0 and no mover: the end is the only candidate and no obstacles are pruned around it.
  PathSearchResetAroundPoint(end.x, end.y, 0, nullptr);
  PathDestAddPoint(end.x, end.y);
  CVXSPath path(100);
  (void)pathfinder.FindPath(start.x, start.y, 0, 0, nullptr, path);
  // Copied before the check below, so the caller also sees a route that stopped short.
  if (points) *points = path.GetPoints();
  const TPoint last = path.GetEndPoint();
  if (path.GetPoints().empty() || last.x != end.x || last.y != end.y) return PATH_MEASURE_MISSED;
  return path.GetRemaining();
}

void RunPathStatistics(CVXMap& map, CVXPathfinder& reference, CVXPathfinder& smart, std::vector<std::string>& lines) {
  // The bounds include their last unit, hence the 1: 0 to 1023 is 1024 wide.
  const i32 w = map.GetBounds().right - map.GetBounds().left + 1;
  if (w <= 0) return;

  CrtSeed(STATS_SEED);
  TDeviation shortRun;
  for (u32 taken = 0; taken < SHORT_SAMPLES; ++taken) {
    const TPoint start = RandomPassable(map, w);
    TPoint end;
    do {
      // Each offset is 0 to 499, so the end never has a smaller coordinate than the start.
      const i32 dy = static_cast<i32>(CrtRand()) % SHORT_RANGE;
      const i32 dx = static_cast<i32>(CrtRand()) % SHORT_RANGE;
      end = {start.x + dx, start.y + dy};
    } while (!Passable(map, end));
    const i64 l = MeasurePath(reference, start, end);
    const i64 m = MeasurePath(smart, start, end);
    shortRun.Add(l, m);
  }
  lines.push_back("*** Short (<500) path stats ***");
  lines.push_back(shortRun.Line());
  lines.push_back(shortRun.ReachedLine());

  // Seeding again makes the long pairs independent of how many numbers the short run drew.
  CrtSeed(STATS_SEED);
  TDeviation longRun;
  for (u32 taken = 0; taken < LONG_SAMPLES; ++taken) {
    const TPoint start = RandomPassable(map, w);
    TPoint end;
    for (;;) {
      end = RandomPassable(map, w);
      const i64 dx = end.x - start.x, dy = end.y - start.y;
      // Only the end is drawn again. Offsets of 300 and 400 give exactly 500, which is still too
      // short.
      if (ISqrt(static_cast<u32>(dx * dx + dy * dy)) > static_cast<u32>(SHORT_RANGE)) break;
    }
    const i64 l = MeasurePath(reference, start, end);
    const i64 m = MeasurePath(smart, start, end);
    longRun.Add(l, m);
  }
  lines.push_back("*** Long (>500) path stats ***");
  lines.push_back(longRun.Line());
  lines.push_back(longRun.ReachedLine());
}
