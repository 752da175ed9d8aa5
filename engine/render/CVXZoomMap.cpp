/*
 * Runs a large picture of the whole map that opens over the game and can move the game view when
 * it closes. SetImage scales a source into the base picture; a refresh message, which repeats
 * while the map is open, updates the settlement icons and the shaded work copy that Paint draws,
 * and PaintOver adds the supply arrows and the view box. Keys, clicks and scripts share shown and
 * viewCentre: opening records the current view centre, a click can replace it, and closing by key
 * or click moves the view there. Conversions between screen, picture and map need the sizes set by
 * SetImage.
 */
#include "engine/render/LocalPlayer.h"
#include "engine/render/CVXZoomMap.h"

#include <algorithm>
#include <optional>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/ImageScale.h"
#include "engine/render/ZoomMapMarkers.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"
#include "zovm/base/SyncGuard.h"

TService<IVXZoomMapWorld> g_ZoomMapWorld;
TService<IVXZoomMapHost> g_ZoomMapHost;
TService<IVXZoomMapPicture> g_ZoomMapPicture;
TService<IVXZoomMapOverlays> g_ZoomMapOverlays;

bool IVXZoomMapWorld::IsCatapult(CVXMapObj& object) {
  return object.GetScriptClass() && object.GetScriptClass()->IsKindOfName("Catapult");
}

// An object without a script class counts as blind, with sight 0.
i32 IVXZoomMapWorld::Sight(CVXMapObj& object) { return object.GetScriptClass() ? object.GetScriptClass()->sight : 0; }
CVXZoomMap* g_ZoomMap = nullptr;
IVXZoomMap* g_ZoomMapInterface = nullptr;

// Moves the remembered centre, and with it the box PaintOver draws; it neither repaints nor moves
// the game view.
void ZoomMapFollowView() {
  if (g_ZoomMapInterface) g_ZoomMapInterface->CenterOnView();
}

void ZoomMapRepaint() {
  if (g_ZoomMapInterface && g_ZoomMapInterface->IsShown()) g_ZoomMapInterface->InvalidateAll();
}

namespace {

void LogLine(const char* text) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.Printf("\r\n ");
  log.PrintLine("%s", text);
}

// The icon's see-through value: its top-left pixel, -1 without an icon.
i32 IconKey(const CBitmap* icon) {
  if (!icon) return -1;
  const u32 p = icon->GetPixel(0, 0);
  // A failed pixel read gives -1 too, so the drawing code has one value for "no key" whatever the
  // cause.
  return p == PIXEL_INVALID ? -1 : static_cast<i32>(p);
}

// A 15-bit copy of an icon file; null when missing or of another kind.
std::unique_ptr<CBitmap> LoadIcon(const char* path) {
  std::unique_ptr<CBitmap> icon = LoadBmp(path, nullptr);
  if (!icon || icon->GetType() != PIXEL_555 || icon->GetWidth() <= 0 || icon->GetHeight() <= 0) return nullptr;
  return icon;
}

}  // namespace

CVXZoomMap::CVXZoomMap(CWindow* owner, u16 key, const CHashIni* constIni) : CUIIniDialog(owner) {
  pointIcon = LoadIcon(ZOOMMAP_POINT_ICON);
  arrowIcon = LoadIcon(ZOOMMAP_ARROW_ICON);
  // The arrow strip holds square frames one above the other.
  if (arrowIcon && arrowIcon->GetHeight() < arrowIcon->GetWidth()) arrowIcon.reset();
  pointKey = IconKey(pointIcon.get());
  arrowKey = IconKey(arrowIcon.get());

  // The free functions and script handlers reach the map through these two pointers, which the
  // destructor clears again.
  g_ZoomMap = this;
  g_ZoomMapInterface = this;
  keyA = key;
  if (g_VisibleManager) {
    const TRect& scroll = g_VisibleManager->GetScrollBounds();
    // The bounds are inclusive, hence the + 1. The minimum of 2 keeps viewWidth - 1 and viewHeight
    // - 1 at 1 or more, because ScreenToImage divides by them.
    viewWidth = std::max(2, scroll.right - scroll.left + 1);
    viewHeight = std::max(2, scroll.bottom - scroll.top + 1);
    viewTop = scroll.top;
    viewLeft = scroll.left;
  }
  ModifyStyle(0, WS_VISIBLE, 0);

  i32 value = 0;
  // GetInt answers an error, so the negation means the value was read. A negative threshold is
  // refused because it would turn into a huge unsigned time; the default then stays.
  if (constIni && !constIni->GetInt("zoommap", "ToggleTreshold", value) && value >= 0) {
    toggleThreshold = static_cast<u32>(value);
  } else {
    LogLine("Can't load required param : ToggleTresshold");
  }
  if (constIni && !constIni->GetInt("zoommap", "MinimapEmptyColor", value)) {
    // The mask keeps the 15 colour bits of a PIXEL_555 pixel, since ShadeExploration writes this
    // value straight into the picture.
    emptyColour = static_cast<u16>(value & 0x7FFF);
  } else {
    LogLine("Missing 'MinimapEmptyColor' in Const.ini");
  }

  // A missing template is logged and construction goes on, so the map works without the template's
  // controls.
  if (LoadFromIni(ZOOMMAP_TEMPLATE, nullptr, nullptr, g_UIControlTypes)) LogLine("Can't load required file: ZoomMap.ini");
  Open();
  // Opening shows the dialog; the map stays hidden until its key.
  ModifyStyle(0, WS_VISIBLE, 0);
  (void)PostMessage(this, UIM_ZOOMMAP_REFRESH, 0, 0, ZOOMMAP_REFRESH_MS);
}

CVXZoomMap::~CVXZoomMap() {
  // The globals are cleared just when they still name this map, so destroying an older map cannot
  // unhook a newer one.
  if (g_ZoomMap == this) g_ZoomMap = nullptr;
  if (g_ZoomMapInterface == this) g_ZoomMapInterface = nullptr;
}

// The host's clock wins when it gives a time; otherwise the desktop's application clock is used,
// and 0 without one. OnZoomKey needs both of its readings from the same clock.
u32 CVXZoomMap::Now() const {
  if (const std::optional<u32> now = g_ZoomMapHost->AppTime()) return *now;
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  return app ? app->GetTime() : 0;
}

TWinRect CVXZoomMap::GetZoomRect() const {
  TWinRect r;
  GetRect(&r);
  return r;
}

TErrorId CVXZoomMap::SetImage(const TWinRect& newRect, const CBitmap* source) {
  // The dialog moves before the size is checked or a bitmap is made, so on an error it already has
  // the new place while the old picture stays.
  SetRect(newRect, 1, 1);
  // Both edges belong to the rectangle: left 0 and right 799 give a width of 800.
  const i32 w = newRect.right - newRect.left + 1, h = newRect.bottom - newRect.top + 1;
  auto picture = std::make_unique<CBitmap>();
  if (w <= 0 || h <= 0) return ERR_BADPARAMS;
  if (TErrorId err = picture->Create(static_cast<i16>(w), static_cast<i16>(h), PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
    return err;
  }
  // Declared outside the block because source may point into it until the scaling below is
  // finished.
  std::unique_ptr<CBitmap> converted;
  if (source && source->GetType() != PIXEL_555) {
    // Other kinds go through a 15-bit surface first.
    converted = std::make_unique<CBitmap>();
    if (!converted->Create(source->GetWidth(), source->GetHeight(), PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
      CMemoryDC dc(converted.get());
      dc.DrawBitmap(source, 0, 0, source->GetWidth(), source->GetHeight(), 0, 0, PIXEL_INVALID, nullptr);
      source = converted.get();
    } else {
      // A failed conversion is not an error for the caller: the picture becomes black, as it does
      // without a source.
      source = nullptr;
    }
  }
  if (source && source->GetWidth() > 0 && source->GetHeight() > 0) {
    if (source->GetWidth() == w && source->GetHeight() == h) {
      CMemoryDC dc(picture.get());
      dc.CopyBitmap(source, 0, 0, static_cast<i16>(w), static_cast<i16>(h), 0, 0);
    } else {
      ImageScaleRect(*picture, picture->GetBounds(), *source, source->GetBounds(), picture->GetBounds());
    }
    sourceRect = TWinRect{0, 0, static_cast<i16>(source->GetWidth() - 1), static_cast<i16>(source->GetHeight() - 1)};
  } else {
    CMemoryDC dc(picture.get());
    dc.FillRect(picture->GetBounds(), 0);
    sourceRect = TWinRect{0, 0, 0, 0};
  }
  // The old picture is replaced here, after everything that can fail in making the new one, so the
  // early returns leave it intact.
  baseImage = std::move(picture);
  imageWidth = baseImage->GetWidth();
  imageHeight = baseImage->GetHeight();
  // The picture was made with the dialog's own size, so the margins come out as 0: for 800 x 600
  // the rectangle is {0, 0, 799, 599}.
  imageRect.left = (w - imageWidth) / 2;
  imageRect.top = (h - imageHeight) / 2;
  imageRect.right = imageRect.left + imageWidth - 1;
  imageRect.bottom = imageRect.top + imageHeight - 1;
  // Labels go into the base picture, so every later rebuild copies them along with the land, and
  // unexplored land hides them.
  g_ZoomMapPicture->DrawMapLabels(*baseImage);
  // RebuildImage makes a work picture just when there is none, so one of the old size must go
  // before Refresh runs.
  workImage.reset();
  // The icons follow the new picture.
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) {
    if (auto* marker = ObjectCast<CVXMapMarker>(child)) marker->SetMapPos(marker->GetMapPoint());
    if (auto* icon = ObjectCast<CVXZoomMapOutlineIcon>(child)) icon->Layout();
  }
  return Refresh();
}

// Maps the view bounds end to end onto the picture: the first column lands on 0 and the last on
// imageWidth - 1. With viewLeft 0, a view 4001 wide and a picture 801 wide, screen x 2000 gives
// 2000 * 800 / 4000 = 400. The product is 64 bits wide so that large maps don't overflow. Points
// outside the bounds give results outside the picture, so the dot drawing clamps them.
TPoint CVXZoomMap::ScreenToImage(TPoint s) const {
  if (imageWidth <= 1 || imageHeight <= 1) return {0, 0};
  return {static_cast<i32>(static_cast<i64>(s.x - viewLeft) * (imageWidth - 1) / (viewWidth - 1)),
          static_cast<i32>(static_cast<i64>(s.y - viewTop) * (imageHeight - 1) / (viewHeight - 1))};
}

// The inverse of ScreenToImage followed by the step from screen to map. With the same sizes,
// picture x 400 gives screen x 400 * 4000 / 800 = 2000. Both directions cut off fractions, so a
// round trip can shift a point slightly.
TPoint CVXZoomMap::ImageToMap(TPoint p) const {
  if (imageWidth <= 1 || imageHeight <= 1) return CVXVisibleManager::ScreenToMap(viewLeft, viewTop);
  const i32 sx = static_cast<i32>(static_cast<i64>(p.x) * (viewWidth - 1) / (imageWidth - 1)) + viewLeft;
  const i32 sy = static_cast<i32>(static_cast<i64>(p.y) * (viewHeight - 1) / (imageHeight - 1)) + viewTop;
  return CVXVisibleManager::ScreenToMap(sx, sy);
}

TPoint CVXZoomMap::MapToDesktop(TPoint mapPoint) const {
  const TPoint s = CVXVisibleManager::MapToScreen(mapPoint.x, mapPoint.y);
  const TPoint p = ScreenToImage(s);
  return {p.x + imageRect.left + rect.left, p.y + imageRect.top + rect.top};
}

// Takes whole-map screen coordinates, not map coordinates; viewCentre is kept in that form.
void CVXZoomMap::CentreViewOn(TPoint screen) {
  if (g_VisibleManager) g_VisibleManager->CenterView(screen.x, screen.y);
}

void CVXZoomMap::CenterOnView() {
  if (!g_VisibleManager) return;
  viewCentre = g_VisibleManager->GetViewRect().GetCenter();
}

void CVXZoomMap::Show() {
  hoverCount = 0;
  g_ZoomMapHost->ResetPointerState();
  // Recorded on opening, so closing by key without a click returns the view to where it was.
  CenterOnView();
  shown = true;
  ModifyStyle(WS_VISIBLE, 0, 1);
  (void)PostMessage(this, UIM_ZOOMMAP_REFRESH, 0, 0, 0);
}

// Leaves the game view alone; callers that want it moved call CentreViewOn themselves. The early
// return keeps a second call from clearing the host's pointer flags again.
void CVXZoomMap::Hide() {
  if (!shown) return;
  g_ZoomMapHost->ClearPointerFlags();
  shown = false;
  ModifyStyle(0, WS_VISIBLE, 1);
}

// Unlike the zoom key, closing this way doesn't apply viewCentre, so the game view stays where it
// is.
void CVXZoomMap::Toggle() {
  if (shown) {
    Hide();
  } else {
    Show();
  }
}

void CVXZoomMap::OnZoomKey(u32 event, u32 key) {
  if (locked || g_WorldMode->IsEditor()) return;
  const bool zoomKey = key == keyA || key == keyB;
  if (event == UIM_KEYDOWN && zoomKey) {
    // A held key repeats its down event; without this test the first repeat would close the map
    // just opened.
    if (keyDown) return;
    keyDown = true;
    if (shown) {
      Hide();
      CentreViewOn(viewCentre);
    } else {
      keyDownTime = Now();
      Show();
    }
  } else if (event == UIM_KEYUP && zoomKey) {
    keyDown = false;
    // A tap leaves the map open and a long hold closes it on release. With the default 300, a
    // press at 1000 released at 1200 gives 200 and the map stays until the next press; released at
    // 1400 it gives 400 and the map closes. When the press itself closed the map, shown is already
    // false here.
    if (shown && Now() - keyDownTime > toggleThreshold) {
      Hide();
      CentreViewOn(viewCentre);
    }
  } else if (event == UIM_KEYUP && key == VKEY_MENU) {
    // The Alt key flips the arrows even while the map is hidden, and the choice holds for the next
    // opening.
    showArrows = !showArrows;
    if (shown) Invalidate(nullptr, 1);
  }
}

void CVXZoomMap::OnMapClick(u32 kind, TPoint mapPoint, THandle handle) {
  IVXZoomMapHost& host = *g_ZoomMapHost;
  if (host.InputBlocked()) return;
  const EZoomPendingCmd pending = host.PendingCommand();
  if (kind == UIM_LBUTTONDOWN) {
    if (pending == EZoomPendingCmd::OTHER) {
      // The pending command gets the click and the map stays open, with viewCentre unchanged.
      host.MapClick(kind, mapPoint, handle);
      return;
    }
    if (pending == EZoomPendingCmd::NONE) viewCentre = CVXVisibleManager::MapToScreen(mapPoint.x, mapPoint.y);
    // Must be read before MapClick, which can change the selection; the two readings together tell
    // a first click from a repeated one.
    const bool wasSelected = handle != HANDLE_NONE && host.IsSelected(handle);
    host.MapClick(kind, mapPoint, handle);
    if (handle != HANDLE_NONE) {
      const bool nowSelected = host.IsSelected(handle);
      auto* object = ObjectCast<CVXMapObj>(HandleGet(handle));
      i32 player = g_LocalPlayer->Index();
      // A click that newly selects a visible object keeps the map open. A click on an object
      // selected both before and after falls through, so clicking it again goes there and closes
      // the map. OnMouse passes HANDLE_NONE, so a click on the bare picture skips this test.
      if ((!wasSelected || !nowSelected) && object && object->IsVisibleToPlayer(player)) return;
    }
    CentreViewOn(viewCentre);
    Hide();
  } else if (kind == UIM_RBUTTONDOWN) {
    // The right button first cancels a pending command; with none pending it acts as an ordinary
    // map click. The map stays open either way.
    if (pending != EZoomPendingCmd::NONE) {
      host.CancelCommand();
    } else {
      host.MapClick(kind, mapPoint, handle);
    }
  }
}

// Ownership moves just when detach is set and owner is given; otherwise the map keeps the picture
// and the pointer is good until the next SetImage. After a detach RebuildImage has no base and
// does nothing.
CBitmap* CVXZoomMap::TakeBaseImage(bool detach, std::unique_ptr<CBitmap>* owner) {
  CBitmap* picture = baseImage.get();
  if (detach && owner) *owner = std::move(baseImage);
  return picture;
}

TErrorId CVXZoomMap::Refresh() {
  RefreshIcons();
  return RebuildImage();
}

void CVXZoomMap::RefreshIcons() {
  const i32 player = g_LocalPlayer->Index();
  std::vector<CVXZoomMapOutlineIcon*> icons;
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) {
    auto* icon = ObjectCast<CVXZoomMapOutlineIcon>(child);
    if (!icon) continue;
    icons.push_back(icon);
    TVXZoomSettlement s;
    const bool explored = icon->GetSettlementInfo(&s) && g_CurrentMap &&
                          g_CurrentMap->GetExploration().IsExplored(s.centre, static_cast<u32>(player));
    // The first argument adds style bits and the second removes them. Without settlement data or a
    // current map the icon is hidden.
    icon->ModifyStyle(explored ? WS_VISIBLE : 0, explored ? 0 : WS_VISIBLE, 1);
  }
  // Partners need a second pass because a teleport's destination may come later in the child list
  // than the teleport itself. When no icon matches the destination, the old partner is left in
  // place.
  for (CVXZoomMapOutlineIcon* a : icons) {
    TVXZoomSettlement sa;
    if (!a->GetSettlementInfo(&sa) || !sa.teleport) continue;
    const i32 destination = g_ZoomMapWorld->TeleportDestination(a->GetSettlement());
    for (CVXZoomMapOutlineIcon* b : icons) {
      if (b != a && static_cast<i32>(b->GetSettlement()) == destination) a->SetPartner(b);
    }
  }
}

void CVXZoomMap::Paint(CDC* dc, const TWinRect& clip) {
  if (!dc) return;
  // Black around the picture, the picture itself.
  const i32 l = rect.left + imageRect.left, t = rect.top + imageRect.top;
  const i32 r = rect.left + imageRect.right, b = rect.top + imageRect.bottom;
  auto fill = [&](i32 x0, i32 y0, i32 x1, i32 y1) {
    // Edges are inclusive, so an empty strip has its end before its start: with no top margin the
    // first strip runs from rect.top to rect.top - 1 and is skipped.
    if (x0 > x1 || y0 > y1) return;
    dc->FillRect(TWinRect{static_cast<i16>(x0), static_cast<i16>(y0), static_cast<i16>(x1), static_cast<i16>(y1)}, 0);
  };
  fill(rect.left, rect.top, rect.right, t - 1);
  fill(rect.left, b + 1, rect.right, rect.bottom);
  fill(rect.left, t, l - 1, b);
  fill(r + 1, t, rect.right, b);
  // Until a work picture has been made, the unshaded base picture stands in.
  const CBitmap* picture = workImage ? workImage.get() : baseImage.get();
  if (picture) {
    dc->DrawBitmap(picture, static_cast<i16>(l), static_cast<i16>(t), picture->GetWidth(), picture->GetHeight(), 0, 0,
                   PIXEL_INVALID, nullptr);
  }
}

void CVXZoomMap::PaintOver(CDC* dc, const TWinRect& clip) {
  if (!dc) return;
  const TPoint origin{rect.left + imageRect.left, rect.top + imageRect.top};
  if (showArrows && pointIcon && arrowIcon) DrawSupplyArrows(*dc, origin);
  if (g_VisibleManager && imageWidth > 1) {
    // Where the view will be when the map closes.
    TRect view = g_VisibleManager->GetViewRect();
    const TPoint c = view.GetCenter();
    // Keeps the view's size and shifts it: with the centre at (1000, 800) and viewCentre at (1500,
    // 900) the box moves by (500, 100).
    view.Offset(viewCentre.x - c.x, viewCentre.y - c.y);
    const TPoint a = ScreenToImage({view.left, view.top});
    const TPoint z = ScreenToImage({view.right, view.bottom});
    dc->DrawRect(TWinRect{static_cast<i16>(a.x + origin.x), static_cast<i16>(a.y + origin.y),
                          static_cast<i16>(z.x + origin.x), static_cast<i16>(z.y + origin.y)},
                 0x7FFF, 0xFFFF);
  }
  // Overlays are given the dialog's corner, not the picture's, so they must add any margin
  // themselves.
  g_ZoomMapOverlays->PaintOverlays(*dc, TPoint{rect.left, rect.top});
}

i32 CVXZoomMap::OnMessage(TMessage* msg) {
  if (msg && msg->id == UIM_ZOOMMAP_REFRESH) {
    // Returning without a new post is what ends the timed chain; Show posts the message that
    // starts it again.
    if (!shown) return 1;
    // Dropped first, so that if no new picture can be made Paint falls back to the base instead of
    // showing outdated dots.
    workImage.reset();
    (void)Refresh();
    Invalidate(nullptr, 1);
    (void)PostMessage(this, UIM_ZOOMMAP_REFRESH, 0, 0, ZOOMMAP_REFRESH_MS);
    // A resting pointer sends no move events while units move beneath it, so the hover is renewed
    // from the last known point.
    if (hoverCount == 0 && hovering) {
      g_ZoomMapHost->UpdateHover(hoverPoint, nullptr, UIKeyHeld(this, VKEY_CONTROL));
    }
    return 1;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXZoomMap::OnMouse(u32 event, const TWinPoint* point) {
  const TPoint picture = point ? TPoint{point->x - rect.left - imageRect.left, point->y - rect.top - imageRect.top}
                               : TPoint{0, 0};
  switch (event) {
    case MOUSE_ENTER:
      hovering = true;
      return;
    case MOUSE_LEAVE:
      g_ZoomMapHost->SetCursor("default");
      hovering = false;
      return;
    case UIM_MOUSEMOVE:
      if (!hovering || !point) break;
      hoverPoint = ImageToMap({point->x - rect.left, point->y - rect.top});
      g_ZoomMapHost->UpdateHover(hoverPoint, nullptr, UIKeyHeld(this, VKEY_CONTROL));
      return;
    case UIM_LBUTTONDOWN:
    case UIM_RBUTTONDOWN:
      if (!point) break;
      OnMapClick(event, ImageToMap(picture), HANDLE_NONE);
      return;
    case UIM_MBUTTONUP:
      Toggle();
      return;
    default:
      break;
  }
  CUIIniDialog::OnMouse(event, point);
}

CVXZoomMap* CreateZoomMap(CWindow* parent, u16 key, const CHashIni* constIni) {
  DestroyZoomMap();
  return MakeWindow<CVXZoomMap>(parent, key, constIni);
}

// Hides first so that an open map gives up the host's pointer flags. The local copy is needed
// because the destructor clears the global.
void DestroyZoomMap() {
  CVXZoomMap* map = g_ZoomMap;
  if (!map) return;
  map->Hide();
  delete map;
  g_ZoomMap = nullptr;
  g_ZoomMapInterface = nullptr;
}

namespace {

// Without a zoom map the call does nothing and the script carries on, as in the two handlers
// below.
i32 ToggleZoomMapHandler(TScriptStack&, const void*) {
  if (g_ZoomMapInterface) g_ZoomMapInterface->Toggle();
  return SCRIPT_CONTINUE;
}
i32 ShowZoomMapHandler(TScriptStack&, const void*) {
  if (g_ZoomMapInterface) g_ZoomMapInterface->Show();
  return SCRIPT_CONTINUE;
}
i32 HideZoomMapHandler(TScriptStack&, const void*) {
  if (g_ZoomMapInterface) g_ZoomMapInterface->Hide();
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterZoomMapNatives(CScriptVM& vm) {
  (void)vm.RegisterFunction(ToggleZoomMapHandler, "ToggleZoomMap", SCRIPT_TYPE_VOID, {});
  (void)vm.RegisterFunction(ShowZoomMapHandler, "ShowZoomMap", SCRIPT_TYPE_VOID, {});
  (void)vm.RegisterFunction(HideZoomMapHandler, "HideZoomMap", SCRIPT_TYPE_VOID, {});
  return 0;
}
