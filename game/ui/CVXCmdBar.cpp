/*
 * Draws a strip of square buttons along the bottom of the desktop and turns clicks on them into
 * commands given through the user input. Rebuild copies the input's command list and appends a
 * null entry as the cancel button while a command is pending. Painting and hit tests both derive a
 * button's place from its index through ButtonRect, so they agree without stored rectangles. The
 * copied list changes only in Rebuild, which therefore has to run after the input's list or
 * pending command changes.
 */
#include "game/ui/CVXCmdBar.h"

#include "game/commands/TVXCmdInfo.h"
#include "game/ui/CVXUserInput.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"

namespace {

// 5-5-5 colours of the band and the button frames.
constexpr u32 BAND_COLOUR = 0x0842;
constexpr u32 FRAME_COLOUR = 0x4210;
constexpr u32 PENDING_COLOUR = 0x7FE0;
constexpr u32 CANCEL_COLOUR = 0x5000;
constexpr u32 GREY_COLOUR = 0x2108;
constexpr u16 SOLID = 0xFFFF;

}  // namespace

CVXCmdBar::CVXCmdBar(CVXUserInput& owner) : CWindow(g_Desktop, nullptr, WS_VISIBLE), input(owner) { Rebuild(); }

CVXCmdBar::~CVXCmdBar() { input.OnCmdBarGone(*this); }

void CVXCmdBar::SetHidden(bool hidden) { ModifyStyle(hidden ? 0 : WS_VISIBLE, hidden ? WS_VISIBLE : 0, 1); }

void CVXCmdBar::Rebuild() {
  buttons = input.GetCmdList();
  if (input.HasPendingCmd()) buttons.push_back(nullptr);
  if (CDesktop* owner = GetDesktop()) {
    TWinRect screen;
    owner->GetRect(&screen);
    TWinRect band;
    // Rectangle edges are inclusive, hence the + 1: with a screen bottom of 599 the band covers
    // rows 546 to 599, which is 54 rows.
    band.Set(screen.left, screen.bottom - CMD_BAR_HEIGHT + 1, screen.right, screen.bottom);
    TWinRect now;
    GetRect(&now);
    if (!(now == band)) SetRect(band, 1, 0);
  }
  Invalidate(nullptr, 1);
}

TWinRect CVXCmdBar::ButtonRect(size_t index) const {
  TWinRect band;
  GetRect(&band);
  // Each step is a button plus a gap: index 2 starts at band.left + 4 + 2 * 48 = 100 and ends at
  // 143 inclusive.
  const i32 left = band.left + CMD_BAR_GAP + static_cast<i32>(index) * (CMD_BAR_BUTTON + CMD_BAR_GAP);
  const i32 top = band.top + (CMD_BAR_HEIGHT - CMD_BAR_BUTTON) / 2;
  TWinRect r;
  r.Set(left, top, left + CMD_BAR_BUTTON - 1, top + CMD_BAR_BUTTON - 1);
  return r;
}

i32 CVXCmdBar::ButtonAt(TWinPoint point) const {
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (ButtonRect(i).Contains(point.x, point.y)) return static_cast<i32>(i);
  }
  return -1;
}

TVXCmdInfo* CVXCmdBar::CommandAt(TWinPoint point) const {
  const i32 i = ButtonAt(point);
  return i < 0 ? nullptr : buttons[static_cast<size_t>(i)];
}

bool CVXCmdBar::IsCancelAt(TWinPoint point) const {
  const i32 i = ButtonAt(point);
  // CommandAt gives null both for a miss and for the cancel button, so the index has to be tested
  // here to tell them apart.
  return i >= 0 && buttons[static_cast<size_t>(i)] == nullptr;
}

void CVXCmdBar::Paint(CDC* dc, const TWinRect& clip) {
  (void)clip;
  if (!dc) return;
  TWinRect band;
  GetRect(&band);
  dc->FillRect(band, BAND_COLOUR);
  const TVXCmdInfo* waiting = input.GetPendingInfo();
  for (size_t i = 0; i < buttons.size(); ++i) {
    const TWinRect r = ButtonRect(i);
    const TVXCmdInfo* info = buttons[i];
    if (!info) {
      // The cancel button: a red square with a cross.
      dc->FillRect(r, CANCEL_COLOUR);
      dc->DrawLine(r.left + 8, r.top + 8, r.right - 8, r.bottom - 8, 0x7FFF, SOLID);
      dc->DrawLine(r.left + 8, r.bottom - 8, r.right - 8, r.top + 8, 0x7FFF, SOLID);
      continue;
    }
    const bool available = input.IsOneTimeCmdAvailable(*info);
    if (info->buttonImage && info->buttonImage->GetBitmap()) {
      const TWinRect size = info->buttonImage->GetRect();
      info->buttonImage->Draw(*dc, static_cast<i16>(r.left + (CMD_BAR_BUTTON - size.Width()) / 2),
                              static_cast<i16>(r.top + (CMD_BAR_BUTTON - size.Height()) / 2),
                              static_cast<i16>(size.Width()), static_cast<i16>(size.Height()), 0, 0, TRANSPARENT_NONE,
                              nullptr);
    } else {
      dc->FillRect(r, GREY_COLOUR);
    }
    if (!available) {
      // Greyed: a grid of dark lines over the picture.
      for (i32 y = r.top; y <= r.bottom; y += 2)
        dc->DrawLine(r.left, static_cast<i16>(y), r.right, static_cast<i16>(y), GREY_COLOUR, SOLID);
    }
    // Past the cancel case info is not null, so with no command waiting (waiting is null) no
    // button gets the pending frame.
    dc->DrawRect(r, info == waiting ? PENDING_COLOUR : FRAME_COLOUR, SOLID);
  }
}

void CVXCmdBar::OnMouse(u32 event, const TWinPoint* point) {
  if (!point || input.IsBlocked()) return;
  if (event == UIM_RBUTTONDOWN) {
    // A right click anywhere on the bar calls off a waiting command.
    if (input.HasPendingCmd()) input.StartCmd(nullptr);
    return;
  }
  if (event != UIM_LBUTTONDOWN) return;
  if (IsCancelAt(*point)) {
    input.StartCmd(nullptr);
    return;
  }
  TVXCmdInfo* info = CommandAt(*point);
  // Greying exists only in Paint, so the click asks again whether the command may be given.
  if (info && input.IsOneTimeCmdAvailable(*info)) input.StartUICmd(info);
}
