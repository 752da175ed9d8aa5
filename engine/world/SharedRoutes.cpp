/*
 * Spares units repeated path searches by keeping earlier results and answering from them. A group
 * order takes a number from BeginGroupOrder and records each unit's target with NoteGroupMember;
 * OrderOf later turns a unit and its target back into that number, which is part of the key for
 * Find and Add. Add stores a searched route, and Find shifts it to another start and tests it
 * against the map before giving it out. The futile searches are a separate memory with one entry
 * per unit, written by Keep and read by Answer. Both memories are saved, and their expiry and
 * selection order decide which routes units take.
 */
#include "engine/world/SharedRoutes.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ThreadManager.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/WorldLoadState.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/SyncGuard.h"

CVXSharedRoutes g_SharedRoutes;
CVXFutileSearches g_FutileSearches;

namespace {

// Distances are only compared, so the square root is left out; the products are formed in 64 bits.
i64 ShiftSquared(TPoint a, TPoint b) {
  const i64 dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The kept route moved by `shift` into `out`: false when a point leaves the
// map or a moved segment crosses a blocked cell or a corner wall.
bool MoveRoute(const CVXMap& map, const std::vector<TPoint>& points, TPoint shift, std::vector<TPoint>& out) {
  out.clear();
  const TRect& bounds = map.GetBounds();
  for (const TPoint& p : points) {
    const TPoint moved{p.x + shift.x, p.y + shift.y};
    if (!moved.IsInRect(bounds)) return false;
    // The first point has no segment before it, so only its bounds are tested. On a refusal `out`
    // keeps the points moved so far, and the caller must discard them.
    if (!out.empty()) {
      TCellWalkResult walk;
      if (!WalkCellLine(map, PointCell(out.back()), PointCell(moved), walk)) return false;
    }
    out.push_back(moved);
  }
  return true;
}

// The kept route through its own turning points from `from` to its end
// moved by `shift`: false when the first or last leg is not clear.
bool ThroughCorners(const CVXMap& map, const std::vector<TPoint>& points, TPoint from, TPoint shift,
                    std::vector<TPoint>& out) {
  out.clear();
  // At least one turning point is needed between start and end. With exactly three points,
  // points[1] and points[size - 2] are the same corner and both legs meet there.
  if (points.size() < 3) return false;
  const TPoint end{points.back().x + shift.x, points.back().y + shift.y};
  if (!end.IsInRect(map.GetBounds())) return false;
  TCellWalkResult first, last;
  // Only the two new legs are walked; the legs between the corners stay where the search put them
  // and are not tested again.
  if (!WalkCellLine(map, PointCell(from), PointCell(points[1]), first) ||
      !WalkCellLine(map, PointCell(points[points.size() - 2]), PointCell(end), last)) {
    return false;
  }
  out.push_back(from);
  out.insert(out.end(), points.begin() + 1, points.end() - 1);
  out.push_back(end);
  return true;
}

// Whether a route of `length` is not much longer than the straight move from
// `from`: a kept route of a detour is no route for a member that could walk
// nearly straight.
bool ShortEnough(i32 length, TPoint from, TPoint move) {
  const i64 straight = PointDistance(from, {from.x + move.x, from.y + move.y});
  // Both sides are scaled by 100 to stay in whole numbers. A straight move of 200 gives 200 * 150
  // + 6400 = 36400, so a route up to 364 long passes; a move of 0 still allows 64.
  return static_cast<i64>(length) * 100 <=
         straight * CVXSharedRoutes::MAX_DETOUR_PERCENT + CVXSharedRoutes::DETOUR_SLACK * 100;
}

}  // namespace

u32 CVXSharedRoutes::BeginOrder(u32 now) {
  // The subtraction is unsigned, so a target noted later than `now` wraps to a huge age and is
  // dropped as well.
  std::erase_if(members, [now](const auto& entry) { return now - entry.second.time >= ORDER_LIFETIME; });
  // 0 means "no order" to NoteMember and OrderOf, so the counter skips it when it wraps.
  if (++lastOrder == 0) lastOrder = 1;
  return lastOrder;
}

void CVXSharedRoutes::NoteMember(u32 order, u32 now, THandle unit, TPoint dest) {
  if (order == 0 || unit == HANDLE_NONE) return;
  members[unit] = {order, now, dest};
}

u32 CVXSharedRoutes::OrderOf(THandle unit, u32 now, TPoint dest) const {
  const auto it = members.find(unit);
  // Comparing the target is what ends sharing once the unit has been sent elsewhere: the entry
  // itself stays until it expires or is replaced.
  if (it == members.end() || it->second.dest != dest || now - it->second.time >= ORDER_LIFETIME) return 0;
  return it->second.order;
}

u32 BeginGroupOrder(size_t members) {
  const ThreadManager* sync = WorldSyncManager(nullptr);
  return sync && members > 1 ? g_SharedRoutes.BeginOrder(sync->CurrentTime) : 0;
}

void NoteGroupMember(u32 order, THandle unit, TPoint dest) {
  const ThreadManager* sync = WorldSyncManager(nullptr);
  if (sync) g_SharedRoutes.NoteMember(order, sync->CurrentTime, unit, dest);
}

void CVXSharedRoutes::Expire(u32 now) {
  // A route used later than `now` (a time from before a load) stays.
  std::erase_if(routes, [now](const TRoute& r) { return now > r.used && now - r.used > LIFETIME; });
}

bool CVXSharedRoutes::Find(const CVXMap& map, u32 now, const TKey& key, TPoint from, CVXMapObj* mover,
                           CVXSPath& path) {
  Expire(now);
  // The nearest kept route first; of equal ones the earliest kept.
  TRoute* best = nullptr;
  i64 bestShift = 0;
  for (TRoute& r : routes) {
    if (!(r.key == key) || r.points.empty()) continue;
    const TPoint start = r.points.front();
    // The limit holds for each axis separately, so a diagonal shift may be longer than MAX_SHIFT.
    if (std::abs(from.x - start.x) > MAX_SHIFT || std::abs(from.y - start.y) > MAX_SHIFT) continue;
    const i64 shift = ShiftSquared(from, start);
    // The strict comparison keeps the earlier route on a tie. `best` points into `routes`, so
    // nothing may add or erase routes from here until its last use below.
    if (!best || shift < bestShift) best = &r, bestShift = shift;
  }
  if (!best) return false;
  const TPoint start = best->points.front();
  std::vector<TPoint>& out = path.GetPoints();
  const TPoint shift{from.x - start.x, from.y - start.y};
  // Only the nearest route is tried; if both ways fail, the caller has to search. ThroughCorners
  // clears `out` first, which removes what a failed MoveRoute left.
  if (!MoveRoute(map, best->points, shift, out) && !ThroughCorners(map, best->points, from, shift, out)) {
    out.clear();
    return false;
  }
  const TPoint end = out.back();
  path.ComputeLength();
  // Needs the length computed just above. Without a mover the end is not tested for being free.
  if (!ShortEnough(path.GetRemaining(), from, key.move) ||
      (mover && !IsDestinationFree(mover, end.x, end.y, key.radius))) {
    out.clear();
    // Computed again so that the length matches the emptied points.
    path.ComputeLength();
    return false;
  }
  path.SetSuccess(best->success);
  // Taking a route restarts its LIFETIME and also protects it from eviction in Add.
  best->used = now;
  ++taken;
  return true;
}

void CVXSharedRoutes::Add(u32 now, const TKey& key, CVXSPath& path) {
  const std::vector<TPoint>& points = path.GetPoints();
  // PersistRoute refuses the same sizes on loading, so these limits must change together or a
  // saved route could fail to load.
  if (points.size() < 2 || points.size() > MAX_POINTS) return;
  Expire(now);
  if (routes.size() >= MAX_ROUTES) {
    // The longest unused goes (of equal ones the earliest kept).
    const auto oldest = std::min_element(routes.begin(), routes.end(), [now](const TRoute& a, const TRoute& b) {
      // The "smallest" element is the one with the greatest age: at now = 1000, a route used at
      // 400 (age 600) goes before one used at 900 (age 100). A use time later than `now` wraps to
      // a huge age and goes first.
      return now - a.used > now - b.used;
    });
    routes.erase(oldest);
  }
  routes.push_back({key, now, path.GetSuccess(), points});
  ++kept;
}

void CVXSharedRoutes::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "SharedRoutes");
  // Read before the routes and members, because their order numbers are checked against it.
  stream.PersistUInt(lastOrder, "lastorder");
  u32 count = static_cast<u32>(routes.size());
  stream.PersistUInt(count, "count");
  if (!stream.loading) {
    for (TRoute& r : routes) PersistRoute(stream, r);
    PersistMembers(stream);
    return;
  }
  routes.clear();
  members.clear();
  try {
    if (count > MAX_ROUTES) throw CVXPersistException(ERR_INVALIDFORMAT);
    // 36 matches nine four-byte values per route: seven of the key, "used" and the point count.
    // "success" is not counted, since older saves lack it.
    stream.CheckCount(count, 36);
    routes.resize(count);
    for (TRoute& r : routes) {
      PersistRoute(stream, r);
      if (r.key.order == 0 || r.key.order > lastOrder) throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    PersistMembers(stream);
  } catch (const CVXPersistException&) {
    // A failed load leaves no half-read routes or members behind, and the caller still gets the
    // exception.
    Reset();
    throw;
  }
}

void CVXSharedRoutes::PersistMembers(CVXPersistStream& stream) {
  u32 count = static_cast<u32>(members.size());
  stream.PersistUInt(count, "members");
  // One list of fields serves both directions, so writing and reading cannot drift apart in order.
  const auto fields = [&stream](THandle& unit, TMember& m) {
    stream.PersistUShort(unit, "unit");
    stream.PersistUInt(m.order, "order");
    stream.PersistUInt(m.time, "time");
    stream.PersistInt(m.dest.x, "destx");
    stream.PersistInt(m.dest.y, "desty");
  };
  if (!stream.loading) {
    for (auto& [unit, m] : members) {
      // Map keys are const while the stream takes a reference it may write to, hence the copy.
      THandle handle = unit;
      fields(handle, m);
    }
    return;
  }
  if (count > 0x10000) throw CVXPersistException(ERR_INVALIDFORMAT);
  // 18 is the two-byte handle plus four four-byte values.
  stream.CheckCount(count, 18);
  for (u32 n = 0; n < count; ++n) {
    THandle handle = HANDLE_NONE;
    TMember m;
    fields(handle, m);
    // In handle order, each once, as they were written; an order given.
    if (handle == HANDLE_NONE || m.order == 0 || m.order > lastOrder ||
        (!members.empty() && handle <= members.rbegin()->first)) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    members.emplace_hint(members.end(), handle, m);
  }
}

void CVXSharedRoutes::PersistRoute(CVXPersistStream& stream, TRoute& r) {
  stream.PersistUInt(r.key.order, "order");
  stream.PersistInt(r.key.move.x, "movex");
  stream.PersistInt(r.key.move.y, "movey");
  stream.PersistInt(r.key.range, "range");
  stream.PersistInt(r.key.minRange, "minrange");
  stream.PersistInt(r.key.radius, "radius");
  stream.PersistInt(r.key.reserve, "reserve");
  stream.PersistUInt(r.used, "used");
  if (!stream.loading || g_SavedGameVersion >= SHARED_ROUTE_STATUS_SAVE_VERSION) {
    stream.PersistInt(r.success, "success");
    // Runs on saving too, so a route with an invalid status stops the save rather than producing a
    // file that cannot be loaded.
    if (r.success < PATH_REACHED || r.success > PATH_MISSED) throw CVXPersistException(ERR_INVALIDFORMAT);
  } else {
    r.success = PATH_REACHED;
  }
  u32 points = static_cast<u32>(r.points.size());
  stream.PersistUInt(points, "points");
  if (stream.loading) {
    if (points < 2 || points > MAX_POINTS) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(points, 8);
    // Sized before the loop below, which then fills the points on loading and writes them on
    // saving.
    r.points.resize(points);
  }
  for (TPoint& p : r.points) {
    stream.PersistInt(p.x, "x");
    stream.PersistInt(p.y, "y");
  }
}

namespace {

// The unit is not compared, because callers have already looked the memo up by its handle.
bool SameSearch(const TSearchMemo& s, const CVXFutileSearches::TKey& key, TPoint from) {
  return s.dest == key.dest && s.range == key.range && s.minRange == key.minRange && s.from == from;
}

}  // namespace

bool CVXFutileSearches::Answer(u32 now, const TKey& key, TPoint from, std::vector<TPoint>& points,
                               u32& expanded) const {
  const auto it = searches.find(key.unit);
  // A memo kept at 1000 with a hold of 900 answers up to 1899; at 1900 the unit searches again. On
  // false the output arguments are untouched.
  if (it == searches.end() || now - it->second.time >= it->second.hold || !SameSearch(it->second, key, from)) {
    return false;
  }
  points = it->second.points;
  expanded = it->second.expanded;
  // The counters are mutable so that this const look-up can count; they do not affect any answer.
  ++held;
  sparedNodes += expanded;
  return true;
}

void CVXFutileSearches::Keep(u32 now, const TKey& key, TPoint from, const std::vector<TPoint>& points,
                             u32 expanded) {
  if (key.unit == HANDLE_NONE) return;
  if (points.empty() || points.size() > MAX_POINTS) {
    // Dropping the old memo also ends its doubling: the next futile search starts again at HOLD.
    searches.erase(key.unit);
    return;
  }
  // A unit that came to nothing from the same spot again holds twice as long.
  const auto it = searches.find(key.unit);
  // Repeats give 900, 1800, 3600 and then stay at 3600. This must be worked out before the
  // clean-up below, which may erase the entry `it` points to.
  const u32 hold =
      it != searches.end() && SameSearch(it->second, key, from) ? std::min(it->second.hold * 2, MAX_HOLD) : HOLD;
  // Those past twice the longest hold go: only they are never asked again.
  std::erase_if(searches, [now](const auto& entry) { return now - entry.second.time >= 2 * MAX_HOLD; });
  searches[key.unit] = {now, hold, from, key.dest, key.range, key.minRange, expanded, points};
}

void CVXFutileSearches::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "FutileSearches");
  u32 count = static_cast<u32>(searches.size());
  stream.PersistUInt(count, "count");
  if (!stream.loading) {
    for (auto& [unit, s] : searches) {
      THandle handle = unit;
      PersistSearch(stream, handle, s);
    }
    return;
  }
  searches.clear();
  try {
    if (count > 0x10000) throw CVXPersistException(ERR_INVALIDFORMAT);
    // 50 is the two-byte handle, ten four-byte values and the eight bytes of the one point each
    // memo has at least.
    stream.CheckCount(count, 50);
    for (u32 n = 0; n < count; ++n) {
      THandle handle = HANDLE_NONE;
      TSearch s;
      PersistSearch(stream, handle, s);
      // In handle order, each once, as they were written; a hold of its range.
      if (handle == HANDLE_NONE || s.hold < HOLD || s.hold > MAX_HOLD ||
          (!searches.empty() && handle <= searches.rbegin()->first)) {
        throw CVXPersistException(ERR_INVALIDFORMAT);
      }
      searches.emplace_hint(searches.end(), handle, std::move(s));
    }
  } catch (const CVXPersistException&) {
    searches.clear();
    throw;
  }
}

void CVXFutileSearches::PersistSearch(CVXPersistStream& stream, THandle& unit, TSearch& s) {
  stream.PersistUShort(unit, "unit");
  stream.PersistUInt(s.time, "time");
  stream.PersistUInt(s.hold, "hold");
  stream.PersistInt(s.from.x, "fromx");
  stream.PersistInt(s.from.y, "fromy");
  stream.PersistInt(s.dest.x, "destx");
  stream.PersistInt(s.dest.y, "desty");
  stream.PersistInt(s.range, "range");
  stream.PersistInt(s.minRange, "minrange");
  stream.PersistUInt(s.expanded, "expanded");
  u32 points = static_cast<u32>(s.points.size());
  stream.PersistUInt(points, "points");
  if (stream.loading) {
    // The same range that Keep accepts, so a memo it stored can be loaded again.
    if (points == 0 || points > MAX_POINTS) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(points, 8);
    s.points.resize(points);
  }
  for (TPoint& p : s.points) {
    stream.PersistInt(p.x, "x");
    stream.PersistInt(p.y, "y");
  }
}
