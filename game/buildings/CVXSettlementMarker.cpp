/*
 * Shows settlements on the zoom map and answers the map's questions about players, units,
 * settlements and teleports. A marker lives on a message it posts to itself: handling one brings
 * its visibility and selection image up to date, then posts the next. Left and right presses go to
 * the parent map as clicks on the central building. The view service makes and deletes the marks.
 * The world service keeps no state and follows ids and handles afresh on each call, so a broken
 * link yields a default, false or an empty handle.
 */
#include "game/buildings/CVXSettlementMarker.h"

#include <algorithm>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "zovm/ui/CDesktop.h"

#include "zovm/base/SyncGuard.h"

// The settlement is kept as a plain pointer, so it must not go before the marker does.
// Construction posts nothing; the marker stays hidden until Start sets the refresh going.
CVXSettlementMarker::CVXSettlementMarker(CVXZoomMap& map, CVXSettlement& marked, CVXImage* icon)
    : CVXMapMarker(map, marked.GetCenterPos().x, marked.GetCenterPos().y, icon), settlement(&marked) {
  // Hidden until the place is explored; not selected.
  ModifyStyle(0, WS_VISIBLE, 0);
  SetCell(0, 1);
}

CVXSettlementMarker::~CVXSettlementMarker() {
  // The zoom map may take its children with it before the settlement goes.
  if (settlement && settlement->marker == this) settlement->marker = nullptr;
}

void CVXSettlementMarker::Start() { (void)PostMessage(this, UIM_SETTLEMENT_MARKER_REFRESH, 0, 0, 0); }

THandle CVXSettlementMarker::CentralBuilding() const {
  return settlement ? settlement->centralBuilding : HANDLE_NONE;
}

TPoint CVXSettlementMarker::CentralPosition() const { return settlement ? settlement->GetCenterPos() : g_NoPoint; }

void CVXSettlementMarker::RefreshExplored() {
  // A visible marker has nothing left to learn, so the exploration lookup ends with the first
  // success.
  if (HasStyle(WS_VISIBLE) || !g_CurrentMap) return;
  const TPoint at = CentralPosition();
  if (at == g_NoPoint) return;
  if (g_CurrentMap->GetExploration().IsExplored(at, static_cast<u32>(g_LocalPlayer->Index()))) {
    ModifyStyle(WS_VISIBLE, 0, 1);
  }
}

void CVXSettlementMarker::RefreshSelection() {
  const THandle central = CentralBuilding();
  selected = central != HANDLE_NONE && g_ZoomMapHost->FirstSelected() == central ? 1 : 0;
  SetCell(0, selected ? 0 : 1);
  Invalidate(nullptr, 1);
}

i32 CVXSettlementMarker::OnMessage(TMessage* msg) {
  if (!msg || msg->id != UIM_SETTLEMENT_MARKER_REFRESH) return CVXMapMarker::OnMessage(msg);
  RefreshExplored();
  RefreshSelection();
  (void)PostMessage(this, UIM_SETTLEMENT_MARKER_REFRESH, 0, 0, SETTLEMENT_MARKER_REFRESH_MS);
  return 1;
}

void CVXSettlementMarker::OnMouse(u32 event, const TWinPoint* point) {
  // If the parent is not a zoom map the click is dropped, though a left press still refreshes the
  // selection image.
  auto* view = ObjectCast<CVXZoomMap>(GetParent());
  switch (event) {
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONDBLCLK:
      // A double click is passed on as a plain left press, so the map never gets the double click
      // event from here.
      if (view) view->OnMapClick(UIM_LBUTTONDOWN, CentralPosition(), CentralBuilding());
      RefreshSelection();
      return;
    case UIM_RBUTTONDOWN:
      if (view) view->OnMapClick(UIM_RBUTTONDOWN, CentralPosition(), CentralBuilding());
      return;
    default:
      CVXMapMarker::OnMouse(event, point);
  }
}

void CVXSettlementMarker::ApplyDrawEffects(TVXDrawEffects& effects) {
  // Adding 1 keeps a missing owner apart from player 0: index -1 gives 0, index 0 gives 1 and
  // index 3 gives 4.
  effects.Add(EFFECT_PLAYER, (settlement ? settlement->GetPlayerIndex() : -1) + 1);
}

// ---- The view's service ----

CVXSettlementMarker* CVXSettlementViewService::MakeMarker(CVXSettlement& settlement, TPoint pos, CVXImage* icon) {
  (void)pos;  // the marker follows the central building's position itself
  if (!g_ZoomMap) return nullptr;
  auto* marker = MakeWindow<CVXSettlementMarker>(*g_ZoomMap, settlement, icon);
  marker->Start();
  return marker;
}

void CVXSettlementViewService::MakeOutlineIcon(CVXSettlement& settlement) {
  const CVXBuilding* central = settlement.GetCentralBuilding();
  CVXScriptClass* c = central ? central->GetScriptClass() : nullptr;
  // A negative id must be stopped before the cast below, where -1 would become slot 4294967295.
  // The class is needed because its entity names the icon.
  if (!g_ZoomMap || !c || settlement.id < 0) return;
  const u32 slot = static_cast<u32>(settlement.id);
  // A load makes the marks again: one icon per settlement slot.
  for (CWindow* child = g_ZoomMap->GetFirstChild(); child; child = child->GetNextSibling()) {
    auto* icon = ObjectCast<CVXZoomMapOutlineIcon>(child);
    if (icon && icon->GetSettlement() == slot) return;
  }
  (void)::MakeOutlineIcon(*g_ZoomMap, slot, GetEntityDescNameOf(c->GetEntity()));
}

// The destructor clears the settlement's own pointer, so the caller need not. Null is allowed, as
// delete ignores it.
void CVXSettlementViewService::DestroyMarker(CVXSettlementMarker* marker) { delete marker; }

// ---- the zoom map's world

namespace {

CVXPlayer* ZoomWorldPlayer(i32 index) {
  return index >= 0 && index < PLAYER_COUNT ? g_GamePlayers->PlayerOfIndex(index) : nullptr;
}

CVXWarehouse* ZoomWorldWarehouse(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXWarehouse>(HandleGet(handle));
}

}  // namespace

std::optional<u16> CVXZoomMapWorldService::PlayerColour(i32 player) {
  const CVXPlayer* record = ZoomWorldPlayer(player);
  if (!record) return IVXZoomMapWorld::PlayerColour(player);
  return static_cast<u16>(record->color & 0x7FFF);
}

u32 CVXZoomMapWorldService::Relation(i32 from, i32 to) {
  const CVXPlayer* record = ZoomWorldPlayer(from);
  // The relations array is indexed by to, so its range is checked here; from was already checked
  // by the record lookup.
  if (!record || to < 0 || to >= PLAYER_COUNT) return IVXZoomMapWorld::Relation(from, to);
  return record->relations[to];
}

bool CVXZoomMapWorldService::AlwaysVisibleOnMinimap(CVXMapObj& object) {
  const CVXScriptClass* c = object.GetScriptClass();
  return c && c->alwaysVisibleOnMinimap != 0 && c->alwaysVisibleOnMinimap != CLASS_INT_UNSET;
}

THandle CVXZoomMapWorldService::Hero(CVXMapObj& unit) {
  const auto* u = ObjectCast<CVXUnit>(&unit);
  return u ? u->hero : HANDLE_NONE;
}

THandle CVXZoomMapWorldService::Holder(CVXMapObj& unit) {
  const auto* u = ObjectCast<CVXUnit>(&unit);
  return u ? u->holder : HANDLE_NONE;
}

u32 CVXZoomMapWorldService::SettlementCount() {
  return g_CurrentMap ? static_cast<u32>(g_CurrentMap->GetSettlements().size()) : 0;
}

bool CVXZoomMapWorldService::GetSettlement(u32 index, TVXZoomSettlement* out) {
  // Caps the index before the cast: 0xFFFFFFFF would otherwise turn into -1, and here becomes
  // 2147483647.
  const CVXSettlement* s = CVXSettlement::FromId(static_cast<i32>(std::min<u32>(index, 0x7FFFFFFF)));
  // On false, out is left untouched. Slots may be empty, so this can happen for indices below
  // SettlementCount too.
  if (!s || !out) return false;
  const CVXBuilding* central = s->GetCentralBuilding();
  *out = TVXZoomSettlement{};
  out->centre = s->GetCenterPos();
  out->owner = s->GetPlayerIndex();
  // The stored handle is passed on only if its building was found, so a handle that leads nowhere
  // is reported as HANDLE_NONE.
  out->centralBuilding = central ? s->centralBuilding : HANDLE_NONE;
  out->teleport = central && central->GetScriptClass() && central->GetScriptClass()->IsKindOfName("Teleport");
  return true;
}

// Follows handles from the settlement to its warehouse, to the supplied warehouse and to that
// one's settlement, giving up at the first gap with both outputs unwritten. If warehouse 5
// supplies 9, oneWay is false when 9 supplies 5, and true when 9 supplies another or none.
bool CVXZoomMapWorldService::SupplyLink(u32 index, u32* target, bool* oneWay) {
  const CVXSettlement* s = CVXSettlement::FromId(static_cast<i32>(std::min<u32>(index, 0x7FFFFFFF)));
  const CVXWarehouse* own = s ? s->GetWarehouse() : nullptr;
  const CVXWarehouse* supplied = own ? ZoomWorldWarehouse(own->supplyTarget.warehouse) : nullptr;
  const CVXSettlement* t = supplied ? supplied->GetSettlement() : nullptr;
  if (!t || t->id < 0 || !target || !oneWay) return false;
  *target = static_cast<u32>(t->id);
  *oneWay = supplied->supplyTarget.warehouse != s->warehouse;
  return true;
}

namespace {

// The teleport that is the central building of settlement index; null for none.
CVXTeleport* ZoomWorldTeleport(u32 index) {
  const CVXSettlement* s = CVXSettlement::FromId(static_cast<i32>(std::min<u32>(index, 0x7FFFFFFF)));
  return s ? ObjectCast<CVXTeleport>(s->GetCentralBuilding()) : nullptr;
}

}  // namespace

i32 CVXZoomMapWorldService::TeleportDestination(u32 index) {
  const CVXTeleport* teleport = ZoomWorldTeleport(index);
  const CVXTeleport* other = teleport ? teleport->GetDestinationTeleport() : nullptr;
  const CVXSettlement* target = other ? other->GetSettlement() : nullptr;
  return target ? target->id : -1;
}

bool CVXZoomMapWorldService::TeleportUsable(u32 index, i32 player) {
  // No destination is checked here, so a true answer does not promise one; TeleportDestination
  // tells that.
  const CVXTeleport* teleport = ZoomWorldTeleport(index);
  return teleport && teleport->WasTraversedBy(player);
}
