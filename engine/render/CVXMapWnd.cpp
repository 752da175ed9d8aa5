/*
 * Puts the view manager's picture into a desktop window and turns window events into calls on
 * g_MapWndInput. UpdateView is the per-frame entry: it moves the view to the follow target first,
 * then checks for dirt, so a move shows in the same call. It then draws either straight to the OS
 * window (DrawDirect) or by invalidating desktop rects, which come back through Paint.
 * ScreenOrigin ties the two coordinate systems together for these paths. Key handling keeps its
 * state in g_ViewLocal.
 */
#include "engine/render/CVXMapWnd.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/ViewLocalState.h"
#include "engine/render/ViewServices.h"
#include "engine/world/CVXMap.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"
#include "zovm/base/SyncGuard.h"

CVXMapWnd* g_MapWnd = nullptr;
TVXViewLocal g_ViewLocal;
TService<IVXMapWndInput> g_MapWndInput;

namespace {

// Releasing the health bar key later than this after the press hides the bars again; a shorter tap
// leaves them on.
constexpr u32 HEALTH_BAR_HOLD_MS = 500;

TRect FromWin(const TWinRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Window rects hold 16-bit values, so larger coordinates are clamped instead of wrapping: 40000
// becomes 32767.
TWinRect ToWin(const TRect& r) {
  auto c = [](i32 v) { return static_cast<i16>(std::clamp(v, -32768, 32767)); };
  return {c(r.left), c(r.top), c(r.right), c(r.bottom)};
}

// An empty rect adds nothing, so its coordinates cannot stretch the result.
TRect Union(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

void RefitVisibleObjects() {
  g_ViewObjects->RefreshAllVisibleObjRects();
}

}  // namespace

u32 IVXMapWndInput::AppTime(CWindow& window) {
  CDesktop* owner = window.GetDesktop();
  COSApp* app = owner ? owner->GetOSApp() : nullptr;
  return app ? app->GetTime() : 0;
}

CVXMapWnd::CVXMapWnd(CWindow* parentWindow, CVXVisibleManager* viewManager, const TWinRect& windowRect)
    : CWindow(parentWindow, &windowRect, WS_VISIBLE), manager(viewManager) {
  g_MapWnd = this;
  if (manager) manager->SetViewRect(FromWin(windowRect));
  if (CDesktop* owner = GetDesktop()) {
    if (!owner->GetFocus()) owner->SetFocus(this);
  }
  if (parentWindow) parentWindow->SendChildToBack(this, 0);
}

CVXMapWnd::~CVXMapWnd() {
  // A newer window may have taken the global since, so only its current holder clears it.
  if (g_MapWnd == this) g_MapWnd = nullptr;
}

const TRect& CVXMapWnd::GetViewRect() const {
  // Static because the function returns a reference, which must outlive the call.
  static const TRect kEmpty;
  return manager ? manager->GetViewRect() : kEmpty;
}

// Window corner minus view corner. With the window at left 100 and the view at left 5000 the
// origin is -4900, so screen x 5010 lands at 110.
TWinPoint CVXMapWnd::ScreenOrigin() const {
  const TRect& view = GetViewRect();
  TWinRect r;
  GetRect(&r);
  return {static_cast<i16>(r.left - view.left), static_cast<i16>(r.top - view.top)};
}

void CVXMapWnd::Resize(const TWinRect& windowRect) {
  SetRect(windowRect, 1, 0);
  if (!manager) return;
  const TRect& view = manager->GetViewRect();
  manager->SetViewRect({view.left, view.top, view.left + windowRect.Width() - 1, view.top + windowRect.Height() - 1});
  Invalidate(nullptr, 1);
}

void CVXMapWnd::ScrollView(const TRect& view) {
  if (!manager) return;
  CDesktop* owner = GetDesktop();
  COSWindow* os = owner ? owner->GetOSWindow() : nullptr;
  std::unique_ptr<CDC> dc;
  // Pixels can be scrolled in place only if nothing else is drawn over them: no modal window, no
  // covering window and no child. Otherwise dc stays null and the manager gets no surface to
  // scroll.
  if (os && !owner->GetModal() && IsFullyVisible(nullptr) && !GetFirstChild()) dc = os->GetDC(1);
  TWinRect r;
  GetRect(&r);
  const TWinPoint scroll = owner ? owner->GetScrollOrigin() : TWinPoint{};
  manager->SetViewRect(view, dc.get(), {r.left - scroll.x, r.top - scroll.y});
}

void CVXMapWnd::BeginFrame() {
  g_ViewObjects->BeginFrame();
}

void CVXMapWnd::Paint(CDC* dc, const TWinRect& clip) {
  if (!dc || !manager) return;
  // A one-shot request: the flag is cleared by the first paint that honours it.
  if (g_ViewLocal.drawBlack) {
    dc->FillRect(clip, 0);
    g_ViewLocal.drawBlack = 0;
    return;
  }
  const TWinPoint o = ScreenOrigin();
  dc->OffsetOrigin(o.x, o.y);
  TRect area = FromWin(clip);
  // The clip comes in window coordinates and the manager draws in screen coordinates, so the area
  // moves opposite to the origin.
  area.Offset(-o.x, -o.y);
  std::vector<TVXZBinEntry*> entries;
  manager->CollectEntries(entries, true);
  BeginFrame();
  manager->DrawRegion(*dc, area, entries);
  EndFrame();
  // The surface belongs to the caller, so its origin is put back.
  dc->OffsetOrigin(static_cast<i16>(-o.x), static_cast<i16>(-o.y));
}

void CVXMapWnd::InvalidateIndirect() {
  std::vector<TRect> rects(CVXVisibleManager::RECT_BATCH);
  const TWinPoint o = ScreenOrigin();
  // Dirty rects arrive in batches of at most RECT_BATCH; the loop asks again until a batch is
  // empty.
  for (;;) {
    const i32 n = manager->GetDirtyRects(rects.data(), CVXVisibleManager::RECT_BATCH);
    if (n == 0) break;
    if (manager->IsViewMoved()) {
      Invalidate(nullptr, 1);
      manager->ClearViewMoved();
    }
    for (i32 i = 0; i < n; ++i) {
      TRect r = rects[static_cast<size_t>(i)];
      r.Offset(o.x, o.y);
      const TWinRect w = ToWin(r);
      Invalidate(&w, 1);
    }
  }
}

void CVXMapWnd::DrawDirect() {
  CDesktop* owner = GetDesktop();
  COSWindow* os = owner ? owner->GetOSWindow() : nullptr;
  std::unique_ptr<CDC> dc = os ? os->GetDC(1) : nullptr;
  if (!dc) return;
  const TWinPoint scroll = owner->GetScrollOrigin();
  const TWinPoint o = ScreenOrigin();
  // The OS surface does not include the desktop's scroll, so it is taken off here; Paint uses the
  // plain origin.
  const i16 dx = static_cast<i16>(o.x - scroll.x), dy = static_cast<i16>(o.y - scroll.y);
  dc->OffsetOrigin(dx, dy);
  TRect bound = manager->DrawDirty(*dc);
  dc->OffsetOrigin(static_cast<i16>(-dx), static_cast<i16>(-dy));
  // After a move the whole view must be presented, not just the regions redrawn by DrawDirty.
  if (manager->IsViewMoved()) {
    bound = Union(bound, manager->GetViewRect());
    manager->ClearViewMoved();
  }
  if (bound.IsEmpty()) {
    os->Present(std::move(dc), nullptr, 0);
    return;
  }
  // The bound is in screen coordinates up to here; Present takes it in surface coordinates.
  bound.Offset(dx, dy);
  const TWinRect present = ToWin(bound);
  os->Present(std::move(dc), &present, 1);
}

bool CVXMapWnd::UpdateView() {
  if (!manager) return false;
  // 0xFFFF means that no target is followed. A target whose position can't be found ends the
  // following.
  if (g_ViewLocal.followHandle != 0xFFFF) {
    TPoint pos;
    if (!g_MapWndInput->FollowTargetPos(g_ViewLocal.followHandle, &pos)) {
      g_ViewLocal.followHandle = 0xFFFF;
    } else {
      if (g_CurrentMap) pos.ClampToRect(g_CurrentMap->GetBounds());
      const TPoint s = CVXVisibleManager::MapToScreen(pos.x, pos.y);
      manager->CenterView(s.x, s.y);
    }
  }
  ++updateCount;
  if (!manager->IsDirty()) return false;
  ++paintCount;
  CDesktop* owner = GetDesktop();
  // Under a modal window nothing is drawn and the dirty regions are not fetched, yet the result is
  // true because something was pending.
  if (owner && owner->GetModal()) return true;
  BeginFrame();
  if (!owner || !IsFullyVisible(nullptr) || GetFirstChild()) {
    if (owner) InvalidateIndirect();
  } else {
    DrawDirect();
  }
  EndFrame();
  return true;
}

TErrorId CVXMapWnd::SaveScreenshot() {
  CDesktop* owner = GetDesktop();
  COSWindow* os = owner ? owner->GetOSWindow() : nullptr;
  CBitmap* surface = os ? os->GetSurface() : nullptr;
  if (!surface || !surface->GetPixels()) return ERR_NOTFOUND;
  // Earlier screenshots stay: the number skips names that exist.
  char name[32];
  for (;;) {
    std::snprintf(name, sizeof(name), "screen%02d.bmp", g_ViewLocal.screenshotCount);
    // The second test stops the search at the largest i32, so the counter isn't stepped past it in
    // this loop.
    if (!FileExists(name) || g_ViewLocal.screenshotCount == 0x7FFFFFFF) break;
    ++g_ViewLocal.screenshotCount;
  }
  CBitmap copy(*surface);
  if (!copy.GetPixels()) return ERR_ALLOCFAIL;
  if (TErrorId err = SaveBmp(name, &copy)) return err;
  // Number and name advance only after a successful save, so a failed one leaves both as they
  // were.
  ++g_ViewLocal.screenshotCount;
  lastScreenshot = name;
  return nullptr;
}

void CVXMapWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  const bool shift = UIKeyHeld(this, VKEY_SHIFT);
  const bool ctrl = UIKeyHeld(this, VKEY_CONTROL);
  const bool alt = UIKeyHeld(this, VKEY_MENU);
  auto now = [this]() -> u32 { return g_MapWndInput->AppTime(*this); };
  if (event == UIM_KEYDOWN) {
    if (key == VKEY_RETURN) {
      if (!shift && !alt && g_MapWndInput->ConsoleSwitch()) g_MapWndInput->OpenChat(ctrl);
    } else if (key == VKEY_OEM_3 && !g_ViewLocal.healthBarLatch) {
      // Held keys repeat their key-down; the latch lets one press act once and is released on
      // key-up.
      g_ViewLocal.healthBarLatch = 1;
      if (ctrl) {
        // Steps through modes 1 to 3 downwards: 3 gives 2, 2 gives 1, 1 gives 3. From hidden (0)
        // it starts at 2.
        g_ViewLocal.healthBarMode = (g_ViewLocal.healthBarMode + 1) % 3 + 1;
        RefitVisibleObjects();
        g_ViewLocal.healthBarKeyTime = now();
      } else if (g_ViewLocal.healthBarMode == 0) {
        g_ViewLocal.healthBarMode = g_ViewLocal.savedHealthBarMode;
        RefitVisibleObjects();
        g_ViewLocal.healthBarKeyTime = now();
      } else {
        // Remembers the mode so that the next press without Ctrl brings the same bars back.
        g_ViewLocal.savedHealthBarMode = g_ViewLocal.healthBarMode;
        g_ViewLocal.healthBarMode = 0;
        RefitVisibleObjects();
      }
    }
  } else if (event == UIM_KEYUP) {
    if (key == VKEY_SNAPSHOT) {
      (void)SaveScreenshot();
    } else if (key == VKEY_OEM_3) {
      g_ViewLocal.healthBarLatch = 0;
      // Unsigned subtraction stays right when the clock wraps. After a press that hid the bars the
      // mode is already 0, so an old key time does no harm.
      if (now() - g_ViewLocal.healthBarKeyTime > HEALTH_BAR_HOLD_MS) {
        g_ViewLocal.healthBarMode = 0;
        RefitVisibleObjects();
      }
    } else if (g_MapWndInput->DebugKeysSwitch() && !shift && !alt && !ctrl) {
      g_MapWndInput->RunKeyScript(static_cast<u32>(key));
    }
  }
  // The zoom map, while it exists, sees the keys first.
  if (g_ZoomMapInterface) g_ZoomMapInterface->OnZoomKey(event, static_cast<u32>(key));
  // Keys handled above are passed on too; nothing here consumes them.
  g_MapWndInput->OnInput(event, key, code);
}

void CVXMapWnd::OnMouse(u32 event, const TWinPoint* point) {
  TWinRect r;
  GetRect(&r);
  const TPoint p = point ? TPoint{point->x - r.left, point->y - r.top} : TPoint{0, 0};
  // Quick info gets the event first, in window coordinates, and a false result keeps it from the
  // controller.
  if (!g_MapWndInput->QuickInfoMouse(event, p)) return;
  g_MapWndInput->OnMouse(event, p);
}

i32 CVXMapWnd::OnMessage(TMessage* msg) {
  if (msg) g_MapWndInput->OnMessage(msg->id, msg->param1, msg->param2);
  return 0;
}

CDropTarget* CVXMapWnd::GetDropTarget(TWinPoint point) {
  if (CDropTarget* items = g_MapWndInput->ItemDropTarget()) return items;
  return CWindow::GetDropTarget(point);
}
