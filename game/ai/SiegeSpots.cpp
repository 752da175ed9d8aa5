/*
 * Finds the places from which a catapult can fire on a settlement's gates or on an outpost's main
 * building, and keeps them in a cache indexed by settlement id. FindSiegeSpot builds a
 * settlement's list on first demand and reuses it until the cache is reset, loaded or the list is
 * built again. The list records only geometry and placement at that time, so each search judges
 * anew whether the building still stands and whether the mover fits. Saving keeps the difference
 * between a list not yet built and an empty one.
 */
#include "game/ai/SiegeSpots.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXSettlement.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The cache: one entry per settlement slot, null until built. Derived from
// the map, but saved with the game (see the header).
std::vector<std::unique_ptr<SiegeSpotList>> g_SiegeSpotCache;

// The least bytes a saved entry and a saved spot take.
constexpr u32 SIEGE_ENTRY_BYTES = 4;
constexpr u32 SIEGE_SPOT_BYTES = 10;

CVXScriptClass* SiegeCatapultClass() { return g_SCRegistry ? g_SCRegistry->FindClass(SIEGE_CATAPULT_CLASS) : nullptr; }

// Whether an object of the class fits at the point of the map: on it (edges
// included) and, with an entity, where that entity may stand.
bool SiegeFits(CVXMap& map, CVXScriptClass* placed, TPoint at) {
  // The bounds are tested first, so TestPlacement is asked only about points on the map. A null
  // class, or one without an entity, needs no more than that.
  if (!at.IsInRect(map.GetBounds())) return false;
  TVXEntityDesc* entity = placed ? placed->GetEntity() : nullptr;
  return !entity || TestPlacement(map, *entity, at);
}

// Clamps to the i32 range instead of cutting bits off: 2147483648 becomes 2147483647, not a
// negative number.
i32 SiegeTruncate(i64 value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<i32>(value);
}

// Returns with the list empty if the map, the catapult class or the central building is missing.
// BuildSiegeSpots still stores that list, and it counts as built.
void SiegeFill(CVXSettlement& settlement, SiegeSpotList& out) {
  CVXMap* map = g_CurrentMap;
  CVXScriptClass* catapult = SiegeCatapultClass();
  const CVXBuilding* main = settlement.GetCentralBuilding();
  if (!map || !catapult || !main) return;
  // The margin keeps the spots a little inside the catapult's range; a range no greater than the
  // margin gives no spots.
  const i64 reach = i64{catapult->range} - SIEGE_RANGE_MARGIN;
  if (reach <= 0 || reach > INT32_MAX) return;
  const TPoint m = main->GetPos();
  const CVXScriptClass* mainClass = main->GetScriptClass();
  const bool outpost = mainClass && mainClass->IsKindOfName("Outpost");
  for (THandle handle : settlement.GetBuildings().handles) {
    CHandleObject* object = handle == HANDLE_NONE ? nullptr : HandleGet(handle);
    if (!object) continue;
    // Only an outpost's main building is a target in itself and gets a ring around it. The gates
    // of any settlement, outposts included, get a row in front of them, and other buildings give
    // no spots.
    if (outpost && object == main) {
      for (TPoint p : SiegeOutpostRing(m, reach)) {
        if (SiegeFits(*map, catapult, p)) out.push_back({p.x, p.y, handle});
      }
    } else if (const CVXGate* gate = ObjectCast<CVXGate>(object)) {
      const TPoint a = gate->GetPassPointA();
      const TPoint b = gate->GetPassPointB();
      if (a == g_NoPoint || b == g_NoPoint) continue;
      for (TPoint p : SiegeGateRow(a, b, m, reach)) {
        if (SiegeFits(*map, catapult, p)) out.push_back({p.x, p.y, handle});
      }
    }
  }
}

// Grows the cache on demand: index 5 in a cache of 3 makes it 6 long, with null entries between.
// The pointer leads into the vector and is lost at the next resize, so nothing may grow the cache
// while it is held.
std::unique_ptr<SiegeSpotList>* SiegeEntry(i32 index) {
  if (index < 0) return nullptr;
  const size_t at = static_cast<size_t>(index);
  if (at >= g_SiegeSpotCache.size()) g_SiegeSpotCache.resize(at + 1);
  return &g_SiegeSpotCache[at];
}

}  // namespace

// Moves p by d along the line from f through p; a negative d moves it towards f. With p {30, 40},
// f {0, 0} and d 10 the length is 50 and the result {36, 48}. If both points are the same there is
// no direction and p comes back unchanged.
TPoint PointAwayFrom(TPoint p, TPoint f, i32 d) {
  const i64 dx = i64{p.x} - f.x;
  const i64 dy = i64{p.y} - f.y;
  const i64 length = ISqrt64(static_cast<u64>(dx * dx + dy * dy));
  if (length == 0) return p;
  return {SiegeTruncate(p.x + d * dx / length), SiegeTruncate(p.y + d * dy / length)};
}

// The table holds the directions as whole numbers scaled by 2 to the power SIEGE_ANGLE_SHIFT.
// Multiplying by the reach before dividing keeps the fraction that would otherwise be lost.
std::array<TPoint, 8> SiegeOutpostRing(TPoint m, i64 reach) {
  std::array<TPoint, 8> ring{};
  for (size_t i = 0; i < ring.size(); ++i) {
    // Truncated toward zero, as the product of a cosine and the reach is.
    ring[i] = {SiegeTruncate(m.x + SIEGE_OUTPOST_ANGLES[i][0] * reach / (i64{1} << SIEGE_ANGLE_SHIFT)),
               SiegeTruncate(m.y + SIEGE_OUTPOST_ANGLES[i][1] * reach / (i64{1} << SIEGE_ANGLE_SHIFT))};
  }
  return ring;
}

// Shifts the gate's pass line sideways by the reach, to the side away from the main building. With
// a {0, 0}, b {100, 0}, m {50, 200} and reach 500 the normal becomes {0, 500}; it points towards
// m, so it is turned to {0, -500} and the row runs from {0, -500} to {100, -500}.
std::vector<TPoint> SiegeGateRow(TPoint a, TPoint b, TPoint m, i64 reach) {
  // The normal of the pass line; a line of no length has none.
  i64 dx = i64{a.y} - b.y;
  i64 dy = i64{b.x} - a.x;
  const i64 length = ISqrt64(static_cast<u64>(dx * dx + dy * dy));
  if (length == 0) return {};
  dx = reach * dx / length;
  dy = reach * dy / length;
  // Away from the main building.
  if (dx * (i64{m.x} - a.x) + dy * (i64{m.y} - a.y) > 0) {
    // The sign of the dot product tells the side. At exactly 0 the main building lies on the pass
    // line and the normal stays as computed.
    dx = -dx;
    dy = -dy;
  }
  std::vector<TPoint> row;
  row.reserve(SIEGE_GATE_STEPS + 1);
  // Both ends count, hence one point more than there are steps. Each point is computed from a, not
  // from the one before, so rounding does not add up along the row.
  for (i64 i = 0; i <= SIEGE_GATE_STEPS; ++i) {
    row.push_back({SiegeTruncate(a.x + (i64{b.x} - a.x) * i / SIEGE_GATE_STEPS + dx),
                   SiegeTruncate(a.y + (i64{b.y} - a.y) * i / SIEGE_GATE_STEPS + dy)});
  }
  return row;
}

// The clear is needed: resize alone would keep the lists of the former settlements in the slots
// that remain.
void ResetSiegeSpotCache(u32 count) {
  g_SiegeSpotCache.clear();
  g_SiegeSpotCache.resize(count);
}

u32 GetSiegeSpotCacheSize() { return static_cast<u32>(g_SiegeSpotCache.size()); }

// Null means not built yet or outside the cache; a built list without spots is a valid, empty one.
// This function never builds.
const SiegeSpotList* GetSiegeSpots(i32 index) {
  if (index < 0 || static_cast<size_t>(index) >= g_SiegeSpotCache.size()) return nullptr;
  return g_SiegeSpotCache[static_cast<size_t>(index)].get();
}

// Replacing the entry frees the former list, so pointers handed out earlier for this settlement
// must not be used after this call. A negative settlement id gives null.
const SiegeSpotList* BuildSiegeSpots(CVXSettlement& settlement) {
  std::unique_ptr<SiegeSpotList>* entry = SiegeEntry(settlement.id);
  if (!entry) return nullptr;
  auto list = std::make_unique<SiegeSpotList>();
  SiegeFill(settlement, *list);
  *entry = std::move(list);
  return entry->get();
}

// Answers the fitting spot nearest to {x, y}, or {-1, -1} if there is none. A null target accepts
// the spots of all the settlement's listed buildings. The mover's class is tested although the
// spots once fitted the catapult, as it may be another class and the map may have changed.
TPoint FindSiegeSpot(i32 x, i32 y, CVXSettlement* settlement, const CVXMapObj* target, CVXScriptClass* mover) {
  const TPoint none{-1, -1};
  CVXMap* map = g_CurrentMap;
  if (!settlement || !map) return none;
  const SiegeSpotList* spots = GetSiegeSpots(settlement->id);
  if (!spots) spots = BuildSiegeSpots(*settlement);
  if (!spots) return none;
  // The candidates by distance, list order among equals; the placement
  // test, the costly part, runs from the nearest until one fits.
  struct TCandidate {
    u32 distance;
    u32 index;
  };
  std::vector<TCandidate> candidates;
  candidates.reserve(spots->size());
  // A gate's spots stand together: its state is looked at once for them.
  THandle looked = HANDLE_NONE;
  bool standing = false;
  for (u32 i = 0; i < spots->size(); ++i) {
    const SiegeSpot& spot = (*spots)[i];
    if (target && spot.object != target->handle) continue;
    // The test for HANDLE_NONE forces a lookup at the first spot, when nothing has been looked at
    // yet.
    if (spot.object != looked || looked == HANDLE_NONE) {
      looked = spot.object;
      // The handle of a building gone since may name another object now.
      CVXBuilding* faced = spot.object == HANDLE_NONE ? nullptr : ObjectCast<CVXBuilding>(HandleGet(spot.object));
      standing = faced && faced->GetSettlement() == settlement;
      if (standing) {
        // The damage state is brought up to date before it is read, so that a building broken
        // since the last update is left out.
        faced->UpdateDamageState();
        standing = faced->GetDamageState() != BUILDING_BROKEN;
      }
    }
    if (standing) candidates.push_back({PointDistance({spot.x, spot.y}, {x, y}), i});
  }
  // std::sort does not keep the order of equals, so the index decides between equal distances and
  // makes the result unique.
  std::sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
  });
  for (const TCandidate& c : candidates) {
    const TPoint at{(*spots)[c.index].x, (*spots)[c.index].y};
    if (SiegeFits(*map, mover, at)) return at;
  }
  return none;
}

// Saving and loading must go through the same fields in the same order. The count -1 stands for a
// list not built yet and 0 for an empty one, so after loading the same settlements are built on
// demand as before.
void PersistSiegeSpots(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "SiegeSpots");
  i32 version = SIEGE_SPOTS_SAVE_VERSION;
  stream.PersistInt(version, "version");
  if (stream.loading && version != SIEGE_SPOTS_SAVE_VERSION) throw CVXPersistException(ERR_INVALIDFORMAT);
  u32 count = static_cast<u32>(g_SiegeSpotCache.size());
  stream.PersistUInt(count, "count");
  if (!stream.loading) {
    for (const std::unique_ptr<SiegeSpotList>& list : g_SiegeSpotCache) {
      CVXPersistTag entry(stream, "settlement");
      i32 spots = list ? static_cast<i32>(list->size()) : -1;
      stream.PersistInt(spots, "spots");
      if (!list) continue;
      for (SiegeSpot spot : *list) {
        stream.PersistPoint(spot.x, spot.y, "pos");
        stream.PersistHandle(spot.object, "object");
      }
    }
    return;
  }
  stream.CheckCount(count, SIEGE_ENTRY_BYTES);
  CVXMap* map = g_CurrentMap;
  if (map && count != map->GetSettlements().size()) throw CVXPersistException(ERR_INVALIDFORMAT);
  // Loading fills a separate vector that replaces the cache only at the end. An exception on the
  // way leaves the present cache as it was.
  std::vector<std::unique_ptr<SiegeSpotList>> loaded(count);
  for (std::unique_ptr<SiegeSpotList>& list : loaded) {
    CVXPersistTag entry(stream, "settlement");
    i32 spots = 0;
    stream.PersistInt(spots, "spots");
    if (spots < -1) throw CVXPersistException(ERR_INVALIDFORMAT);
    if (spots < 0) continue;
    // The count is checked before memory is taken for it: 100 spots need at least 1000 bytes in
    // the stream.
    stream.CheckCount(static_cast<u64>(spots), SIEGE_SPOT_BYTES);
    list = std::make_unique<SiegeSpotList>(static_cast<size_t>(spots));
    for (SiegeSpot& spot : *list) {
      stream.PersistPoint(spot.x, spot.y, "pos");
      stream.PersistHandle(spot.object, "object");
      if (map && !TPoint{spot.x, spot.y}.IsInRect(map->GetBounds())) throw CVXPersistException(ERR_INVALIDFORMAT);
    }
  }
  g_SiegeSpotCache = std::move(loaded);
}
