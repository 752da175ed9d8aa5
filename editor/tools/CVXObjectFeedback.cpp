/*
 * Looks after map objects that are shown but not yet placed, tinting each by whether it may stand
 * where it is. Creating or adding an object puts it in the shown list, a move or the repeating
 * tick runs the verdict again, and removal either deletes the object or leaves it on the map. The
 * verdict weighs terrain, passability and the distance to settlements; it also sets the message
 * and can hand a building to a neighbouring settlement's player. List entries are resolved before
 * use, and those without an object are passed over.
 */
#include "editor/tools/CVXObjectFeedback.h"

#include <algorithm>

#include "editor/tools/CVXToolWnd.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/ActionShortcuts.h"
#include "game/objects/CVXScriptObj.h"
#include "zovm/file/CLog.h"

namespace {

// The most recently made feedback (main thread).
const CVXObjectFeedback* g_LatestFeedback = nullptr;

// Terrain types of water, the second deep.
constexpr u32 TERRAIN_WATER_TYPE = 12;
// Building point kinds whose ground must be passable.
constexpr i32 POINT_KIND_ENTRANCE = 1;
constexpr i32 POINT_KIND_EXIT = 2;
// What the settlement search adds to the class radius and the distance.
constexpr i32 SETTLEMENT_SEARCH_MARGIN = 512;

bool FeedbackShiftHeld() { return (CVXToolWnd::ModifierKeys() & ACTION_MOD_SHIFT) != 0; }

// Players count from 1 here, so player 0 gives 1, and 0 is left for objects that have no owner.
i32 OwnerValue(const CVXMapObj& object) {
  const auto* scriptObject = ObjectCast<CVXScriptObj>(const_cast<CVXMapObj*>(&object));
  return scriptObject ? scriptObject->GetPlayerIndex() + 1 : 0;
}

bool KindOf(const CVXMapObj& object, const char* kind) {
  const CVXScriptClass* cls = object.GetScriptClass();
  return cls && cls->IsKindOfName(kind);
}

CVXSettlement* SettlementOf(CVXMapObj* object) {
  auto* building = ObjectCast<CVXBuilding>(object);
  return building ? building->GetSettlement() : nullptr;
}

// What the settlement search found around a building.
struct TSettlementSearch {
  CVXMapObj* nearestCentre = nullptr;
  // Counts only while nearestCentre is set; the initial 0 is not a distance. The same holds for
  // memberDistance.
  i32 centreDistance = 0;
  CVXMapObj* nearestMember = nullptr;
  i32 memberDistance = 0;
};

// The buildings within the settlement distance of the object, edge to edge:
// the nearest one that stands alone or is its settlement's centre, and the
// nearest one of a settlement whose centre is not a single building.
TSettlementSearch SearchSettlements(CVXMapObj& object) {
  TSettlementSearch found;
  CVXMap* map = g_CurrentMap;
  auto* self = ObjectCast<CVXScriptObj>(&object);
  if (!map || !self) return found;
  const i32 reach = KindOf(object, "Tower") ? CVXObjectFeedback::TOWER_SETTLEMENT_DISTANCE
                                            : CVXObjectFeedback::SETTLEMENT_DISTANCE;
  // The circle is a first sieve around the object's centre, wider than the reach because the
  // distance that decides is measured edge to edge. A class radius of 100 gives reach + 612.
  const i64 radius = i64{ClassIntOrZero(object.GetScriptClass(), &CVXScriptClass::radius)} + reach +
                     SETTLEMENT_SEARCH_MARGIN;
  const TCircleArea area(object.Pos.x, object.Pos.y, static_cast<i32>(std::clamp<i64>(radius, 0, INT32_MAX)));
  map->VisitObjectsInArea(area, MAPOBJ_BUILDING, [&](CVXMapObj* other) {
    auto* building = ObjectCast<CVXScriptObj>(other);
    // The visitor returns true on every path, so the whole area is searched and the nearest
    // building wins, not the first.
    if (other == &object || !building || !(other->dwFlags & MAPOBJ_BUILDING)) return true;
    const i32 distance = self->GetDistanceTo(*building);
    if (distance > reach) return true;
    CVXSettlement* settlement = SettlementOf(other);
    CVXBuilding* centre = settlement ? settlement->GetCentralBuilding() : nullptr;
    // A building without a settlement counts as a centre too. The strict comparison keeps the
    // earlier of two at the same distance.
    if ((!settlement || centre == other) && (!found.nearestCentre || distance < found.centreDistance)) {
      found.nearestCentre = other;
      found.centreDistance = distance;
    }
    // A settlement's centre can be the nearest centre and the nearest member at once.
    if (centre && ClassIntOrZero(centre->GetScriptClass(), &CVXScriptClass::isSingleBuilding) == 0 &&
        (!found.nearestMember || distance < found.memberDistance)) {
      found.nearestMember = other;
      found.memberDistance = distance;
    }
    return true;
  });
  return found;
}

// The passability checks of a building's points: each point's screen place
// on the map's screen, and the ground under entrances and exits passable.
bool BuildingPointsClear(CVXMap& map, CVXMapObj& object, TVXEntityDesc& entity) {
  // The cast relies on the entity being a full description, which is why this is called for
  // buildings only.
  const auto& full = static_cast<const TVXEntityDescFull&>(entity);
  const TRect screenBounds = CVXVisibleManager::ScrollBoundsOf(map.GetBounds());
  const TPoint origin = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
  for (const TVXEntityPoint& point : full.points) {
    if (point.type == 0) continue;
    // Points are screen offsets from the object: an origin of (500, 300) and a point of (-20, 15)
    // give (480, 315).
    const TPoint s{origin.x + point.x, origin.y + point.y};
    if (!s.IsInRect(screenBounds)) return false;
    if (point.type != POINT_KIND_ENTRANCE && point.type != POINT_KIND_EXIT) continue;
    // Converted back because passability is asked in map units; the bounds are tested before the
    // lookup.
    const TPoint m = CVXVisibleManager::ScreenToMap(s.x, s.y);
    if (!m.IsInRect(map.GetBounds()) || map.IsPassBlocked(m.x, m.y)) return false;
  }
  return true;
}

}  // namespace

// A null class and an unset value both read as 0, so the result can be used directly as a number
// or a flag.
i32 ClassIntOrZero(const CVXScriptClass* cls, i32 CVXScriptClass::*member) {
  if (!cls) return 0;
  const i32 v = cls->*member;
  return v == CLASS_INT_UNSET ? 0 : v;
}

CVXMapObj* MapObjectOf(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXMapObj>(HandleGet(handle));
}

// Without game timers there is no thread manager, so Start does nothing and tints change only when
// objects are created, added or moved.
CVXObjectFeedback::CVXObjectFeedback()
    : CVXThreadable(g_GameTimers ? &g_GameTimers->syncManager : nullptr, THandleKind::NONE) {
  g_LatestFeedback = this;
}

// Objects still in the list were never placed, so they are deleted along with the feedback.
CVXObjectFeedback::~CVXObjectFeedback() {
  for (const TShown& s : shown) {
    if (CVXMapObj* object = s.Resolve()) {
      object->RefreshVisible();
      EditorDeleteObject(object);
    }
  }
  shown.clear();
  g_LatestFeedback = nullptr;
}

void CVXObjectFeedback::OnThread(TVXThread& thread) {
  if (thread.id == TICK_THREAD) {
    OnFeedbackTick();
    return;
  }
  CLog& log = GetLog();
  if (log.enabled) {
    log.Printf("\r\n ");
    log.PrintLine("Invalid thread ID: %d", static_cast<i32>(thread.id));
  }
}

void CVXObjectFeedback::OnFeedbackTick() {
  // Loops over a copy of the list, so a verdict that changed the list would not upset the loop.
  for (CVXMapObj* object : GetObjects()) {
    if (object->Visible) Tint(*object);
  }
  // Each tick asks for the next one; without this call the tinting would stop after one run.
  if (GetThreadManager()) (void)SetThreadDelay(TICK_THREAD, TICK_PERIOD);
}

void CVXObjectFeedback::Start() {
  if (!GetThreadManager()) return;
  // Slots are allocated once, so starting again only sets the delay anew.
  if (GetThreadTableCount() == 0) AllocThreadSlots();
  (void)SetThreadDelay(TICK_THREAD, TICK_PERIOD);
}

// The message starts as the accepting text and is replaced by the reason for a refusal; the first
// check that fails decides. Shift lifts the terrain and passability checks, but not those for the
// entity, the map bounds and the settlement distance.
bool CVXObjectFeedback::IsPlacementValid(CVXMapObj& object) {
  message = "Left click to place";
  CVXMap* map = g_CurrentMap;
  TVXEntityDesc* entity = object.GetEntity();
  if (!entity) {
    message = "Object has no entity";
    return false;
  }
  if (object.Pos == g_NoPoint) return false;
  if (!map || !object.Pos.IsInRect(map->GetBounds())) {
    message = "Object is out of map";
    return false;
  }
  // A heldShift of -1 means that the keyboard is asked now; AllPlaceable sets 0 or 1 to hold one
  // answer for its whole run.
  const bool shift = heldShift >= 0 ? heldShift != 0 : FeedbackShiftHeld();
  const CVXScriptClass* cls = object.GetScriptClass();
  // The kinds are asked only where the terrain makes them matter: most
  // checks are of objects on dry land.
  const auto shipyard = [&] { return KindOf(object, "BaseShipyard"); };
  if (!shift) {
    const u32 terrain = map->GetTerrain().GetTypeAt(object.Pos.x, object.Pos.y);
    const bool water = terrain == TERRAIN_WATER_TYPE || terrain == TERRAIN_DEEP_WATER;
    // A water unit needs deep water, so plain water is refused as well. Shipyards are exempt and
    // fall through to the branches below.
    if (ClassIntOrZero(cls, &CVXScriptClass::waterUnit) != 0 && !shipyard()) {
      if (terrain != TERRAIN_DEEP_WATER) {
        message = "Object must be placed on deep water";
        return false;
      }
    } else if (water && KindOf(object, "Building") && !shipyard()) {
      message = "Buildings cannot be placed on water";
      return false;
    } else if (terrain == TERRAIN_DEEP_WATER &&
               (KindOf(object, "Unit") || (KindOf(object, "Animal") && !KindOf(object, "Eagle")))) {
      message = "Units cannot be placed on deep water";
      return false;
    }
  }
  if (object.dwFlags & MAPOBJ_UNIT) {
    if (shift || !map->IsPassBlocked(object.Pos.x, object.Pos.y)) return true;
    message = "Object is on impassable";
    return false;
  }
  // Objects that are neither units nor buildings have no further checks.
  if (!(object.dwFlags & MAPOBJ_BUILDING)) return true;
  if (!shift && !shipyard()) {
    // An entity with an empty footprint covers no ground, so there is nothing to test.
    if (!entity->GetFootprint().IsEmpty() && !TestPlacement(*map, *entity, object.Pos)) {
      message = "Building is on impassable";
      return false;
    }
    if (!BuildingPointsClear(*map, object, *entity)) {
      message = "Building points are on impassable";
      return false;
    }
  }
  // Comes last because it can change the building's owner, which should not happen to one refused
  // for another reason.
  return SettlementDistanceAllows(object);
}

bool CVXObjectFeedback::SettlementDistanceAllows(CVXMapObj& object) {
  const TSettlementSearch found = SearchSettlements(object);
  if (ClassIntOrZero(object.GetScriptClass(), &CVXScriptClass::isCentralBuilding) != 0) {
    if (!found.nearestCentre) return true;
    CVXSettlement* own = SettlementOf(&object);
    // The test of own matters: without it, two buildings that both lack a settlement would compare
    // null with null and pass.
    if (own && own == SettlementOf(found.nearestCentre)) return true;
    message = "Building is too near to existing settlement";
    return false;
  }
  if (!found.nearestMember) {
    message = "Building is too far away from any existing settlement";
    return false;
  }
  foundSettlement = SettlementOf(found.nearestMember);
  auto* member = ObjectCast<CVXScriptObj>(found.nearestMember);
  auto* self = ObjectCast<CVXScriptObj>(&object);
  // The building takes the player of the settlement it would join, and playerOverride passes that
  // player on to the caller.
  if (member && self && member->GetPlayerIndex() != self->GetPlayerIndex()) {
    playerOverride = member->GetPlayerIndex();
    self->SetPlayer(playerOverride);
  }
  return true;
}

void CVXObjectFeedback::Tint(CVXMapObj& object) {
  if (!object.Visible) return;
  // The verdict comes before the owner's colour is read, as it may change the player.
  const bool valid = IsPlacementValid(object);
  TVXDrawEffects& effects = object.Visible->effects;
  // Reset first, otherwise the effects of every tick would add up.
  effects = TVXDrawEffects{};
  effects.Add(valid ? EFFECT_BRIGHTEN : EFFECT_RED_FLASH, 8);
  effects.Add(EFFECT_PLAYER, OwnerValue(object));
  object.Visible->Invalidate();
}

void CVXObjectFeedback::Untint(CVXMapObj& object) {
  if (!object.Visible) return;
  TVXDrawEffects& effects = object.Visible->effects;
  effects = TVXDrawEffects{};
  effects.Add(EFFECT_PLAYER, OwnerValue(object));
}

// An object added here is deleted with the feedback unless it is removed first. One without a
// handle could not be resolved later and is refused.
void CVXObjectFeedback::AddObject(CVXMapObj& object) {
  if (object.handle == HANDLE_NONE) return;
  Tint(object);
  shown.push_front(ShownOf(object));
}

// The feedback keeps charge of the new object until RemoveObject releases it; null means that none
// was made.
CVXMapObj* CVXObjectFeedback::CreateObject(TPoint at, CVXScriptClass& scriptClass, i32 player) {
  CVXMapObj* object = EditorCreateObject(at, scriptClass, player);
  if (!object) return nullptr;
  shown.push_front(ShownOf(*object));
  Tint(*object);
  return object;
}

void CVXObjectFeedback::RemoveObject(CVXMapObj& object, bool erase) {
  const auto it = std::find_if(shown.begin(), shown.end(), [&](const TShown& s) { return s.object == &object; });
  // An object that is not in the list is left untouched, even with erase. The address alone is not
  // enough, since a stale entry could hold the address of a newer object.
  if (object.handle == HANDLE_NONE || it == shown.end() || it->Resolve() != &object) return;
  // Dropped from the list before the object can be deleted, so that no entry outlives it here.
  shown.erase(it);
  Untint(object);
  object.InvalidateVisible();
  if (erase) EditorDeleteObject(&object);
}

// Reads Shift once, so that a key change midway cannot judge objects by different rules. It stops
// at the first refusal, which leaves that object's message in place.
bool CVXObjectFeedback::AllPlaceable() {
  heldShift = FeedbackShiftHeld() ? 1 : 0;
  bool all = true;
  for (const TShown& s : shown) {
    CVXMapObj* object = s.Resolve();
    if (object && !IsPlacementValid(*object)) {
      all = false;
      break;
    }
  }
  heldShift = -1;
  return all;
}

void CVXObjectFeedback::SetOwner(i32 player) {
  for (CVXMapObj* object : GetObjects()) {
    if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) scriptObject->SetPlayer(player);
  }
}

void CVXObjectFeedback::MoveObject(CVXMapObj& object, TPoint at) {
  const i32 snap = ClassIntOrZero(object.GetScriptClass(), &CVXScriptClass::snapDistance);
  // Integer division drops the remainder towards zero: with a snap of 64, 200 becomes 192 and -10
  // becomes 0.
  if (snap > 0) at = {at.x / snap * snap, at.y / snap * snap};
  object.SetPosition(at, true, true);
  if (object.Visible) Tint(object);
}

bool CVXObjectFeedback::IsShown(const CVXMapObj& object) const {
  return object.handle != HANDLE_NONE && std::any_of(shown.begin(), shown.end(), [&](const TShown& s) {
           return s.object == &object && s.Resolve() == &object;
         });
}

std::deque<CVXMapObj*> CVXObjectFeedback::GetObjects() const {
  std::deque<CVXMapObj*> out;
  for (const TShown& s : shown) {
    if (CVXMapObj* object = s.Resolve()) out.push_back(object);
  }
  return out;
}

CVXObjectFeedback::TShown CVXObjectFeedback::ShownOf(CVXMapObj& object) {
  return {object.handle, HandleGet(object.handle), &object};
}

bool IsFeedbackObject(const CVXMapObj& object) { return g_LatestFeedback && g_LatestFeedback->IsShown(object); }

// Uses the same search as the verdict, so a building accepted beside a settlement finds its member
// the same way when it is placed.
CVXMapObj* FindSettlementBuildingNear(CVXMapObj& object) { return SearchSettlements(object).nearestMember; }

CVXMapObj* EditorCreateObject(TPoint at, CVXScriptClass& scriptClass, i32 player) {
  CVXMapObj* object = nullptr;
  // A non-zero result from CreateObject means failure, as does a missing object.
  if (CVXScriptClass::CreateObject(&scriptClass, &object) || !object) return nullptr;
  if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) scriptObject->SetPlayer(player);
  object->SetPosition(at, true, true);
  return object;
}

// The old point is kept because the object leaves the map before passability is recalculated
// there; otherwise its own footprint could still count. An object that was at g_NoPoint took no
// ground and needs no recalculation.
void EditorDeleteObject(CVXMapObj* object) {
  if (!object) return;
  if (object->Visible) object->Visible->SetHidden(true);
  const TPoint at = object->Pos;
  object->SetPosition(g_NoPoint, true, true);
  if (TVXEntityDesc* entity = object->GetEntity(); entity && g_CurrentMap && at != g_NoPoint) {
    RecalcPassabilityForEntity(*g_CurrentMap, *entity, at);
  }
  delete object;
}
