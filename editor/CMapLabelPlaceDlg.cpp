/*
 * Lets the user place one map label by dragging its text over the map's zoom picture.
 * OpenLabelPlaceDialog loads the controls from the template, gives SetMinimap a picture that is up
 * to date, and calls Open, which builds a missing picture, puts the text on the label's point and
 * sets ready. Only then does OnMouse turn a drag into MoveTextTo calls, which convert pixels to
 * map units and hand the result to the panel's MoveLabel. The dialog holds a plain pointer to the
 * panel, so it reaches it through Panel(), which gives null once the panel is gone.
 */
#include "editor/CMapLabelPlaceDlg.h"

#include <algorithm>

#include "engine/render/MiniMapPicture.h"
#include "engine/world/CVXMap.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/RectList.h"

namespace {

constexpr char NO_ZOOM_MAP_TEXT[] = "Minimap could not be build";

// The map's width and height in map units (the bounds' edges included).
bool MapSize(i64& width, i64& height) {
  if (!g_CurrentMap) return false;
  const TRect& bounds = g_CurrentMap->GetBounds();
  // Both edges count: bounds from 0 to 3999 give 4000. The sum is done in 64 bits so that far
  // apart edges cannot overflow, and callers also multiply by the result before dividing.
  width = i64{bounds.right} - bounds.left + 1;
  height = i64{bounds.bottom} - bounds.top + 1;
  return width > 0 && height > 0;
}

void CentreOnDesktop(CWindow& window) {
  CDesktop* desktop = window.GetDesktop();
  if (!desktop) return;
  TWinRect desk, r;
  desktop->GetRect(&desk);
  window.GetRect(&r);
  // A 1024 wide desktop and a 600 wide dialog give a left edge 212 pixels in. A dialog larger than
  // the desktop gets a negative offset and sticks out evenly on both sides.
  const i32 left = desk.left + (desk.Width() - r.Width()) / 2;
  const i32 top = desk.top + (desk.Height() - r.Height()) / 2;
  window.SetRect(WinRectOffset(r, left - r.left, top - r.top), 1, 1);
}

// Pumps the program's messages between the steps of a zoom picture's build.
void PumpDuringBuild(void*) {
  if (g_Desktop) g_Desktop->Flush();
}

}  // namespace

CMapLabelPlaceDlg::CMapLabelPlaceDlg(CWindow* owner, i32 labelIndex, CMapLabelsPanel* labelsPanel)
    : CUIIniDialog(owner), index(labelIndex), panel(labelsPanel) {}

CMapLabelPlaceDlg::~CMapLabelPlaceDlg() {
  // The dialog can be destroyed in the middle of a drag, and the desktop must not keep sending
  // mouse input to a window that no longer exists.
  if (GetDesktop() && GetDesktop()->GetCapture() == this) GetDesktop()->SetCapture(nullptr);
  if (CMapLabelsPanel* live = Panel()) live->UpdateControls();
}

// The stored pointer is only compared with the list of live panels, never followed, so asking is
// allowed after the panel's end. Callers must test for null.
CMapLabelsPanel* CMapLabelPlaceDlg::Panel() const { return IsLiveLabelsPanel(panel) ? panel : nullptr; }

CWindow* CMapLabelPlaceDlg::MapButton() { return FindChild(LABEL_PLACE_MAP); }
CWindow* CMapLabelPlaceDlg::TextControl() { return FindChild(LABEL_PLACE_TEXT); }

void CMapLabelPlaceDlg::SetMinimap(const CBitmap& zoom) {
  CWindow* button = MapButton();
  auto* mapButton = ObjectCast<CUIButton>(button);
  if (!mapButton || zoom.GetWidth() <= 0 || zoom.GetHeight() <= 0) return;
  picture = std::make_unique<CBitmap>(zoom);
  CMapLabelsPanel* live = Panel();
  // The labels go onto the dialog's own copy, so the map's shared overview image stays free of
  // them.
  if (live) (void)DrawMapLabels(*picture, live->GetLabels(), index, false);
  // A non-zero result is a failure. The picture is dropped again, which makes Open treat the label
  // as not placeable.
  if (mapButton->SetBitmap(picture.get(), -1, -1, "AAAAA", 1)) {
    picture.reset();
    return;
  }
  TWinRect was;
  button->GetRect(&was);
  TWinRect r;
  GetRect(&r);
  // The differences come from the button's size before the resize, and are negative when the
  // picture is smaller. A 300 x 200 button and a 400 x 260 picture give 100 and 60: Close moves by
  // 100 and 60, the message by 50 and 30 to stay centred.
  const i16 dw = static_cast<i16>(zoom.GetWidth() - was.Width());
  const i16 dh = static_cast<i16>(zoom.GetHeight() - was.Height());
  // The dialog grows by what the picture is larger than the button: the
  // backdrop and the picture's frame with it, Close keeps its corner.
  for (CWindow* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    TWinRect c;
    child->GetRect(&c);
    if (child == button) {
      c.right = static_cast<i16>(c.left + zoom.GetWidth() - 1);
      c.bottom = static_cast<i16>(c.top + zoom.GetHeight() - 1);
      child->SetRect(c, 0, 0);
    } else if (c == r || child->GetId() == LABEL_PLACE_FRAME) {
      c.right = static_cast<i16>(c.right + dw);
      c.bottom = static_cast<i16>(c.bottom + dh);
      child->SetRect(c, 0, 0);
    } else if (child->GetId() == LABEL_PLACE_CLOSE || child->GetId() == LABEL_PLACE_MESSAGE) {
      child->SetRect(WinRectOffset(c, child->GetId() == LABEL_PLACE_CLOSE ? dw : dw / 2,
                                   child->GetId() == LABEL_PLACE_CLOSE ? dh : dh / 2), 0, 0);
    }
  }
  r.right = static_cast<i16>(r.right + dw);
  r.bottom = static_cast<i16>(r.bottom + dh);
  SetRect(r, 1, 0);
  // Later moves of the dialog carry the controls where they stand now.
  StoreLayout();
}

void CMapLabelPlaceDlg::Open() {
  CMapLabelsPanel* live = Panel();
  CWindow* message = FindChild(LABEL_PLACE_MESSAGE);
  if (!picture && live && g_CurrentMap) {
    // The zoom picture is built once per panel.
    if (live->IsZoomMapStale() || !g_CurrentMap->OverviewImage) {
      // The flag is cleared only when the build reports no error. After a failure it stays set, so
      // the next dialog tries the build again.
      if (!BuildZoomMapImage(nullptr, &PumpDuringBuild, nullptr)) live->SetZoomMapStale(false);
    }
    if (g_CurrentMap->OverviewImage) SetMinimap(*g_CurrentMap->OverviewImage);
  }
  // The sign of index is tested before the cast, because a negative value would turn into a huge
  // size_t.
  const bool placeable = picture && live && index >= 0 && static_cast<size_t>(index) < live->GetLabels().size();
  CWindow* button = MapButton();
  if (placeable) {
    if (message) message->ModifyStyle(0, WS_VISIBLE, 0);
    const TMapLabel& label = live->GetLabels()[static_cast<size_t>(index)];
    CWindow* text = TextControl();
    if (auto* field = ObjectCast<CUITextW>(text)) (void)field->SetText(label.text.c_str(), 0);
    i64 width = 0, height = 0;
    if (text && button && MapSize(width, height)) {
      text->ModifyStyle(WS_VISIBLE, 0, 0);
      TWinRect map, r;
      button->GetRect(&map);
      text->GetRect(&r);
      // The text centred on the label's point, kept on the picture.
      const i64 px = map.left + i64{label.x} * map.Width() / width;
      const i64 py = map.top + i64{label.y} * map.Height() / height;
      // With the picture from 100 to 499 and a text 80 wide, left stays within 100 and 420. The
      // inner max covers a text wider than the picture, where the upper limit would fall below the
      // lower one and std::clamp would be undefined. Only the display is limited here: the label
      // keeps its stored point until it is dragged.
      const i64 left = std::clamp<i64>(px - r.Width() / 2, map.left, std::max<i64>(map.left, map.right + 1 - r.Width()));
      const i64 top = std::clamp<i64>(py - r.Height() / 2, map.top, std::max<i64>(map.top, map.bottom + 1 - r.Height()));
      text->SetRect(WinRectOffset(r, static_cast<i32>(left - r.left), static_cast<i32>(top - r.top)), 0, 0);
      (void)SendMessage(text, UIM_STORE_LAYOUT, 0, 0, 0);
    }
    ready = true;
  } else {
    if (auto* text = ObjectCast<CUITextW>(message)) {
      (void)text->SetText(TranslateText(NO_ZOOM_MAP_TEXT, "editor"), 0);
      message->ModifyStyle(WS_VISIBLE, 0, 0);
    }
    if (CWindow* label = TextControl()) label->ModifyStyle(0, WS_VISIBLE, 0);
  }
  ModifyStyle(DLG_MODAL | WS_VISIBLE, 0, 1);
  CUIIniDialog::Open();
  // Comes last, since the dialog has its final size and the text its stored place by now.
  CentreOnDesktop(*this);
}

void CMapLabelPlaceDlg::MoveTextTo(TWinPoint point) {
  CWindow* button = MapButton();
  CWindow* text = TextControl();
  CMapLabelsPanel* live = Panel();
  i64 width = 0, height = 0;
  if (!ready || !button || !text || !live || !MapSize(width, height)) return;
  TWinRect map, r;
  button->GetRect(&map);
  text->GetRect(&r);
  if (map.Width() <= 0 || map.Height() <= 0) return;
  const i32 left = std::clamp<i32>(point.x - r.Width() / 2, map.left, std::max<i32>(map.left, map.right + 1 - r.Width()));
  const i32 top = std::clamp<i32>(point.y - r.Height() / 2, map.top, std::max<i32>(map.top, map.bottom + 1 - r.Height()));
  // The rectangle is read back after the move, so the label's point follows from where the text
  // really stands after clamping, not from the mouse.
  text->SetRect(WinRectOffset(r, left - r.left, top - r.top), 1, 1);
  text->GetRect(&r);
  const i64 cx = r.left + r.Width() / 2 - map.left;
  const i64 cy = r.top + r.Height() / 2 - map.top;
  // The reverse of the scaling in Open: 150 pixels into a 400 pixel picture of a 4000 unit map
  // gives 1500, so one pixel of dragging is worth 10 units.
  live->MoveLabel(index, static_cast<i32>(cx * width / map.Width()), static_cast<i32>(cy * height / map.Height()));
}

void CMapLabelPlaceDlg::OnMouse(u32 event, const TWinPoint* point) {
  // Events that a child control passed up carry an extra flag. Without it they compare equal to
  // the plain mouse events.
  const u32 plain = event & ~UI_PASSED_UP;
  CWindow* text = TextControl();
  if (ready && point && text) {
    TWinRect r;
    text->GetRect(&r);
    if (plain == UIM_LBUTTONDOWN && r.Contains(point->x, point->y)) {
      dragging = true;
      // Keeps the distance from the text's centre to the pointer, so the text does not jump when
      // the drag starts. With the centre at 200 and a press at 210 it is 10, and a move to 260
      // puts the centre at 250.
      grab = TWinPoint{static_cast<i16>(point->x - (r.left + r.Width() / 2)),
                       static_cast<i16>(point->y - (r.top + r.Height() / 2))};
      // With the capture the dialog still gets the moves and the button's release when the pointer
      // has left the text.
      if (GetDesktop()) GetDesktop()->SetCapture(this);
      return;
    }
    if (plain == UIM_MOUSEMOVE && dragging) {
      MoveTextTo(TWinPoint{static_cast<i16>(point->x - grab.x), static_cast<i16>(point->y - grab.y)});
      return;
    }
    if (plain == UIM_LBUTTONUP && dragging) {
      dragging = false;
      if (GetDesktop() && GetDesktop()->GetCapture() == this) GetDesktop()->SetCapture(nullptr);
      return;
    }
  }
  CUIIniDialog::OnMouse(event, point);
}

void OpenLabelPlaceDialog(CMapLabelsPanel& panel, i32 index) {
  if (!g_Desktop) return;
  auto* dialog = new CMapLabelPlaceDlg(g_Desktop, index, &panel);
  // The controls exist only after the template has loaded, so this must come before SetMinimap and
  // Open, which look them up by id.
  if (TErrorId err = dialog->LoadFromIni(LABEL_PLACE_DIALOG, LABEL_PLACE_SECTION, nullptr, g_GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Editor: %s: %s", LABEL_PLACE_DIALOG, err);
    delete dialog;
    return;
  }
  // With the map's picture when the panel's is not out of date.
  if (!panel.IsZoomMapStale() && g_CurrentMap && g_CurrentMap->OverviewImage) {
    dialog->SetMinimap(*g_CurrentMap->OverviewImage);
  }
  dialog->Open();
  g_Desktop->BringChildToFront(dialog, 1);
}
