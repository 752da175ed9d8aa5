#pragma once

#include <memory>

#include "engine/render/ZoomMapServices.h"
#include "engine/world/Geometry.h"
#include "zovm/ui/CUIControl.h"

class CBitmap;
class CVXImage;
class CVXZoomMap;
struct TVXDrawEffects;

// The margin around a marker's frame rect.
inline constexpr i32 MARKER_MARGIN = 5;
inline constexpr u32 OUTLINE_REFRESH_MS = 200;

// A small image over a map point of the zoom map. Buildings, notes and
// notifications derive from it to show their marks; they pick the image cell
// and step it on their own timers.
class CVXMapMarker : public CUIControl {
  ZV_CLASS(CVXMapMarker, CUIControl)

 public:
  // A child of the zoom map (visible, transparent); image is borrowed and
  // must outlive the marker.
  CVXMapMarker(CVXZoomMap& zoomMap, i32 mapX, i32 mapY, CVXImage* image);

  // Places the control over another map point; GetMapPoint stays.
  void SetMapPos(TPoint mapPoint);
  void SetCell(i32 column, i32 row);
  void Paint(CDC* dc, const TWinRect& clip) override;
  // Fills the draw effects before painting; the marker itself adds nothing.
  virtual void ApplyDrawEffects(TVXDrawEffects& effects) {}

  TPoint GetMapPoint() const { return mapPoint; }
  i32 GetCellColumn() const { return cellColumn; }
  i32 GetCellRow() const { return cellRow; }

 private:
  CVXZoomMap& zoomMap;
  TPoint mapPoint;
  CVXImage* image = nullptr;
  i32 cellColumn = 0;
  i32 cellRow = 0;
};

// The outline of a settlement's central building in its owner's colour:
// hidden until the settlement's centre is explored, lit while the central
// building is selected, grey while pointed at. Teleports that lead to each
// other are partners and light up together.
class CVXZoomMapOutlineIcon : public CUIControl {
  ZV_CLASS(CVXZoomMapOutlineIcon, CUIControl)

 public:
  // For the settlement of that index (g_ZoomMapWorld); the outlines are the
  // "color" and "black" images of the central building's entity, scaled to
  // the zoom map (null when missing). Hidden; refreshes itself every 200 ms.
  CVXZoomMapOutlineIcon(CVXZoomMap& zoomMap, u32 settlement, std::unique_ptr<CBitmap> colourOutline,
                        std::unique_ptr<CBitmap> blackOutline);
  ~CVXZoomMapOutlineIcon() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 HitTest(TWinPoint point) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // Centres the control on the settlement's centre, sized by the outline.
  void Layout();
  void SetHighlight(bool on);
  void SetHover(bool on);
  void SetPartner(CVXZoomMapOutlineIcon* icon) { partner = icon; }

  u32 GetSettlement() const { return settlement; }
  bool GetSettlementInfo(TVXZoomSettlement* out) const;
  bool IsHighlighted() const { return highlighted; }
  bool IsHovered() const { return hovered; }
  TWinPoint GetPoint() const { return point; }
  TWinRect GetIconRect() const { return iconRect; }
  i32 GetOwnerId() const { return ownerId; }

 private:
  // Whether the local player may use this icon's teleport.
  bool TeleportUsable() const;
  THandle CentralBuilding() const;

  CVXZoomMap& zoomMap;
  TWinPoint point;
  TWinRect iconRect{1, 1, 0, 0};
  std::unique_ptr<CBitmap> colourOutline;
  std::unique_ptr<CBitmap> blackOutline;
  i32 ownerId = -1;
  u32 ownerColour = 0;
  bool highlighted = false;
  bool hovered = false;
  u32 settlement = 0;
  CVXZoomMapOutlineIcon* partner = nullptr;
};

// The settlement's icon on the zoom map, its outlines loaded for the
// central building's entity file at the zoom map's current scale.
CVXZoomMapOutlineIcon* MakeOutlineIcon(CVXZoomMap& zoomMap, u32 settlement, const char* entityPath);
