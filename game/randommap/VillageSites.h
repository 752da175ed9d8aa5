#pragma once

#include <string>
#include <vector>

#include "engine/world/Geometry.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "game/randommap/TVXRandomMapSettings.h"

class CHashIni;
class CRandom;

// Peoples of the generator: 0 Gaul, 1 Rome, 2 Carthage, 3 Iberia.
inline constexpr i32 RANDOM_MAP_PEOPLES = 4;
// A village search gives up after this many rejected positions for one slot.
inline constexpr i32 VILLAGE_MAX_TRIES = 10000;
// The largest base and extra village distance taken (far past any map side).
inline constexpr i32 VILLAGE_MAX_DISTANCE = 1 << 20;

// A settlement layout as the site search and the influence map see it: its
// name, its size in map units and the offsets of its objects from the
// layout's position.
struct TLayoutFootprint {
  std::string name;
  i32 width = 0;
  i32 height = 0;
  std::vector<TPoint> objects;
};

// A random layout whose name begins with prefix (bytes over the prefix's
// length): of the first 64 such layouts in order, the one at a draw of
// 0..count-1; -1, and no draw, when none fits.
i32 PickLayoutByPrefix(const std::vector<TLayoutFootprint>& layouts, const char* prefix, CRandom& random);
// The town ("Gaul Town" ..) and village ("Gaul Village" ..) layout of a
// people 0..3; -1 for any other people or a people without one.
i32 PickTownLayout(const std::vector<TLayoutFootprint>& layouts, i32 people, CRandom& random);
i32 PickVillageLayout(const std::vector<TLayoutFootprint>& layouts, i32 people, CRandom& random);

// The "RandomMap" keys of the village search.
struct TVillageSettings {
  i32 baseVillageDist = 0;   // "pxBaseVillageDist", no default
  i32 villageDistAdd = 128;  // "pxVillageDistAdd"
};

// Reads the keys; NOTFOUND for a missing key without a default and
// INVALIDFORMAT for a value that is no number, a base distance outside
// 0..VILLAGE_MAX_DISTANCE or an extra distance outside 1..VILLAGE_MAX_DISTANCE,
// `badKey` naming the key.
[[nodiscard]] TErrorId ReadVillageSettings(const CHashIni& ini, TVillageSettings& out, std::string& badKey);

// One player slot: its index (-1 unused), the layouts of its stronghold and
// village, and their positions (map units).
struct TPlayerSites {
  i32 slot = -1;
  i32 strongholdLayout = -1;
  i32 villageLayout = -1;
  TPoint stronghold;
  TPoint village;
};

// What the village search takes: the map's size, the template's team list
// (-1 an unused slot) and stronghold assignment into its player-stronghold
// sites (map units), and the people 0..3 of each slot.
struct TVillageRequest {
  i32 mapWidth = 0;
  i32 mapHeight = 0;
  std::vector<i32> teams;
  std::vector<i32> assignment;
  std::vector<TTemplatePoint> strongholdSites;
  u8 races[RANDOM_MAP_SLOTS] = {};
  TVillageSettings settings;
};

// The players' settlements: eight slot records and the stronghold positions
// of each people.
struct TVillageSites {
  TPlayerSites slots[RANDOM_MAP_SLOTS];
  std::vector<TPoint> strongholdsByPeople[RANDOM_MAP_PEOPLES];
  // Why the search failed: the slot, or -1 when the request itself was bad.
  i32 failedSlot = -1;

  // The strongholds and villages of the used slots, in slot order.
  std::vector<TPoint> GetSettlementPoints() const;
};

// Puts each used slot's stronghold on its assigned site and its village at a
// random distance and angle from it, inside the map less a border of a
// sixteenth of its width, clear of the other strongholds (256 units) and the
// earlier villages (128 units). BADPARAMS for a slot without a site or a
// people outside 0..3 (failedSlot names it) or for distances past what
// ReadVillageSettings takes; NOTFOUND when a people has no town or village layout
// or when no village fits within VILLAGE_MAX_TRIES positions (failedSlot
// names the slot).
[[nodiscard]] TErrorId PlaceVillageSites(const TVillageRequest& request, const std::vector<TLayoutFootprint>& layouts,
                                         CRandom& random, TVillageSites& out);

// The rectangle of a layout placed at a point: its left at x - w / 2, its top
// at y - h / 2, right and bottom edges included.
TRect LayoutRect(const TLayoutFootprint& layout, TPoint at);
