/*
 * Shows a window with a map picture and an icon per inn, and starts a journey to the inn that is
 * clicked. The constructor pauses the game, loads layout and pictures and copies the inns out of
 * the environment. Moving the pointer chooses the selected inn, and both painting and the click
 * work from that choice, so a click does nothing without an earlier hover. One global pointer
 * keeps the window single; closing clears it, and the destructor gives back focus, pause and
 * capture.
 */
#include "game/ui/CVXUIInnTravel.h"

#include <algorithm>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXMapWnd.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/services/CVXEnvironment.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWindow.h"
#include "zovm/ui/VirtualKeys.h"

// The open window, or null. The constructor sets it, and CloseInnsDialog clears it before deleting
// the window.
CVXUIInnsDialog* g_InnsDialog = nullptr;

namespace {

constexpr char TEXT_CLOSED[] = "This inn (%s1) is closed.";
constexpr char TEXT_CANCEL[] = "Click this inn (%s1) to cancel.";
constexpr char TEXT_VISIT[] = "Click to visit this inn (%s1).";

std::string GameText(const char* key) {
  return g_GameTranslationTable ? std::string(g_GameTranslationTable->Translate(key)) : std::string(key);
}

// A failed load is logged, if logging is on, and gives null. The drawing code skips null pictures,
// so the window works without them.
std::unique_ptr<CBitmap> Picture(const char* path) {
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> bitmap = LoadBmp(path, &err);
  if (!bitmap) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Inn travel: cannot load '%s' (%s)", path, err ? err : "");
  }
  return bitmap;
}

u32 TopLeft(const CBitmap* bitmap) {
  return bitmap && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0 ? bitmap->GetPixel(0, 0) : 0;
}

void SetStatus(CWindow& dialog, const std::string& text) {
  if (auto* status = ObjectCast<CUITextW>(dialog.FindChild(INNS_STATUS))) (void)status->SetText(text.c_str(), 1);
}

}  // namespace

CVXUIInnsDialog::CVXUIInnsDialog(CWindow* owner, CVXTownHall* innHall)
    : CUIIniDialog(owner), hall(innHall ? innHall->handle : HANDLE_NONE) {
  // The pause is shared with the menus and the other dialogs: the last one
  // closed resumes the game, or brings the pause menu back.
  paused = BeginDialogPause();
  // A layout that fails to load is logged and construction goes on, which is why later code tests
  // each FindChild result.
  if (TErrorId err = LoadFromIni(INNS_DIALOG_FILE, nullptr, nullptr, g_GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Inn travel dialog: %s", err);
  }
  Open();
  if (CWindow* outer = GetParent()) {
    TWinRect around, own;
    outer->GetRect(&around);
    GetRect(&own);
    own.CenterOnRect(around);
    SetRect(own, 1, 1);
  }
  StoreLayout();

  map = Picture(INNS_MAP_PICTURE);
  enabled = Picture(INNS_ICON_ENABLED);
  disabled = Picture(INNS_ICON_DISABLED);
  thisInn = Picture(INNS_ICON_THIS);
  selectedIcon = Picture(INNS_ICON_SELECTED);
  // This one colour serves all four icon pictures, so they must share the background of the
  // enabled icon's top left pixel.
  iconTransparent = TopLeft(enabled.get());
  mapTransparent = TopLeft(map.get());

  const i32 own = innHall ? innHall->innIndex : TOWNHALL_NO_INN;
  if (g_Environment) {
    const CVXEnvironment& env = *g_Environment;
    // A save may claim any count: indices past the inns' limit are not read.
    const i32 end = std::min(InnsGetCount(env), INNS_INDEX_LIMIT);
    for (i32 i = 0; i < end; ++i) {
      const std::string path = InnsGetPath(env, i);
      if (path.empty()) continue;
      TInnTravelEntry inn;
      inn.path = path;
      inn.pos = InnsGetPos(env, path);
      inn.state = InnsGetState(env, path);
      inn.name = InnsGetName(env, path);
      inn.displayName = InnsGetDisplayName(env, path);
      inn.mapFolder = InnsGetMapFolder(env, path);
      inn.mapName = InnsGetMapDisplayName(env, path);
      // current indexes inns, not the environment's list, because inns without a path are skipped.
      // With indices 0, 1 (no path) and 2, own inn 2 becomes current 1. The size is right only
      // before the push_back.
      if (i == own && own != TOWNHALL_NO_INN) current = static_cast<i32>(inns.size());
      inns.push_back(std::move(inn));
    }
  }
  SetStatus(*this, GameText(INNS_HINT));
  g_InnsDialog = this;
  if (CWindow* area = FindChild(INNS_MAP_AREA)) area->ModifyStyle(0, WS_VISIBLE, 0);
  if (CDesktop* home = GetDesktop()) home->SetFocus(this);
}

CVXUIInnsDialog::~CVXUIInnsDialog() {
  CDesktop* home = GetDesktop();
  if (home && g_MapWnd && g_MapWnd->GetDesktop() == home) home->SetFocus(g_MapWnd);
  // Ends just the pause this window began; an unmatched call would disturb the pause shared with
  // other dialogs.
  if (paused) EndMenuPause();
  if (home && home->GetCapture() == this) home->SetCapture(nullptr);
  if (g_InnsDialog == this) g_InnsDialog = nullptr;
}

// Inn positions count from here: one pixel inside the map area, or inside the window if the layout
// has no such control.
TWinPoint CVXUIInnsDialog::Origin() const {
  TWinRect area;
  if (CWindow* control = const_cast<CVXUIInnsDialog*>(this)->FindChild(INNS_MAP_AREA)) {
    control->GetRect(&area);
  } else {
    GetRect(&area);
  }
  return {static_cast<i16>(area.left + 1), static_cast<i16>(area.top + 1)};
}

// Serves hit testing and redrawing, centred on the inn. With origin 101, position 200 and an icon
// 32 wide, left is 101 + 200 - 16 = 285 and right 317. The enabled picture sets the size for every
// state, so the other icons should not be larger.
TWinRect CVXUIInnsDialog::IconRect(const TInnTravelEntry& inn) const {
  const i32 w = enabled ? enabled->GetWidth() : 0;
  const i32 h = enabled ? enabled->GetHeight() : 0;
  const TWinPoint origin = Origin();
  const i32 left = origin.x + inn.pos.x - w / 2;
  const i32 top = origin.y + inn.pos.y - h / 2;
  TWinRect r;
  r.Set(left, top, left + w, top + h);
  return r;
}

void CVXUIInnsDialog::DrawIcon(CDC* dc, const CBitmap* icon, const TInnTravelEntry& inn) const {
  if (!icon) return;
  const TWinPoint origin = Origin();
  dc->DrawBitmap(icon, static_cast<i16>(origin.x + inn.pos.x - icon->GetWidth() / 2),
                 static_cast<i16>(origin.y + inn.pos.y - icon->GetHeight() / 2), icon->GetWidth(), icon->GetHeight(),
                 0, 0, iconTransparent, nullptr);
}

void CVXUIInnsDialog::PaintOver(CDC* dc, const TWinRect& clip) {
  CUIIniDialog::PaintOver(dc, clip);
  if (!dc) return;
  const TWinPoint origin = Origin();
  if (map) {
    // The picture as large as it is, at most the map's 640 x 480.
    const i32 w = std::min<i32>(map->GetWidth(), INNS_MAP_WIDTH);
    const i32 h = std::min<i32>(map->GetHeight(), INNS_MAP_HEIGHT);
    dc->DrawBitmap(map.get(), origin.x, origin.y, static_cast<i16>(w), static_cast<i16>(h), 0, 0, mapTransparent,
                   nullptr);
  }
  for (std::size_t n = 0; n < inns.size(); ++n) {
    const TInnTravelEntry& inn = inns[n];
    if (static_cast<i32>(n) == current || inn.state == INN_HIDDEN) continue;
    DrawIcon(dc, inn.state == INN_OPEN ? enabled.get() : disabled.get(), inn);
  }
  // The current inn is drawn whatever its state, even hidden, and after the others so that it
  // stays visible where icons overlap.
  if (current >= 0) DrawIcon(dc, thisInn.get(), inns[static_cast<std::size_t>(current)]);
  if (selected >= 0 && selected != current) DrawIcon(dc, selectedIcon.get(), inns[static_cast<std::size_t>(selected)]);
}

void CVXUIInnsDialog::Hover(TWinPoint point) {
  std::string text = GameText(INNS_HINT);
  // The old icon's area must be invalidated while selected still names it, or its highlight would
  // stay on screen.
  if (selected >= 0) {
    const TWinRect was = IconRect(inns[static_cast<std::size_t>(selected)]);
    Invalidate(&was, 1);
  }
  selected = -1;
  for (std::size_t n = 0; n < inns.size(); ++n) {
    const TInnTravelEntry& inn = inns[n];
    if (inn.state == INN_HIDDEN) continue;
    const TWinRect r = IconRect(inn);
    if (!r.Contains(point.x, point.y)) continue;
    Invalidate(&r, 1);
    const std::string name =
        g_AdvTranslationTable ? std::string(g_AdvTranslationTable->Translate(inn.displayName.c_str())) : inn.displayName;
    if (inn.state == INN_CLOSED) {
      text = InnText(TEXT_CLOSED, name);
      // A closed inn sets the text but is not selected, and the search goes on: an inn further
      // down the list that overlaps it and is not closed still takes the pointer.
      continue;
    }
    text = InnText(static_cast<i32>(n) == current ? TEXT_CANCEL : TEXT_VISIT, name);
    selected = static_cast<i32>(n);
    break;
  }
  SetStatus(*this, text);
}

void CVXUIInnsDialog::Click() {
  if (selected < 0) return;
  if (selected == current) {
    CloseInnsDialog();
    return;
  }
  // The adventure decides by the map it plays: an inn of this map's folder
  // is reached within the map (also when the window knows no current inn),
  // any other by a map change, which closes this window itself.
  const TInnTravelEntry inn = inns[static_cast<std::size_t>(selected)];
  const bool changesMap = inn.mapFolder != g_InnsGame->CurrentMapFolder();
  const bool started = g_InnTravel->TravelTo(inn);
  // Travel within the map closes the window whether or not it started; a map change needs closing
  // here only if it failed to start.
  if (!changesMap || !started) CloseInnsDialog();
}

void CVXUIInnsDialog::OnMouse(u32 event, const TWinPoint* point) {
  // The notices come from the backdrop under the pointer, or, where nothing
  // takes the mouse, to the window itself.
  const u32 notice = event & ~UI_PASSED_UP;
  if (notice == UIM_MOUSEMOVE && point) {
    TWinRect area;
    if (CWindow* control = FindChild(INNS_MAP_AREA)) {
      control->GetRect(&area);
      // Shrinks the area by its one pixel border, in line with Origin.
      area.Set(area.left + 1, area.top + 1, area.right - 1, area.bottom - 1);
      if (area.Contains(point->x, point->y)) {
        Hover(*point);
        return;
      }
    }
  } else if (notice == UIM_LBUTTONUP) {
    Click();
    return;
  } else if (notice == UIM_RBUTTONUP) {
    CloseInnsDialog();
    return;
  }
  CUIIniDialog::OnMouse(event, point);
}

void CVXUIInnsDialog::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if ((event & ~UI_PASSED_UP) == UIM_KEYUP && key == VKEY_ESCAPE) {
    // Closing may destroy this object, so the handler returns at once without calling the base
    // class.
    CloseInnsDialog();
    return;
  }
  CUIIniDialog::OnKey(event, key, code);
}

// If a window is already open it is returned unchanged and hall is ignored. Null means there is no
// desktop to hold one.
CVXUIInnsDialog* ShowInnsDialog(CVXTownHall* hall) {
  if (g_InnsDialog) return g_InnsDialog;
  if (!g_Desktop) return nullptr;
  return MakeWindow<CVXUIInnsDialog>(g_Desktop, hall);
}

void CloseInnsDialog() {
  CVXUIInnsDialog* dialog = g_InnsDialog;
  if (!dialog) return;
  // Cleared first, so a further close during the teardown finds nothing to do and the window is
  // deleted once.
  g_InnsDialog = nullptr;
  dialog->Invalidate(nullptr, 1);
  HideAndDelete(dialog);
}

void CVXInnTravelDialogHost::Open(CVXTownHall& inn) { (void)ShowInnsDialog(&inn); }

void CVXInnTravelDialogHost::Close() { CloseInnsDialog(); }
