#include "zovm/ui/CUIDialog.h"

#include <algorithm>
#include <vector>

#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

bool IsKeyHeld(const CWindow* window, u16 key) {
  const CDesktop* desktop = window->GetDesktop();
  return desktop && desktop->GetOSApp() && desktop->GetOSApp()->IsKeyDown(key);
}

}  // namespace

CUIDialog::CUIDialog(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CWindow(newParent, newRect, newStyle & ~DLG_OPEN) {
  layoutRect = rect;
}

CUIDialog::~CUIDialog() {
  if (selfRef) *selfRef = nullptr;
}

void CUIDialog::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  if (newRect == rect) return;
  if (moveChildren) {
    UILayoutChildren(this, newRect, layoutRect);
    invalidate = 1;
  }
  CWindow::SetRect(newRect, invalidate, 0);
}

CWindow* CUIDialog::GetCursorAt(TWinPoint point, CCursor** cursorOut) {
  if (GetSizingArea(point, cursorOut) != 0) return this;
  return CWindow::GetCursorAt(point, cursorOut);
}

void CUIDialog::Open() {
  layoutRect = rect;
  for (CWindow* child = firstChild; child;) {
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
  if (owner) {
    if (const i32 refused = SendMessage(owner, UIM_DIALOG_CLOSING, static_cast<std::uintptr_t>(result), 0, 0)) {
      return refused;
    }
  }
  Invalidate(nullptr, 1);
  delete this;
  // The topmost modal dialog left beside it takes over.
  if (owner && home) {
    for (CWindow* child = owner->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (ObjectCast<CUIDialog>(child) && child->HasStyle(DLG_MODAL | WS_VISIBLE)) {
        home->SetModal(child);
        break;
      }
    }
  }
  return 0;
}

i16 CUIDialog::GetSizingArea(TWinPoint point, CCursor** cursorOut) {
  (void)cursorOut;
  if (sizingBorder <= 0 && sizingCaption <= 0) return 0;
  if (!rect.Contains(point.x, point.y)) return 0;
  i16 code = 0;
  if (sizingBorder > 0) {
    if (point.x < rect.left + sizingBorder) code |= SIZING_LEFT;
    else if (point.x > rect.right - sizingBorder) code |= SIZING_RIGHT;
    if (point.y < rect.top + sizingBorder) code |= SIZING_TOP;
    else if (point.y > rect.bottom - sizingBorder) code |= SIZING_BOTTOM;
  }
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
    button->Notify(button->GetTargetId(), UIM_COMMAND, buttonId, 0, 0);
  }
}

void CUIDialog::FocusNextControl(bool backwards) {
  if (!desktop) return;
  // Creation order runs from the bottom child up.
  std::vector<CWindow*> stops;
  for (CWindow* child = lastChild; child; child = child->GetPrevSibling()) {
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
  const u32 plain = event & ~UI_PASSED_UP;
  if (plain == UIM_KEYUP) {
    if (key == VKEY_ESCAPE) PressButton(cancelId);
    else if (key == VKEY_RETURN) PressButton(defaultId);
  } else if (plain == UIM_KEYDOWN && key == VKEY_TAB && !IsKeyHeld(this, VKEY_CONTROL)) {
    FocusNextControl(IsKeyHeld(this, VKEY_SHIFT));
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
    case UIM_LBUTTONDOWN | UI_PASSED_UP:
      if (parent && parent->GetFirstChild() != this) parent->BringChildToFront(this, 1);
      break;
    case UIM_MOUSEMOVE: {
      if (!sizingCode) break;
      TWinRect r = rect;
      const i32 dx = point->x - dragPos.x;
      const i32 dy = point->y - dragPos.y;
      TWinPoint next = *point;
      if (sizingCode == SIZING_MOVE) {
        r = TWinRect{static_cast<i16>(r.left + dx), static_cast<i16>(r.top + dy), static_cast<i16>(r.right + dx),
                     static_cast<i16>(r.bottom + dy)};
      } else {
        // Each moving edge stops where the size reaches a limit; the drag
        // then goes on from that edge.
        if (sizingCode & SIZING_LEFT) {
          const i32 width = std::clamp(r.right - (r.left + dx) + 1, i32{minWidth}, i32{maxWidth});
          r.left = static_cast<i16>(r.right - width + 1);
          next.x = static_cast<i16>(dragPos.x + (r.left - rect.left));
        } else if (sizingCode & SIZING_RIGHT) {
          const i32 width = std::clamp(r.right + dx - r.left + 1, i32{minWidth}, i32{maxWidth});
          r.right = static_cast<i16>(r.left + width - 1);
          next.x = static_cast<i16>(dragPos.x + (r.right - rect.right));
        }
        if (sizingCode & SIZING_TOP) {
          const i32 height = std::clamp(r.bottom - (r.top + dy) + 1, i32{minHeight}, i32{maxHeight});
          r.top = static_cast<i16>(r.bottom - height + 1);
          next.y = static_cast<i16>(dragPos.y + (r.top - rect.top));
        } else if (sizingCode & SIZING_BOTTOM) {
          const i32 height = std::clamp(r.bottom + dy - r.top + 1, i32{minHeight}, i32{maxHeight});
          r.bottom = static_cast<i16>(r.top + height - 1);
          next.y = static_cast<i16>(dragPos.y + (r.bottom - rect.bottom));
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
    case MOUSE_CAPTURE_LOST: sizingCode = 0; break;
    default: break;
  }
}
