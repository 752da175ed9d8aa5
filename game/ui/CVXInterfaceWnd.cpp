/*
 * Drives a fading panel by repaints instead of a timer of its own. Show and Hide merely set the
 * target state and record the start time and alpha; PaintOver then works out the current alpha,
 * darkens the panel and invalidates it again until the end is reached. A separate refresh message,
 * started by Open, reposts itself and is handed to the controls while the panel is shown. Mouse
 * events passed up from the controls feed the help line and the hover clock.
 */
#include "game/ui/CVXInterfaceWnd.h"

#include <algorithm>
#include <utility>

#include "engine/render/CVXConsole.h"
#include "game/modes/CVXBasicGame.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/GameControlTypes.h"
#include "game/ui/GameView.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/PixelDarken.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"


namespace {

constexpr u32 CONTROL_ENTERED = MOUSE_ENTER + UI_PASSED_UP;
constexpr u32 CONTROL_LEFT = MOUSE_LEAVE + UI_PASSED_UP;
constexpr u32 KEY_FIRST = 0x201;
constexpr u32 KEY_LAST = 0x205;

// Each 5-bit channel in place times alpha << 8, high half: (c * alpha) >> 8
// at the channel's own bits (green and red keep only their five bits).
void SetHelpLine(const char* text) {
  if (CVXConsoleLine* line = g_Game ? g_Game->GetHelpText() : nullptr) line->SetText(text ? text : "");
}

}  // namespace

CVXInterfaceWnd::CVXInterfaceWnd(CWindow* newParent, const char* templatePath) : CUIIniDialog(newParent) {
  if (templatePath) {
    if (TErrorId err = LoadFromIni(templatePath, nullptr, nullptr, g_GameControlTypes)) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("\r\n Interface panel %s: %s", templatePath, err);
    }
  }
  // Starting from the current serial means the first fade step waits for a later flush.
  lastFlush = desktop ? desktop->GetFlushSerial() : 0;
}

CVXInterfaceWnd::~CVXInterfaceWnd() {
  // The hook is moved out of the member before it is called, so it runs at most once.
  if (goneHook) std::exchange(goneHook, nullptr)();
}

u32 CVXInterfaceWnd::Now() const {
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  return app ? app->GetTime() : 0;
}

void CVXInterfaceWnd::SetControlsVisible(bool visible) {
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) {
    child->ModifyStyle(visible ? WS_VISIBLE : 0, visible ? 0 : WS_VISIBLE, 1);
  }
}

void CVXInterfaceWnd::SendToControls(u32 id, std::uintptr_t param1, std::uintptr_t param2) {
  for (CWindow* child = firstChild; child;) {
    // The next sibling is read before the send, because a control may remove itself while handling
    // the message.
    CWindow* next = child->GetNextSibling();
    (void)SendMessage(child, id, param1, param2, 0);
    child = next;
  }
}

void CVXInterfaceWnd::Open() {
  // OnMessage reposts the refresh each time it arrives, so a message left over from an earlier
  // Open would keep a second timer chain running beside the new one.
  if (desktop) {
    if (CMessageHeap* heap = desktop->GetMessageHeap()) {
      (void)heap->CancelMessages(reinterpret_cast<std::uintptr_t>(this), UIM_PANEL_REFRESH);
    }
  }
  CUIIniDialog::Open();
  ModifyStyle(shown ? WS_VISIBLE : 0, shown ? 0 : WS_VISIBLE, 1);
  SetControlsVisible(shown);
  (void)PostMessage(this, UIM_PANEL_REFRESH, 0, 0, refreshInterval);
}

void CVXInterfaceWnd::Show() {
  if (shown) return;
  shown = true;
  fadeStart = Now();
  alphaAtStart = alpha;
  fading = true;
  // Controls lose WS_VISIBLE only when a fade-out reaches 0. A reversal from, say, alpha 90 finds
  // them still visible; from 0 they must be turned on and refreshed, since the timer skipped them
  // while hidden.
  if (alpha == 0) {
    SetControlsVisible(true);
    SendToControls(UIM_PANEL_REFRESH, 0, 0);
  }
  Invalidate(nullptr, 1);
}

void CVXInterfaceWnd::Hide() {
  if (!shown || !(style & PANEL_AUTOHIDE)) return;
  shown = false;
  fadeStart = Now();
  alphaAtStart = alpha;
  fading = true;
  Invalidate(nullptr, 1);
}

bool CVXInterfaceWnd::HoverTimeElapsed() const { return Now() - lastEnter > PANEL_HELP_HOVER; }

void CVXInterfaceWnd::UpdateHelpLine(CUIControl* control) {
  if (control && desktop && desktop->GetHover() == control) SetHelpLine(control->GetHelpText());
}

i32 CVXInterfaceWnd::OnMessage(TMessage* msg) {
  // This id lies inside the UIM_PANEL_FIRST to UIM_PANEL_LAST range, so it must be tested first;
  // the range branch would pass it on to hidden controls and not repost the timer.
  if (msg->id == UIM_PANEL_REFRESH) {
    // The timer runs for the panel's life; the controls hear it only while shown.
    if (shown) SendToControls(UIM_PANEL_REFRESH, msg->param1, msg->param2);
    (void)PostMessage(this, UIM_PANEL_REFRESH, 0, 0, refreshInterval);
    return 1;
  }
  if (msg->id >= UIM_PANEL_FIRST && msg->id <= UIM_PANEL_LAST) {
    SendToControls(msg->id, msg->param1, msg->param2);
    return 1;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXInterfaceWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (event < KEY_FIRST || event > KEY_LAST) return;
  for (CWindow* child = firstChild; child;) {
    CWindow* next = child->GetNextSibling();
    child->OnKey(event, key, code);
    child = next;
  }
}

void CVXInterfaceWnd::OnMouse(u32 event, const TWinPoint* point) {
  switch (event) {
    case MOUSE_ENTER:
      lastEnter = Now();
      return;
    case CONTROL_ENTERED:
      // Moving onto another control restarts the rest time that a right click needs.
      lastEnter = Now();
      if (auto* control = ObjectCast<CUIControl>(desktop ? desktop->GetHover() : nullptr)) {
        SetHelpLine(control->GetHelpText());
      }
      return;
    case CONTROL_LEFT:
      SetHelpLine("");
      return;
    case UIM_RBUTTONDOWN: {
      const CHashIni* constants = g_GameViewHost->Constants();
      const char* topic = constants ? constants->GetString("GamePlay", "UpperInterfaceHelp") : nullptr;
      if (topic && HoverTimeElapsed()) (void)ShowHelpTopic(topic, nullptr);
      return;
    }
    default:
      CUIIniDialog::OnMouse(event, point);
      return;
  }
}

void CVXInterfaceWnd::StepFade() {
  // Without a desktop the serial is made to differ, so every call steps.
  const i32 flush = desktop ? desktop->GetFlushSerial() : lastFlush + 1;
  if (flush == lastFlush) return;
  const i32 t = std::max<i32>(0, static_cast<i32>(Now() - fadeStart));
  // One alpha unit per millisecond, capped at either end. From alphaAtStart 100 after 40 ms, a
  // fade-in gives 140 and a fade-out 60.
  alpha = shown ? alphaAtStart + std::min(t, DARKEN_FULL - alphaAtStart)
                : alphaAtStart - std::min(t, alphaAtStart);
  lastFlush = flush;
}

void CVXInterfaceWnd::PaintOver(CDC* dc, const TWinRect& clip) {
  if (!fading) return;
  StepFade();
  if (alpha > 0 && alpha < DARKEN_FULL) {
    DarkenArea555(dc, rect, alpha);
    Invalidate(nullptr, 1);
    return;
  }
  // A fade-in whose first step falls at 0 ms still has alpha 0 and matches neither branch; fading
  // stays on and the Invalidate below brings the next step.
  if (!shown && alpha <= 0) {
    alpha = 0;
    SetControlsVisible(false);
    fading = false;
  } else if (shown && alpha >= DARKEN_FULL) {
    alpha = DARKEN_FULL;
    fading = false;
  }
  Invalidate(nullptr, 1);
}
