#pragma once
// The places from which a catapult can fire on a settlement's gates (or on
// an outpost's main building), computed once per settlement on first
// request and kept, by the settlement's index in the map's list, until the
// next reset. The cache travels with a saved game: rebuilt after a load it
// could give other spots than the running game had (a spot occupied since),
// and the simulation would part from the uninterrupted run.

#include <array>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"

class CVXMap;
class CVXMapObj;
class CVXPersistStream;
class CVXScriptClass;
class CVXSettlement;

// One place: map units, and the building it faces (a gate, or the
// outpost's main building).
struct SiegeSpot {
  i32 x = 0;
  i32 y = 0;
  THandle object = HANDLE_NONE;
};
using SiegeSpotList = std::vector<SiegeSpot>;

// The class whose "range" sets the distance of the spots and whose entity
// must fit on them.
inline constexpr char SIEGE_CATAPULT_CLASS[] = "Catapult";
// The spots keep this far inside the catapult's range.
inline constexpr i32 SIEGE_RANGE_MARGIN = 128;
// Points of a gate's spot row: the pass line cut in eight.
inline constexpr i32 SIEGE_GATE_STEPS = 8;
// cos and sin of i x 0.785375 radians (a little short of an eighth turn) in
// units of 2^30, i from 0 to 7: the outpost's spots come from these, never
// from the machine's floating point, so that every machine places them alike.
inline constexpr i32 SIEGE_ANGLE_SHIFT = 30;
inline constexpr i64 SIEGE_OUTPOST_ANGLES[8][2] = {
    {1073741824, 0},         {759267712, 759232538},   {49743, 1073741823},     {-759197363, 759302884},
    {-1073741819, 99486},    {-759338054, -759162186}, {-149229, -1073741814},  {759127007, -759373223},
};
// The form of the saved cache.
inline constexpr i32 SIEGE_SPOTS_SAVE_VERSION = 1;

// The point p moved d further away from f along the line from f through p:
// p + d x (p - f) / |p - f| with the integer square root and integer
// division; p itself when the two coincide.
TPoint PointAwayFrom(TPoint p, TPoint f, i32 d);

// The eight points around an outpost's main building at m, reach away:
// m + trunc((cos, sin)(i x 0.785375) x reach) from the pinned table.
std::array<TPoint, 8> SiegeOutpostRing(TPoint m, i64 reach);
// The nine points of a gate's row: the pass line a..b cut in eight, each
// moved reach along the line's normal, on the side away from m (integer
// divisions truncating toward zero). None for a line of no length.
std::vector<TPoint> SiegeGateRow(TPoint a, TPoint b, TPoint m, i64 reach);

// Frees every built list and sizes the cache to count entries, none built.
void ResetSiegeSpotCache(u32 count);
// The entries the cache holds now.
u32 GetSiegeSpotCacheSize();
// The built list of a settlement index; null while it is not built (or
// outside the cache).
const SiegeSpotList* GetSiegeSpots(i32 index);

// Builds the settlement's list on the current map and keeps it (the cache
// grows to hold the settlement's index). An outpost (its main building a
// kind of "Outpost") gets eight spots around its main building at the
// catapult's range less the margin; every gate nine along its pass line,
// that far out on the side away from the main building. A gate whose pass
// points coincide, a settlement without a main building, no "Catapult"
// class or a range within the margin give no spots. A spot must lie on the
// map (edges included) and fit the catapult's entity. Null, and nothing
// kept, for a settlement without a slot index.
const SiegeSpotList* BuildSiegeSpots(CVXSettlement& settlement);

// The spot of the settlement nearest to (x, y) that faces target (any spot
// for null), whose building still stands in the settlement (damage state
// below broken) and
// where the mover's entity fits now (no test for a null mover or one
// without an entity); the first of equal distances. (-1, -1) when none, or
// for no settlement or no map.
TPoint FindSiegeSpot(i32 x, i32 y, CVXSettlement* settlement, const CVXMapObj* target, CVXScriptClass* mover);

// Section "SiegeSpots": the version, the entry count, each entry's spot
// count (-1 while not built) and spots. A load checks the version, the
// counts against the bytes and the current map's settlement list, and every
// spot against the map's bounds (INVALIDFORMAT), and replaces the cache
// only when all of it was read. Throws CVXPersistException.
void PersistSiegeSpots(CVXPersistStream& stream);
