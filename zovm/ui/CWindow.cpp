/*
 * Keeps windows in a tree and paints, searches and clips by it. Siblings form a doubly linked list
 * with the topmost first, so painting runs from last to first and point searches from first to
 * last. Rectangles of parents and children share one coordinate system, which lets them be
 * intersected directly. Each window holds a pointer to its desktop, which takes invalidated areas,
 * is told of tree changes and gives access to the message heap; without one, those calls do
 * nothing. A parent deletes the children still linked to it.
 */
#include "zovm/ui/CWindow.h"

#include "zovm/base/Assert.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/RectList.h"

namespace {

// Room of the work list of a visible region.
constexpr i16 VISIBLE_WORK_RECTS = 128;
// Room for one window's opaque region.
constexpr i16 OPAQUE_RECTS = 16;

bool IsVisible(const CWindow* window) { return (window->GetStyle() & WS_VISIBLE) != 0; }

}  // namespace

CWindow::CWindow(CWindow* newParent, const TWinRect* newRect, u32 newStyle) : style(newStyle) {
  if (newRect) this->rect = *newRect;
  if (newStyle & WS_COLORAWARE) this->style |= WS_COLORUPDATE;
  if (newParent) {
    // The new window goes on top of its siblings. Its desktop is set before the last line, since
    // Invalidate does nothing without one.
    newParent->LinkFirst(this);
    this->parent = newParent;
    SetDesktop(newParent->desktop);
    MarkTreeChanged();
  }
  Invalidate(nullptr, 0);
}

CWindow::CWindow() : style(WS_VISIBLE | WS_COLORUPDATE | WS_COLORAWARE) {}

CWindow::~CWindow() {
  // What a shown window covered is drawn again by what lies under it. Hidden
  // first, its children add nothing more.
  if (desktop && desktop != this && parent && (style & WS_VISIBLE)) {
    Invalidate(nullptr, 0);
    style &= ~WS_VISIBLE;
  }
  while (firstChild) delete firstChild;  // each unlinks itself
  if (parent) {
    parent->Unlink(this);
    MarkTreeChanged();
    parent = nullptr;
  }
  // The desktop's own destructor has done both already.
  if (desktop && desktop != this) {
    // Cancels queued messages tied to this address before the memory goes away.
    if (CMessageHeap* heap = desktop->GetCancelHeap()) heap->CancelForObject(WindowAddress(this));
    desktop->OnWindowDestroyed(this);
  }
}

void CWindow::MarkTreeChanged() {
  if (desktop) desktop->MarkDirty();
}

// Touches only the sibling links: the child must be in no list, and the caller sets its parent.
void CWindow::LinkFirst(CWindow* child) {
  child->prevSibling = nullptr;
  child->nextSibling = firstChild;
  if (firstChild) firstChild->prevSibling = child;
  firstChild = child;
  if (!lastChild) lastChild = child;
}

void CWindow::LinkLast(CWindow* child) {
  child->nextSibling = nullptr;
  child->prevSibling = lastChild;
  if (lastChild) lastChild->nextSibling = child;
  lastChild = child;
  if (!firstChild) firstChild = child;
}

// A window at either end moves firstChild or lastChild to its neighbour; an only child leaves both
// null. The parent pointer is left to the caller.
void CWindow::Unlink(CWindow* child) {
  if (child->prevSibling) {
    child->prevSibling->nextSibling = child->nextSibling;
  } else {
    firstChild = child->nextSibling;
  }
  if (child->nextSibling) {
    child->nextSibling->prevSibling = child->prevSibling;
  } else {
    lastChild = child->prevSibling;
  }
  child->prevSibling = child->nextSibling = nullptr;
}

void CWindow::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  if (newRect == rect) return;
  const TWinRect old = rect;
  rect = newRect;
  MarkTreeChanged();
  const i32 dx = newRect.left - old.left;
  const i32 dy = newRect.top - old.top;
  if (moveChildren && (dx != 0 || dy != 0)) {
    for (CWindow* child = firstChild; child; child = child->nextSibling) {
      // Children shift by the same offset, and their own children with them: a parent going from
      // left 10 to 25 takes a child from 12 to 27. They do not invalidate, since that is left to
      // the outer call. A pure change of size moves no child.
      child->SetRect(WinRectOffset(child->rect, dx, dy), 0, 1);
    }
  }
  if (invalidate) {
    TWinRect pieces[4];
    // Moving a 100 x 100 window right by 20 leaves one piece of the old area, the strip 20 wide on
    // its left.
    WinRectSplitBy(old, newRect, &pieces[0], &pieces[1], &pieces[2], &pieces[3]);
    // The pieces of the old area outside the new one (all of it when they
    // do not overlap), then the new area.
    for (const TWinRect& piece : pieces) {
      if (!piece.IsEmpty()) Invalidate(&piece, 0);
    }
    Invalidate(&rect, 0);
  }
}

void CWindow::SetStyle(u32 newStyle, i32 redraw) {
  if (newStyle == style) return;
  if (desktop) {
    // The xor leaves the bits that differ, so visibility is marked only when one of these two
    // changes, while hover is marked on any change of style.
    if ((newStyle ^ style) & (WS_VISIBLE | WS_NOPAINT)) desktop->MarkVisibilityDirty();
    desktop->MarkHoverDirty();
  }
  // Hiding: the area is invalidated while it is still this window's.
  const bool hiding = (style & WS_VISIBLE) && !(newStyle & WS_VISIBLE);
  if (redraw && hiding) {
    Invalidate(nullptr, 0);
    style = newStyle;
    return;
  }
  style = newStyle;
  if (redraw) Invalidate(nullptr, 0);
}

void CWindow::SetParent(CWindow* newParent, i32 invalidate) {
  // A null new parent just detaches the window. RemoveChild keeps the desktop pointer, so the
  // destructor can still reach the desktop.
  if (parent) parent->RemoveChild(this, invalidate);
  if (!newParent) return;
  newParent->LinkFirst(this);
  parent = newParent;
  SetDesktop(newParent->desktop);
  MarkTreeChanged();
  if (invalidate) Invalidate(nullptr, 0);
}

void CWindow::SetDesktop(CDesktop* newDesktop) {
  // The old desktop is told while the pointer still names it. The recursion then does the same for
  // the whole subtree, so no descendant keeps another desktop.
  if (desktop && desktop != newDesktop && desktop != this) desktop->OnWindowDestroyed(this);
  desktop = newDesktop;
  for (CWindow* child = firstChild; child; child = child->nextSibling) child->SetDesktop(newDesktop);
}

// Searches direct children only; with duplicate ids the topmost one wins.
CWindow* CWindow::FindChild(u32 id) {
  for (CWindow* child = firstChild; child; child = child->nextSibling) {
    if (child->GetId() == id) return child;
  }
  return nullptr;
}

void CWindow::PaintChildren(CDC* dc, const TWinRect& clip) {
  for (CWindow* child = lastChild; child; child = child->prevSibling) {
    if (!IsVisible(child)) continue;
    const TWinRect part = WinRectIntersect(child->rect, clip);
    if (part.IsEmpty()) continue;
    dc->SetClipRect(part);
    // The nested PaintChildren ends by setting the clip back to this part, so PaintOver draws on
    // top of the children within the same clip as Paint.
    child->Paint(dc, part);
    child->PaintChildren(dc, part);
    child->PaintOver(dc, part);
  }
  // The children have narrowed the clip, so the caller's is put back.
  dc->SetClipRect(clip);
}

void CWindow::Invalidate(const TWinRect* area, i32 includeSelf) {
  if (desktop) desktop->InvalidateRect(area ? *area : rect, this, includeSelf);
}

i32 CWindow::HitTest(TWinPoint point) { return IsVisible(this) && rect.Contains(point.x, point.y); }

CWindow* CWindow::ChildFromPoint(TWinPoint point) {
  for (CWindow* child = firstChild; child; child = child->nextSibling) {
    if (child->HitTest(point)) return child;
  }
  return nullptr;
}

CWindow* CWindow::WindowFromPoint(TWinPoint point) {
  if (!HitTest(point)) return nullptr;
  // Goes down through the topmost hit child at each level and stops at the window with no child
  // under the point.
  CWindow* window = this;
  while (CWindow* child = window->ChildFromPoint(point)) window = child;
  return window;
}

i32 CWindow::IsFullyVisible(const TWinRect* clip) {
  const TWinRect r = clip ? WinRectIntersect(rect, *clip) : rect;
  for (CWindow* current = this; current->parent; current = current->parent) {
    // Earlier siblings lie above, and climbing repeats the test for each ancestor's siblings.
    // Whole rectangles are compared, so a window above counts as covering even where it is not
    // opaque.
    for (CWindow* above = current->prevSibling; above; above = above->prevSibling) {
      if (IsVisible(above) && WinRectOverlaps(above->rect, r)) return 0;
    }
    if (!IsVisible(current->parent) || !WinRectIsInside(r, current->parent->rect)) return 0;
  }
  return 1;
}

// Starts with the window's rectangle, cuts away what lies above at each level and clips to each
// parent. For a span of 0 to 100, a sibling covering 60 to 100 leaves 0 to 60, and a parent from
// 10 to 200 then leaves 10 to 60.
TErrorId CWindow::GetVisibleRegion(TWinRect* out, i16* count, const TWinRect* clip) {
  TWinRect work[VISIBLE_WORK_RECTS];
  i16 n = 0;
  const TWinRect start = clip ? WinRectIntersect(rect, *clip) : rect;
  if (!start.IsEmpty()) work[n++] = start;
  CWindow* current = this;
  for (; current->parent && n > 0; current = current->parent) {
    for (CWindow* above = current->prevSibling; above; above = above->prevSibling) {
      if (!IsVisible(above)) continue;
      TWinRect opaque[OPAQUE_RECTS];
      i16 opaqueCount = OPAQUE_RECTS;
      // The count goes in as room and comes out as rectangles used. On an error the window above
      // is taken to cover nothing, so the region comes out too large rather than too small.
      if (above->GetOpaqueRegion(opaque, &opaqueCount)) opaqueCount = 0;
      if (TErrorId err = RectListSubtract(work, &n, VISIBLE_WORK_RECTS, opaque, opaqueCount)) {
        *count = 0;
        return err;
      }
    }
    if (!IsVisible(current->parent)) {
      *count = 0;
      return nullptr;
    }
    RectListClip(work, &n, current->parent->rect);
  }
  // At the root: only what the OS window shows of the desktop.
  if (current == desktop && desktop->GetOSWindow()) {
    TWinRect client;
    desktop->GetOSWindow()->GetRect(&client, 1);
    const TWinPoint origin = desktop->GetScrollOrigin();
    // The client rectangle is shifted by the scroll origin to bring it into the coordinates of the
    // work list.
    RectListClip(work, &n, WinRectOffset(client, origin.x, origin.y));
  }
  return RectListNormalize(work, n, out, count);
}

TErrorId CWindow::GetOpaqueRegion(TWinRect* out, i16* count) {
  if (*count < 1) return ERR_BUFFERTOOSMALL;
  out[0] = rect;
  *count = 1;
  return nullptr;
}

CWindow* CWindow::GetCursorAt(TWinPoint point, CCursor** cursorOut) {
  // Set before going down, so a deeper window with the flag replaces it, and one without the flag
  // leaves it in place.
  if (style & WS_SETCURSOR) *cursorOut = cursor;
  if (CWindow* child = ChildFromPoint(point)) return child->GetCursorAt(point, cursorOut);
  if (style & WS_FORCECURSOR) *cursorOut = cursor;
  return this;
}

CDragSource* CWindow::GetDragSource(TWinPoint point) {
  CWindow* child = ChildFromPoint(point);
  // Only the topmost child under the point is asked; its null answer is final.
  return child ? child->GetDragSource(point) : nullptr;
}

CDropTarget* CWindow::GetDropTarget(TWinPoint point) {
  for (CWindow* child = firstChild; child; child = child->nextSibling) {
    if (!child->HitTest(point)) continue;
    // Unlike GetDragSource, a child without a target lets the search go on to the siblings below
    // it.
    if (CDropTarget* target = child->GetDropTarget(point)) return target;
  }
  return nullptr;
}

void CWindow::AddChild(CWindow* window, i32 invalidate) {
  // A window inside its own subtree would make a cycle.
  for (CWindow* up = this; up; up = up->parent) ZV_ASSERT(up != window);
  if (window->parent) window->parent->RemoveChild(window, 0);
  LinkFirst(window);
  window->parent = this;
  window->SetDesktop(desktop);
  MarkTreeChanged();
  if (invalidate) window->Invalidate(nullptr, 0);
}

i32 CWindow::RemoveChild(CWindow* window, i32 invalidate) {
  if (!window || window->parent != this) return 0;
  // Invalidated while the window is still linked at its place. Afterwards it has no parent to
  // delete it, so the caller must see to its lifetime.
  if (invalidate) window->Invalidate(nullptr, 0);
  Unlink(window);
  window->parent = nullptr;
  MarkTreeChanged();
  return 1;
}

i32 CWindow::BringChildToFront(CWindow* window, i32 invalidate) {
  // RemoveChild also refuses null and windows of another parent, and marks the tree changed. It
  // keeps the desktop pointer, so relinking needs no SetDesktop.
  if (!RemoveChild(window, 0)) return 0;
  LinkFirst(window);
  window->parent = this;
  if (invalidate) window->Invalidate(nullptr, 0);
  return 1;
}

i32 CWindow::SendChildToBack(CWindow* window, i32 invalidate) {
  if (!RemoveChild(window, 0)) return 0;
  // The last place in the list is painted first and found last by point searches.
  LinkLast(window);
  window->parent = this;
  if (invalidate) window->Invalidate(nullptr, 0);
  return 1;
}

TErrorId CWindow::PostMessage(CWindow* receiver, u32 id, std::uintptr_t param1,
                              std::uintptr_t param2, u32 delay) {
  TMessage msg = WindowMessage(this, receiver, id, param1, param2);
  msg.serial = g_MessageSerial++;
  CMessageHeap* heap = desktop ? desktop->GetMessageHeap() : nullptr;
  // Without a heap nothing is queued, yet the result is null as for success; the serial number is
  // used up all the same.
  if (!heap) return nullptr;
  msg.postTime = desktop->GetOSApp()->GetTime();
  // The delay counts from the desktop's clock: posted at 5000 with a delay of 250, the message is
  // due at 5250.
  msg.dueTime = msg.postTime + delay;
  return heap->Post(msg);
}

i32 CWindow::SendMessage(CWindow* receiver, u32 id, std::uintptr_t param1, std::uintptr_t param2,
                         u32 delay) {
  CMessageHeap* heap = desktop ? desktop->GetMessageHeap() : nullptr;
  if (!heap) return 0;
  TMessage msg = WindowMessage(this, receiver, id, param1, param2);
  msg.postTime = desktop->GetOSApp()->GetTime();
  msg.dueTime = msg.postTime + delay;
  // Sent messages carry serial 0 and do not advance the counter that numbers posted ones.
  msg.serial = 0;
  return heap->Send(&msg);
}
