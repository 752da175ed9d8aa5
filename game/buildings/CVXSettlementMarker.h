#pragma once

#include "engine/render/ZoomMapMarkers.h"
#include "engine/render/ZoomMapServices.h"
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

// The local view's marks of settlements on the running zoom map (none
// without one): outline icons for central buildings whose class draws "black"
// or "color" outlines (one per settlement slot), else markers, each started
// at once. Held by the buildings' services.
class CVXSettlementViewService : public IVXSettlementView {
 public:
  void MakeOutlineIcon(CVXSettlement& settlement) override;
  CVXSettlementMarker* MakeMarker(CVXSettlement& settlement, TPoint pos, CVXImage* icon) override;
  void DestroyMarker(CVXSettlementMarker* marker) override;
};

// The running game as the zoom map sees it: player colours and relations
// from the game's player records (g_GamePlayers), the class's
// "always_visible_on_minimap", a unit's hero and holder, the current map's
// settlements by slot and their supply links through the warehouses, the
// teleports that settlements' central buildings are. Armies, catapults and
// sight keep the interface's defaults.
// Held by the buildings' services.
class CVXZoomMapWorldService : public IVXZoomMapWorld {
 public:
  // The record's colour (15 bits); none for an index without a record.
  std::optional<u16> PlayerColour(i32 player) override;
  // The relation word of from's record towards to; the default without one.
  u32 Relation(i32 from, i32 to) override;
  // Set and not 0.
  bool AlwaysVisibleOnMinimap(CVXMapObj& object) override;
  THandle Hero(CVXMapObj& unit) override;
  THandle Holder(CVXMapObj& unit) override;
  // The slots of the current map's settlement list (empty ones included).
  u32 SettlementCount() override;
  bool GetSettlement(u32 index, TVXZoomSettlement* out) override;
  // The settlement whose warehouse this settlement's warehouse supplies;
  // one way unless that warehouse supplies this one back.
  bool SupplyLink(u32 index, u32* target, bool* oneWay) override;
  // The settlement id of the destination of the central building's
  // teleport; -1 when it is no teleport, unpaired, or the destination
  // belongs to no settlement.
  i32 TeleportDestination(u32 index) override;
  // The central building is a teleport that the player traversed
  // (CVXTeleport::WasTraversedBy).
  bool TeleportUsable(u32 index, i32 player) override;
};
