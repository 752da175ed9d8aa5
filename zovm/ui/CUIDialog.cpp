/*
 * Runs a dialog either among its parent's children or, after OpenInOSWindow, as the topmost child
 * of a desktop of its own. A mouse drag becomes a sizing code, the code a new rect, and SetRect
 * then lays the children out from layoutRect, the reference that Open and StoreLayout renew.
 * Enter, Escape and a text control's enter message all end in PressButton, which lets the button
 * send its own command. Close takes a different path for each of the two homes, and both delete
 * the dialog.
 */
#include "zovm/ui/CUIDialog.h"

#include <algorithm>
#include <new>
#include <vector>

#include "zovm/ui/CDesktop.h"
#include "zovm/file/CFile.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// Moves the low or the high edge of low..high by delta, keeping the size
// within the limits; answers how far the edge moved.
i32 MoveEdge(i16& low, i16& high, i32 delta, bool lowEdge, i32 minSize, i32 maxSize) {
  // Rects include both edges, hence the + 1. The size is clamped first and the edge derived from
  // it: with 10..109, minSize 20 and the low edge dragged by 95, the size would be 5, so it
  // becomes 20, low becomes 90 and the answer is 80.
  if (lowEdge) {
    const i16 old = low;
    const i32 size = std::clamp(high - (low + delta) + 1, minSize, maxSize);
    low = static_cast<i16>(high - size + 1);
    return low - old;
  }
  const i16 old = high;
  const i32 size = std::clamp(high + delta - low + 1, minSize, maxSize);
  high = static_cast<i16>(low + size - 1);
  return high - old;
}

// The OS window's question where its edges are, answered by the dialog
// living in it (its desktop area is the dialog's whole rect).
i32 AskDialogSizing(COSWindow* window, const TWinPoint* point, void* context) {
  (void)window;
  return point ? static_cast<CUIDialog*>(context)->GetSizingArea(*point, nullptr) : 0;
}

}  // namespace

// DLG_OPEN is stripped because Open sets it, after the children have been told.
CUIDialog::CUIDialog(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CWindow(newParent, newRect, newStyle & ~DLG_OPEN) {
  layoutRect = rect;
}

CUIDialog::~CUIDialog() {
  if (selfRef) *selfRef = nullptr;
  // The window keeps this dialog as the callback's context and would otherwise go on asking a
  // deleted object.
  if (ownWindow) ownWindow->SetSizingCallback(nullptr, nullptr);
}

void CUIDialog::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  if (newRect == rect) return;
  if (moveChildren) {
    // Must run while rect still holds the old position: a child that does not handle the message
    // is shifted by the difference between rect and newRect. Weighted layout starts from
    // layoutRect rather than the last size, so rounding does not add up during a long drag.
    UILayoutChildren(this, newRect, layoutRect);
    invalidate = 1;
  }
  // The children are already placed, so the base is told not to move them again.
  CWindow::SetRect(newRect, invalidate, 0);
}

CWindow* CUIDialog::GetCursorAt(TWinPoint point, CCursor** cursorOut) {
  if (GetSizingArea(point, cursorOut) != 0) return this;
  return CWindow::GetCursorAt(point, cursorOut);
}

void CUIDialog::Open() {
  layoutRect = rect;
  for (CWindow* child = firstChild; child;) {
    // Read before the message goes out, so the walk survives a child that leaves the list while
    // handling it.
    CWindow* next = child->GetNextSibling();
    (void)SendMessage(child, UIM_DIALOG_OPEN, 0, 0, 0);
    child = next;
  }
  Invalidate(nullptr, 1);
  if ((style & DLG_MODAL) && desktop) {
    desktop->SetModal(this);
    if (!initialFocusId) desktop->SetFocus(this);
  }
  if (initialFocusId && desktop) {
    if (CWindow* focus = FindChild(initialFocusId)) desktop->SetFocus(focus);
  }
  SetStyle(style | DLG_OPEN, 1);
}

void CUIDialog::StoreLayout() {
  // The dialog's reference rect and those of its children have to be renewed together, because the
  // weights share out growth measured from the same moment.
  layoutRect = rect;
  for (CWindow* child = firstChild; child;) {
    CWindow* next = child->GetNextSibling();
    (void)SendMessage(child, UIM_STORE_LAYOUT, 0, 0, 0);
    child = next;
  }
}

i32 CUIDialog::Close(i32 result) {
  CWindow* owner = parent;
  CDesktop* home = desktop;
  // Without an OS window on the desktop, the ordinary close below applies. On this path the result
  // goes unused and the answer is 0.
  if ((style & DLG_OSWINDOW) && home && home->GetOSWindow()) {
    COSWindow* window = home->GetOSWindow();
    window->SetSizingCallback(nullptr, nullptr);
    ownWindow = nullptr;
    // Fetched now because deleting the desktop deletes this dialog too; after that only locals may
    // be used.
    COSApp* app = window->GetApp();
    // The desktop deletes its children, this dialog among them, and lets go
    // of the window; then the window goes.
    delete home;
    if (app) app->RemoveWindow(window);
    return 0;
  }
  if (owner) {
    if (const i32 refused = SendMessage(owner, UIM_DIALOG_CLOSING, static_cast<std::uintptr_t>(result), 0, 0)) {
      return refused;
    }
  }
  // Has to come before the deletion, while the dialog still knows the area it covers.
  Invalidate(nullptr, 1);
  delete this;
  // The topmost modal dialog left beside it takes over.
  if (owner && home) {
    for (CWindow* child = owner->GetFirstChild(); child; child = child->GetNextSibling()) {
      // The cast must come before the style test: DLG_MODAL and UIS_TABSTOP are the same bit,
      // 0x400, so a tab stop control would otherwise pass for a modal dialog.
      if (ObjectCast<CUIDialog>(child) && child->HasStyle(DLG_MODAL | WS_VISIBLE)) {
        home->SetModal(child);
        break;
      }
    }
  }
  return 0;
}

TErrorId CUIDialog::OpenInOSWindow(COSWindow* window) {
  if (!window) return ERR_BADPARAMS;
  // Made before the dialog leaves its parent, so that running out of memory changes nothing.
  auto* home = new (std::nothrow) CDesktop(window);
  if (!home) return ERR_NOTENOUGHMEM;
  // The old desktop forgets the dialog and its controls (focus, capture,
  // modal) as it moves; the new one takes it as its topmost child.
  if (parent) parent->RemoveChild(this, 1);
  home->AddChild(this, 1);
  TWinRect whole;
  home->GetRect(&whole);
  SetRect(whole, 1, 1);
  window->SetSizingCallback(AskDialogSizing, this);
  ownWindow = window;
  window->SetSizeLimits(minWidth, minHeight, maxWidth, maxHeight);
  // From here on OnMessage follows the desktop's size and Close takes the OS window path.
  style |= DLG_OSWINDOW;
  Invalidate(nullptr, 1);
  home->UpdateVisibility(0);
  home->Flush();
  // An error from here is passed on with the dialog already living on the new desktop.
  return window->Open();
}

i16 CUIDialog::GetSizingArea(TWinPoint point, CCursor** cursorOut) {
  (void)cursorOut;
  if (sizingBorder <= 0 && sizingCaption <= 0) return 0;
  if (!rect.Contains(point.x, point.y)) return 0;
  i16 code = 0;
  // With a border of 4 and a rect from 0 to 99, 0..3 is the left edge and 96..99 the right. One
  // bit per axis can be set, so the top left corner gives 1 + 4 = 5.
  if (sizingBorder > 0) {
    if (point.x < rect.left + sizingBorder) code |= SIZING_LEFT;
    else if (point.x > rect.right - sizingBorder) code |= SIZING_RIGHT;
    if (point.y < rect.top + sizingBorder) code |= SIZING_TOP;
    else if (point.y > rect.bottom - sizingBorder) code |= SIZING_BOTTOM;
  }
  // The border wins over the caption, so the topmost pixels resize even where both are set.
  if (code == 0 && point.y < rect.top + sizingCaption) code = SIZING_MOVE;
  return code;
}

void CUIDialog::ModifyChildStyle(u32 id, u32 set, u32 clear, i32 redraw) {
  if (CWindow* child = FindChild(id)) child->ModifyStyle(set, clear, redraw);
}

void* CUIDialog::GetControl(u32 id, TClassId classId) {
  CWindow* child = FindChild(id);
  return child ? child->CastTo(classId) : nullptr;
}

void CUIDialog::PressButton(u32 buttonId) {
  if (!buttonId) return;
  if (auto* button = ObjectCast<CUIButton>(FindChild(buttonId))) {
    // The delay of 0 posts the command, so the owner acts on it at an idle step and not inside
    // this key or text handler.
    button->Notify(button->GetTargetId(), UIM_COMMAND, buttonId, 0, 0);
  }
}

void CUIDialog::FocusNextControl(bool backwards) {
  if (!desktop) return;
  // Creation order runs from the bottom child up.
  std::vector<CWindow*> stops;
  for (CWindow* child = lastChild; child; child = child->GetPrevSibling()) {
    // The cast keeps out nested dialogs, whose DLG_MODAL bit would read as UIS_TABSTOP.
    if (ObjectCast<CUIControl>(child) && child->HasStyle(UIS_TABSTOP | WS_VISIBLE) &&
        !(child->GetStyle() & UIS_DISABLED)) {
      stops.push_back(child);
    }
  }
  if (stops.empty()) return;
  const auto at = std::find(stops.begin(), stops.end(), desktop->GetFocus());
  size_t next = 0;
  if (at != stops.end()) {
    const size_t index = static_cast<size_t>(at - stops.begin());
    // Adding the size before subtracting keeps the unsigned index from wrapping below zero: with 3
    // stops, going back from 0 gives (0 + 3 - 1) % 3 = 2. When the focus is on none of the stops,
    // the move starts at the first, or backwards at the last.
    next = backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
  } else if (backwards) {
    next = stops.size() - 1;
  }
  desktop->SetFocus(stops[next]);
  if (auto* text = ObjectCast<CUITextW>(stops[next])) {
    if (text->GetStyle() & TEXTW_SELECTION) text->SelectAll();
  }
}

i32 CUIDialog::OnMessage(TMessage* msg) {
  switch (msg->id) {
    case UIM_DESKTOP_RESIZED:
      if ((style & DLG_OSWINDOW) && desktop) {
        TWinRect whole;
        desktop->GetRect(&whole);
        SetRect(whole, 1, 1);
      }
      break;
    case UIM_TEXT_ENTER: PressButton(defaultId); break;
    default: break;
  }
  return 0;
}

void CUIDialog::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  (void)code;
  // Keys that a focused control passed up count the same as keys sent to the dialog itself.
  const u32 plain = event & ~UI_PASSED_UP;
  if (plain == UIM_KEYUP) {
    if (key == VKEY_ESCAPE) PressButton(cancelId);
    else if (key == VKEY_RETURN) PressButton(defaultId);
  } else if (plain == UIM_KEYDOWN && key == VKEY_TAB && !UIKeyHeld(this, VKEY_CONTROL)) {
    FocusNextControl(UIKeyHeld(this, VKEY_SHIFT));
  }
}

void CUIDialog::OnMouse(u32 event, const TWinPoint* point) {
  if (!point) return;
  switch (event) {
    case UIM_LBUTTONDOWN:
      dragPos = *point;
      if (desktop) desktop->SetFocus(this);
      sizingCode = GetSizingArea(*point, nullptr);
      if (sizingCode && desktop) desktop->SetCapture(this);
      [[fallthrough]];
    // A press passed up by a child only raises the dialog; focus and dragging belong to presses on
    // the dialog itself.
    case UIM_LBUTTONDOWN | UI_PASSED_UP:
      if (parent && parent->GetFirstChild() != this) parent->BringChildToFront(this, 1);
      break;
    case UIM_MOUSEMOVE: {
      if (!sizingCode) break;
      TWinRect r = rect;
      const i32 dx = point->x - dragPos.x;
      const i32 dy = point->y - dragPos.y;
      TWinPoint next = *point;
      // Compared as a whole before any bit is tested, since 21 also contains the left (1) and top
      // (4) bits.
      if (sizingCode == SIZING_MOVE) {
        r = WinRectOffset(r, dx, dy);
      } else {
        // Each moving edge stops where the size reaches a limit; the drag
        // then goes on from that edge.
        if (sizingCode & (SIZING_LEFT | SIZING_RIGHT)) {
          // The drag position advances by what the edge really moved, not by the pointer's way. If
          // a drag from 12 to 107 moves the edge only 80, dragPos.x becomes 92, and the edge stays
          // put until the pointer comes back past 92.
          next.x = static_cast<i16>(dragPos.x + MoveEdge(r.left, r.right, dx, sizingCode & SIZING_LEFT, minWidth, maxWidth));
        }
        if (sizingCode & (SIZING_TOP | SIZING_BOTTOM)) {
          next.y = static_cast<i16>(dragPos.y + MoveEdge(r.top, r.bottom, dy, sizingCode & SIZING_TOP, minHeight, maxHeight));
        }
      }
      SetRect(r, 1, 1);
      dragPos = next;
      break;
    }
    case UIM_LBUTTONUP:
      if (desktop && desktop->GetCapture() == this) desktop->SetCapture(nullptr);
      sizingCode = 0;
      break;
    // Without this, later mouse moves would go on resizing after the button release went
    // elsewhere.
    case MOUSE_CAPTURE_LOST: sizingCode = 0; break;
    default: break;
  }
}
