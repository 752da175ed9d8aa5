/*
 * Carries a unit or a formation towards a point, an object or a formation slot, searching a route
 * and searching again when it no longer serves. The SetDestPoint and SetDestObject calls record
 * the destination and go through StartRoute to RecastPathfind, which may be put off by the node
 * budget, answered from kept results, or run through FindPathThroughGates. A route that is found
 * is stored by SetInnerPath together with its gates, and GetNextStep then draws steps from it. A
 * slot destination is only recorded by SetDestSlot; FormationStep lays its route sample by sample.
 * Searches share a global destination set, search result and budget, so the set is prepared anew
 * right before a search.
 */
#include "engine/world/CVXPathRetry.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ThreadManager.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/DirectionTables.h"
#include "engine/world/PathBudget.h"
#include "engine/world/WorldServices.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathServices.h"
#include "engine/world/SharedRoutes.h"
#include "zovm/base/SyncGuard.h"

// Raised once for a recast that no held answer settled, however many searches it then runs, and
// also when a kept shared route answers it.
u32 g_PathRetrySearches = 0;

namespace {

// As a start for RecastPathfind it means the mover's own position; as a result of FindFreeSpotNear
// it means that no spot was found.
constexpr TPoint NO_POINT{-1, -1};

// The passability cells around `from` all blocked (or off the map): the
// ground itself walls the mover in, not units that may walk away.
bool WalledInByGround(const CVXMap* map, TPoint from) {
  // Without a map nothing is known about the ground, so the mover is not taken to be walled in.
  if (!map) return false;
  for (i32 dy = -1; dy <= 1; ++dy) {
    for (i32 dx = -1; dx <= 1; ++dx) {
      // Neighbours lie 16 units apart: from (100, 100) the tested x values are 84, 100 and 116.
      const TPoint p{from.x + dx * 16, from.y + dy * 16};
      // The mover's own cell is skipped. The bounds are tested before the grid is read, and a
      // neighbour off the map counts as blocked.
      if ((dx != 0 || dy != 0) && p.IsInRect(map->GetBounds()) && !map->IsPassBlocked(p.x, p.y)) return false;
    }
  }
  return true;
}
constexpr i32 MAX_RANGE = 999;
// Applied on top of MAX_RANGE, so 920 is the cap in effect for object destinations.
constexpr i32 MAX_OBJECT_RANGE = 920;
constexpr i32 MAX_CIRCLES = 6;
// Step length of a route walked by a whole formation, and of a unit whose own step length is not
// above zero.
constexpr i32 FORMATION_STEP = 200;
constexpr u32 NO_FORMATION = 0xFFFF;

i32 Distance(TPoint a, TPoint b) { return static_cast<i32>(PointDistance(a, b)); }

// Widened to 64 bits before multiplying, since the product of two coordinates above 46340 no
// longer fits in 32 bits.
i64 Cross(TPoint a, TPoint b) { return static_cast<i64>(a.x) * b.y - static_cast<i64>(a.y) * b.x; }
TPoint Sub(TPoint a, TPoint b) { return {a.x - b.x, a.y - b.y}; }

// Tests 0 <= num/den <= 1 without dividing, so nothing is lost to rounding. A negative den turns
// both comparisons round: -3 over -4 is 0.75 and passes.
bool Within(i64 num, i64 den) { return den > 0 ? (num >= 0 && num <= den) : (num <= 0 && num >= den); }

void AddDestCircles(TPoint dest, i32 range, i32 minRange) {
  i32 count = 0;
  // Circles shrink by 40 from the full range: range 100 with minimum 30 gives radii 100 and 60,
  // while range 999 with minimum 0 stops after six, at 799. A range below the minimum adds none.
  for (i32 r = range; r >= minRange && count < MAX_CIRCLES; r -= 40, ++count) {
    PathDestAddCircle(g_PathDestSet, dest.x, dest.y, r);
  }
}

// A unit's search: synchronised, so its outcome goes into the pathfinder word.
bool Search(TPoint from, i32 radius, CVXMapObj* mover, CVXSPath& path) {
  if (!g_Pathfinder) return false;
  // Zeroed first so that the budget is charged with the nodes of this search and not with those of
  // an earlier one.
  g_PathSearchResult.expanded = 0;
  const bool found = g_Pathfinder->FindPath(from.x, from.y, radius, radius, mover, path);
  g_PathBudget.Spend(g_PathSearchResult.expanded);
  FoldPathSearch(from, found, path);
  return found;
}

bool IsHostileGate(CVXMapObj& gate, CVXMapObj* player) {
  // With no player to compare against, a gate does not count as hostile.
  return player && !g_PathObjects->IsAllied(gate, *player);
}

// The distance from a point to an object less its class radius.
i32 DistanceToObject(CVXMapObj& object, TPoint p) { return Distance(PathObjMapPos(object), p) - PathObjRadius(object); }

// The routes the budget turned away in earlier windows, earliest first and
// of one window by handle, each asking again before anyone else of the
// window; those the nodes do not reach keep their places.
void ServeCarriedRoutes() {
  while (g_PathBudget.HasRoom()) {
    const THandle handle = g_PathBudget.TakeFirst();
    if (handle == HANDLE_NONE) return;
    auto* unit = ObjectCast<CVXMapObj>(HandleGet(handle));
    CVXPathRetry* route = unit ? PathObjMovementPath(*unit) : nullptr;
    // The route may have been cancelled or given a slot since it was queued, which clears the
    // flag; such an entry is dropped here without a search.
    if (!route || !(route->GetFlags() & RETRY_DEFERRED)) continue;
    // A unit that fell while it stood asks for nothing more.
    if (PathObjHealth(*unit) == 0) {
      route->ClearFlags(RETRY_DEFERRED);
      continue;
    }
    route->ServeCarried();
  }
}

// Starts the window of the synchronised time when it is a new one, the
// carried routes served; true then.
bool RollBudget() {
  const ThreadManager* sync = WorldSyncManager(nullptr);
  // A true result means that carried routes have just been served, possibly including the one
  // whose caller is asking, which RecastPathfind has to check.
  if (!sync || !g_PathBudget.Roll(sync->CurrentTime)) return false;
  ServeCarriedRoutes();
  return true;
}

}  // namespace

i32 ClampFormationStep(i32 distance, i32 wanted, i32 s1, i32 d1, i32 s2, i32 d2) {
  // Keeps a step's duration between 0.4 and 2 times distance * d / s. With distance 200, s = 1 and
  // d = 10 the limits are 800 and 4000, so a wanted 5000 becomes 4000, 500 becomes 800 and 2000
  // stays.
  const i64 slowDivisor = i64{s2} * 50, fastDivisor = i64{s1} * 250;
  // A zero speed gives no limits to divide out, so the wanted duration passes unchanged.
  if (slowDivisor == 0 || fastDivisor == 0) return wanted;
  const i64 longest = i64{distance} * d2 * 100 / slowDivisor;
  const i64 shortest = i64{distance} * d1 * 100 / fastDivisor;
  const i32 capped = static_cast<i32>(std::min<i64>(wanted, longest));
  const i32 floor = static_cast<i32>(std::clamp<i64>(shortest, INT32_MIN, INT32_MAX));
  return static_cast<u32>(capped) > static_cast<u32>(floor) ? capped : floor;
}

bool SegmentIntersect(TPoint p1, TPoint p2, TPoint p3, TPoint p4, TPoint& point) {
  // Solves p1 + t*r = p3 + u*s with cross products. For (0,0)-(10,0) and (4,-5)-(4,5), den is 100,
  // tNum 40 and uNum 50, so both fractions lie within 0 to 1 and the segments meet at (4,0).
  const TPoint r = Sub(p2, p1), s = Sub(p4, p3), q = Sub(p3, p1);
  const i64 den = Cross(r, s);
  if (den != 0) {
    const i64 tNum = Cross(q, s), uNum = Cross(q, r);
    if (!Within(tNum, den) || !Within(uNum, den)) return false;
    // The point is measured back from p4 by the share 1 - u, with the multiplication done before
    // the division to keep precision.
    const i64 m = den - uNum;
    point = {p4.x + static_cast<i32>((static_cast<i64>(p3.x - p4.x) * m) / den),
             p4.y + static_cast<i32>((static_cast<i64>(p3.y - p4.y) * m) / den)};
    return true;
  }
  const auto between = [](i32 v, i32 a, i32 b) { return v >= std::min(a, b) && v <= std::max(a, b); };
  // Parallel segments have no single crossing. On a shared vertical, and below on a shared
  // horizontal, the end of the second segment that lies within the first stands in for it, p3
  // before p4.
  if (p1.x == p2.x && p2.x == p3.x && p3.x == p4.x) {
    if (between(p3.y, p1.y, p2.y)) return point = p3, true;
    if (between(p4.y, p1.y, p2.y)) return point = p4, true;
    return false;
  }
  if (p1.y == p2.y && p2.y == p3.y && p3.y == p4.y) {
    if (between(p3.x, p1.x, p2.x)) return point = p3, true;
    if (between(p4.x, p1.x, p2.x)) return point = p4, true;
    return false;
  }
  return Cross(q, r) == 0;
}

bool SPathCrossesSegment(const CVXSPath& route, TPoint a, TPoint b, i32& length) {
  // Legs are tried in walking order, so length is the way from the route's first point to its
  // first crossing; it is left untouched when there is none. The route (0,0), (100,0), (100,100)
  // crossed at (100,40) gives 140.
  const std::vector<TPoint>& pts = route.GetPoints();
  // Summed in 64 bits: a route may be longer than 32 bits of units hold.
  i64 walked = 0;
  for (size_t i = 1; i < pts.size(); ++i) {
    // A collinear meeting has no point: the crossing is taken at the segment's start.
    TPoint at = pts[i - 1];
    if (SegmentIntersect(pts[i - 1], pts[i], a, b, at)) {
      length = static_cast<i32>(std::min<i64>(walked + PointDistance(pts[i - 1], at), std::numeric_limits<i32>::max()));
      return true;
    }
    walked += PointDistance(pts[i - 1], pts[i]);
  }
  return false;
}

bool SPathCrossesRect(const CVXSPath& route, const TRect& rect) {
  const TPoint tl{rect.left, rect.top}, tr{rect.right, rect.top}, bl{rect.left, rect.bottom},
      br{rect.right, rect.bottom};
  // The border is tested edge by edge, and one meeting is enough; the length that comes back is
  // not used.
  const TPoint edges[4][2] = {{tl, tr}, {bl, br}, {tl, bl}, {tr, br}};
  i32 length = 0;
  for (const auto& e : edges) {
    if (SPathCrossesSegment(route, e[0], e[1], length)) return true;
  }
  return false;
}

void InvalidatePathsThroughRect(i32 left, i32 top, i32 right, i32 bottom) {
  CVXMap* map = g_CurrentMap;
  if (!map) return;
  TMapObjList units;
  // Units over the whole map are looked at, because a route may run through the rectangle while
  // its unit is still far away.
  map->FindObjectsInRect(units, map->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  const TRect rect{left, top, right, bottom};
  for (CVXMapObj* unit : units) {
    if (!(unit->dwFlags & MAPOBJ_UNIT)) continue;
    CVXPathRetry* route = PathObjMovementPath(*unit);
    CVXSPath* spath = route ? route->GetSPath() : nullptr;
    // The route is only marked here. The search happens when the unit next asks for a step, so a
    // change of ground does not set off searches for many units at once.
    if (spath && SPathCrossesRect(*spath, rect)) route->AddFlags(RETRY_RECAST);
  }
}

CVXPathRetry::~CVXPathRetry() { DestroyLockAndInner(); }

void CVXPathRetry::DestroyLockAndInner() {
  if (lock) {
    // The member is cleared and the lock's link back to this route is cut before the delete, so
    // neither side still points at the other while the lock goes.
    CVXDestLock* old = lock;
    lock = nullptr;
    old->SetRoute(nullptr);
    delete old;
  }
  inner.reset();
}

CVXMapObj* CVXPathRetry::Target() {
  // The target is held as a 16-bit handle and looked up at each use instead of being kept as a
  // pointer; callers treat null as a target that is gone.
  CHandleObject* object = HandleGet(static_cast<THandle>(data[2] & 0xFFFF));
  return ObjectCast<CVXMapObj>(object);
}

i32 CVXPathRetry::GetMoverRadius() {
  // With a formation, a point or object route belongs to the formation as a whole. A slot route
  // moves one member, so there the owner's own radius counts, and GetMoverPos follows the same
  // rule.
  if (formation && kind != RETRY_KIND_SLOT) return formation->GetRadius();
  return owner ? PathObjRadius(*owner) : 0;
}

TPoint CVXPathRetry::GetMoverPos() {
  if (formation && kind != RETRY_KIND_SLOT) return formation->GetPos();
  return owner ? owner->Pos : TPoint{0, 0};
}

// The formation, when there is one, overrides the reserve flag. The answer decides whether
// searches get a mover, whether SetInnerPath places a lock, and whether arrival also needs a free
// place.
bool CVXPathRetry::IsReservation() { return formation ? !formation->IsPathReady() : (flags & RETRY_RESERVE) != 0; }

void CVXPathRetry::AdvanceStep() {
  // A unit standing for the budget walked nothing of its route.
  if (inner && !(flags & RETRY_DEFERRED)) inner->AdvanceStep();
}

TPoint CVXPathRetry::GetEndPoint() {
  if (inner) return inner->GetEndPoint();
  return owner ? owner->Pos : NO_POINT;
}

i32 CVXPathRetry::GetRemaining() {
  if (!inner) return 0;
  // A route whose success code is not 0 reports 32000 more, so 500 left reads as 32500. Gate
  // distances are compared with the inner route's own value, without this addition.
  return inner->GetRemaining() + (inner->GetSuccess() != 0 ? 32000 : 0);
}

void CVXPathRetry::Cancel() {
  // Clearing the deferred flag makes ServeCarriedRoutes pass over the queued entry, and the
  // cancelled flag makes even an identical later order start a new route.
  flags = (flags | RETRY_CANCELLED) & ~RETRY_DEFERRED;
  if (inner) inner->Cancel();
}

bool CVXPathRetry::SetDestPoint(bool force, i32 x, i32 y, i32 range, i32 minRange, IVXFormPath* newFormation,
                                bool reserve) {
  // Capped before the comparison, so a repeated order with range 1500 matches the stored 999 and
  // keeps its route instead of searching again.
  range = std::min(range, MAX_RANGE);
  if ((flags & (RETRY_CANCELLED | RETRY_FAILED)) || kind != RETRY_KIND_POINT || x != data[0] || y != data[1] ||
      range != data[2] || minRange != minRange0 || newFormation != formation) {
    flags = (flags & ~RETRY_RESERVE) | (reserve ? RETRY_RESERVE : 0);
    kind = RETRY_KIND_POINT;
    // The meaning of data depends on kind: x, y and range for a point; range, minimum range and
    // target handle for an object; sample number, sample end and last checked gate for a slot.
    data[0] = x, data[1] = y, data[2] = range, minRange0 = minRange;
    return StartRoute(newFormation);
  }
  return KeepRoute(force);
}

bool CVXPathRetry::SetDestObject(bool force, CVXMapObj* target, i32 range, i32 minRange, IVXFormPath* newFormation,
                                 bool reserve) {
  range = std::min(std::min(range, MAX_RANGE), MAX_OBJECT_RANGE);
  if ((flags & (RETRY_CANCELLED | RETRY_FAILED)) || kind != RETRY_KIND_OBJECT || target != Target() ||
      range != data[0] || minRange != data[1] || newFormation != formation) {
    flags = (flags & ~RETRY_RESERVE) | (reserve ? RETRY_RESERVE : 0);
    kind = RETRY_KIND_OBJECT;
    data[0] = range, data[1] = minRange, data[2] = target ? target->handle : HANDLE_NONE;
    return StartRoute(newFormation);
  }
  return KeepRoute(force);
}

bool CVXPathRetry::StartRoute(IVXFormPath* newFormation) {
  // Set before GetMoverPos is called, because the start position depends on whether a formation is
  // the mover.
  formation = newFormation;
  // A leftover done flag would make IsDestReached report arrival at once, and a leftover spot flag
  // would deny the new order its one try at a substitute spot.
  flags &= ~(RETRY_CANCELLED | RETRY_FAILED | RETRY_SPOT_TRIED | RETRY_DONE);
  flags |= RETRY_SEARCHING;
  return RecastPathfind(GetMoverPos());
}

bool CVXPathRetry::KeepRoute(bool force) {
  flags &= ~(RETRY_CANCELLED | RETRY_FAILED);
  // Without force, a route that is missing or used up short of the destination is searched again.
  // With force the present route is merely judged by its next gate.
  if (!force && (!inner || inner->GetRemaining() == 0) && !IsDestReached()) {
    flags |= RETRY_SEARCHING;
    return RecastPathfind(GetMoverPos());
  }
  if (!inner) return false;
  const i32 gate = NextGateAhead();
  return gate < 0 || CheckGate(static_cast<size_t>(gate)) == 1;
}

void CVXPathRetry::SetDestSlot(IVXFormPath* newFormation) {
  flags &= ~(RETRY_CANCELLED | RETRY_FAILED | RETRY_DONE | RETRY_DEFERRED);
  kind = RETRY_KIND_SLOT;
  formation = newFormation;
  data[0] = 0, data[1] = -1, data[2] = HANDLE_NONE;
  // The old route led to the earlier destination. No search is made here: FormationStep lays a
  // route once it finds that there is none.
  DestroyLockAndInner();
}

TPoint CVXPathRetry::GetDestPoint() {
  switch (kind) {
    case RETRY_KIND_POINT:
      return {data[0], data[1]};
    case RETRY_KIND_OBJECT:
      if (CVXMapObj* target = Target()) return PathObjMapPos(*target);
      // With the target gone the mover's own position is returned, so a caller sees a destination
      // that asks for no movement.
      return GetMoverPos();
    case RETRY_KIND_SLOT:
      return formation && owner ? formation->GetSamplePoint(*owner) : TPoint{0, 0};
    default:
      return {0, 0};
  }
}

bool CVXPathRetry::IsDeferrable() {
  // ServeCarriedRoutes gets from a queued handle back to a route through the unit's movement path.
  // A route that is not that path could not be found again, so it must not be put off.
  return owner && !formation && (kind == RETRY_KIND_POINT || kind == RETRY_KIND_OBJECT) &&
         PathObjMovementPath(*owner) == this;
}

bool CVXPathRetry::AdmitSearch() {
  // Without a synchronised clock, with nodes left in the window, or for a route that cannot wait,
  // the search goes ahead even if it overspends.
  if (!WorldSyncManager(nullptr) || g_PathBudget.HasRoom() || !IsDeferrable()) return true;
  flags |= RETRY_DEFERRED;
  g_PathBudget.Carry(owner->handle);
  return false;
}

bool CVXPathRetry::StandForBudget(TPoint& point, u32& duration) {
  const ThreadManager* sync = WorldSyncManager(nullptr);
  const u32 now = sync ? sync->CurrentTime : 0;
  point = GetMoverPos();
  // Stands until the window ends: a quarter of the way in, three quarters of WINDOW remain. The
  // result lies between 1 and WINDOW, so the wait is not zero even on the boundary.
  duration = CVXPathBudget::WINDOW - now % CVXPathBudget::WINDOW;
  return true;
}

// True means either that a new route is set or that the search was put off, so callers look at the
// deferred flag before they take a step. False means there is nothing new to walk.
bool CVXPathRetry::RecastPathfind(TPoint from) {
  // The first asking of a window serves the carried routes first; a route
  // among them was answered in its place.
  const bool wasDeferred = (flags & RETRY_DEFERRED) != 0;
  if (RollBudget() && wasDeferred && !(flags & RETRY_DEFERRED)) return servedAnswer;
  // Cleared before IsDestReached is asked, since it answers false for as long as the cancelled or
  // failed flag is set.
  flags &= ~(RETRY_CANCELLED | RETRY_FAILED | RETRY_DEFERRED);
  if (from == NO_POINT) from = GetMoverPos();
  if (IsDestReached()) {
    flags &= ~RETRY_SEARCHING;
    return false;
  }
  TPoint dest{0, 0};
  i32 range = 0, minRange = 0;
  if (kind == RETRY_KIND_POINT) {
    dest = {data[0], data[1]}, range = data[2], minRange = minRange0;
  } else if (kind == RETRY_KIND_OBJECT) {
    CVXMapObj* target = Target();
    if (!target || PathObjHealth(*target) == 0) {
      flags &= ~RETRY_SEARCHING;
      return false;
    }
    dest = PathObjMapPos(*target);
    if (dest == NO_POINT) return false;
    // An object's range counts from edge to edge while the circles lie round its centre: range 50
    // with radii 20 and 30 becomes a circle of 100.
    range = data[0] + GetMoverRadius() + PathObjRadius(*target);
    minRange = data[1];
  } else if (kind == RETRY_KIND_SLOT) {
    TFormationSlot slot;
    if (!formation || !owner || !g_PathObjects->FormationSlot(*owner, slot)) return false;
    dest = slot.point;
    // FormationStep compares this number with the formation's current one to notice that the route
    // was laid for an earlier sample, and uses the end to time the steps.
    data[0] = formation->GetSampleNum();
    data[1] = formation->GetSampleEnd();
    if ((owner->dwFlags & MAPOBJ_HERO) && g_PathObjects->IsDebugMarked(*owner)) {
      char text[96];
      std::snprintf(text, sizeof text, "Hero(form slave):: RecastPathfind - dest: %d,%d\n", dest.x, dest.y);
      g_PathConsole->Print(text);
    }
  } else {
    return false;
  }
  i32 stepSize = FORMATION_STEP;
  if (!(formation && kind != RETRY_KIND_SLOT) && owner) {
    // A unit without a known step length keeps the formation step.
    const i32 ownStep = g_PathObjects->StepSize(*owner);
    if (ownStep > 0) stepSize = ownStep;
  }
  auto path = std::make_unique<CVXSPath>(stepSize);
  // A held answer is no search: the window's nodes need not reach it.
  const bool held = AnswerHeld(from, *path);
  // No route was set, yet the answer is true: the unit still has its destination and stands until
  // a later window serves it.
  if (!held && !AdmitSearch()) {
    flags &= ~RETRY_SEARCHING;
    return true;
  }
  std::vector<TGateEntry> newGates;
  // A search that reserves nothing runs without a mover, and FindPathThroughGates then does not
  // look for a substitute spot.
  CVXMapObj* mover = IsReservation() ? owner : nullptr;
  const i32 radius = GetMoverRadius();
  if (!held) ++g_PathRetrySearches;
  const bool found =
      held ? path->GetPathLeft() != 0 : FindOrShareRoute(dest, range, minRange, from, radius, mover, path, newGates);
  // Kept when every candidate was covered by others and the search gave a
  // route through no gate, or none at all because the ground walls the mover
  // in (it stays where it stands): a found route that missed candidates (a
  // ship for the shore) may find them from a step further on, a route that
  // ended at a gate depends on the gate, and no route among units (an army
  // closing round its target) may open as soon as they move.
  if (!held) {
    NoteFutile(from,
               newGates.empty() && (found ? path->GetSuccess() == PATH_NO_CANDIDATES
                                          : path->GetPathLeft() == 0 && WalledInByGround(g_CurrentMap, from)),
               *path);
  }
  if (found) {
    SetInnerPath(std::move(path));
    // The gates were gathered in a separate list and replace the old ones only along with the
    // route. A failed search thus leaves the old route and its gate distances matching.
    gates = std::move(newGates);
    if (owner) g_PathObjects->OnPathSet(*owner, GetDestPoint());
    flags &= ~RETRY_SEARCHING;
    return true;
  }
  return FailSearch();
}

bool CVXPathRetry::FailSearch() {
  // A formation's route is not marked as failed, so the formation may go on along what remains of
  // the old one.
  if (!formation) flags |= RETRY_FAILED;
  if (owner) g_PathObjects->OnPathSet(*owner, owner->Pos);
  flags &= ~RETRY_SEARCHING;
  if (flags & RETRY_FAILED) {
    TPoint point;
    u32 duration = 0;
    // With the failed flag set this call starts no search, so it cannot come back here; it can
    // only continue a reserving unit's old route.
    return GetNextStep(point, duration);
  }
  return inner && inner->GetRemaining() != 0;
}

bool CVXPathRetry::FindOrShareRoute(TPoint dest, i32 range, i32 minRange, TPoint from, i32 radius,
                                    CVXMapObj* mover, std::unique_ptr<CVXSPath>& path,
                                    std::vector<TGateEntry>& gateList) {
  // A lone unit's walk to the point its group order gave it; a walk in the
  // open goes straight anyway.
  const ThreadManager* sync = WorldSyncManager(nullptr);
  const CVXMap* map = g_CurrentMap;
  // An order of 0 means there is nothing to share. Without the synchronised clock, or for a
  // destination other than a point, that is always the case.
  const u32 order = sync && owner && kind == RETRY_KIND_POINT ? g_SharedRoutes.OrderOf(owner->handle, sync->CurrentTime, dest) : 0;
  TCellWalkResult straight;
  if (order == 0 || !map || formation || PathObjMovementPath(*owner) != this ||
      WalkCellLine(*map, PointCell(from), PointCell(dest), straight)) {
    return FindPathThroughGates(dest, range, minRange, from, radius, mover, path, gateList);
  }
  // The key holds the offset to the destination, not the two places: from (100, 50) to (400, 250)
  // it is (300, 200). Whether the search reserves is part of it, since a mover changes the
  // outcome.
  const CVXSharedRoutes::TKey key{order, {dest.x - from.x, dest.y - from.y}, range, minRange, radius, mover ? 1 : 0};
  if (g_SharedRoutes.Find(*map, sync->CurrentTime, key, from, mover, *path)) {
    // A kept route through a gate is searched afresh: the gates decide it.
    CollectGates(*path, gateList);
    if (gateList.empty()) {
      FoldPathSearch(from, true, *path);
      return true;
    }
    gateList.clear();
    // The points copied from the kept route are removed so that the fresh search below starts from
    // an empty list.
    path->GetPoints().clear();
  }
  // This unit searches; a searched route through no gate, to the very place,
  // as far as the search came towards it, or to the free ground nearest a
  // place that others cover, is kept for the others of its order (not one to
  // a free spot drawn at random near the place: that is this unit's own).
  const u32 before = flags;
  const bool found = FindPathThroughGates(dest, range, minRange, from, radius, mover, path, gateList);
  // Masking with the earlier flags leaves those that this very call has set, so a substitute tried
  // before does not count against the present route.
  if (found && gateList.empty() && !(flags & ~before & (RETRY_SUBSTITUTE | RETRY_SPOT_TRIED)) &&
      g_PathSearchResult.expanded > 0) {
    g_SharedRoutes.Add(sync->CurrentTime, key, *path);
  }
  return found;
}

CVXFutileSearches::TKey CVXPathRetry::FutileKey() const {
  // The fields are those of a point destination, so both users check the kind before they build
  // the key.
  return {owner ? owner->handle : HANDLE_NONE, {data[0], data[1]}, data[2], minRange0};
}

bool CVXPathRetry::AnswerHeld(TPoint from, CVXSPath& path) {
  const ThreadManager* sync = WorldSyncManager(nullptr);
  u32 expanded = 0;
  if (!sync || kind != RETRY_KIND_POINT || !IsDeferrable() ||
      !g_FutileSearches.Answer(sync->CurrentTime, FutileKey(), from, path.GetPoints(), expanded)) {
    return false;
  }
  // The search's route folded into the pathfinder word as the search
  // would have; no node is expanded, so the window spends none.
  g_PathSearchResult.expanded = 0;
  path.SetSuccess(PATH_NO_CANDIDATES);
  // The store supplies points alone, so the success code and the length are filled in before
  // GetPathLeft is read.
  path.ComputeLength();
  FoldPathSearch(from, path.GetPathLeft() != 0, path);
  return true;
}

void CVXPathRetry::NoteFutile(TPoint from, bool missed, const CVXSPath& path) {
  const ThreadManager* sync = WorldSyncManager(nullptr);
  if (!sync || kind != RETRY_KIND_POINT || !IsDeferrable()) return;
  // A unit off its ground (aboard a ship on the water) is carried on: its
  // next asking may find what this one did not.
  const CVXMap* map = g_CurrentMap;
  const bool onGround = map && from.IsInRect(map->GetBounds()) && !map->IsPassBlocked(from.x, from.y);
  if (missed && onGround) {
    g_FutileSearches.Keep(sync->CurrentTime, FutileKey(), from, path.GetPoints(), g_PathSearchResult.expanded);
  } else {
    // Any other outcome drops what was held for this unit, so an older answer is not given after
    // the situation has changed.
    g_FutileSearches.Forget(owner->handle);
  }
}

void CVXPathRetry::SetInnerPath(std::unique_ptr<CVXSPath> path) {
  DestroyLockAndInner();
  // Read now, because the path is moved into the member below.
  const TPoint end = path->GetEndPoint();
  if (owner) {
    inner = std::make_unique<CVXPathCoop>(std::move(path), owner);
  } else {
    inner = std::move(path);
  }
  // Whoever reserves gets a lock at the route's end. The earlier lock went with the old route
  // above, so a route has one lock at most.
  if (IsReservation() && owner && g_CurrentMap) {
    CVXScriptClass* cls = g_SCRegistry ? g_SCRegistry->FindClass("DestLock") : nullptr;
    lock = new CVXDestLock(cls, end, owner);
    lock->SetRoute(this);
    lock->InitMaxScripts();
  }
}

void CVXPathRetry::CollectGates(CVXSPath& route, std::vector<TGateEntry>& out) {
  out.clear();
  std::vector<CVXMapObj*> all;
  g_PathGates->Gates(all);
  const i32 remaining = std::max(route.GetRemaining(), 0);
  for (CVXMapObj* gate : all) {
    i32 length = 0;
    TPoint a, b;
    if (!g_PathGates->PassPoints(*gate, a, b) || !SPathCrossesSegment(route, a, b, length)) continue;
    length = std::clamp(length, 0, remaining);
    // A gate is stored as the length still left when it is reached: 300 along a route of 1000
    // gives 700. This compares directly with the inner route's shrinking remainder, so no entry
    // needs updating on the way.
    out.push_back({gate, remaining - length});
  }
  // Equal distances keep the map's order.
  std::stable_sort(out.begin(), out.end(), [](const TGateEntry& a, const TGateEntry& b) { return a.second > b.second; });
}

bool CVXPathRetry::FindPathThroughGates(TPoint dest, i32 range, i32 minRange, TPoint from, i32 radius,
                                        CVXMapObj* mover, std::unique_ptr<CVXSPath>& path,
                                        std::vector<TGateEntry>& gateList) {
  PathSearchResetAroundPoint(dest.x, dest.y, range, mover);
  AddDestCircles(dest, range, minRange);
  bool found = Search(from, radius, mover, *path);
  if (!found) {
    // A substitute spot is sought only for a reserving mover whose search ended with no candidates
    // left, and once for an order, since StartRoute clears the tried flag.
    if (!mover || path->GetSuccess() != PATH_NO_CANDIDATES) return false;
    if (flags & (RETRY_SPOT_TRIED | RETRY_SUBSTITUTE)) return false;
    flags |= RETRY_SPOT_TRIED;
    const TPoint spot = FindFreeSpotNear(*mover, dest.x, dest.y);
    // The spot must bring the mover more than 200 nearer: from 700 away a spot at 450 is taken,
    // while one at 500 gains exactly 200 and is refused.
    if (spot == NO_POINT || Distance(GetMoverPos(), dest) - Distance(spot, dest) <= 200) return false;
    PathSearchResetAroundPoint(spot.x, spot.y, 0, mover);
    PathDestAddPoint(spot.x, spot.y);
    found = Search(from, radius, mover, *path);
    flags |= RETRY_SUBSTITUTE;
    if (!found) return false;
  }
  CollectGates(*path, gateList);
  // A slot route keeps its gate list but is not led round gates; FormationStep deals with them as
  // the member walks.
  if (kind == RETRY_KIND_SLOT) return found;
  if (gateList.empty() || (flags & RETRY_IGNORE_GATES)) return true;
  CVXMapObj* player = owner;
  if (formation && kind != RETRY_KIND_SLOT && formation->GetLeader()) player = formation->GetLeader();
  i32 hostileOnRoute = 0;
  for (const TGateEntry& g : gateList) hostileOnRoute += IsHostileGate(*g.first, player) ? 1 : 0;
  // Gates of the mover's own side or its allies do not call for a detour, so the first route
  // stands.
  if (hostileOnRoute == 0) return true;

  std::vector<CVXMapObj*> all, blocked;
  g_PathGates->Gates(all);
  for (CVXMapObj* gate : all) {
    if (!IsHostileGate(*gate, player)) continue;
    // Hostile gates are blocked for a second search that looks for a way round. Left passable are
    // those fully open, and those in state 3 within 1500 of the start.
    if (g_PathGates->IsFullyOpen(*gate)) continue;
    if (g_PathGates->State(*gate) == 3 && Distance(gate->Pos, from) <= 1500) continue;
    if (g_Pathfinder) g_Pathfinder->BlockGate(*gate);
    blocked.push_back(gate);
  }
  const auto restore = [&] {
    for (auto it = blocked.rbegin(); it != blocked.rend(); ++it) {
      if (g_Pathfinder) g_Pathfinder->RestoreGate(**it);
    }
  };
  auto second = std::make_unique<CVXSPath>(path->GetStepLength());
  PathSearchResetAroundPoint(dest.x, dest.y, range, mover);
  AddDestCircles(dest, range, minRange);
  const bool againFound = Search(from, radius, mover, *second);
  // Done before any of the returns below, or the blocks meant for this one search would stay for
  // the searches of other movers.
  restore();
  // On a short route with one hostile gate, an incomplete detour does not replace the first route.
  // That route is accepted only while its first gate is more than 210 away: a gate of radius 100
  // whose centre is 300 off leaves 200 and is refused.
  if (path->GetRemaining() <= 1300 && hostileOnRoute == 1) {
    if (second->GetSuccess() != 0) {
      return DistanceToObject(*gateList.front().first, from) > 210;
    }
    CollectGates(*second, gateList);
    path = std::move(second);
    return againFound;
  }
  // In the other cases the detour replaces the first route even when it was not found, and the
  // gate list is made to match it.
  path = std::move(second);
  if (againFound) {
    CollectGates(*path, gateList);
  } else {
    gateList.clear();
  }
  return againFound;
}

i32 CVXPathRetry::NextGateAhead() {
  if (!inner) return -1;
  const i32 remaining = inner->GetRemaining();
  for (size_t i = 0; i < gates.size(); ++i) {
    // Entries above the remainder have been passed already. With gates at 700 and 200 and 500 left
    // to walk, index 1 is next.
    if (gates[i].second <= remaining) return static_cast<i32>(i);
  }
  return -1;
}

// Answers 3 for a gate that bars the way and 1 for going on, which includes a missing route and an
// index past the list.
i32 CVXPathRetry::CheckGate(size_t index) {
  if (index >= gates.size() || !inner) return 1;
  CVXMapObj& gate = *gates[index].first;
  const i32 d = inner->GetRemaining() - gates[index].second;
  const i32 e = std::max(GetMoverRadius(), (formation && kind != RETRY_KIND_SLOT) ? 275 : 0);
  // A gate is judged only from near by: a unit of radius 20 starts to care at 230, a formation at
  // 485 or more, so one that is shut now may have changed by then.
  if (d > e + 210) return 1;
  CVXMapObj* player = owner;
  if (formation && kind != RETRY_KIND_SLOT && formation->GetLeader()) player = formation->GetLeader();
  const char* command = g_PathGates->CommandName(gate);
  const bool inWay = IsHostileGate(gate, player) || (command && command[0] == 'c') ||
                     g_PathGates->HoldWord(gate) != 0;
  const bool passable = g_PathGates->IsPassable(gate);
  const bool opening = g_PathGates->TargetState(gate) == 1;
  // All three must hold to stop the mover; a gate already on its way to state 1 is walked towards.
  return (inWay && !passable && !opening) ? 3 : 1;
}

bool CVXPathRetry::IsDestReached() {
  if (flags & (RETRY_CANCELLED | RETRY_FAILED)) return false;
  if (flags & RETRY_DONE) return true;
  const auto inRange = [&](i32 d, i32 minR, i32 maxR) {
    if (d < minR || d > maxR) return false;
    // Being in range is enough unless the mover reserves its place; then the ground must also be
    // free, so a unit standing among others keeps looking.
    if (!IsReservation() || !owner) return true;
    const TPoint pos = GetMoverPos();
    return IsDestinationFree(owner, pos.x, pos.y, GetMoverRadius());
  };
  if (kind == RETRY_KIND_POINT) return inRange(Distance(GetMoverPos(), {data[0], data[1]}), minRange0, data[2]);
  if (kind == RETRY_KIND_OBJECT) {
    CVXMapObj* target = Target();
    if (!target || PathObjHealth(*target) == 0) return false;
    // Measured from edge to edge like the ordered range: centres 120 apart with radii 20 and 30
    // give 70.
    const i32 d = Distance(GetMoverPos(), PathObjMapPos(*target)) - (GetMoverRadius() + PathObjRadius(*target));
    return inRange(d, data[1], data[0]);
  }
  TFormationSlot slot;
  // While the formation's path is ready further samples may follow, so standing on the slot counts
  // as arrival only when it is not.
  if (kind == RETRY_KIND_SLOT && formation && !formation->IsPathReady() && owner &&
      g_PathObjects->FormationSlot(*owner, slot)) {
    return owner->GetCurrentPos() == slot.point;
  }
  return false;
}

bool CVXPathRetry::IsTargetMoved() {
  if (kind != RETRY_KIND_OBJECT) return false;
  CVXMapObj* target = Target();
  if (!target || PathObjHealth(*target) == 0) return true;
  // Members of squads above 24 that hold a formation do not search anew for a moving target.
  if (owner && g_PathObjects->SquadSize(*owner) > 24 && g_PathObjects->FormationWord(*owner) != NO_FORMATION) {
    return false;
  }
  if (!inner) return false;
  const TPoint end = inner->GetEndPoint();
  const i32 h = Distance(GetMoverPos(), end);
  const i32 b = Distance(PathObjMapPos(*target), end);
  // A new search waits until the mover is nearer to the route's end than the target's lead. With
  // the target 600 from the end, radii 30 and 20 and range 100, it starts within 450 of the end,
  // so a distant mover does not search for every move of its target.
  return h < b - PathObjRadius(*target) - data[0] - GetMoverRadius();
}

bool CVXPathRetry::StepThroughGates(TPoint& point, u32& duration) {
  const i32 gate = NextGateAhead();
  if (gate >= 0 && CheckGate(static_cast<size_t>(gate)) == 3) return false;
  return inner && inner->GetNextStep(point, duration);
}

bool CVXPathRetry::GetNextStep(TPoint& point, u32& duration) {
  // Turned away by the budget: asks again, and stands while turned away.
  const auto turnedAway = [&] { return (flags & RETRY_DEFERRED) != 0; };
  if (turnedAway()) {
    (void)RecastPathfind(NO_POINT);
    if (turnedAway()) return StandForBudget(point, duration);
  }
  if (flags & (RETRY_CANCELLED | RETRY_FAILED)) {
    // A reserving unit that was stopped walks on along its old route until it stands on passable
    // ground that is free, so it does not halt on top of others.
    if (IsReservation() && owner && inner) {
      const TPoint pos = GetMoverPos();
      // The bounds first: the grid has no cells off the map.
      if (g_CurrentMap && pos.IsInRect(g_CurrentMap->GetBounds()) && !g_CurrentMap->IsPassBlocked(pos.x, pos.y) &&
          IsDestinationFree(owner, pos.x, pos.y, PathObjRadius(*owner))) {
        return false;
      }
      return StepThroughGates(point, duration);
    }
    return false;
  }
  if (flags & RETRY_RECAST) {
    // Cleared before the search, so one mark leads to one recast.
    flags &= ~RETRY_RECAST;
    RecastPathfind(GetMoverPos());
    if (turnedAway()) return StandForBudget(point, duration);
  }
  if (IsDestReached()) return false;
  if (kind == RETRY_KIND_SLOT) return FormationStep(point, duration);
  // A dead or missing target ends an object destination.
  if (kind == RETRY_KIND_OBJECT && (!Target() || PathObjHealth(*Target()) == 0)) return false;
  if (!inner && !RecastPathfind(NO_POINT)) return false;
  if (turnedAway()) return StandForBudget(point, duration);
  if (IsTargetMoved()) {
    RecastPathfind(NO_POINT);
    if (turnedAway()) return StandForBudget(point, duration);
  }
  if (inner && inner->GetNextStep(point, duration)) {
    const i32 gate = NextGateAhead();
    // The step is withheld while the next gate bars the way. One new search is tried, and its
    // route is checked against its own gates before a step is given.
    if (gate >= 0 && CheckGate(static_cast<size_t>(gate)) == 3) {
      if (!RecastPathfind(NO_POINT)) return false;
      if (turnedAway()) return StandForBudget(point, duration);
      return StepThroughGates(point, duration);
    }
    return true;
  }
  // The route ran out short of the destination, for instance because it ended at a partial result,
  // so another search continues from here.
  if (!IsDestReached() && RecastPathfind(NO_POINT)) {
    if (turnedAway()) return StandForBudget(point, duration);
    const i32 gate = NextGateAhead();
    if (gate >= 0 && CheckGate(static_cast<size_t>(gate)) == 3) return false;
    flags &= ~RETRY_SUBSTITUTE;
    return inner && inner->GetNextStep(point, duration);
  }
  flags &= ~RETRY_SUBSTITUTE;
  return false;
}

bool CVXPathRetry::FormationStep(TPoint& point, u32& duration) {
  TFormationSlot firstSlot;
  if (!formation || !owner || !g_PathObjects->FormationSlot(*owner, firstSlot)) return false;
  formation->UpdateMinSpeed(true);
  const auto slotPoint = [&] {
    TFormationSlot slot;
    (void)g_PathObjects->FormationSlot(*owner, slot);
    return slot.point;
  };
  const auto recastFailed = [&] {
    if (RecastPathfind(NO_POINT)) return false;
    // When no further samples are due, a member that cannot get a route is marked done, and
    // IsDestReached then reports arrival instead of having it search at every step.
    if (!formation->IsPathReady()) flags |= RETRY_DONE;
    return true;
  };
  if (!inner) {
    if (!formation->HasSample() && !formation->CreateNextSample()) return false;
    if (owner->Pos != slotPoint() && recastFailed()) return false;
  }
  // The formation has moved on to another sample since this route was laid. A member already on
  // its slot needs no route, so the old one is dropped.
  if (data[0] != formation->GetSampleNum()) {
    if (owner->Pos == slotPoint()) {
      DestroyLockAndInner();
    } else if (recastFailed()) {
      return false;
    }
  }
  u32 stepTime = g_PathObjects->StepTime(*owner);
  i32 round = 0;
  for (; round < 100; ++round) {
    bool found = false;
    if (inner) {
      TPoint p;
      u32 d = stepTime;
      found = inner->GetNextStep(p, d);
      // A step that leads to the present position is a pause in the route and is handed on with
      // its own duration.
      if (found && p == owner->Pos) {
        point = p, duration = d;
        return true;
      }
    }
    const bool complete = formation->IsPathReady();
    // When little of the route is left, the next sample is taken early so that the member does not
    // halt at every sample. With a step time of 400 the limit is 333.
    if (complete && inner && inner->GetRemaining() > static_cast<i32>(stepTime / 2 + 133)) break;
    if (!complete && found) break;
    if (!complete) {
      // The last sample is walked out, so the member turns to face the formation's direction and
      // is done.
      const TPoint dir = formation->GetDirection();
      owner->SetDirection(dir.x, dir.y);
      flags |= RETRY_DONE;
      return false;
    }
    if (!formation->CreateNextSample()) return false;
    if (owner->Pos == slotPoint()) {
      DestroyLockAndInner();
    } else if (recastFailed()) {
      return false;
    }
  }
  // Leaving by break keeps round below 100, so this value shows that the rounds ran out.
  if (round == 100) {
    g_PathConsole->Print("CVXPathObjRetry::EndlessLoop() - the formation step found no step in 100 rounds");
  }
  if (!inner) return false;
  const i32 ahead = NextGateAhead();
  const bool blockedAhead = ahead >= 0 && CheckGate(static_cast<size_t>(ahead)) != 1;
  // The gate is recorded on the formation, so the other members read it too, even when their own
  // routes do not meet it yet.
  if (blockedAhead) formation->SetGateInWay(gates[static_cast<size_t>(ahead)].first->handle);
  const THandle inWay = formation->GetGateInWay();
  // data[2] remembers the last gate examined, so the test of the walls below runs once for a gate
  // and not at every step.
  if (inWay != HANDLE_NONE && inWay != 0 && inWay != static_cast<THandle>(data[2] & 0xFFFF)) {
    data[2] = inWay;
    // A gate that parts the member from its leader (one inside its walls,
    // the other outside) ends the member's place in the formation.
    CVXMapObj* gate = ObjectCast<CVXMapObj>(HandleGet(inWay));
    CVXMapObj* leader = formation->GetLeader();
    if (gate && leader && g_PathGates->IsOutsideWalls(*gate, *leader) != g_PathGates->IsOutsideWalls(*gate, *owner)) {
      g_PathObjects->LeaveFormation(*owner);
      return false;
    }
  }
  if (blockedAhead) {
    g_PathObjects->ClearUnitFlags(*owner, UNIT_FLAG_GATE_WAIT);
    return false;
  }
  if (!inner->GetNextStep(point, duration)) return false;
  // The time left until the sample ends, in game time.
  const ThreadManager* sync = WorldSyncManager(nullptr);
  const u32 now = sync ? sync->CurrentTime : 0;
  // Subtracted as unsigned and then read as signed, so the difference stays right across a wrap of
  // the clock; it is zero or negative once the sample has ended.
  const i32 d = static_cast<i32>(static_cast<u32>(data[1]) - now);
  const i32 b = inner->GetRemaining() - (formation->IsPathReady() ? 133 : 0);
  u32 dur = 1;
  // Spreads the time left over the route left: 2000 to go, a step time of 400 and 1000 of route
  // give 800. With no time or no route left the duration stays 1 and is raised by the limits
  // below.
  if (d > 0 && b > 0) dur = static_cast<u32>(static_cast<i64>(d) * stepTime / b);
  i32 p = 1, q = 1;
  formation->GetSpeed(p, q);
  const i32 wanted = static_cast<i32>(std::min<u32>(dur, INT32_MAX));
  // The same speed serves for both limits, so a member may hurry or lag only within the band
  // around the formation's pace.
  dur = static_cast<u32>(ClampFormationStep(inner->GetStepLength(), wanted, p, q, p, q));
  // A step ending within 100 of the sample's end is fitted to it: 800 with 850 left becomes 850,
  // leaving no scrap of time over.
  if (d > 0 && std::abs(static_cast<i64>(dur) - d) < 100) dur = static_cast<u32>(d);
  duration = dur;
  return true;
}

TPoint CVXPathRetry::FindFreeSpotNear(CVXMapObj& mover, i32 x, i32 y) {
  // Members of squads above 10 that hold a formation get no substitute spot.
  if (g_PathObjects->SquadSize(mover) > 10 && g_PathObjects->FormationWord(mover) != NO_FORMATION) return NO_POINT;
  CVXMap* map = g_CurrentMap;
  if (!map) return NO_POINT;
  // Integer sines, so that every machine picks the same spot.
  const i32 degrees = PathSyncRandom(0, 359);
  const i32 r = PathObjRadius(mover);
  // The sines are scaled by 65536, so radius 40 at 90 degrees gives a step of (40, 0): one radius
  // along a random direction.
  const TPoint step{static_cast<i32>(static_cast<i64>(r) * SinDegrees16(degrees) / 65536),
                    static_cast<i32>(static_cast<i64>(r) * CosDegrees16(degrees) / 65536)};
  TPoint p{x, y};
  // Tries the wanted place itself first and then up to 39 more along one straight line, giving up
  // where the line leaves the map.
  for (i32 i = 0; i < 40 && p.IsInRect(map->GetBounds()); ++i, p = p.Add(step)) {
    if (!map->IsPassBlocked(p.x, p.y) && IsDestinationFree(&mover, p.x, p.y, r)) return p;
  }
  return NO_POINT;
}

void CVXPathRetry::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection scope(stream, "VXPathRetry");
    CVXPersistTag tag(stream, "properties");
    // One routine both saves and loads, so the order of the calls is the format. The kind comes
    // first because it decides which fields follow.
    stream.PersistInt(kind, "kind");
    stream.PersistUInt(flags, "flags");
    if (kind == RETRY_KIND_POINT) {
      stream.PersistInt(data[0], "destx");
      stream.PersistInt(data[1], "desty");
      stream.PersistInt(data[2], "range");
      stream.PersistInt(minRange0, "minrange");
    } else if (kind == RETRY_KIND_OBJECT) {
      stream.PersistInt(data[0], "range");
      stream.PersistInt(data[1], "minrange");
      // The handle passes through the stream as 16 bits and is widened back into data, which
      // matches the mask used by Target.
      u16 handle = static_cast<u16>(data[2]);
      stream.PersistUShort(handle, "dest_handle");
      data[2] = handle;
    } else if (kind == RETRY_KIND_SLOT) {
      stream.PersistInt(data[0], "sample_num");
      stream.PersistInt(data[1], "sample_end");
      u16 handle = static_cast<u16>(data[2]);
      stream.PersistUShort(handle, "gate_checked");
      data[2] = handle;
    } else if (kind != RETRY_KIND_NONE) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
  }
  i32 count = static_cast<i32>(gates.size());
  stream.PersistInt(count, "gatescount");
  if (stream.loading) {
    // The count is checked before the list is sized by it, so a damaged stream fails here and not
    // in a huge allocation.
    if (count < 0 || count > 65536) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u64>(count), 5);
    gates.assign(static_cast<size_t>(count), TGateEntry{nullptr, 0});
  }
  for (TGateEntry& g : gates) {
    PersistObjPointer(g.first, stream, "gate");
    // A missing object or one that is no gate is refused at loading, because CheckGate uses the
    // entry without testing it.
    if (stream.loading && (!g.first || !g_PathGates->IsGate(*g.first))) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    stream.PersistInt(g.second, "dist");
  }
  {
    CVXPersistSection scope(stream, "path_media");
    PersistOwnedPointer(inner, stream, "path");
  }
  {
    CVXPersistSection scope(stream, "dstlock");
    CVXDestLock* held = lock;
    PersistObjPointer(held, stream, "path");
    if (stream.loading) {
      lock = held;
      // The lock's link back to its route is set again here, as SetInnerPath does for a new lock.
      if (lock) lock->SetRoute(this);
    }
  }
  CVXPersistSection scope(stream, "owner");
  PersistObjPointer(owner, stream, "owner");
  // The formation is not part of the stream. Until a destination call supplies it again, a loaded
  // slot route gives no steps, because FormationStep needs it.
  if (stream.loading) formation = nullptr;
}
