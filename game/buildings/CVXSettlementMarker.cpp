#include "game/buildings/CVXSettlementMarker.h"

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "game/buildings/CVXSettlement.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/base/SyncGuard.h"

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
  auto* view = ObjectCast<CVXZoomMap>(GetParent());
  switch (event) {
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONDBLCLK:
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

void CVXSettlementViewService::DestroyMarker(CVXSettlementMarker* marker) { delete marker; }
