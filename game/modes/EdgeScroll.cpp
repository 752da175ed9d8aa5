#include "game/modes/EdgeScroll.h"

#include <algorithm>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXZoomMap.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/VirtualKeys.h"
#include "zovm/base/SyncGuard.h"

TVXScrollState g_ScrollState;
u8 g_EdgeScrollInstalled = 0;
TViewScrolledHook g_ViewScrolledHook = nullptr;

namespace {

constexpr i32 FULL_PERCENT = 100;
constexpr i64 SCROLL_MS_PER_SECOND = 1000;

u32 ScrollKeyFlag(u16 key) {
  switch (key) {
    case VKEY_LEFT:
      return SCROLL_LEFT;
    case VKEY_UP:
      return SCROLL_UP;
    case VKEY_RIGHT:
      return SCROLL_RIGHT;
    case VKEY_DOWN:
      return SCROLL_DOWN;
    default:
      return 0;
  }
}

// The desktop the map view sits on (the screen, its focus, its clock).
CDesktop* ScrollDesktop() { return g_MapWnd && g_MapWnd->GetDesktop() ? g_MapWnd->GetDesktop() : g_Desktop; }

u32 ScrollClockNow() {
  CDesktop* desktop = ScrollDesktop();
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  return app ? app->GetTime() : 0;
}

void PostScrollStep(u32 delay) {
  if (g_MapWnd) (void)g_MapWnd->PostMessage(g_MapWnd, SCROLL_STEP_MESSAGE, g_ScrollState.sequence, 0, delay);
}

void OnScrollMouse(const TMessage& message) {
  // The map's desktop is the game window: its origin is the screen's.
  const i32 x = static_cast<i16>(message.param1 & 0xFFFF);
  const i32 y = static_cast<i16>((message.param1 >> 16) & 0xFFFF);
  TWinRect screen{};
  CDesktop* desktop = ScrollDesktop();
  if (!desktop) return;
  desktop->GetRect(&screen);
  const u32 flags =
      EdgeFlagsAt(x, y, screen.right - screen.left + 1, screen.bottom - screen.top + 1, g_ScrollSettings.borderWidth);
  TVXScrollState& state = g_ScrollState;
  if (!flags) ++state.sequence;
  if (flags == state.flags) return;
  state.flags = flags;
  state.mouseX = x;
  state.mouseY = y;
  if (!flags) return;
  ++state.sequence;
  PostScrollStep(static_cast<u32>(g_ScrollSettings.delay));
  state.lastMoveTime = ScrollClockNow();
  state.carried = 0;
}

void OnScrollKey(const TMessage& message) {
  const u32 flag = ScrollKeyFlag(static_cast<u16>(message.param1 >> 16));
  if (!flag) return;
  TVXScrollState& state = g_ScrollState;
  if (message.id == UIM_KEYUP) {
    state.flags &= ~flag;
    return;
  }
  CDesktop* desktop = ScrollDesktop();
  // The map view or a window laid over it (the editor's tools) has the keys.
  CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
  if (g_ViewLocked || !g_MapWnd || !focus || (focus != g_MapWnd && focus->GetParent() != g_MapWnd)) return;
  const bool idle = state.flags == 0;
  state.flags |= flag;
  if (!idle) return;
  ++state.sequence;
  PostScrollStep(static_cast<u32>(g_ScrollSettings.delay));
  state.lastMoveTime = ScrollClockNow();
}

// A step of the current sequence moves the view; answers 0 when it may not.
i32 OnScrollStep(const TMessage& message) {
  TVXScrollState& state = g_ScrollState;
  const bool zoomShown = g_ZoomMapInterface && g_ZoomMapInterface->IsShown();
  if (g_ViewLocked || zoomShown || !state.flags || message.param1 != state.sequence) return 0;
  const u32 now = ScrollClockNow();
  g_ScrollSettings.speed = ScrollSpeedForPercent(g_GameShell->ScrollSpeedPercent());
  const TVXScrollStep step =
      ComputeScrollStep(state.carried, g_ScrollSettings.speed, now - state.lastMoveTime, g_ScrollSettings);
  state.carried = step.carried;
  if (step.step && g_MapWnd) {
    i32 dx = 0, dy = 0;
    ScrollOffset(state.flags, step.step, dx, dy);
    const TRect before = g_MapWnd->GetViewRect();
    TRect view = before;
    view.Offset(dx, dy);
    g_MapWnd->ScrollView(view);
    state.lastMoveTime = now;
    // The move the bounds let through, not the step asked for.
    const TRect& after = g_MapWnd->GetViewRect();
    if (g_ViewScrolledHook && (after.left != before.left || after.top != before.top)) {
      g_ViewScrolledHook(after.left - before.left, after.top - before.top);
    }
  }
  PostScrollStep(static_cast<u32>(g_ScrollSettings.refresh));
  return 1;
}

}  // namespace

i32 ScrollSpeedForPercent(i32 percent) {
  return SCROLL_SPEED_MIN + (SCROLL_SPEED_MAX - SCROLL_SPEED_MIN) * percent / FULL_PERCENT;
}

TVXScrollStep ComputeScrollStep(i32 carried, i32 speed, u32 elapsed, const TVXScrollSettings& settings) {
  const i64 reach = carried + static_cast<i64>(speed) * elapsed / SCROLL_MS_PER_SECOND;
  // The constants may give any speed and largest step: the reach is cut to
  // the largest step either way, and the rounding runs in 64 bits (half an
  // alignment past a largest step near the 32-bit limit overflowed).
  const i64 most = std::max<i64>(settings.stepMax, 0);
  const i64 f = std::clamp<i64>(reach, -most, most);
  const i64 align = settings.alignment > 0 ? settings.alignment : 1;
  // The nearest multiple of the alignment (the division truncates, so a
  // negative reach rounds toward zero).
  i64 step = align * ((f + align / 2) / align);
  // A largest step that is no multiple of the alignment is not passed.
  if (step > most) step -= align;
  if (step < -most) step += align;
  return {static_cast<i32>(step), static_cast<i32>(f - step)};
}

void ScrollOffset(u32 flags, i32 step, i32& dx, i32& dy) {
  dx = flags & SCROLL_RIGHT ? step : flags & SCROLL_LEFT ? -step : 0;
  dy = flags & SCROLL_DOWN ? step : flags & SCROLL_UP ? -step : 0;
}

u32 EdgeFlagsAt(i32 x, i32 y, i32 screenWidth, i32 screenHeight, i32 borderWidth) {
  u32 flags = 0;
  if (x < borderWidth) flags |= SCROLL_LEFT;
  if (x > screenWidth - borderWidth) flags |= SCROLL_RIGHT;
  if (y < borderWidth) flags |= SCROLL_UP;
  if (y > screenHeight - borderWidth) flags |= SCROLL_DOWN;
  return flags;
}

i32 EdgeScrollFilter(TMessage* message, i32*) {
  if (!message) return 1;
  switch (message->id) {
    case UIM_MOUSEMOVE:
      if (message->senderKind == RECEIVER_OSWINDOW) OnScrollMouse(*message);
      return 1;
    case UIM_KEYDOWN:
    case UIM_KEYUP:
      if (message->senderKind == RECEIVER_OSWINDOW) OnScrollKey(*message);
      return 1;
    case SCROLL_STEP_MESSAGE:
      return OnScrollStep(*message);
    default:
      return 1;
  }
}

TErrorId InstallEdgeScrollFilter(CMessageHeap& heap) {
  if (g_EdgeScrollInstalled) return nullptr;
  if (TErrorId err = heap.AddFilter(&EdgeScrollFilter, 0)) return err;
  g_EdgeScrollInstalled = 1;
  return nullptr;
}

void RemoveEdgeScrollFilter(CMessageHeap& heap) {
  if (!g_EdgeScrollInstalled) return;
  (void)heap.RemoveFilter(&EdgeScrollFilter);
  g_EdgeScrollInstalled = 0;
}
