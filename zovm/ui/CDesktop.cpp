#include "zovm/ui/CDesktop.h"

#include <algorithm>
#include <vector>

#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/CUIDialog.h"
#include "zovm/ui/RectList.h"

namespace {

// The dialog a window with the keys belongs to (the window itself outside
// any): focus may move between its controls between a key's press and its
// release, and the key stays the dialog's.
CWindow* KeyOwner(CWindow* window) {
  for (CWindow* at = window; at; at = at->GetParent()) {
    if (ObjectCast<CUIDialog>(at)) return at;
  }
  return window;
}

// Keys held down on a desktop and the dialog (else window) that took each as
// it went down (null: none, or it is gone). A release goes only there, so a
// page shown by a key's press never acts on its release.
struct TKeyDown {
  const CDesktop* desktop;
  std::uintptr_t key;
  CWindow* owner;
};
std::vector<TKeyDown> g_KeysDown;

// Whether the key's release may go to taker; the press is forgotten.
bool ReleaseGoesTo(const CDesktop* desktop, std::uintptr_t key, CWindow* taker) {
  auto held = std::find_if(g_KeysDown.begin(), g_KeysDown.end(),
                           [desktop, key](const TKeyDown& down) { return down.desktop == desktop && down.key == key; });
  if (held == g_KeysDown.end()) return true;
  const bool same = held->owner == KeyOwner(taker);
  g_KeysDown.erase(held);
  return same;
}

void NotePress(const CDesktop* desktop, std::uintptr_t key, CWindow* taker) {
  // A held key repeats its press; it stays with the dialog that saw the first.
  for (const TKeyDown& down : g_KeysDown) {
    if (down.desktop == desktop && down.key == key) return;
  }
  g_KeysDown.push_back(TKeyDown{desktop, key, KeyOwner(taker)});
}

// A window or desktop that goes holds no key any more.
void ForgetKeysOf(const CWindow* window) {
  for (TKeyDown& down : g_KeysDown) {
    if (down.owner == window) down.owner = nullptr;
  }
  std::erase_if(g_KeysDown, [window](const TKeyDown& down) { return down.desktop == window; });
}

}  // namespace

CDesktop* g_Desktop = nullptr;

namespace {

// UpdateHover runs the leave and enter handlers of windows, which may change
// the tree; this guard, shared by all desktops, keeps them from re-entering it.
bool g_HoverUpdating = false;

// Room of a window's opaque region in the paint-region walk.
constexpr i16 OPAQUE_RECTS = 16;

bool IsVisible(const CWindow* window) { return (window->GetStyle() & WS_VISIBLE) != 0; }

// A rectangle packed into two parameters: left (right) in the high and top
// (bottom) in the low half.
TWinRect UnpackRepaintRect(std::uintptr_t param1, std::uintptr_t param2) {
  return TWinRect{static_cast<i16>((param1 >> 16) & 0xFFFF), static_cast<i16>(param1 & 0xFFFF),
                  static_cast<i16>((param2 >> 16) & 0xFFFF), static_cast<i16>(param2 & 0xFFFF)};
}

// The next window in paint order (pre-order, children bottom to top) after
// window's subtree, below root; null at the end.
CWindow* NextAfterSubtree(CWindow* window, CWindow* root) {
  for (; window && window != root; window = window->GetParent()) {
    if (window->GetPrevSibling()) return window->GetPrevSibling();
  }
  return nullptr;
}

}  // namespace

CDesktop::CDesktop(COSWindow* newOsWindow) : osWindow(newOsWindow) {
  desktop = this;
  style |= DS_TRIMDIRTY;
  if (newOsWindow) {
    newOsWindow->GetRect(&rect, 1);
    newOsWindow->SetReceiver(WindowAddress(this), RECEIVER_WINDOW);
    osApp = newOsWindow->GetApp();
  }
}

CDesktop::~CDesktop() {
  while (firstChild) delete firstChild;
  if (osWindow) osWindow->SetReceiver(0, RECEIVER_NONE);
  if (CMessageHeap* heap = GetCancelHeap()) heap->CancelForObject(WindowAddress(this));
  if (g_Desktop == this) g_Desktop = nullptr;
  ForgetKeysOf(this);
}

CMessageHeap* CDesktop::GetMessageHeap() const {
  COSApp* app = osWindow ? osWindow->GetApp() : nullptr;
  return app ? app->GetMessageHeap() : nullptr;
}

CMessageHeap* CDesktop::GetCancelHeap() const { return osApp ? osApp->GetMessageHeap() : nullptr; }

void CDesktop::SetModal(CWindow* window) {
  modal = window;
  hoverDirty = true;
  if (osApp) osApp->SetModalWindow(window ? osWindow : nullptr);
}

void CDesktop::SetHover(CWindow* window, TWinPoint point) {
  if (hover) hover->OnMouse(MOUSE_LEAVE, &point);
  if (window) window->OnMouse(MOUSE_ENTER, &point);
  hover = window;
  style &= ~(DS_LEFTDOWN | DS_RIGHTDOWN);
}

void CDesktop::SetCapture(CWindow* window) {
  if (window == capture) return;
  hoverDirty = true;
  CWindow* old = capture;
  capture = window;
  if (old) old->OnMouse(MOUSE_CAPTURE_LOST, &mousePos);
  // Taking the capture for another window ends the hover; releasing it keeps
  // the hover window and its button arming, so that a control capturing on
  // press and releasing on release still gets the second click of a
  // double-click as one.
  if (window && window != hover) {
    if (hover) hover->OnMouse(MOUSE_LEAVE, &mousePos);
    hover = nullptr;
    style &= ~(DS_LEFTDOWN | DS_RIGHTDOWN);
  }
  if (osApp) osApp->SetCapture(window ? osWindow : nullptr);
}

CWindow* CDesktop::FindHoverWindow(TWinPoint point, CCursor** cursorOut) {
  CWindow* found = GetCursorAt(point, cursorOut);
  if (capture && found != capture) return nullptr;
  return found;
}

void CDesktop::UpdateHover(i32 force) {
  if (!osWindow || (!hoverDirty && !force) || g_HoverUpdating) return;
  hoverDirty = false;
  g_HoverUpdating = true;
  if (!mouseInside) {
    if (capture) {
      capture->OnMouse(MOUSE_CAPTURE_LOST, &mousePos);
      capture = nullptr;
      hover = nullptr;
    } else if (hover) {
      hover->OnMouse(MOUSE_LEAVE, &mousePos);
      hover = nullptr;
    }
    style &= ~(DS_LEFTDOWN | DS_RIGHTDOWN);
    g_HoverUpdating = false;
    return;
  }
  CCursor* shown = osWindow->GetCursor();
  CWindow* found = FindHoverWindow(mousePos, &shown);
  if (capture && !found) shown = osWindow->GetCursor();
  if (found != hover) {
    if (hover) hover->OnMouse(MOUSE_LEAVE, &mousePos);
    // The leave handler may have changed the tree: look once more.
    if (hoverDirty) {
      shown = osWindow->GetCursor();
      found = FindHoverWindow(mousePos, &shown);
      if (capture && !found) shown = osWindow->GetCursor();
      hoverDirty = false;
    }
    if (found) found->OnMouse(MOUSE_ENTER, &mousePos);
    hover = found;
    style &= ~(DS_LEFTDOWN | DS_RIGHTDOWN);
  }
  // The cursor the windows under the mouse ask for is shown by the OS window.
  if (shown != osWindow->GetCursor()) osWindow->SetCursor(shown);
  g_HoverUpdating = false;
}

void CDesktop::SetFocus(CWindow* window) {
  if (window == focus) return;
  CWindow* old = focus;
  focus = window;
  if (old) old->OnKey(UIM_KILLFOCUS, 0, 0);
  if (window) window->OnKey(UIM_SETFOCUS, 0, 0);
  savedFocus = window;
  if (window && osApp) osApp->SetFocusWindow(osWindow);
}

i32 CDesktop::OnWindowDestroyed(CWindow* window) {
  if (!window) return 1;
  if (focus == window) {
    focus = nullptr;
    (void)PostMessage(this, UIM_FOCUS_DESTROYED, 0, 0, 0);
  }
  if (savedFocus == window) savedFocus = nullptr;
  ForgetKeysOf(window);
  if (capture == window) {
    capture = nullptr;
    if (osApp) osApp->SetCapture(nullptr);
  }
  if (modal == window) {
    modal = nullptr;
    if (osApp) osApp->SetModalWindow(nullptr);
  }
  if (hover == window) {
    hover = nullptr;
    style &= ~(DS_LEFTDOWN | DS_RIGHTDOWN);
  }
  hoverDirty = visibilityDirty = true;
  return 1;
}

void CDesktop::TrimDirtyRect(TWinRect* dirty, CWindow* window, i32 includeSelf) {
  // Visits window and every window painted after it; an opaque one that spans
  // the dirty rect in one direction cuts it down to its own edge row or
  // column in the other.
  struct TVisitor {
    TWinRect* dirty;
    CWindow* given;
    i32 includeSelf;

    void Visit(CWindow* w) {
      if (dirty->IsEmpty() || !IsVisible(w)) return;
      const TWinRect c = w->GetParent() ? WinRectIntersect(w->rect, w->GetParent()->rect) : w->rect;
      if (c.IsEmpty()) return;
      const bool spansWidth = c.left <= dirty->left && c.right >= dirty->right;
      const bool spansHeight = c.top <= dirty->top && c.bottom >= dirty->bottom;
      if (w != given && !(w->GetStyle() & WS_TRANSPARENT)) {
        TWinRect d = *dirty;
        if (spansWidth) {
          if (dirty->top >= c.top && dirty->top <= c.bottom) d.top = c.bottom;
          if (dirty->bottom >= c.top && dirty->bottom <= c.bottom) d.bottom = c.top;
        }
        if (spansHeight) {
          if (dirty->left >= c.left && dirty->left <= c.right) d.left = c.right;
          if (dirty->right >= c.left && dirty->right <= c.right) d.right = c.left;
        }
        *dirty = d;
        if (dirty->IsEmpty()) return;
      }
      if (!spansWidth && !spansHeight) return;
      if (w == given && !includeSelf) return;
      for (CWindow* child = w->GetLastChild(); child; child = child->GetPrevSibling()) Visit(child);
    }
  };
  TVisitor visitor{dirty, window, includeSelf};
  visitor.Visit(window);
  for (CWindow* w = window; w; w = w->GetParent()) {
    for (CWindow* above = w->GetPrevSibling(); above; above = above->GetPrevSibling()) {
      visitor.Visit(above);
    }
  }
}

void CDesktop::AddDirtyRect(TWinRect dirty) {
  for (;;) {
    // Merge with every listed rect whose bounding box with the new one is
    // smaller than the two apart; start over after each merge.
    for (i16 i = 0; i < dirtyCount;) {
      const TWinRect box = WinRectBounds(dirty, dirtyRects[i]);
      if (WinRectArea(box) < WinRectArea(dirty) + WinRectArea(dirtyRects[i])) {
        dirtyRects[i] = dirtyRects[--dirtyCount];
        dirty = box;
        i = 0;
      } else {
        ++i;
      }
    }
    if (dirtyCount < DESKTOP_DIRTY_RECTS) break;
    // Full: the last rect absorbs the new area.
    dirty = WinRectBounds(dirty, dirtyRects[--dirtyCount]);
  }
  dirtyRects[dirtyCount++] = dirty;
}

void CDesktop::InvalidateRect(const TWinRect& area, CWindow* window, i32 includeSelf) {
  TWinRect dirty = area;
  if (window) {
    CWindow* w = includeSelf ? window : window->GetParent();
    for (; w; w = w->GetParent()) {
      if (!IsVisible(w)) return;
      dirty = WinRectIntersect(dirty, w->rect);
    }
    if (dirty.IsEmpty()) return;
    if (style & DS_TRIMDIRTY) TrimDirtyRect(&dirty, window, includeSelf);
  }
  if (dirty.IsEmpty()) return;
  AddDirtyRect(dirty);
}

void CDesktop::UpdateVisibility(i32 force) {
  if ((!visibilityDirty && !force) || !osWindow) return;
  visibilityDirty = false;
  TWinRect region[DESKTOP_DIRTY_RECTS];
  i16 count = 0;
  // Pre-order, children bottom to top; clip[] holds each level's ancestors'
  // intersection. A region that overflows keeps what was built.
  CWindow* w = this;
  while (w) {
    if (!IsVisible(w)) {
      w = NextAfterSubtree(w, this);
      continue;
    }
    TWinRect clip = w->rect;
    for (CWindow* up = w->GetParent(); up; up = up->GetParent()) clip = WinRectIntersect(clip, up->rect);
    if (w->GetStyle() & WS_NOPAINT) {
      (void)RectListSubtract(region, &count, DESKTOP_DIRTY_RECTS, &clip, 1);
    } else if (!clip.IsEmpty()) {
      TWinRect opaque[OPAQUE_RECTS];
      i16 opaqueCount = OPAQUE_RECTS;
      if (w->GetOpaqueRegion(opaque, &opaqueCount)) opaqueCount = 0;
      RectListClip(opaque, &opaqueCount, clip);
      (void)RectListAddDisjoint(region, &count, DESKTOP_DIRTY_RECTS, opaque, opaqueCount);
    }
    w = w->GetLastChild() ? w->GetLastChild() : NextAfterSubtree(w, this);
  }
  for (i16 i = 0; i < count; ++i) region[i] = WinRectOffset(region[i], -scrollOrigin.x, -scrollOrigin.y);
  (void)osWindow->SetPaintRegion(region, count);
  ++visibilitySerial;
  SendMessage(this, UIM_VISIBILITY_CHANGED, static_cast<std::uintptr_t>(static_cast<u32>(visibilitySerial)), 0,
              0);
}

void CDesktop::Flush() {
  if ((style & DS_SUSPENDED) || flushCount != 0 || !osWindow || dirtyCount == 0) return;
  for (i16 i = 0; i < dirtyCount; ++i) flushRects[i] = dirtyRects[i];
  flushCount = dirtyCount;
  dirtyCount = 0;
  if (std::unique_ptr<CDC> dc = osWindow->GetDC(1)) {
    dc->OffsetOrigin(static_cast<i16>(-scrollOrigin.x), static_cast<i16>(-scrollOrigin.y));
    for (i16 i = 0; i < flushCount; ++i) {
      PaintRect(dc.get(), flushRects[i], this);
      flushRects[i] = WinRectOffset(flushRects[i], -scrollOrigin.x, -scrollOrigin.y);
    }
    dc->OffsetOrigin(scrollOrigin.x, scrollOrigin.y);
    osWindow->Present(std::move(dc), flushRects, (style & DS_NOPRESENT) ? 0 : flushCount);
  }
  ++flushSerial;
  flushCount = 0;
}

void CDesktop::PaintRect(CDC* dc, const TWinRect& area, CWindow* window) {
  if (!window || area.IsEmpty()) return;
  TWinRect r = area;
  CWindow* current = window;
  for (;;) {
    CWindow* inner = nullptr;
    for (CWindow* child = current->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (!IsVisible(child)) continue;
      const TWinRect part = WinRectIntersect(r, child->rect);
      if (WinRectArea(part) * 2 > WinRectArea(r)) {
        inner = child;
        break;
      }
    }
    if (!inner) break;
    TWinRect pieces[4];
    WinRectSplitBy(r, inner->rect, &pieces[0], &pieces[1], &pieces[2], &pieces[3]);
    for (const TWinRect& piece : pieces) PaintRect(dc, piece, current);
    r = WinRectIntersect(r, inner->rect);
    current = inner;
  }
  PaintArea(dc, r, current);
}

void CDesktop::PaintArea(CDC* dc, const TWinRect& area, CWindow* window) {
  if (!window || area.IsEmpty()) return;
  CWindow* w = window;
  while (w && (w->GetStyle() & WS_TRANSPARENT)) w = w->GetParent();
  if (!w) {
    dc->SetClipRect(area);
    dc->FillRect(area, 0);
    w = this;
  }
  while (w) {
    if (IsVisible(w) && WinRectOverlaps(w->rect, area)) {
      const TWinRect part = WinRectIntersect(w->rect, area);
      dc->SetClipRect(part);
      w->Paint(dc, part);
      w->PaintChildren(dc, part);
      w->PaintOver(dc, part);
    }
    // On to the sibling above; past the top one, the parent draws over its
    // children again.
    while (w && !w->GetPrevSibling()) {
      w = w->GetParent();
      if (w) {
        dc->SetClipRect(area);
        w->PaintOver(dc, area);
      }
    }
    if (w) w = w->GetPrevSibling();
  }
  if (style & DS_OUTLINE) {
    dc->SetClipRect(area);
    dc->DrawRect(area, outlineColour, 0xffff);
    outlineColour = outlineColour == 0 ? 255 : 0;
  }
}

void CDesktop::MarkColorUpdate() {
  for (CWindow* w = this; w; w = w->GetLastChild() ? w->GetLastChild() : NextAfterSubtree(w, this)) {
    if (w->style & WS_COLORAWARE) w->style |= WS_COLORUPDATE;
  }
}

void CDesktop::Paint(CDC* dc, const TWinRect& clip) {
  if (style & WS_COLORUPDATE) {
    const u8 black[3] = {0, 0, 0};
    dc->ColorToPixel(black, &backgroundPixel);
    style &= ~WS_COLORUPDATE;
  }
  dc->FillRect(clip, backgroundPixel);
}

CWindow* CDesktop::GetCursorAt(TWinPoint point, CCursor** cursorOut) {
  if (modal) return modal->GetCursorAt(point, cursorOut);
  return CWindow::GetCursorAt(point, cursorOut);
}

bool CDesktop::FocusTakesKeys() const {
  if (!focus) return false;
  return !modal || focus == modal || focus->GetParent() == modal;
}

void CDesktop::DispatchMouse(TMessage* msg) {
  TWinPoint point = UnpackWinPoint(msg->param1);
  point.x = static_cast<i16>(point.x + scrollOrigin.x);
  point.y = static_cast<i16>(point.y + scrollOrigin.y);
  mousePos = point;
  mouseInside = true;
  CCursor* shown = osApp ? osApp->GetCursor() : nullptr;
  CWindow* found = FindHoverWindow(point, &shown);
  if (found != hover) SetHover(found, point);
  hoverDirty = true;
  u32 event = msg->id;
  // A double-click counts only when the first click went to this window.
  if (event == UIM_LBUTTONDBLCLK && !(style & DS_LEFTDOWN)) event = UIM_LBUTTONDOWN;
  if (event == UIM_RBUTTONDBLCLK && !(style & DS_RIGHTDOWN)) event = UIM_RBUTTONDOWN;
  if (capture) {
    capture->OnMouse(event, &point);
  } else if (hover) {
    hover->OnMouse(event, &point);
  }
  if (event == UIM_LBUTTONDOWN) style |= DS_LEFTDOWN;
  if (event == UIM_RBUTTONDOWN) style |= DS_RIGHTDOWN;
}

void CDesktop::OnResized() {
  TWinRect client;
  osWindow->GetRect(&client, 1);
  if (style & DS_FIXEDSIZE) {
    InvalidateRect(rect, this, 0);
  } else if (scrollOrigin.x != 0 || scrollOrigin.y != 0 || client.Width() != rect.Width() ||
             client.Height() != rect.Height()) {
    scrollOrigin = TWinPoint{0, 0};
    visibilityDirty = true;
    SetRect(client, 0, 1);
    for (CWindow* child = firstChild; child;) {
      CWindow* next = child->GetNextSibling();
      SendMessage(child, UIM_DESKTOP_RESIZED, 0, 0, 0);
      child = next;
    }
    InvalidateRect(client, this, 0);
  }
  UpdateVisibility(0);
  Flush();
}

i32 CDesktop::OnMessage(TMessage* msg) {
  switch (msg->id & ~0xFFu) {
    case 0x000:
      UpdateHover(0);
      UpdateVisibility(0);
      Flush();
      break;
    case 0x100:
      DispatchMouse(msg);
      break;
    case 0x200: {
      CWindow* taker = FocusTakesKeys() ? focus : nullptr;
      const std::uintptr_t key = msg->param1 >> 16;
      if (msg->id == UIM_KEYDOWN) NotePress(this, key, taker);
      if (msg->id == UIM_KEYUP && !ReleaseGoesTo(this, key, taker)) break;
      if (taker) taker->OnKey(msg->id, key, msg->param1 & 0xFFFF);
      break;
    }
    case 0x400: {
      if (!osWindow) break;
      CBitmap* surface = osWindow->GetSurface();
      if (surface && surface->GetPixels()) {
        // The OS window presents its own surface unless it asks otherwise.
        std::uintptr_t repaint = 0;
        if (osWindow->GetProperty(OSWND_PROP_REPAINT_SURFACE, &repaint) || repaint == 0) break;
      }
      const TWinRect area = UnpackRepaintRect(msg->param1, msg->param2);
      InvalidateRect(WinRectOffset(area, scrollOrigin.x, scrollOrigin.y), this, 0);
      UpdateVisibility(0);
      Flush();
      break;
    }
    case 0x500:
      MarkColorUpdate();
      InvalidateRect(rect, this, 0);
      break;
    case 0x900:
      if (osWindow) OnResized();
      break;
    case 0xB00:
      // The OS window is gone; so is its desktop. Nothing may touch this
      // object after the delete.
      osWindow = nullptr;
      delete this;
      return 0;
    case 0xC00:
      mouseInside = false;
      UpdateHover(1);
      break;
    case 0xD00:
      if (savedFocus && !focus) {
        focus = savedFocus;
        focus->OnKey(UIM_SETFOCUS, 1, 0);
        savedFocus = nullptr;
      }
      break;
    case 0xE00:
      if (focus) focus->OnKey(UIM_KILLFOCUS, 1, 0);
      savedFocus = focus;
      focus = nullptr;
      break;
    case 0x1000:
    case 0x1100: {
      const TWinPoint origin{static_cast<i16>(msg->param1 & 0xFFFF), static_cast<i16>(msg->param2 & 0xFFFF)};
      if (origin.x == scrollOrigin.x && origin.y == scrollOrigin.y) break;
      scrollOrigin = origin;
      // The paint region is kept in OS-window coordinates: it moves too.
      visibilityDirty = true;
      InvalidateRect(rect, this, 0);
      UpdateVisibility(0);
      Flush();
      break;
    }
    case 0x1200:
      if (FocusTakesKeys()) SendMessage(focus, msg->id, msg->param1, msg->param2, 0);
      break;
    default:
      break;
  }
  return 0;
}
