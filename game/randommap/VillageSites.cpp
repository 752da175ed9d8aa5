/*
 * Chooses where each player's stronghold and village stand on a random map and which layouts they
 * use. PlaceVillageSites makes two passes over the slots: the first puts the strongholds on their
 * assigned sites, the second searches village positions one slot after another. The passes can't
 * be merged, because a village is tested against the strongholds of all other used slots but only
 * against the villages of lower slots. Layouts, distances and angles are drawn from the one
 * CRandom passed in, so changing the order or number of draws changes the map that a given random
 * state produces.
 */
#include "game/randommap/VillageSites.h"

#include <cstring>

#include "game/randommap/RandomMapAngles.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr const char* VILLAGE_TOWN_PREFIXES[RANDOM_MAP_PEOPLES] = {"Gaul Town", "Rome Town", "Carthage Town", "Iberia Town"};
constexpr const char* VILLAGE_LAYOUT_PREFIXES[RANDOM_MAP_PEOPLES] = {"Gaul Village", "Rome Village", "Carthage Village",
                                                              "Iberia Village"};
constexpr size_t VILLAGE_LAYOUT_CHOICES = 64;
constexpr i32 VILLAGE_SLOT_COUNT = static_cast<i32>(RANDOM_MAP_SLOTS);

// Shared edges are allowed, so a rectangle equal to `outer` counts as inside.
bool VillageRectInside(const TRect& r, const TRect& outer) {
  return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

// Touching edges count as overlap.
bool VillageRectsMeet(const TRect& a, const TRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Works on its own copy of r. Each side moves by `by`, so 100..200 widened by 128 becomes
// -28..328.
TRect VillageRectWidened(TRect r, i32 by) {
  r.Set(r.left - by, r.top - by, r.right + by, r.bottom + by);
  return r;
}

// Tests one candidate centre. The slot's villageLayout must be set before the call, since it
// indexes `layouts`.
bool VillageFits(const TVillageSites& out, const std::vector<TLayoutFootprint>& layouts, i32 slot, TPoint at,
                 const TRect& inner) {
  if (!at.IsInRect(inner)) return false;
  const TRect rect = LayoutRect(layouts[static_cast<size_t>(out.slots[slot].villageLayout)], at);
  if (!VillageRectInside(rect, inner)) return false;
  for (i32 other = 0; other < VILLAGE_SLOT_COUNT; ++other) {
    const TPlayerSites& o = out.slots[other];
    // The slot's own stronghold is skipped; the spacing to it comes from the drawn distance alone.
    if (other == slot || o.slot < 0) continue;
    const TRect stronghold = LayoutRect(layouts[static_cast<size_t>(o.strongholdLayout)], o.stronghold);
    // Touching counts as meeting, so the gap must exceed 256: with a stronghold's right edge at
    // 1000, a village to its right must begin at 1257 or later.
    if (VillageRectsMeet(rect, VillageRectWidened(stronghold, 256))) return false;
  }
  // Later slots have no village layout yet (-1), so the loop must stop before `slot`.
  for (i32 earlier = 0; earlier < slot; ++earlier) {
    const TPlayerSites& o = out.slots[earlier];
    if (o.slot < 0) continue;
    const TRect village = LayoutRect(layouts[static_cast<size_t>(o.villageLayout)], o.village);
    if (VillageRectsMeet(rect, VillageRectWidened(village, 128))) return false;
  }
  return true;
}

}  // namespace

// Draws even when just one layout matches, so each successful pick advances the random state. The
// result is an index into `layouts`, whose order therefore matters.
i32 PickLayoutByPrefix(const std::vector<TLayoutFootprint>& layouts, const char* prefix, CRandom& random) {
  const size_t length = std::strlen(prefix);
  i32 found[VILLAGE_LAYOUT_CHOICES];
  size_t count = 0;
  for (size_t i = 0; i < layouts.size() && count < VILLAGE_LAYOUT_CHOICES; ++i) {
    if (layouts[i].name.compare(0, length, prefix) == 0 && layouts[i].name.size() >= length) {
      found[count++] = static_cast<i32>(i);
    }
  }
  // Leaves before the draw, which would otherwise ask for the range 0..-1.
  if (count == 0) return -1;
  return found[random.Range(0, static_cast<i32>(count) - 1)];
}

i32 PickTownLayout(const std::vector<TLayoutFootprint>& layouts, i32 people, CRandom& random) {
  if (people < 0 || people >= RANDOM_MAP_PEOPLES) return -1;
  return PickLayoutByPrefix(layouts, VILLAGE_TOWN_PREFIXES[people], random);
}

i32 PickVillageLayout(const std::vector<TLayoutFootprint>& layouts, i32 people, CRandom& random) {
  if (people < 0 || people >= RANDOM_MAP_PEOPLES) return -1;
  return PickLayoutByPrefix(layouts, VILLAGE_LAYOUT_PREFIXES[people], random);
}

// Stops at the first bad key. Values are stored as they are read, so `out` may already hold a new
// base distance when the second key fails.
TErrorId ReadVillageSettings(const CHashIni& ini, TVillageSettings& out, std::string& badKey) {
  struct {
    const char* key;
    i32* value;
    bool required;
    i32 low;
  } const keys[] = {{"pxBaseVillageDist", &out.baseVillageDist, true, 0},
                    {"pxVillageDistAdd", &out.villageDistAdd, false, 1}};
  for (const auto& k : keys) {
    i32 value = 0;
    TErrorId error = ini.GetInt("RandomMap", k.key, value);
    // An absent optional key leaves the member as the caller had it, which is how the default of
    // 128 survives.
    if (error == ERR_NOTFOUND && !k.required) continue;
    if (error == nullptr && (value < k.low || value > VILLAGE_MAX_DISTANCE)) error = ERR_INVALIDFORMAT;
    if (error != nullptr) {
      badKey = k.key;
      return error;
    }
    *k.value = value;
  }
  return nullptr;
}

// Halves are rounded down, so an odd size puts the extra unit on the right or bottom: width 5 at x
// = 10 spans 8..13.
TRect LayoutRect(const TLayoutFootprint& layout, TPoint at) {
  TRect r;
  const i32 left = at.x - layout.width / 2;
  const i32 top = at.y - layout.height / 2;
  r.Set(left, top, left + layout.width, top + layout.height);
  return r;
}

std::vector<TPoint> TVillageSites::GetSettlementPoints() const {
  std::vector<TPoint> points;
  for (const TPlayerSites& s : slots) {
    if (s.slot < 0) continue;
    points.push_back(s.stronghold);
    points.push_back(s.village);
  }
  return points;
}

// After an error `out` keeps what was placed before the failing slot; only a null result means
// that each used slot has both settlements.
TErrorId PlaceVillageSites(const TVillageRequest& request, const std::vector<TLayoutFootprint>& layouts,
                           CRandom& random, TVillageSites& out) {
  out = TVillageSites{};
  const TVillageSettings& settings = request.settings;
  if (request.teams.size() > RANDOM_MAP_SLOTS || request.mapWidth <= 0 || request.mapHeight <= 0 ||
      settings.baseVillageDist < 0 || settings.baseVillageDist > VILLAGE_MAX_DISTANCE || settings.villageDistAdd < 1 ||
      settings.villageDistAdd > VILLAGE_MAX_DISTANCE) {
    return ERR_BADPARAMS;
  }
  const i32 used = static_cast<i32>(request.teams.size());
  for (i32 slot = 0; slot < used; ++slot) {
    if (request.teams[static_cast<size_t>(slot)] == -1) continue;
    const i32 people = request.races[slot];
    // A slot past the end of the assignment gets the index one past the last site, and a negative
    // assignment turns into a huge size_t; the check below refuses both.
    const size_t site = slot < static_cast<i32>(request.assignment.size())
                            ? static_cast<size_t>(request.assignment[static_cast<size_t>(slot)])
                            : request.strongholdSites.size();
    if (people >= RANDOM_MAP_PEOPLES || site >= request.strongholdSites.size()) {
      out.failedSlot = slot;
      return ERR_BADPARAMS;
    }
    TPlayerSites& s = out.slots[slot];
    s.slot = slot;
    s.strongholdLayout = PickTownLayout(layouts, people, random);
    if (s.strongholdLayout < 0) {
      out.failedSlot = slot;
      return ERR_NOTFOUND;
    }
    s.stronghold = {request.strongholdSites[site].x, request.strongholdSites[site].y};
    out.strongholdsByPeople[people].push_back(s.stronghold);
  }

  // The width sets the border on all four sides: a 4096 x 2048 map gives 256, so inner spans
  // 256..3840 by 256..1792.
  const i32 border = request.mapWidth / 16;
  TRect inner;
  inner.Set(border, border, request.mapWidth - border, request.mapHeight - border);
  const i32 kWrap = inner.right - inner.left + 1;
  for (i32 slot = 0; slot < used; ++slot) {
    TPlayerSites& s = out.slots[slot];
    if (s.slot < 0) continue;
    s.villageLayout = PickVillageLayout(layouts, request.races[slot], random);
    if (s.villageLayout < 0) {
      out.failedSlot = slot;
      return ERR_NOTFOUND;
    }
    DebugTrace("\nTeam %d: Player %d: Stronghold at (%d, %d)", request.teams[static_cast<size_t>(slot)], slot,
               s.stronghold.x, s.stronghold.y);
    // Widens the distance range by one unit per failed try, so a crowded slot looks farther out.
    // It restarts at 0 for each slot and on reaching kWrap.
    i32 k = 0;
    bool placed = false;
    for (i32 tries = 0; tries < VILLAGE_MAX_TRIES && !placed; ++tries) {
      // With a base of 1000 and an extra of 128, the first try draws 1000..1127 and the tenth (k =
      // 9) 1000..1136.
      const i32 d = settings.baseVillageDist + random.Range(0, settings.villageDistAdd - 1 + k);
      const i32 a = random.Range(0, RANDOM_MAP_ANGLES - 1);
      if (++k >= kWrap) k = 0;
      const TPoint at{s.stronghold.x + static_cast<i32>(d * AngleCos(a)), s.stronghold.y + static_cast<i32>(d * AngleSin(a))};
      if (VillageFits(out, layouts, slot, at, inner)) {
        s.village = at;
        placed = true;
      }
    }
    if (!placed) {
      out.failedSlot = slot;
      return ERR_NOTFOUND;
    }
  }
  return nullptr;
}
