// Ships: the boarding handshake, unloading on free land, the crew's repair,
// volleys, the launch slide, the AI's transport fields, the saved form, the
// factory row and registration.

#include "game/buildings/CVXShip.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/EntityDesc.h"
#include "engine/script/ScriptBuiltinFuncs.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/UnitThreadIds.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CombatSeams.h"
#include "game/queries/QueryHooks.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

// An emptyAttackTime of -1 means nothing has been loaded yet: ShipEffectiveConstants then answers
// with the defaults, and a loaded ship triggers the reading.
TVXShipConstants g_ShipConstants;
TService<IVXShipAI> g_ShipAI;

namespace {

constexpr char SHIP_GAMEPLAY[] = "GamePlay";
// The states of a ship's attack call on the script stack.
constexpr i32 SHIP_ATTACK_FRESH = 0;
// Set when the next shot is not due yet. ShipAttack tests for the fired state alone, so a call
// resumed from here repeats all its checks like a fresh one.
constexpr i32 SHIP_ATTACK_SPACING = 1;
constexpr i32 SHIP_ATTACK_FIRED = 2;
// The nearest-candidate search starts from this bound.
constexpr i64 SHIP_CANDIDATE_BOUND = 900000000;
// The launch slide's quarter turn.
constexpr double SHIP_SLIDE_QUARTER = 1.57;
// How deep a chain of ships inside ships is followed.
constexpr i32 SHIP_CHAIN_LIMIT = 64;
// The placement test looks this far beyond the ship's radius.
constexpr i32 SHIP_PLACE_SCAN = 512;

// The member pointer lets one helper read different class fields. A missing class and a field left
// at CLASS_INT_UNSET both give the fallback.
i32 ShipClassInt(const CVXScriptClass* scriptClass, i32 CVXScriptClass::*field, i32 fallback) {
  if (!scriptClass) return fallback;
  const i32 value = scriptClass->*field;
  return value == CLASS_INT_UNSET ? fallback : value;
}

i32 ShipReadKey(const CHashIni& ini, const char* key, i32 fallback) {
  i32 value = fallback;
  // A non-zero answer from GetInt counts as a failed read, and whatever it left in value is
  // dropped.
  if (ini.GetInt(SHIP_GAMEPLAY, key, value)) return fallback;
  return value;
}

const TVXShipConstants& ShipEffectiveConstants() {
  return g_ShipConstants.emptyAttackTime == -1 ? SHIP_DEFAULT_CONSTANTS : g_ShipConstants;
}

// The coordinates are widened before subtracting, since squares soon outgrow 32 bits: a difference
// of 100000 already gives 10000000000.
i64 ShipSquaredDistance(TPoint a, TPoint b) {
  const i64 dx = i64{a.x} - b.x;
  const i64 dy = i64{a.y} - b.y;
  return dx * dx + dy * dy;
}

i32 ShipDistance(TPoint a, TPoint b) { return static_cast<i32>(ISqrt64(static_cast<u64>(ShipSquaredDistance(a, b)))); }

// The bounds are inclusive on all four sides. Callers pass 64-bit sums and narrow them to a TPoint
// after this test, so a sum beyond the 32-bit range is turned away first.
bool ShipInsideMap(i64 x, i64 y) {
  if (!g_CurrentMap) return false;
  const TRect& b = g_CurrentMap->GetBounds();
  return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

bool ShipHasAnim(const TVXEntityDesc* entity, i32 anim) {
  return entity && anim >= 0 && anim < static_cast<i32>(TVXEntityDesc::ANIM_SLOTS) &&
         entity->anims[static_cast<u32>(anim)].present;
}

CVXUnit* ShipLiveUnit(THandle h) {
  auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
  return unit && !unit->IsDead() ? unit : nullptr;
}

// The ship whose holder the unit sits in, null for none.
CVXShip* ShipCarrying(const CVXUnit& unit) {
  if (!unit.IsInHolder()) return nullptr;
  auto* inside = ObjectCast<CVXHolder>(HandleGet(unit.holder));
  return inside ? ObjectCast<CVXShip>(inside->GetOwnerObj()) : nullptr;
}

// Whether `ship` sits (directly or further down a chain of ships) aboard `unit`.
bool ShipIsAboardOf(const CVXShip& ship, const CVXUnit& unit) {
  const CVXShip* at = ShipCarrying(ship);
  // The depth limit ends the walk even if the holders formed a ring that does not contain the
  // unit.
  for (i32 depth = 0; at && depth < SHIP_CHAIN_LIMIT; ++depth) {
    if (at == &unit) return true;
    at = ShipCarrying(*at);
  }
  return false;
}

// The placement test of a ship: no other unit or building closer than both
// radii together.
bool ShipFitsAt(const CVXShip& ship, TPoint p) {
  if (!g_CurrentMap) return false;
  const i32 own = std::max(0, ShipClassInt(ship.GetScriptClass(), &CVXScriptClass::radius, 0));
  TMapObjList found;
  g_CurrentMap->FindObjectsInCircle(found, p, own + SHIP_PLACE_SCAN, MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr, nullptr,
                                    -1);
  for (CVXMapObj* object : found) {
    if (object == &ship) continue;
    const i32 other = std::max(0, ShipClassInt(object->GetScriptClass(), &CVXScriptClass::radius, 0));
    // Comparing squares spares the root. Touching is allowed: with radii of 100 and 60, a distance
    // of 160 fits and 159 does not.
    if (ShipSquaredDistance(object->Pos, p) < (i64{own} + other) * (i64{own} + other)) return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ constants and rates

void LoadShipConstants(const CHashIni* ini) {
  TVXShipConstants& c = g_ShipConstants;
  const TVXShipConstants& d = SHIP_DEFAULT_CONSTANTS;
  // Starting from the defaults covers a missing file and the fields not read below. One of these
  // is buildAnimTime, which ShipBuildAnimTime reads for itself.
  c = d;
  if (!ini) return;
  c.repairInterval = ShipReadKey(*ini, "ShipRepairInterval", d.repairInterval);
  // The interval becomes the repair thread's unsigned delay, where a negative number would turn
  // into an enormous wait.
  if (c.repairInterval < 1) c.repairInterval = d.repairInterval;
  c.emptyAttackTime = ShipReadKey(*ini, "ShipEmptyAttackTime", d.emptyAttackTime);
  c.fullAttackTime = ShipReadKey(*ini, "ShipFullAttackTime", d.fullAttackTime);
}

// Reads the key afresh at each call, so the launch follows the current settings. A value under 1
// gives way to the default, because LaunchStep divides by the result.
i32 ShipBuildAnimTime() {
  i32 value = SHIP_DEFAULT_CONSTANTS.buildAnimTime;
  if (const CHashIni* ini = g_CmdGame->Constants()) value = ShipReadKey(*ini, "ShipBuildAnimTime", value);
  g_ShipConstants.buildAnimTime = value < 1 ? SHIP_DEFAULT_CONSTANTS.buildAnimTime : value;
  return g_ShipConstants.buildAnimTime;
}

void ResetShipConstants() { g_ShipConstants = TVXShipConstants{}; }

// The rate grows in a straight line with the load, from SHIP_BASE_RATE when empty to SHIP_ADD_RATE
// more when full. Five aboard out of ten add half of SHIP_ADD_RATE. Multiplying before dividing
// keeps the integer division from losing the share.
i32 ShipFireRate(i32 aboard, i32 capacity) {
  if (capacity <= 0) return SHIP_BASE_RATE;
  const i64 load = std::clamp<i64>(aboard, 0, capacity);
  return static_cast<i32>(SHIP_BASE_RATE + i64{SHIP_ADD_RATE} * load / capacity);
}

// Slides from the empty pause to the full one as the ship fills. With 3000 empty, 1000 full and 5
// of 10 aboard, the pause is 3000 - 5 * 2000 / 10 = 2000. The last clamp keeps odd settings from
// giving a negative wait.
i32 ShipAttackPause(i32 aboard, i32 capacity, const TVXShipConstants& constants) {
  const i64 empty = constants.emptyAttackTime;
  if (capacity <= 0) return static_cast<i32>(std::max<i64>(0, empty));
  const i64 load = std::clamp<i64>(aboard, 0, capacity);
  const i64 pause = empty - load * (empty - i64{constants.fullAttackTime}) / capacity;
  return static_cast<i32>(std::clamp<i64>(pause, 0, INT32_MAX));
}

// ------------------------------------------------------------ construction

CVXShip::CVXShip() { unitstoboard.owned = 1; }

CVXShip::CVXShip(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXUnit(scriptClass, handleKind, timerManager) {
  // The ship frees its list itself (the flag is saved).
  unitstoboard.owned = 1;
  const i32 capacity = std::max(0, ShipClassInt(scriptClass, &CVXScriptClass::maxUnitsToBoard, 0));
  // The ship keeps its holder by handle, not by pointer, so the destructor has to look it up to
  // delete it. SetOwnerObj must be given this ship's handle, or GetBoardHolder would not accept
  // the holder.
  auto* own = new CVXHolder(HANDLE_NONE, capacity);
  own->ReadGamePlaySettings();
  own->SetOwnerObj(handle);
  boardHolder = own->handle;
  // The constants are shared, so each ship built through this constructor refreshes them for the
  // others too.
  LoadShipConstants(g_CmdGame->Constants());
}

CVXShip::~CVXShip() {
  // The units still waiting forget the ship: its handle may name another
  // object soon.
  for (THandle h : unitstoboard.handles) {
    auto* waiting = ObjectCast<CVXUnit>(HandleGet(h));
    // A unit that has meanwhile turned to another ship keeps that one.
    if (waiting && waiting != this && waiting->shiptoboard == handle) waiting->shiptoboard = HANDLE_NONE;
  }
  // The units aboard go with the holder.
  if (boardHolder != HANDLE_NONE) delete ObjectCast<CVXHolder>(HandleGet(boardHolder));
  boardHolder = HANDLE_NONE;
}

// Counting, boarding and unloading go through this test. When it answers null, the ship behaves as
// one without room: nobody aboard, a capacity of 0, and BoardUnit refuses.
CVXHolder* CVXShip::GetBoardHolder() const {
  if (boardHolder == HANDLE_NONE) return nullptr;
  auto* own = ObjectCast<CVXHolder>(HandleGet(boardHolder));
  // Only the holder this ship owns is its own.
  return own && own->ship == handle ? own : nullptr;
}

CHandleObject* CVXShip::GetHolder() { return GetBoardHolder(); }

// Returns a copy, so callers can walk it while units leave the holder or cease to exist.
std::vector<THandle> CVXShip::UnitsAboard() const {
  const CVXHolder* own = GetBoardHolder();
  return own ? std::vector<THandle>(own->unitList.handles.begin(), own->unitList.handles.end())
             : std::vector<THandle>{};
}

i32 CVXShip::UnitsCount() const {
  const CVXHolder* own = GetBoardHolder();
  return own ? static_cast<i32>(own->unitList.handles.size()) : 0;
}

i32 CVXShip::UnitsMax() const {
  const CVXHolder* own = GetBoardHolder();
  return own ? own->maxunits : 0;
}

bool CVXShip::IsAboard(const CVXUnit& unit) const {
  const CVXHolder* own = GetBoardHolder();
  return own && unit.holder == own->handle;
}

// ------------------------------------------------------------ threads and copies

void CVXShip::InitMaxScripts() {
  CVXUnit::InitMaxScripts();
  // The repair thread is started with no delay and not at all in the editor. Afterwards OnThread
  // sets the pace with the repair interval.
  if (!g_WorldMode->IsEditor() && GetThreadManager()) (void)SetThreadDelay(SHIP_REPAIR_THREAD_ID, 0);
}

void CVXShip::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_UNIT_THREAD_CASES
    case SHIP_REPAIR_THREAD_ID: {
      const THandle self = handle;
      RepairThread();
      // If the ship did not survive its repair step, neither its members nor the thread may be
      // touched, so there is no rescheduling.
      if (HandleGet(self) != this) return;
      (void)RescheduleThreadDelay(thread, static_cast<u32>(ShipEffectiveConstants().repairInterval));
      return;
    }
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXShip::RepairThread() {
  const CVXHolder* own = GetBoardHolder();
  const i32 points = own ? own->GetRepairPoints() : 0;
  if (points != 0 && !IsDead()) {
    // The gain stops at full health: 950 of 1000 with 80 points gains 50. Health above the maximum
    // makes the difference negative, so 1100 of 1000 drops back to 1000.
    const i64 gain = std::min<i64>(points, i64{maxhealth} - health);
    SetHealth(static_cast<i32>(std::clamp<i64>(i64{health} + gain, INT32_MIN, INT32_MAX)));
  }
  SetFlag(UNITFLAG_FEEDS, false);
}

CVXMapObj* CVXShip::Clone() {
  // The constructor gives the copy a holder of its own. Copying boardHolder as well would be
  // wrong: the holder names the original as its ship, and GetBoardHolder would reject it for the
  // copy.
  auto* copy = new CVXShip(ScriptClass);
  copy->InitMaxScripts();
  CopyStateTo(*copy);
  copy->bBuildAnimation = bBuildAnimation;
  copy->bFixVariation = bFixVariation;
  copy->lFixVariation = lFixVariation;
  copy->bShieldUnitCancel = bShieldUnitCancel;
  copy->unitstoboard.handles = unitstoboard.handles;
  copy->aitranssig = aitranssig;
  copy->aitrans = aitrans;
  copy->BuildFrame = BuildFrame;
  copy->fireRate = fireRate;
  copy->rateStart = rateStart;
  copy->shots = shots;
  return copy;
}

// ------------------------------------------------------------ commands

void CVXShip::ClearCommands(bool all) {
  for (THandle h : UnitsAboard()) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
    // Passengers lose their commands entirely, whatever `all` says for the ship. Being aboard is
    // tested again because clearing an earlier passenger may have changed who is still here.
    if (unit && IsAboard(*unit)) unit->ClearCommands(true);
  }
  CVXUnit::ClearCommands(all);
}

bool CVXShip::IsCommandEnabled(i32 id) const {
  // LaunchStep raises this flag for the whole launch, so the ship takes no orders until it has
  // left the yard.
  if (bBuildAnimation) return false;
  return CVXUnit::IsCommandEnabled(id);
}

// ------------------------------------------------------------ boarding

// The handshake: a unit that wants to board is announced; the ship runs its
// "boardunit" method (started here unless it runs already), sails to the
// waiting units and takes in those that come near enough; the unit keeps the
// ship in its shiptoboard.
void CVXShip::AddUnitToBoard(CVXUnit& unit) {
  // A ship never waits for itself, nor for a ship it sits in.
  if (&unit == this || ShipIsAboardOf(*this, unit)) return;
  // Announcing a unit twice, or one already carried, changes nothing.
  if (unitstoboard.Contains(unit.handle) || IsAboard(unit)) return;
  // The unit is listed before the method is started, since the boarding steps find their
  // candidates through this list.
  unitstoboard.handles.push_back(unit.handle);
  // A ship already running the method picks the newcomer up from the list. Starting the method
  // again would interrupt the boarding under way.
  if (GetCommandCount() > 0 && method == SHIP_BOARD_METHOD) {
    unit.shiptoboard = handle;
    return;
  }
  // A class without the method keeps what it does.
  CVXCmd* board = CreateCommand(this, SHIP_BOARD_METHOD, CMDKIND_OBJECT);
  // Without a command the ship goes on with its present one, yet the unit stays listed and still
  // gets its shiptoboard below.
  if (board) {
    const THandle self = handle;
    ClearCommands(false);
    // A refused command still belongs to this method, which has to delete it.
    if (!AddCommand(board, true)) delete board;
    // Changing the commands may end the ship. Leaving here keeps the unit from being given the
    // handle of a ship that is gone.
    if (HandleGet(self) != this) return;
    (void)RemoveCommand(0);
  }
  unit.shiptoboard = handle;
}

void CVXShip::CancelUnitBoarding(CVXUnit& unit) {
  // While CancelAllBoarding holds the shield up, calls that come back through here do nothing, as
  // it empties the list itself at the end. A unit already aboard is no longer waiting and is left
  // alone.
  if (bShieldUnitCancel || !unitstoboard.Contains(unit.handle) || IsAboard(unit)) return;
  (void)unitstoboard.Remove(unit.handle);
  unit.shiptoboard = HANDLE_NONE;
}

void CVXShip::CancelAllBoarding() {
  bShieldUnitCancel = 1;
  // Removing a command can run code that alters the waiting list, so the loop walks a copy.
  const std::vector<THandle> waiting(unitstoboard.handles.begin(), unitstoboard.handles.end());
  for (THandle h : waiting) {
    auto* object = ObjectCast<CVXScriptObj>(HandleGet(h));
    // A unit without commands has nothing at index 0 to remove. One busy with something other than
    // the three boarding methods keeps its command and merely drops off the list.
    if (!object || object->GetCommandCount() == 0) continue;
    const std::string& running = object->method;
    if (running == "boardship" || running == "boardshiphero" || running == "boardshipcommon") {
      (void)object->RemoveCommand(0);
    }
  }
  for (THandle h : UnitsAboard()) {
    auto* leader = ObjectCast<CVXHero>(HandleGet(h));
    if (leader && (leader->dwFlags & MAPOBJ_HERO) && IsAboard(*leader)) leader->CancelArmyBoard();
  }
  bShieldUnitCancel = 0;
  unitstoboard.Clear();
}

bool CVXShip::BoardUnit(CVXUnit& unit) {
  if (&unit == this || IsAboard(unit) || ShipIsAboardOf(*this, unit)) return false;
  const CVXHolder* own = GetBoardHolder();
  // EnterHolder answers 0 for a refusal. The unit then stays on the waiting list with its path
  // untouched, so a later attempt is possible.
  if (!own || unit.EnterHolder(own->handle, false) == 0) return false;
  (void)unitstoboard.Remove(unit.handle);
  unit.SetPath(nullptr);
  return true;
}

// Answers whether boarding has anyone left to wait for. A full ship, or one without a holder,
// dismisses the whole list; otherwise just the dead and vanished units go.
bool CVXShip::PruneBoarding() {
  const CVXHolder* own = GetBoardHolder();
  if (!own || UnitsCount() >= own->maxunits) {
    unitstoboard.Clear();
  } else {
    unitstoboard.handles.EraseIf([](THandle h) { return ShipLiveUnit(h) == nullptr; });
  }
  return !unitstoboard.handles.empty();
}

// Picks the nearest waiting unit and cleans the list on the way. Equal distances keep the unit
// that was announced first, and null means nobody is left within the bound.
CVXUnit* CVXShip::BestCandidate() {
  // Removing every gone handle at once leaves what the one-by-one restarts leave.
  unitstoboard.handles.EraseIf([](THandle h) { return ShipLiveUnit(h) == nullptr; });
  CVXUnit* best = nullptr;
  i64 bestDistance = SHIP_CANDIDATE_BOUND;
  for (THandle h : unitstoboard.handles) {
    CVXUnit* unit = ShipLiveUnit(h);
    if (!unit || unit == this || IsAboard(*unit)) continue;
    const i64 distance = ShipDistance(Pos, unit->Pos);
    if (distance < bestDistance) {
      best = unit;
      bestDistance = distance;
    }
  }
  return best;
}

bool CVXShip::IsInBoardingReach(const CVXUnit& unit) const { return ShipDistance(unit.Pos, Pos) < SHIP_BOARD_DISTANCE; }

// ------------------------------------------------------------ unloading

bool CVXShip::IsPointInWater(TPoint p) {
  // The terrain is sampled 32 units right of and below the point. A point nearer than 32 to the
  // right or bottom edge therefore samples outside the map and is answered as not in water.
  const i64 x = i64{p.x} + 32;
  const i64 y = i64{p.y} + 32;
  if (!ShipInsideMap(x, y)) return false;
  return g_CurrentMap->GetTerrain().GetTypeAt(static_cast<i32>(x), static_cast<i32>(y)) == TERRAIN_DEEP_WATER;
}

std::vector<TPoint> CVXShip::UnloadPoints() const {
  std::vector<TPoint> points;
  if (!g_CurrentMap || Pos == g_NoPoint) return points;
  // Walks a square grid around the ship row by row, beginning SHIP_UNLOAD_REACH to the left and
  // above. The order matters: TakePoint draws an index, so another order would land the units
  // elsewhere.
  for (i32 j = 0; j < SHIP_UNLOAD_COUNT; ++j) {
    for (i32 i = 0; i < SHIP_UNLOAD_COUNT; ++i) {
      const i64 x = i64{Pos.x} - SHIP_UNLOAD_REACH + i64{SHIP_UNLOAD_STEP} * i;
      const i64 y = i64{Pos.y} - SHIP_UNLOAD_REACH + i64{SHIP_UNLOAD_STEP} * j;
      if (!ShipInsideMap(x, y)) continue;
      const TPoint p{static_cast<i32>(x), static_cast<i32>(y)};
      if (g_CurrentMap->IsPassBlocked(p.x, p.y) || IsPointInWater(p)) continue;
      points.push_back(p);
    }
  }
  return points;
}

// The list must not be empty, or the range would run from 0 to -1; both callers test this first.
// The point is removed as it is taken, so two units are not sent to the same one.
TPoint CVXShip::TakePoint(std::vector<TPoint>& points) {
  const i32 index = g_CmdGame->SyncRange(0, static_cast<i32>(points.size()) - 1);
  const size_t at = static_cast<size_t>(std::clamp<i32>(index, 0, static_cast<i32>(points.size()) - 1));
  const TPoint p = points[at];
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(at));
  return p;
}

void CVXShip::UnboardAll() {
  std::vector<TPoint> points = UnloadPoints();
  const THandle self = handle;
  // Each pass uses up a point, even when the handle turns out to be stale, so the loop ends at the
  // latest with the last point. Passengers beyond that number stay aboard. A unit that could not
  // leave remains at the front and tries the next point.
  while (!points.empty() && HandleGet(self) == this) {
    // Looked up anew on each pass, because a unit leaving can change or end the holder.
    CVXHolder* own = GetBoardHolder();
    if (!own || own->unitList.handles.empty()) return;
    const THandle first = own->unitList.handles.front();
    const TPoint p = TakePoint(points);
    auto* unit = ObjectCast<CVXUnit>(HandleGet(first));
    // A handle that names no unit sitting here would hold up the whole queue.
    if (!unit || unit->holder != own->handle) {
      own->RemoveUnit(first);
      continue;
    }
    (void)unit->ExitHolder(p.x, p.y);
  }
}

void CVXShip::UnboardUnits(const std::vector<THandle>& listed) {
  std::vector<TPoint> points = UnloadPoints();
  const THandle self = handle;
  for (THandle h : listed) {
    if (points.empty() || HandleGet(self) != this) return;
    auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
    // Units that are not aboard are skipped before a point is taken, so they do not cost the
    // others a landing place.
    if (!unit || !IsAboard(*unit)) continue;
    const TPoint p = TakePoint(points);
    (void)unit->ExitHolder(p.x, p.y);
  }
}

// ------------------------------------------------------------ the AI's transport

void CVXShip::SetAiTransport(const std::string& signature, TPoint p) {
  aitranssig = signature;
  aitrans = p;
}

void CVXShip::ClearAiTransport() {
  aitranssig.clear();
  aitrans = {-1, -1};
}

void CVXShip::ApplyAiTransport() {
  // The passengers are noted before unloading, for afterwards the holder no longer tells which
  // squads it carried.
  const std::vector<THandle> carried = UnitsAboard();
  const THandle self = handle;
  UnboardAll();
  if (HandleGet(self) != this) return;
  // Each squad once, in the order its first unit was carried.
  std::vector<std::pair<i32, u16>> ordered;
  for (THandle h : carried) {
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
    // Units with squad 0 belong to no squad and get no order here.
    if (!unit || unit->squad == 0) continue;
    // The player is part of the key, so squad 3 of one player and squad 3 of another receive
    // separate orders.
    const std::pair<i32, u16> key{unit->GetPlayerIndex(), unit->squad};
    if (std::find(ordered.begin(), ordered.end(), key) != ordered.end()) continue;
    ordered.push_back(key);
    g_ShipAI->OrderSquad(key.first, key.second, aitrans, aitranssig);
  }
  // Cleared last, since the orders above still read the target point and the signature.
  ClearAiTransport();
}

// Tries random points around the ship and takes the first that lies in the same area, is passable
// and leaves room for its radius. After SHIP_STAY_TRIES failures it returns the present position,
// which a caller cannot tell from a deliberate stay.
TPoint CVXShip::FindPointToStay() {
  if (!g_CurrentMap || Pos == g_NoPoint) return Pos;
  for (i32 attempt = 0; attempt < SHIP_STAY_TRIES; ++attempt) {
    // Both offsets are drawn on each attempt, dy before dx. Swapping or skipping a draw would
    // change the results of the draws that follow.
    const i32 dy = g_CmdGame->SyncRange(-SHIP_STAY_RANGE, SHIP_STAY_RANGE);
    const i32 dx = g_CmdGame->SyncRange(-SHIP_STAY_RANGE, SHIP_STAY_RANGE);
    const i64 x = i64{Pos.x} + dx;
    const i64 y = i64{Pos.y} + dy;
    if (!ShipInsideMap(x, y)) continue;
    const TPoint p{static_cast<i32>(x), static_cast<i32>(y)};
    if (!g_ShipAI->SameArea(*this, p) || g_CurrentMap->IsPassBlocked(p.x, p.y) || !ShipFitsAt(*this, p)) continue;
    return p;
  }
  return Pos;
}

// ------------------------------------------------------------ fighting

bool CVXShip::UpdateFireRate() {
  // The rate depends on the units aboard, so it changes as they board or leave. A true answer
  // makes ShipAttack begin a new volley with the new spacing.
  const i32 rate = ShipFireRate(UnitsCount(), UnitsMax());
  if (rate == fireRate) return false;
  fireRate = rate;
  return true;
}

void CVXShip::AttackStep() {
  const TVXEntityDesc* entity = GetEntity();
  const i32 anim = ShipHasAnim(entity, SHIP_ANIM_ATTACK)   ? SHIP_ANIM_ATTACK
                   : ShipHasAnim(entity, SHIP_ANIM_VOLLEY) ? SHIP_ANIM_VOLLEY
                                                           : -1;
  // Without an animation the attack shows nothing; the call's waits go on.
  if (anim < 0) return;
  (void)StartAnim(PickAnimVariant(entity, anim), g_NoPoint, g_NoPoint, 0, 0);
}

i32 CVXShip::RangedAttackStep() {
  ++attacks;
  lastattack = static_cast<i32>(SyncGameTime());
  return 0;
}

// A step of a resumable call. It answers -1 when it wants to be called again after *sleep with the
// same state, 1 once the wait after a shot is over, and 0 when the attack is refused or the ship
// is gone.
i32 CVXShip::ShipAttack(CVXScriptObj& victim, bool everyone, i32& state, i32* sleep) {
  // Every answer leaves the attack action: nothing else would end it.
  auto settle = [&](bool answer) {
    if (action == 2) action = OBJACTION_NONE;
    state = SHIP_ATTACK_FRESH;
    return answer ? 1 : 0;
  };
  // The shot was fired by the previous call. The success is reported without looking at the victim
  // again, as that shot may have killed it.
  if (state == SHIP_ATTACK_FIRED) return settle(true);
  if (Pos == g_NoPoint || IsDead()) return settle(false);
  if (victim.handle != target) {
    target = victim.handle;
    attacks = 0;
  }
  const bool allowed = everyone ? IsInRange(victim) && IsAttackAllowed(this, &victim) : CanAttack(&victim);
  if (!allowed) return settle(false);
  const i64 now = SyncGameTime();
  i64 wait = 0;
  if (everyone) {
    wait = ShipAttackPause(UnitsCount(), UnitsMax(), ShipEffectiveConstants());
  } else {
    // Shots counted at the old rate would give wrong due times at the new one, so the count starts
    // over from now.
    if (UpdateFireRate()) {
      rateStart = static_cast<i32>(now);
      shots = 0;
    }
    // Spreads the shots evenly over the period. If the period were 60000 and the rate 12, the
    // interval would be 5000, and with three shots fired the next would be due 15000 after
    // rateStart.
    const i32 interval = SHIP_RATE_PERIOD / std::max(1, fireRate);
    // rateStart is stored signed, so it is read back as unsigned to keep large game times from
    // turning negative.
    const i64 due = i64{static_cast<u32>(rateStart)} + i64{interval} * shots;
    if (now < due) {
      state = SHIP_ATTACK_SPACING;
      if (sleep) *sleep = static_cast<i32>(std::min<i64>(due - now, INT32_MAX));
      return -1;
    }
    // The pause varies between a third of the interval and all of it: 1666 to 5000 for an interval
    // of 5000. If it ends too early, the due time above still holds the next shot back.
    wait = g_CmdGame->SyncRange(interval / 3, interval);
  }
  const THandle self = handle;
  SetAction(2);
  // A ship ended by its own action change must not be touched again, so this leaves without the
  // usual settling.
  if (HandleGet(self) != this) return 0;
  (void)ShootAt(&victim);
  // The blow may have ended the ship (its own share of the damage).
  if (HandleGet(self) != this) return 0;
  // After the last shot of a volley the next one is counted from the end of this pause. Attacks on
  // everyone do not use up the volley.
  if (!everyone && ++shots >= fireRate) {
    rateStart = static_cast<i32>(now + wait);
    shots = 0;
  }
  state = SHIP_ATTACK_FIRED;
  if (sleep) *sleep = static_cast<i32>(wait);
  return -1;
}

// ------------------------------------------------------------ launch

bool CVXShip::LaunchStep(TPoint dir, TVXShipLaunchState& state, bool first, i32* sleep) {
  const THandle self = handle;
  if (first || !state.begun) {
    // Without a holder, a settlement or a central building, the ship slides out from where it
    // stands, and the variation stays at -1, which leaves the entity's own row in place.
    state.exit = Pos;
    lFixVariation = -1;
    const auto* start = IsInHolder() ? ObjectCast<CVXHolder>(HandleGet(holder)) : nullptr;
    const CVXSettlement* town = start ? start->GetSettlement() : nullptr;
    if (CVXBuilding* yard = town ? town->GetCentralBuilding() : nullptr) {
      state.exit = yard->GetExitPoint(true, {-1, -1});
      lFixVariation = ShipClassInt(yard->GetScriptClass(), &CVXScriptClass::buildShipVariation, -1);
    }
    BuildFrame = 1;
    state.start = -1;
    // Marks the setup as done. A ship kept waiting in its holder comes through here several times,
    // and the exit point must not be worked out again.
    state.begun = 1;
    bBuildAnimation = 1;
  }
  if (IsInHolder()) {
    const i32 wait = ExitHolder(state.exit.x, state.exit.y);
    // Leaving the holder may end the ship, and false tells the caller that there is nothing to
    // continue.
    if (HandleGet(self) != this) return false;
    if (wait > 0) {
      *sleep = wait;
      return true;
    }
    // A holder that would not let the ship out (it is gone) keeps it off the map.
    if (IsInHolder()) LeaveHolder();
  }
  const i64 now = SyncGameTime();
  // The clock starts once the ship is out of its holder, so time spent waiting inside does not
  // shorten the slide.
  if (state.start == -1) {
    state.start = static_cast<i32>(now);
    action = OBJACTION_NONE;
    SetDirection(dir.x, dir.y);
    bFixVariation = 1;
    AddFlags(SHIP_LAUNCHING);
  }
  const i64 slide = ShipBuildAnimTime();
  const i64 elapsed = now - static_cast<u32>(state.start);
  if (elapsed < slide) {
    double sine = 0, cosine = 0;
    // The angle falls from a quarter turn to 0, so the squared cosine rises from about 0 to 1 and
    // the ship starts and stops gently. Halfway, with a dir of (200, 0), the factor is about 0.5
    // and the ship is 100 from the exit.
    ScriptSinCos(static_cast<double>(slide - elapsed) * SHIP_SLIDE_QUARTER / static_cast<double>(slide), sine, cosine);
    const double f = cosine * cosine;
    i64 x = i64{state.exit.x} + static_cast<i64>(std::trunc(f * dir.x));
    i64 y = i64{state.exit.y} + static_cast<i64>(std::trunc(f * dir.y));
    // The slide stays on the map whatever direction a script gives.
    if (g_CurrentMap) {
      const TRect& b = g_CurrentMap->GetBounds();
      x = std::clamp<i64>(x, b.left, b.right);
      y = std::clamp<i64>(y, b.top, b.bottom);
    }
    SetPosition({static_cast<i32>(x), static_cast<i32>(y)}, true, true);
  }
  const TVXEntityDesc* entity = GetEntity();
  const TVXEntityAnim* launch =
      entity && entity->anims[SHIP_ANIM_LAUNCH].present
          ? static_cast<const TVXEntityDescFull*>(entity)->animRecords[SHIP_ANIM_LAUNCH].get()
          : nullptr;
  const i64 duration = launch ? launch->duration : 0;
  const i64 frames = launch ? launch->frames : 0;
  // The slide comes first and the launch animation follows it. Without such an animation the
  // duration is 0, and the launch ends with the slide.
  if (elapsed < slide + duration) {
    if (elapsed >= slide && duration > 0) {
      // Spreads the frames over the duration, starting at 1. With 10 frames and a duration of 800,
      // 400 after the slide gives 400 * 8 / 800 + 1 = 5, and the last one reached is 8.
      BuildFrame = static_cast<i32>((elapsed - slide) * std::max<i64>(frames - 2, 0) / duration + 1);
      ShowLaunchFrame();
    }
    *sleep = SHIP_LAUNCH_STEP;
    return true;
  }
  ClearFlags(SHIP_LAUNCHING);
  // Lowering these flags lets commands through again and stops UpdateVisibleAnim from forcing the
  // launch picture. This has to come before the standing animation is set, or the old frame would
  // be put back.
  bBuildAnimation = 0;
  bFixVariation = 0;
  InvalidateVisible();
  // The slide's frames stop; the ship stands (a standing animation that
  // never ends would hold up the next walk).
  if (GetThreadManager()) StopAnim();
  (void)SetAnim(SHIP_ANIM_STAND, false);
  SetDirection(dir.x, dir.y);
  BuildFrame = 0;
  // The AI is told about the ship here, after the launch, when it can accept orders.
  g_QueryProgram->AIOnUnitAdded(this);
  return false;
}

void CVXShip::ShowLaunchFrame() {
  if (Visible) UpdateVisibleAnim();
}

void CVXShip::UpdateVisibleAnim() {
  CVXUnit::UpdateVisibleAnim();
  // The base class has chosen its picture by now. During a launch it is replaced with the launch
  // animation, held at BuildFrame and, if the yard's class named one, at that variation's row.
  if (!Visible || !bFixVariation) return;
  SetVisibleMove(SHIP_ANIM_LAUNCH, Now(), Pos, Pos, 0);
  if (auto* entity = dynamic_cast<CVXVisibleEntity*>(Visible)) {
    if (lFixVariation >= 0) entity->row = lFixVariation;
    entity->SetFrame(BuildFrame);
  }
}

void CVXShip::OnThreadEnd(i32 slot, i32 stopped) {
  // Action 4 is the one StandIdle sets. Its animation is stopped before the base class deals with
  // the ended thread.
  if (slot == 0 && action == 4 && GetThreadManager()) StopAnim();
  CVXUnit::OnThreadEnd(slot, stopped);
}

bool CVXShip::StandIdle() {
  // A launching ship answers true as well but is left unchanged, so idling cannot cut the slide
  // short.
  if (bBuildAnimation) return true;
  forceIdleAnim = 1;
  target = HANDLE_NONE;
  SetAction(4);
  return true;
}

// ------------------------------------------------------------ saved form

void CVXShip::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Ship");
  // The calls from here on fix the order of the saved fields. Saving and loading run through the
  // same sequence, so moving one breaks existing saves.
  CVXUnit::Persist(stream);
  stream.PersistInt(bBuildAnimation, "bBuildAnimation");
  stream.PersistInt(bFixVariation, "bFixVariation");
  stream.PersistInt(lFixVariation, "lFixVariation");
  stream.PersistInt(bShieldUnitCancel, "bShieldUnitCancel");
  // While its own holder loads, the ship counts as in no holder: a holder
  // that fails ends the units it holds, and the ship is not yet whole.
  const THandle outer = holder;
  if (stream.loading) holder = HANDLE_NONE;
  CVXPersistent* read = stream.PersistObject(GetBoardHolder(), "boardHolder", [](CVXPersistent* object) {
    return ObjectCast<CVXHolder>(object) != nullptr;
  });
  if (stream.loading) {
    // The ship reaches its holder only by handle, and only the holder that
    // names it as its ship is its own: anything else refuses the load.
    // A ship never sits in its own holder: the holder would end the ship
    // that ends it.
    auto* own = ObjectCast<CVXHolder>(read);
    if (!own || own->handle == HANDLE_NONE || HandleGet(own->handle) != own || own->ship != handle ||
        own->settlement != HANDLE_NONE || outer == own->handle || own->unitList.handles.Holds(handle)) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    stream.ClaimOwnership(own);
    boardHolder = own->handle;
    // The holder the ship itself sits in is put back now that its own holder has been read and
    // checked.
    holder = outer;
  }
  stream.PersistInt(BuildFrame, "BuildFrame");
  stream.PersistPoint(aitrans, "aitrans");
  stream.PersistString(aitranssig, "aitranssig");
  unitstoboard.Persist(stream);
  // The volley in progress, so a game saved mid-volley fires as the saved one.
  stream.PersistInt(fireRate, "firerate");
  stream.PersistInt(rateStart, "ratestart");
  stream.PersistInt(shots, "shots");
  // What follows checks values read from a save and does not concern saving.
  if (!stream.loading) return;
  unitstoboard.owned = 1;
  for (i32 flag : {bBuildAnimation, bFixVariation, bShieldUnitCancel}) {
    if (flag != 0 && flag != 1) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  // A rate of 0 is accepted alongside the range that ShipFireRate can produce. Anything else would
  // upset the spacing of the shots.
  if (fireRate != 0 && (fireRate < SHIP_BASE_RATE || fireRate > SHIP_BASE_RATE + SHIP_ADD_RATE)) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  if (shots < 0 || BuildFrame < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
  // Only the ship's own threads come back.
  RefuseForeignUnitThreads(*this, {SHIP_REPAIR_THREAD_ID});
  // Ships made for loading come from the default constructor, which does not read the constants,
  // so the first one loaded does it here.
  if (g_ShipConstants.emptyAttackTime == -1) LoadShipConstants(g_CmdGame->Constants());
}

// ------------------------------------------------------------ settlements' ships

CVXShip* CreateSettlementShip(CVXSettlement& settlement) {
  CVXBuilding* central = settlement.GetCentralBuilding();
  CVXHolder* garrison = settlement.GetHolder();
  if (!central || !garrison || !g_SCRegistry) return nullptr;
  // Notices stay paused while the ship is made and placed. Every way out after this point has to
  // resume them, including the failure below.
  g_ShipAI->PauseNotices(true);
  CVXMapObj* made = nullptr;
  // Instantiate reports an error with a non-null result. An object that is not a ship counts as a
  // failure too and is deleted below.
  const bool failed = g_SCRegistry->Instantiate(SHIP_CREATED_CLASS, &made) != nullptr || !made;
  auto* ship = failed ? nullptr : ObjectCast<CVXShip>(made);
  if (!ship) {
    delete made;
    g_ShipAI->PauseNotices(false);
    return nullptr;
  }
  // The owner is set before the ship enters the garrison, so the entering already sees the right
  // player. A negative index leaves the ship's player alone.
  if (settlement.GetPlayerIndex() >= 0) ship->SetPlayer(settlement.GetPlayerIndex());
  ship->SetPosition(central->GetEnterPoint(true, -1, -1), true, true);
  const THandle self = ship->handle;
  (void)ship->EnterHolder(garrison->handle, true);
  g_ShipAI->PauseNotices(false);
  // Its enter hook may have erased it.
  return HandleGet(self) == ship ? ship : nullptr;
}

// ------------------------------------------------------------ registration

CVXMapObj* MakeShip(CVXScriptClass& scriptClass) { return new CVXShip(&scriptClass); }

namespace {

// The units' fight asks ships through this.
class CVXShipCombatService final : public IVXShipCombat {
 public:
  // The cast drops const just because ObjectCast is given a plain pointer; the unit is not
  // changed.
  bool IsShip(const CVXUnit& unit) override { return ObjectCast<CVXShip>(const_cast<CVXUnit*>(&unit)) != nullptr; }
  i32 ShipAttack(CVXUnit& ship, CVXScriptObj& target, bool everyone, i32& state, i32* sleep) override {
    auto* own = ObjectCast<CVXShip>(&ship);
    // A unit that is no ship gets 0, the same answer as a refused attack.
    return own ? own->ShipAttack(target, everyone, state, sleep) : 0;
  }
  void CancelUnitBoarding(CVXUnit& ship, CVXUnit& unit) override {
    if (auto* own = ObjectCast<CVXShip>(&ship)) own->CancelUnitBoarding(unit);
  }
};

// Holds the ships' registrations for as long as it lives: the factory row that builds them through
// MakeShip, and the combat service behind g_ShipCombat.
class CVXShipServices : public CVXKindServices {
 public:
  CVXShipServices() : row(SHIP_CPP_CLASS, &MakeShip) {}

 private:
  CVXClassFactoryRegistration row;
  CVXShipCombatService combat;
  // Must stay below combat. Members are destroyed in reverse order, so the registration goes
  // before the service it refers to.
  TServiceRegistration<IVXShipCombat> combatRegistration{g_ShipCombat, combat};
};

}  // namespace

// Registers the maker of blank ships under the class id. This is separate from the factory row,
// whose ships are built from a script class and get a holder at once.
void RegisterShipClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXShip::CLASS_ID, &MakeBlank<CVXShip>);
}

// The caller owns the result and has to keep it while ships are in use, since destroying it takes
// the registrations along.
std::unique_ptr<CVXKindServices> MakeShipServices() { return std::make_unique<CVXShipServices>(); }
