/*
 * Shows marks over the zoom map as child controls: small images centred on a map point, and
 * building outlines for settlements. Both turn map points into desktop positions through the zoom
 * map. An outline icon runs on a refresh message it posts to itself, which decides whether it is
 * visible and lit; mouse events set its hover state and hand clicks to the zoom map. Partner icons
 * pass highlight and hover to each other while the teleport is usable.
 */
#include "engine/render/LocalPlayer.h"
#include "engine/render/ZoomMapMarkers.h"

#include <algorithm>
#include <optional>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXImage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/Colours.h"
#include "engine/render/MiniMapPicture.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Children of the zoom map: visible and transparent.
constexpr u32 MARK_STYLE = WS_TRANSPARENT | WS_VISIBLE;
constexpr u32 WHITE = 0xFFFFFF;
constexpr u32 GREY = 0x606060;

i32 LocalPlayer() { return g_LocalPlayer->Index(); }

// A player's colour as 8-bit channels, red lowest (0x00BBGGRR), as the
// outline blend takes it.
u32 OwnerColour24(i32 player) {
  u16 c = 0;
  // The registered colour wins, the table is the fallback, and a player found in neither stays
  // black.
  if (const std::optional<u16> colour = g_ZoomMapWorld->PlayerColour(player)) {
    c = *colour;
  } else if (player >= 0 && player < PLAYER_COLOR_COUNT) {
    c = ColourTo555(g_PlayerColors[player] & 0xFFFFFF);
  }
  // Swaps the channel order and leaves the low three bits of each channel 0: 0x7C00 becomes
  // 0x0000F8 and 0x7FFF becomes 0xF8F8F8.
  return static_cast<u32>(c & 0x1F) << 19 | static_cast<u32>((c >> 5) & 0x1F) << 11 |
         static_cast<u32>((c >> 10) & 0x1F) << 3;
}

}  // namespace

// ---- Markers ----

CVXMapMarker::CVXMapMarker(CVXZoomMap& owner, i32 mapX, i32 mapY, CVXImage* markerImage)
    : CUIControl(&owner, nullptr, MARK_STYLE, 0, 0), zoomMap(owner), mapPoint{mapX, mapY}, image(markerImage) {
  SetMapPos(mapPoint);
}

void CVXMapMarker::SetMapPos(TPoint where) {
  if (!image) return;
  const TPoint at = zoomMap.MapToDesktop(where);
  TRect frame = image->GetFrameRect();
  const TPoint centre = frame.GetCenter();
  frame.Inflate(MARKER_MARGIN, MARKER_MARGIN, MARKER_MARGIN, MARKER_MARGIN);
  // The frame rect need not start at 0, so the move is taken from its centre: centre (4, 6) and
  // target (100, 50) give an offset of (96, 44).
  frame.Offset(at.x - centre.x, at.y - centre.y);
  SetRect(TWinRect{static_cast<i16>(frame.left), static_cast<i16>(frame.top), static_cast<i16>(frame.right),
                   static_cast<i16>(frame.bottom)},
          1, 0);
}

void CVXMapMarker::SetCell(i32 column, i32 row) {
  if (column == cellColumn && row == cellRow) return;
  cellColumn = column;
  cellRow = row;
  Invalidate(nullptr, 1);
}

void CVXMapMarker::Paint(CDC* dc, const TWinRect& clip) {
  if (!dc || !image) return;
  TVXDrawEffects effects;
  effects.alpha = 100;
  ApplyDrawEffects(effects);
  (void)image->SetFrame(cellColumn, cellRow);
  // The frame rect sits inside the control's margin.
  const TRect frame = image->GetFrameRect();
  // Undoes the margin and the frame's own offset: with rect.left 100 and frame.left -8 the image
  // is drawn at 113, which puts its frame at 105, five pixels inside the control.
  image->DrawEffects(*dc, rect.left + MARKER_MARGIN - frame.left, rect.top + MARKER_MARGIN - frame.top, &effects);
}

// ---- Outline icons ----

CVXZoomMapOutlineIcon::CVXZoomMapOutlineIcon(CVXZoomMap& owner, u32 settlementIndex,
                                             std::unique_ptr<CBitmap> colour, std::unique_ptr<CBitmap> black)
    : CUIControl(&owner, nullptr, MARK_STYLE, 0, 0),
      zoomMap(owner),
      colourOutline(std::move(colour)),
      blackOutline(std::move(black)),
      settlement(settlementIndex) {
  Layout();
  ModifyStyle(0, WS_VISIBLE, 0);
  (void)PostMessage(this, UIM_OUTLINEICON_REFRESH, 0, 0, 0);
}

CVXZoomMapOutlineIcon::~CVXZoomMapOutlineIcon() {
  // No partner keeps a pointer to a gone icon.
  if (CWindow* owner = GetParent()) {
    for (CWindow* child = owner->GetFirstChild(); child; child = child->GetNextSibling()) {
      auto* icon = ObjectCast<CVXZoomMapOutlineIcon>(child);
      if (icon && icon->partner == this) icon->partner = nullptr;
    }
  }
}

bool CVXZoomMapOutlineIcon::GetSettlementInfo(TVXZoomSettlement* out) const {
  return g_ZoomMapWorld->GetSettlement(settlement, out);
}

THandle CVXZoomMapOutlineIcon::CentralBuilding() const {
  TVXZoomSettlement s;
  return GetSettlementInfo(&s) ? s.centralBuilding : HANDLE_NONE;
}

bool CVXZoomMapOutlineIcon::TeleportUsable() const {
  TVXZoomSettlement s;
  return GetSettlementInfo(&s) && s.teleport && g_ZoomMapWorld->TeleportUsable(settlement, LocalPlayer());
}

void CVXZoomMapOutlineIcon::Layout() {
  TVXZoomSettlement s;
  if (GetSettlementInfo(&s)) {
    const TPoint at = zoomMap.MapToDesktop(s.centre);
    point = TWinPoint{static_cast<i16>(at.x), static_cast<i16>(at.y)};
  }
  // Both outlines are drawn around the same point, and the black one sets the size when present.
  // Without either, the rect stays as it was.
  const CBitmap* shape = blackOutline ? blackOutline.get() : colourOutline.get();
  if (!shape) return;
  const i32 w = shape->GetWidth(), h = shape->GetHeight();
  // Right and bottom are inclusive: around x 100 a width of 10 spans 95 to 104, and a width of 11
  // spans 95 to 105.
  iconRect = TWinRect{static_cast<i16>(point.x - w / 2), static_cast<i16>(point.y - h / 2),
                      static_cast<i16>(point.x + w - w / 2 - 1), static_cast<i16>(point.y + h - 1 - h / 2)};
  SetRect(iconRect, 1, 0);
}

void CVXZoomMapOutlineIcon::Paint(CDC* dc, const TWinRect& clip) {
  CBitmap* surface = dc ? dc->GetBitmap() : nullptr;
  if (!surface) return;
  TVXZoomSettlement s;
  // The owner is read at every paint, so a new owner shows on the next one; a failed lookup keeps
  // the last colour.
  if (GetSettlementInfo(&s)) {
    ownerId = s.owner;
    ownerColour = OwnerColour24(s.owner);
  }
  // The area in bitmap coordinates: the clip moved by the surface's origin.
  const TWinPoint o = dc->GetOrigin();
  const TWinRect area{static_cast<i16>(clip.left + o.x), static_cast<i16>(clip.top + o.y),
                      static_cast<i16>(clip.right + o.x), static_cast<i16>(clip.bottom + o.y)};
  const TPoint centre{point.x + o.x, point.y + o.y};
  if (colourOutline) DrawOutlineImage(*surface, area, centre, *colourOutline, ownerColour);
  if (blackOutline) DrawOutlineImage(*surface, area, centre, *blackOutline, highlighted ? WHITE : hovered ? GREY : 0);
}

i32 CVXZoomMapOutlineIcon::HitTest(TWinPoint p) {
  if (!CUIControl::HitTest(p)) return 0;
  if (!blackOutline || (blackOutline->GetType() != PIXEL_555 && blackOutline->GetType() != PIXEL_565)) return 1;
  // Only inside the drawn shape: coverage on both sides of the point's row.
  const i32 w = blackOutline->GetWidth(), h = blackOutline->GetHeight();
  const i32 x = p.x - (point.x - w / 2), y = p.y - (point.y - h / 2);
  if (y < 0 || y >= h) return 0;
  bool left = false, right = false;
  // A hollow outline counts as filled between its outermost pixels: with coverage at columns 2 and
  // 9, x 5 hits and x 1 misses. An x outside the bitmap fails on one side, so only y needs a range
  // check.
  for (i32 i = 0; i < w; ++i) {
    const u32 v = blackOutline->GetPixel(i, y);
    if (v == 0 || v == PIXEL_INVALID) continue;
    if (i <= x) left = true;
    if (i >= x) right = true;
  }
  return left && right;
}

void CVXZoomMapOutlineIcon::SetHighlight(bool on) {
  if (highlighted == on) return;
  highlighted = on;
  Invalidate(nullptr, 1);
  // The own flag is set first and the partner is called only if it differs, so the call cannot
  // bounce back and forth between the two.
  if (partner && partner->highlighted != on && TeleportUsable()) partner->SetHighlight(on);
}

void CVXZoomMapOutlineIcon::SetHover(bool on) {
  if (hovered == on) return;
  hovered = on;
  Invalidate(nullptr, 1);
  if (partner && partner->hovered != on && TeleportUsable()) partner->SetHover(on);
}

i32 CVXZoomMapOutlineIcon::OnMessage(TMessage* msg) {
  if (!msg || msg->id != UIM_OUTLINEICON_REFRESH) return CUIControl::OnMessage(msg);
  // Every refresh has to run to its end, since the message posted there with a delay of
  // OUTLINE_REFRESH_MS keeps the cycle going.
  IVXZoomMapHost& host = *g_ZoomMapHost;
  TVXZoomSettlement s;
  const bool known = GetSettlementInfo(&s);
  const bool explored = known && g_CurrentMap &&
                        g_CurrentMap->GetExploration().IsExplored(s.centre, static_cast<u32>(LocalPlayer()));
  ModifyStyle(explored ? WS_VISIBLE : 0, explored ? 0 : WS_VISIBLE, 1);
  if (zoomMap.IsShown()) {
    const THandle first = host.FirstSelected();
    // HANDLE_NONE is ruled out because a settlement without a central building would otherwise
    // match an empty selection.
    bool light = known && first != HANDLE_NONE && s.centralBuilding == first;
    // The icon must also light for its partner's building. Otherwise its refresh would switch it
    // off and SetHighlight would carry that back to the partner, so the two would undo each other.
    if (!light && partner && TeleportUsable() && first != HANDLE_NONE && partner->CentralBuilding() == first) {
      light = true;
    }
    SetHighlight(light);
    // Repeated on each refresh so that the cursor and help keep up with the Ctrl key while the
    // mouse rests.
    if (hovered && known) {
      auto* building = ObjectCast<CVXMapObj>(HandleGet(s.centralBuilding));
      host.UpdateHover(building ? building->Pos : s.centre, building, UIKeyHeld(this, VKEY_CONTROL));
    }
  } else {
    // Cleared without SetHover, so no repaint is asked for while the map is hidden; the partner
    // clears its own flag in its own refresh.
    hovered = false;
  }
  (void)PostMessage(this, UIM_OUTLINEICON_REFRESH, 0, 0, OUTLINE_REFRESH_MS);
  return 1;
}

void CVXZoomMapOutlineIcon::OnMouse(u32 event, const TWinPoint* p) {
  TVXZoomSettlement s;
  if (!g_CurrentMap || !g_VisibleManager || !zoomMap.IsShown() || !GetSettlementInfo(&s)) return;
  IVXZoomMapHost& host = *g_ZoomMapHost;
  auto* building = ObjectCast<CVXMapObj>(HandleGet(s.centralBuilding));
  switch (event) {
    case MOUSE_ENTER:
      zoomMap.IncHover();
      return;
    case MOUSE_LEAVE:
      host.SetCursor("default");
      SetHover(false);
      zoomMap.DecHover();
      return;
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONDBLCLK:
      zoomMap.OnMapClick(UIM_LBUTTONDOWN, s.centre, s.centralBuilding);
      SetHighlight(s.centralBuilding != HANDLE_NONE && host.FirstSelected() == s.centralBuilding);
      return;
    case UIM_RBUTTONDOWN:
      zoomMap.OnMapClick(UIM_RBUTTONDOWN, s.centre, s.centralBuilding);
      return;
    default:
      break;
  }
  if (p) {
    SetHover(p->x >= iconRect.left && p->x <= iconRect.right && p->y >= iconRect.top && p->y <= iconRect.bottom);
  }
  host.UpdateHover(TPoint{-1, -1}, building, UIKeyHeld(this, VKEY_CONTROL));
  CUIControl::OnMouse(event, p);
}

CVXZoomMapOutlineIcon* MakeOutlineIcon(CVXZoomMap& zoomMap, u32 settlement, const char* entityPath) {
  const TWinRect zoomRect = zoomMap.GetZoomRect(), sourceRect = zoomMap.GetSourceRect();
  // Layout moves an icon but does not rescale its bitmaps, so they fit only the zoom and source
  // rects read here.
  return MakeWindow<CVXZoomMapOutlineIcon>(zoomMap, settlement,
                                           LoadOutlineImage(entityPath, "color", zoomRect, sourceRect),
                                           LoadOutlineImage(entityPath, "black", zoomRect, sourceRect));
}
