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
// first member's search is kept; a member asking the same move later takes
// that route moved by the members' offset when every moved segment is clear,
// else the route's own turning points from its start to the moved end when
// those two legs are clear (in both cases its end free for a mover that
// reserves it), so the group keeps its shape at the place and searches once. A member whose moved route is blocked searches
// itself and its route is kept too: members near it take the nearest kept
// route. Kept routes are forgotten once unused for LIFETIME game time. The
// state is synchronised (it decides routes) and saved with the pathfinder.
class CVXSharedRoutes {
 public:
  // What members of one order share: the move, the ranges, the mover's radius
  // and whether it reserves its end.
  struct TKey {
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

  // The nearest usable kept route of the key moved to start at `from`: true
  // and `path`'s points filled (success PATH_REACHED, length computed).
  bool Find(const CVXMap& map, u32 now, const TKey& key, TPoint from, CVXMapObj* mover, CVXSPath& path);
  // Keeps a searched route (its first point the start) for the key.
  void Add(u32 now, const TKey& key, const CVXSPath& path);
  // None kept (a new map, or none); the statistics stay.
  void Reset() { routes.clear(); }
  // Scope "SharedRoutes": "count", per route its key, "used" and "points"
  // with each point. A load throws INVALIDFORMAT for counts past the limits.
  void Persist(CVXPersistStream& stream);

  size_t GetCount() const { return routes.size(); }
  // Statistics of the program's run (not saved): routes taken moved, kept.
  u64 GetTaken() const { return taken; }
  u64 GetKept() const { return kept; }

 private:
  struct TRoute {
    TKey key;
    u32 used = 0;
    std::vector<TPoint> points;
  };
  // Drops the routes unused for LIFETIME at `now`.
  void Expire(u32 now);
  static void PersistRoute(CVXPersistStream& stream, TRoute& route);

  // In the order they were kept.
  std::vector<TRoute> routes;
  u64 taken = 0;
  u64 kept = 0;
};

// The running game's shared routes.
extern CVXSharedRoutes g_SharedRoutes;

// Searches that found every candidate covered. A unit on its ground whose
// walk could not reach its place (every candidate covered by others) walks
// the short route to the nearest cell found and asks again and again; from
// nearly the same place the answer is the same. So a lone unit's walk to a
// point asking again within the hold, from within REACH of where its last
// such search for the same place and ranges started, keeps the route that
// search gave, without a search. The hold is HOLD game time and doubles, up to
// MAX_HOLD, each time a search after it came to nothing from there again; a
// search that reaches a candidate forgets the unit's. Synchronised and saved
// with the pathfinder, by handle.
struct TSearchMemo {
  u32 time = 0;
  u32 hold = 0;
  TPoint from{0, 0};
  TPoint dest{0, 0};
  i32 range = 0;
  i32 minRange = 0;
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
  static constexpr i32 REACH = 48;

  bool Holds(u32 now, const TKey& key, TPoint from) const;
  void Keep(u32 now, const TKey& key, TPoint from);
  void Forget(THandle unit) { searches.erase(unit); }
  void Reset() { searches.clear(); }
  // Scope "FutileSearches": "count", per unit "unit", "time", "hold", "fromx",
  // "fromy", "destx", "desty", "range", "minrange", in handle order. A load
  // throws INVALIDFORMAT for handles out of order or twice, or a hold out of
  // its range.
  void Persist(CVXPersistStream& stream);

  size_t GetCount() const { return searches.size(); }
  // Searches answered without searching over the program's run (not saved).
  u64 GetHeld() const { return held; }

 private:
  using TSearch = TSearchMemo;
  static void PersistSearch(CVXPersistStream& stream, THandle& unit, TSearch& search);
  // By handle: saved in handle order.
  std::map<THandle, TSearch> searches;
  mutable u64 held = 0;
};

extern CVXFutileSearches g_FutileSearches;
