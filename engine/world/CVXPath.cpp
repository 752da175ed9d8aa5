/*
 * Walks a moving object along a route of straight segments, with an optional layer that makes it
 * give way to others. A caller asks for the next point, moves there and then advances; asking
 * again without advancing gives the same step. The plain route cuts a segment into steps when it
 * enters it and counts down the remaining length, whose zero ends the walk. The cooperative layer
 * passes each point through a search for blockers and may return a wait or a sidestepped point
 * instead. Its retry time links the two calls, telling the advance whether a route step was used.
 */
#include "engine/world/CVXPath.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathServices.h"
#include "zovm/base/SyncGuard.h"

namespace {

i32 SaturateI32(i64 v) {
  return static_cast<i32>(std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// Whether a loaded point lies on the largest map a route can cross.
bool OnLargestMap(TPoint p) {
  constexpr i32 SIZE = static_cast<i32>(CVXMap::MAX_SIZE);
  return p.x >= 0 && p.y >= 0 && p.x < SIZE && p.y < SIZE;
}

}  // namespace

// Must run once the points are filled in: until then pathLeft is 0, which GetNextStep takes as the
// end of the route.
void CVXSPath::ComputeLength() {
  stepLen = static_cast<i64>(stepSize) << 16;
  i64 total = 0;
  for (size_t i = 1; i < points.size(); ++i) total += static_cast<i64>(PointDistance(points[i - 1], points[i])) << 16;
  pathLeft = total;
}

// Rounds down, so 0 can be returned while a last fraction of the walk is still left.
i32 CVXSPath::GetRemaining() { return SaturateI32(pathLeft >> 16); }
// The step length is shifted without its sign: a negative one (only a saved
// 32-bit field can give it) reads as its unsigned 32 bits. The field is wider
// than a save's so that one step may be longer than 32767 units.
i32 CVXSPath::GetStepLength() {
  if (stepLen < 0) return static_cast<i32>(static_cast<u32>(stepLen) >> 16);
  return SaturateI32(stepLen >> 16);
}

bool CVXSPath::GetNextStep(TPoint& point, u32& /*duration*/) {
  if (pathLeft == 0 || stepSize < 1) return false;
  // A new route has 0 steps done of 0, so the first call enters segment 1 here.
  if (stepsDone >= steps) {
    // Next segment: cut it into the step count whose length is nearest the step size.
    if (segment + 1 >= static_cast<i32>(points.size())) return false;
    ++segment;
    const TPoint a = points[segment - 1];
    const TPoint b = points[segment];
    const u64 length = PointDistance(a, b);
    // The choice is between n and n + 1 steps. Length 100 with step size 30 gives n = 3: steps of
    // 33.3 are 3.3 off and steps of 25 are 5 off, so 3 are taken. Length 110 compares 36.7 with
    // 27.5 and takes 4. A segment shorter than the step size has n = 0 and becomes one step.
    const u64 n = length / static_cast<u64>(stepSize);
    const u64 fixed = length << 16;
    const u64 lenA = n ? fixed / n : 0;
    const u64 lenB = fixed / (n + 1);
    const i64 target = static_cast<i64>(stepSize) * 65536;
    if (n > 0 && std::llabs(static_cast<i64>(lenB) - target) >= std::llabs(static_cast<i64>(lenA) - target)) {
      steps = static_cast<i32>(n);
      stepLen = static_cast<i64>(lenA);
    } else {
      steps = static_cast<i32>(n + 1);
      stepLen = static_cast<i64>(lenB);
    }
    // Differences of any two points fit in 64 bits; the vector is kept in
    // its 32-bit fields, which hold every segment on a map.
    step.x = SaturateI32(((static_cast<i64>(b.x) - a.x) * 65536) / steps);
    step.y = SaturateI32(((static_cast<i64>(b.y) - a.y) * 65536) / steps);
    stepsDone = 0;
  }
  if (step.x == 0 && step.y == 0) return false;
  const i32 k = stepsDone + 1;
  // The last step lands on the segment's end point itself, so rounding does not add up. From 0 to
  // 100 in 3 steps the points are 33, 66 and then exactly 100.
  if (k == steps) {
    point = points[segment];
  } else {
    const TPoint a = points[segment - 1];
    point.x = SaturateI32(a.x + ((static_cast<i64>(k) * step.x) >> 16));
    point.y = SaturateI32(a.y + ((static_cast<i64>(k) * step.y) >> 16));
  }
  return true;
}

void CVXSPath::AdvanceStep() {
  if (stepsDone < std::numeric_limits<i32>::max()) ++stepsDone;
  // The final step of the final segment sets the length to exactly 0, whatever rounding has left
  // over.
  if (stepsDone >= steps && segment + 1 >= static_cast<i32>(points.size())) {
    pathLeft = 0;
    return;
  }
  // Steps are floored, so a computed length never runs out before the last
  // step; a loaded one may. It then stays just above zero, because zero ends
  // the walk and the route has steps left.
  pathLeft = std::max<i64>(pathLeft - stepLen, 1);
}

TPoint CVXSPath::GetEndPoint() { return points.empty() ? TPoint{-1, -1} : points.back(); }

void CVXSPath::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "VXSPath");
  i32 count = static_cast<i32>(points.size());
  // The 64-bit lengths go through 32-bit copies. A route with 40000 units left is saved as 32767,
  // and the lower limit of 1 in AdvanceStep carries it to its end after a load.
  i32 savedLeft = SaturateI32(pathLeft);
  i32 savedStepLen = SaturateI32(stepLen);
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(stepSize, "stepsize");
    stream.PersistInt(success, "success");
    stream.PersistInt(savedLeft, "pathleft");
    stream.PersistInt(segment, "segment");
    stream.PersistInt(steps, "steps");
    stream.PersistInt(stepsDone, "stepsdone");
    stream.PersistInt(savedStepLen, "steplen");
    stream.PersistPoint(step, "step");
    stream.PersistInt(count, "pointcount");
  }
  if (stream.loading) {
    // The count and the walk state index the points: refuse what does not fit.
    if (count < 0 || count > MAX_LOADED_POINTS || stepSize < 1 || steps < 0 || stepsDone < 0 || stepsDone > steps ||
        segment < 0 || segment > count || (stepsDone < steps && (segment < 1 || segment >= count))) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    pathLeft = savedLeft;
    stepLen = savedStepLen;
    stream.CheckCount(static_cast<u64>(count), 8);
    points.assign(static_cast<size_t>(count), TPoint{});
  }
  // On a load the vector already has its full size, so the same loop fills the points that it
  // writes on a save.
  for (TPoint& p : points) {
    CVXPersistTag tag(stream, "point");
    stream.PersistPoint(p, "pt");
    if (stream.loading && !OnLargestMap(p)) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}

CVXPathCoop::CVXPathCoop(std::unique_ptr<CVXSPath> innerPath, CVXMapObj* newOwner)
    : inner(std::move(innerPath)), owner(newOwner) {}

CVXPathCoop::~CVXPathCoop() = default;

void CVXPathCoop::Persist(CVXPersistStream& stream) {
  stream.PersistInt(retryTime, "retrytime");
  PersistOwnedPointer(inner, stream, "path_media");
  PersistObjPointer(owner, stream, "owner");
  if (stream.loading && !inner) throw CVXPersistException(ERR_INVALIDFORMAT);
}

void CVXPathCoop::AdvanceStep() {
  // A nonzero retryTime means the last step was a wait on the spot, so the route step is still to
  // be walked.
  if (retryTime == 0) inner->AdvanceStep();
}

namespace {

i32 BlockerRadius(CVXMapObj& object) {
  if (object.dwFlags & MAPOBJ_UNIT) return PathObjRadius(object);
  return GetObstacleRadius(object);
}

struct TBlockerScan {
  CVXMapObj* owner;
};

// Objects a mover gives way to: live units other than itself and its
// formation, and ownerless destination locks.
int CountsAsBlocker(CVXMapObj* object, void* argument) {
  CVXMapObj* owner = static_cast<TBlockerScan*>(argument)->owner;
  if (object == owner) return 0;
  if (object->dwFlags & MAPOBJ_DEST_LOCK) {
    // A lock with an owner does not count, nor does an object that fails the cast.
    auto* lock = ObjectCast<CVXDestLock>(object);
    return lock && !lock->GetOwner() ? 1 : 0;
  }
  if (!(object->dwFlags & MAPOBJ_UNIT) || PathObjHealth(*object) == 0) return 0;
  TFormationSlot mine, theirs;
  // The test for a null formation keeps two units without one from passing as members of the same
  // formation.
  if (g_PathObjects->FormationSlot(*owner, mine) && mine.formation &&
      g_PathObjects->FormationSlot(*object, theirs) && mine.formation == theirs.formation) {
    return 0;
  }
  return 1;
}

}  // namespace

bool CVXPathCoop::GetNextStep(TPoint& point, u32& duration) {
  TPoint p;
  if (!inner->GetNextStep(p, duration)) return false;
  const i32 ownRadius = owner ? PathObjRadius(*owner) : 0;
  std::vector<CVXMapObj*> blockers;
  bool blocked = false, standing = false;
  if (owner && g_CurrentMap) {
    TMapObjList found;
    TBlockerScan scan{owner};
    // The circle reaches 40 units past the owner's radius. Everything found goes to SideStep, but
    // only objects that would overlap the owner at p block the step: with radii 10 and 12,
    // distance 22 is free and 21 is blocked.
    g_CurrentMap->FindObjectsInCircle(found, p, ownRadius + 40, 0xFFFFFFFF, CountsAsBlocker, &scan, -1);
    for (CVXMapObj* object : found) {
      blockers.push_back(object);
      if (static_cast<i64>(PointDistance(object->Pos, p)) >= static_cast<i64>(BlockerRadius(*object)) + ownRadius) {
        continue;
      }
      blocked = true;
      // A destination lock, or a unit without MAPOBJ_NO_OBSTACLE, is not waited for.
      if (!(object->dwFlags & MAPOBJ_UNIT) || !(object->dwFlags & MAPOBJ_NO_OBSTACLE)) standing = true;
    }
  }
  if (!blocked) {
    retryTime = 0;
    const i32 stepSize = owner ? g_PathObjects->StepSize(*owner) : 0;
    if (owner && stepSize > 0) {
      // The time is scaled to the real distance: 45 units at step size 30 turn a duration of 200
      // into 300.
      duration = static_cast<u32>(static_cast<u64>(PointDistance(owner->Pos, p)) * duration / static_cast<u32>(stepSize));
    }
    point = p;
    return true;
  }
  // Only a blocked step gets here, and blocked is set only with an owner and a map, so both are
  // used unchecked from here on. The random draw happens only when nothing is standing; reordering
  // the tests would change the number of draws.
  if (standing || PathSyncRandom(1, 7) == 1) {
    retryTime = SIDE_STEP_WAIT;
  } else if (retryTime == 0) {
    retryTime = 50;
  } else if (retryTime == 50) {
    retryTime = 75;
  } else if (retryTime == 75) {
    retryTime = 100;
  } else if (retryTime == 100) {
    retryTime = SIDE_STEP_WAIT;
  }
  if (retryTime < SIDE_STEP_WAIT) {
    // A wait is a step to the owner's own position that lasts retryTime.
    point = owner->Pos;
    duration = static_cast<u32>(retryTime);
    return true;
  }
  // The route's end point is kept even when blocked. Clearing retryTime afterwards lets
  // AdvanceStep use up the route step and makes the next blockage start again at 50.
  point = p == inner->GetEndPoint() ? p : SideStep(p, blockers);
  duration = g_PathObjects->StepTime(*owner);
  retryTime = 0;
  return true;
}

TPoint CVXPathCoop::SideStep(TPoint p, const std::vector<CVXMapObj*>& blockers) const {
  CVXMap* map = g_CurrentMap;
  const TPoint d{p.x - owner->Pos.x, p.y - owner->Pos.y};
  // A quarter of the step, turned by 90 degrees, is the spacing of the candidates. A step of (40,
  // 0) tries y offsets -20, -10, 0, 10 and 20; one shorter than 4 units on both axes leaves all
  // five at p.
  const i32 qx = d.x / 4, qy = d.y / 4;
  const i32 ownRadius = PathObjRadius(*owner);
  const bool water = owner->GetScriptClass() && owner->GetScriptClass()->waterUnit != 0;
  const CVXTerrainGrids& terrain = map->GetTerrain();
  TPoint chosen = p;
  i32 bestCost = 65535;
  for (i32 i = -2; i <= 2; ++i) {
    const TPoint c{p.x - i * qy, p.y + i * qx};
    if (!c.IsInRect(map->GetBounds())) continue;
    const TPoint mid{(c.x + p.x) / 2, (c.y + p.y) / 2};
    // The point halfway to p is tested too, so a sidestep does not cross a blocked spot between
    // them.
    if (map->IsPassBlocked(c.x, c.y) || map->IsPassBlocked(mid.x, mid.y)) continue;
    const i32 tx = c.x + 32, ty = c.y + 32;
    const bool inTerrain = tx < static_cast<i32>(terrain.GetWidth()) && ty < static_cast<i32>(terrain.GetHeightUnits());
    const u32 type = inTerrain ? terrain.GetTypeAt(tx, ty) : 0;
    // A water unit takes only points of type 13, other units only points of other types. Outside
    // the grid the type is 0, which rules out water units.
    if (water != (type == 13)) continue;
    i32 overlap = 0;
    for (CVXMapObj* b : blockers) {
      const i32 o = PathObjRadius(*b) + ownRadius - static_cast<i32>(PointDistance(b->Pos, c));
      overlap = std::max(overlap, o);
    }
    // The deepest overlap with a blocker is weighed against the distance from p: overlap 12 at p
    // costs 12, while overlap 4 one place aside costs 9 and wins. On equal costs the earlier
    // candidate stays.
    const i32 cost = overlap + 5 * std::abs(i);
    if (cost < bestCost) bestCost = cost, chosen = c;
  }
  return chosen;
}
