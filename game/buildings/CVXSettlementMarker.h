#pragma once

#include "engine/render/ZoomMapMarkers.h"
#include "game/buildings/CVXSettlement.h"

class CVXImage;
class CVXZoomMap;
struct TMessage;

// The marker's refresh message to itself and its period.
inline constexpr u32 UIM_SETTLEMENT_MARKER_REFRESH = 0x18018272;
inline constexpr u32 SETTLEMENT_MARKER_REFRESH_MS = 100;

// A settlement's mark on the zoom map, at its central building, in its
// owner's colour. Hidden until the local player has explored its place,
// then kept shown. Image cell (0, 0) while the central building is the first
// selected object, (0, 1) otherwise. Clicks go to the map as clicks on the
// central building. Made by the settlement's marker thread, for central
// buildings whose class draws no outline icon.
class CVXSettlementMarker : public CVXMapMarker {
  ZV_CLASS(CVXSettlementMarker, CVXMapMarker)

 public:
  // A hidden child of the zoom map at the central building's position; image
  // is borrowed (the settlement keeps it) and must outlive the marker.
  CVXSettlementMarker(CVXZoomMap& zoomMap, CVXSettlement& settlement, CVXImage* image);
  // The settlement forgets a marker that goes before it (with the zoom map).
  ~CVXSettlementMarker() override;

  // Posts the first refresh at once; the refresh then repeats every 100 ms.
  void Start();
  // The refresh message: shown once explored, the selection mark; others go
  // to the control.
  i32 OnMessage(TMessage* msg) override;
  // Left down and double click: a left click of the map on the central
  // building, then the selection mark at once; right down: a right click of
  // the map on it; others go to the control.
  void OnMouse(u32 event, const TWinPoint* point) override;
  // The owner's colour: effect kind 0 with the owner's index + 1.
  void ApplyDrawEffects(TVXDrawEffects& effects) override;

  CVXSettlement* GetSettlement() const { return settlement; }
  // 1 while the central building is the first selected object.
  i32 IsSelected() const { return selected; }

 private:
  // Selected flag and image cell from the current selection.
  void RefreshSelection();
  // Shows the marker once its place is explored (never hides it again).
  void RefreshExplored();
  THandle CentralBuilding() const;
  TPoint CentralPosition() const;

  CVXSettlement* settlement = nullptr;
  i32 selected = 0;
};

// The local view's marks of settlements: markers on the running zoom map
// (none without one), each started at once. Held by the buildings' services.
// Outline icons wait for the zoom map's settlement world (the default: none).
class CVXSettlementViewService : public IVXSettlementView {
 public:
  CVXSettlementMarker* MakeMarker(CVXSettlement& settlement, TPoint pos, CVXImage* icon) override;
  void DestroyMarker(CVXSettlementMarker* marker) override;
};
