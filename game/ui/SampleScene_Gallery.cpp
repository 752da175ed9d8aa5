// The control gallery of the sample scene: the dialog comes from its INI
// file; the code here gives the controls their behaviour.

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "game/ui/GameControlTypes.h"
#include "game/ui/SampleScene.h"
#include "game/ui/SampleScene_Text.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/base/Timer.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr char GROUND_TILE[] = "data/ui/tile.bmp";

// The dotted ring drawn around the focused control.
TWinRect FocusRing(const CWindow* window) {
  // Grows the window's rectangle by two pixels on each side, so the ring lies outside the control:
  // (10, 10, 50, 30) gives (8, 8, 52, 32). Redrawing the control's own rectangle would therefore
  // miss the ring.
  TWinRect r;
  window->GetRect(&r);
  return TWinRect{static_cast<i16>(r.left - 2), static_cast<i16>(r.top - 2), static_cast<i16>(r.right + 2),
                  static_cast<i16>(r.bottom + 2)};
}

// The ground under the dialog: the stone tile over the whole screen.
class CGalleryGround : public CWindow {
 public:
  CGalleryGround(CWindow* newParent, const TWinRect& newRect, const CBitmap* newTile)
      : CWindow(newParent, &newRect, WS_VISIBLE), tile(newTile) {}
  void Paint(CDC* dc, const TWinRect& clip) override {
    // A null tile is a normal case: LoadBmp may have failed, and Create passes the pointer on
    // unchecked.
    if (!tile) {
      dc->FillRect(clip, Pixel555(40, 40, 48));
      return;
    }
    dc->DrawTiled(rect, tile, tile->GetBounds(), TRANSPARENT_NONE, nullptr, 0, 0);
  }

 private:
  // Borrowed from the gallery's TArt, which has to outlive this window.
  const CBitmap* tile;
};

}  // namespace

// Pictures the windows point to but do not own. They sit in one heap block, so the address given
// to FillGalleryTextControls stays valid when the gallery pointer moves to the caller.
struct CSampleGallery::TArt {
  std::unique_ptr<CBitmap> ground;
  TGalleryTextArt text;
};

// The dialog: handles the notices of its controls and the keyboard.
class CGalleryDialog : public CUIIniDialog {
 public:
  CGalleryDialog(CWindow* newParent, COSApp* newApp) : CUIIniDialog(newParent), app(newApp) {}

  const TGalleryState& GetState() const { return state; }
  // Takes effect at the next message box; a box is given the function stored at the moment it is
  // made.
  void SetBoxIdle(std::function<void()> idle) { boxIdle = std::move(idle); }

  // Puts the controls' starting values in place.
  void Start() {
    // The bars are looked up by id, so LoadFromIni has to come first. A bar that is absent stays
    // null, and OnScroll then ignores it.
    vertical = ObjectCast<CUIScroll>(FindChild(GALLERY_VSCROLL));
    horizontal = ObjectCast<CUIScroll>(FindChild(GALLERY_HSCROLL));
    if (vertical) {
      vertical->SetRange(0, 100, 10, 1, 0);
      vertical->SetPos(state.volume, 0);
    }
    if (horizontal) {
      horizontal->SetRange(1, 10, 3, 1, 0);
      horizontal->SetPos(state.speed, 0);
    }
  }

  // Notices from the controls are answered here and do not reach the base class. Everything else
  // goes to the base, with the focus compared before and after because the base may move it.
  i32 OnMessage(TMessage* msg) override {
    switch (msg->id) {
      case UIM_COMMAND:
        OnCommand(static_cast<u32>(msg->param1), static_cast<i32>(static_cast<std::intptr_t>(msg->param2)));
        return 0;
      case UIM_SCROLL_PAGE:
      case UIM_SCROLL_STEP:
      case UIM_SCROLL_DRAG:
      case UIM_SCROLL_RELEASE:
        OnScroll(msg->sender, static_cast<i32>(static_cast<std::intptr_t>(msg->param1)));
        return 0;
      case UIM_SPIN:
        Spin(static_cast<i32>(static_cast<std::intptr_t>(msg->param1)));
        return 0;
      case UIM_BUTTONSTATE:
        return 0;
      default: {
        CWindow* before = FocusNow();
        const i32 handled = CUIIniDialog::OnMessage(msg);
        RedrawRings(before);
        return handled;
      }
    }
  }

  // Acts on the focused control first, then passes the key on to the base in every case, handled
  // or not.
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override {
    CWindow* before = FocusNow();
    // The flag is masked off, so a key-down counts whether it came straight to the dialog or was
    // passed up by a control.
    if ((event & ~UI_PASSED_UP) == UIM_KEYDOWN) {
      switch (key) {
        case VKEY_SPACE:
        case VKEY_RETURN:
          if (auto* button = ObjectCast<CUIButton>(before)) button->Click();
          break;
        case VKEY_LEFT:
        case VKEY_UP:
        case VKEY_RIGHT:
        case VKEY_DOWN: {
          const i32 sign = key == VKEY_LEFT || key == VKEY_UP ? -1 : 1;
          if (auto* bar = ObjectCast<CUIScroll>(before)) {
            // The position is read back from the bar after the move, so the state and the label
            // show what the bar really holds and not merely what was asked for.
            bar->SetPos(bar->GetPos() + sign * bar->GetStep(), 1);
            OnScroll(WindowAddress(bar), bar->GetPos());
          } else if (before && before->GetId() == GALLERY_SPIN) {
            // Up and left have sign -1, which suits a scroll bar; negated, they add one soldier.
            Spin(-sign);  // up spins up
          }
          break;
        }
        default:
          break;
      }
    }
    // Tab and Esc (Quit) are the dialog's.
    CUIIniDialog::OnKey(event, key, code);
    RedrawRings(before);
  }

  // A press on a control that takes the keyboard gives it the focus.
  void OnMouse(u32 event, const TWinPoint* point) override {
    CWindow* before = FocusNow();
    // Matches just the press that a child passed up. The window under the pointer must accept Tab
    // and belong to this dialog, so a click cannot move the focus to a window elsewhere on the
    // desktop.
    if (event == (UIM_LBUTTONDOWN | UI_PASSED_UP) && desktop) {
      CWindow* hover = desktop->GetHover();
      if (hover && hover->HasStyle(UIS_TABSTOP) && IsChild(hover)) desktop->SetFocus(hover);
    }
    CUIIniDialog::OnMouse(event, point);
    RedrawRings(before);
  }

  // The ring is drawn by the dialog because it reaches beyond the focused control's own rectangle.
  // A focus outside the dialog gets no ring.
  void PaintOver(CDC* dc, const TWinRect& clip) override {
    CWindow* focus = FocusNow();
    if (!focus || !IsChild(focus)) return;
    dc->DrawRect(FocusRing(focus), Pixel555(250, 214, 110), 0xCCCC);
  }

 private:
  CWindow* FocusNow() const { return desktop ? desktop->GetFocus() : nullptr; }

  // The ring follows the focus: the old and the new place are drawn again.
  void RedrawRings(CWindow* before) {
    // Callers take the old focus before they do anything that can move it. When it has not changed
    // nothing is invalidated; otherwise both places are, one to erase the ring and one to draw it.
    CWindow* now = FocusNow();
    if (now == before || !desktop) return;
    for (CWindow* w : {before, now}) {
      if (w && IsChild(w)) desktop->InvalidateRect(FocusRing(w), nullptr, 0);
    }
  }

  void SetLabel(u32 labelId, const std::string& text) {
    if (auto* label = ObjectCast<CUITextW>(FindChild(labelId))) (void)label->SetText(text.c_str(), 1);
  }

  // The state keeps the bare text, without the translated "Last:" that the label shows in front of
  // it.
  void SetStatus(std::string text) {
    state.status = std::move(text);
    SetLabel(GALLERY_STATUS, std::string(TranslateText("Last:", nullptr)) + " " + state.status);
  }

  // A label and the status line show "<word> <number>".
  void Count(u32 labelId, const char* word, i32 number) {
    // The word is translated here, so callers pass the English key. A translation too long for the
    // buffer is cut off by snprintf, not written past its end.
    char line[96];
    std::snprintf(line, sizeof line, "%s %d", TranslateText(word, nullptr), number);
    SetLabel(labelId, line);
    SetStatus(line);
  }

  void OnCommand(u32 from, i32 check) {
    char line[96];
    switch (from) {
      case GALLERY_OPEN:
        ++state.opened;
        std::snprintf(line, sizeof line, "%s (%d)", TranslateText("The gate opens", nullptr), state.opened);
        SetStatus(line);
        break;
      case GALLERY_REPEAT:
        ++state.repeats;
        Count(GALLERY_REPEAT_LABEL, "Repeat", state.repeats);
        break;
      case GALLERY_BEVEL:
        // Both counters restart, but just the repeat count has a label to rewrite. The gate count
        // shows again with the next opening, as "(1)".
        state.opened = state.repeats = 0;
        SetLabel(GALLERY_REPEAT_LABEL, std::string(TranslateText("Repeat", nullptr)) + " 0");
        SetStatus(TranslateText("Counters reset", nullptr));
        break;
      case GALLERY_CHECK_FOG:
        state.fog = check != 0;
        SetStatus(TranslateText(state.fog ? "Fog of war shown" : "Fog of war hidden", nullptr));
        break;
      case GALLERY_CHECK_NIGHT:
        state.night = check != 0;
        SetStatus(TranslateText(state.night ? "Night watch on" : "Night watch off", nullptr));
        break;
      case GALLERY_RADIO_EASY:
      case GALLERY_RADIO_NORMAL:
      case GALLERY_RADIO_HARD: {
        // The id's distance from the first radio button is the difficulty: easy 0, normal 1, hard
        // 2. The same number indexes the names below, so the three ids must stay consecutive and
        // in this order.
        state.difficulty = static_cast<i32>(from - GALLERY_RADIO_EASY);
        // Each radio button found is set, the sender included, so that one stays checked whatever
        // the buttons showed before.
        for (u32 radioId = GALLERY_RADIO_EASY; radioId <= GALLERY_RADIO_HARD; ++radioId) {
          if (auto* radio = ObjectCast<CUIButton>(FindChild(radioId))) radio->SetCheck(radioId == from ? 1 : 0, 1);
        }
        static const char* const names[] = {"Difficulty: easy", "Difficulty: normal", "Difficulty: hard"};
        SetStatus(TranslateText(names[state.difficulty], nullptr));
        break;
      }
      // The key function returns 1 for Esc and Return, and -1 for other keys, which do not answer
      // the box.
      case GALLERY_ABOUT: {
        // Esc and Return answer like OK.
        const i32 answer = UIMessageBox(
            app, MESSAGE_BOX_FILE, "Every control on this page is built from menuini/Gallery.ini.", MESSAGE_BOX_TEXT,
            boxIdle, g_GameControlTypes,
            [](std::uintptr_t key, std::uintptr_t) { return key == VKEY_ESCAPE || key == VKEY_RETURN ? 1 : -1; });
        // An answer of -1 leaves the status line as it was.
        if (answer != -1) SetStatus(TranslateText("Message box closed", nullptr));
        break;
      }
      case GALLERY_QUIT:
        if (app) app->Quit();
        break;
      default:
        break;
    }
  }

  // The sender's address tells the bars apart. A notice from some other scroll bar changes neither
  // the state nor the labels.
  void OnScroll(std::uintptr_t sender, i32 pos) {
    if (vertical && sender == WindowAddress(vertical)) {
      state.volume = pos;
      Count(GALLERY_VOLUME_LABEL, "Volume", pos);
    } else if (horizontal && sender == WindowAddress(horizontal)) {
      state.speed = pos;
      Count(GALLERY_SPEED_LABEL, "Speed", pos);
    }
  }

  void Spin(i32 step) {
    // At a limit the number stays put, but the label and the status line are still written.
    // std::clamp needs the minimum not to exceed the maximum.
    state.soldiers = std::clamp(state.soldiers + step, GALLERY_SOLDIERS_MIN, GALLERY_SOLDIERS_MAX);
    Count(GALLERY_SOLDIERS_LABEL, "Soldiers", state.soldiers);
  }

  COSApp* app;
  std::function<void()> boxIdle = [] { TimerSleep(10); };
  TGalleryState state;
  // Children of the dialog, found by Start and not owned here.
  CUIScroll* vertical = nullptr;
  CUIScroll* horizontal = nullptr;
};

// Builds from the back to the front: pictures, ground, dialog, then the controls' contents. The
// dialog is opened once its controls are filled.
std::unique_ptr<CSampleGallery> CSampleGallery::Create(CDesktop* desktop, COSApp* app, TErrorId* err) {
  std::unique_ptr<CSampleGallery> gallery(new CSampleGallery());
  gallery->art = std::make_unique<TArt>();
  // The ground is decoration: without it the ground is a plain colour.
  TErrorId groundErr = nullptr;
  gallery->art->ground = LoadBmp(GROUND_TILE, &groundErr);
  TWinRect screen;
  desktop->GetRect(&screen);
  gallery->ground = MakeWindow<CGalleryGround>(desktop, screen, gallery->art->ground.get());
  auto* dialog = MakeWindow<CGalleryDialog>(gallery->ground, app);
  gallery->dialog = dialog;
  // A load error with at least one control present is not passed on: the gallery is returned and
  // err stays untouched. With no control at all, the early return destroys the gallery, and its
  // destructor removes the ground.
  if (TErrorId loadErr = dialog->LoadFromIni(GALLERY_DIALOG_FILE, nullptr, nullptr, g_GameControlTypes);
      loadErr && !dialog->GetFirstChild()) {
    // Without its file or its own section there is no gallery; a control
    // that failed is only left out.
    if (err) *err = loadErr;
    return nullptr;
  }
  dialog->Start();
  FillGalleryTextControls(dialog, &gallery->art->text);
  dialog->Open();
  desktop->InvalidateRect(screen, nullptr, 0);
  return gallery;
}

// The ground has to go here, in the body: members are destroyed after it, so the art is still
// alive while the windows that point to it are taken down.
CSampleGallery::~CSampleGallery() { delete ground; }

// The dialog pointer is used unchecked here and below, because Create sets it before it returns a
// gallery.
const TGalleryState& CSampleGallery::GetState() const { return dialog->GetState(); }

CWindow* CSampleGallery::Find(u32 id) const { return dialog->FindChild(id); }

CWindow* CSampleGallery::GetDialog() const { return dialog; }

void CSampleGallery::SetMessageBoxIdle(std::function<void()> idle) { dialog->SetBoxIdle(std::move(idle)); }
