#pragma once

#include <map>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/world/Geometry.h"
#include "zovm/base/Types.h"

class CVXMap;
class CVXMapObj;
class CVXSPath;

// Routes of units ordered together to one place. A group order gives every
// member its own point target at its offset from the group's centre, so every
// member asks for the same move (target less start) from its own place. The
// order notes each member's target under the order's number (NoteMember);
// only a unit walking to the very target its group order gave it shares, and
// only with the members of that order. The first member's search is kept
// (one that reached the place, a partial one that the search's node cap cut
// short, or one to the free ground nearest a place that others cover: the
// members would each spend the same nodes on the same move and come as far;
// the route keeps its status, so a member that walks it to its end searches
// again from there); a
// member asking the same move later takes that route moved by the members'
// offset when every moved segment is clear, else the route's own turning
// points from its start to the moved end when those two legs are clear (in
// both cases its end free for a mover that reserves it, and the route at most
// MAX_DETOUR_PERCENT of the member's straight move plus DETOUR_SLACK), so the
// group keeps its shape at the place and searches once. A member whose moved
// route is refused searches itself and its route is kept too: members near it
// take the nearest kept route. Kept routes are forgotten once unused for
// LIFETIME game time, members' targets ORDER_LIFETIME after their order. The
// state is synchronised (it decides routes) and saved with the pathfinder.
class CVXSharedRoutes {
 public:
  // What members of one order share: the order, the move, the ranges, the
  // mover's radius and whether it reserves its end.
  struct TKey {
    u32 order = 0;
    TPoint move{0, 0};
    i32 range = 0;
    i32 minRange = 0;
    i32 radius = 0;
    i32 reserve = 0;
    bool operator==(const TKey&) const = default;
  };

  static constexpr u32 LIFETIME = 1500;
  static constexpr u32 MAX_ROUTES = 256;
  static constexpr u32 MAX_POINTS = 2048;
  // A kept route is moved at most this far (map units, each axis).
  static constexpr i32 MAX_SHIFT = 1024;
  // A taken route is at most this share of the taker's straight move (per
  // cent) plus DETOUR_SLACK map units.
  static constexpr i64 MAX_DETOUR_PERCENT = 150;
  static constexpr i64 DETOUR_SLACK = 64;
  // A member's target counts this long after its order.
  static constexpr u32 ORDER_LIFETIME = 30000;

  // A new group order's number (never 0); forgets members' targets past
  // ORDER_LIFETIME.
  u32 BeginOrder(u32 now);
  // The order gave the unit the point target `dest` (replacing what an
  // earlier order gave it).
  void NoteMember(u32 order, u32 now, THandle unit, TPoint dest);
  // The order whose target `dest` the unit walks to, 0 when none (never
  // ordered with others, since given another target, or past the lifetime).
  u32 OrderOf(THandle unit, u32 now, TPoint dest) const;

  // The nearest usable kept route of the key moved to start at `from`: true
  // and `path`'s points filled (the kept route's success, length computed).
  bool Find(const CVXMap& map, u32 now, const TKey& key, TPoint from, CVXMapObj* mover, CVXSPath& path);
  // Keeps a searched route (its first point the start) and its success for
  // the key.
  void Add(u32 now, const TKey& key, CVXSPath& path);
  // None kept (a new map, or none); the statistics stay.
  void Reset() {
    routes.clear();
    members.clear();
    lastOrder = 0;
  }
  // Scope "SharedRoutes": "lastorder", "count", per route its key, "used",
  // "success" (from SHARED_ROUTE_STATUS_SAVE_VERSION; older saves' routes
  // reached their place) and "points" with each point; "members", per member "unit", "order",
  // "time", "destx", "desty" in handle order. A load throws INVALIDFORMAT for
  // counts past the limits, an order not given yet, a success that is no
  // search status, or members out of handle order.
  void Persist(CVXPersistStream& stream);

  size_t GetCount() const { return routes.size(); }
  size_t GetMemberCount() const { return members.size(); }
  // Statistics of the program's run (not saved): routes taken moved, kept.
  u64 GetTaken() const { return taken; }
  u64 GetKept() const { return kept; }

 private:
  struct TRoute {
    TKey key;
    u32 used = 0;
    i32 success = 0;
    std::vector<TPoint> points;
  };
  struct TMember {
    u32 order = 0;
    u32 time = 0;
    TPoint dest{0, 0};
  };
  // Drops the routes unused for LIFETIME at `now`.
  void Expire(u32 now);
  static void PersistRoute(CVXPersistStream& stream, TRoute& route);
  void PersistMembers(CVXPersistStream& stream);

  // In the order they were kept.
  std::vector<TRoute> routes;
  // Members' targets by handle: saved in handle order.
  std::map<THandle, TMember> members;
  u32 lastOrder = 0;
  u64 taken = 0;
  u64 kept = 0;
};

// The running game's shared routes.
extern CVXSharedRoutes g_SharedRoutes;

// A group order of the running game sending `members` units each to its own
// point (its offset from the group's centre): the order's number at the
// synchronised time, 0 without a game or for fewer than two members (none
// to share with).
u32 BeginGroupOrder(size_t members);
// The order (not 0) gave the unit the point `dest`.
void NoteGroupMember(u32 order, THandle unit, TPoint dest);

// Searches that came to nothing. A unit on its ground whose walk could not
// reach its place (every candidate covered by others) walks the short route
// to the nearest cell found, or, walled in by the ground on its cell, finds
// no route and stays, and asks again and again (its script's every walk, a
// crowd's edge every half second); asked from the same spot the search
// gives the same answer while nothing moves. So a lone unit's walk to a
// point asking again within the hold, from the very spot its last such
// search for the same place and ranges started, is answered with that
// search's route (or with no route), without searching and without the
// window's nodes (PathBudget.h: no work is done); a unit anywhere else
// (moved or pushed off a step) searches. The
// hold is HOLD game time and doubles, up to MAX_HOLD, each time a search
// after it came to nothing from the same spot again; a search that reaches a
// candidate forgets the unit's. Synchronised and saved with the pathfinder,
// by handle.
struct TSearchMemo {
  u32 time = 0;
  u32 hold = 0;
  TPoint from{0, 0};
  TPoint dest{0, 0};
  i32 range = 0;
  i32 minRange = 0;
  // The nodes the search expanded and the route it gave.
  u32 expanded = 0;
  std::vector<TPoint> points;
};

class CVXFutileSearches {
 public:
  struct TKey {
    THandle unit = HANDLE_NONE;
    TPoint dest{0, 0};
    i32 range = 0;
    i32 minRange = 0;
  };

  static constexpr u32 HOLD = 900;
  static constexpr u32 MAX_HOLD = 3600;
  // A route of more points is not kept.
  static constexpr u32 MAX_POINTS = 256;

  // The held answer of the unit asking from `from`: true, with the route's
  // points and the nodes its search expanded, within the hold of a search
  // for the key from that spot.
  bool Answer(u32 now, const TKey& key, TPoint from, std::vector<TPoint>& points, u32& expanded) const;
  // A search for the key from `from` came to nothing: its route and nodes.
  void Keep(u32 now, const TKey& key, TPoint from, const std::vector<TPoint>& points, u32 expanded);
  void Forget(THandle unit) { searches.erase(unit); }
  void Reset() { searches.clear(); }
  // Scope "FutileSearches": "count", per unit "unit", "time", "hold", "fromx",
  // "fromy", "destx", "desty", "range", "minrange", "expanded", "points" and
  // each point's "x" and "y", in handle order. A load throws INVALIDFORMAT for
  // handles out of order or twice, a hold out of its range, or a point count
  // of 0 or past MAX_POINTS.
  void Persist(CVXPersistStream& stream);

  size_t GetCount() const { return searches.size(); }
  // Searches answered without searching over the program's run, and the
  // nodes their searches had expanded (not saved).
  u64 GetHeld() const { return held; }
  u64 GetSparedNodes() const { return sparedNodes; }

 private:
  using TSearch = TSearchMemo;
  static void PersistSearch(CVXPersistStream& stream, THandle& unit, TSearch& search);
  // By handle: saved in handle order.
  std::map<THandle, TSearch> searches;
  mutable u64 held = 0;
  mutable u64 sparedNodes = 0;
};

extern CVXFutileSearches g_FutileSearches;
