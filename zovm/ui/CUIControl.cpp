/*
 * Supplies the common behaviour of controls, which is layout, notices and passing input upwards,
 * and builds a bitmap button on it. A resize reaches each child as UIM_PARENT_MOVING, and a
 * control answers by computing its new rect from layoutRect, the baseline renewed by
 * UIM_DIALOG_OPEN and UIM_STORE_LAYOUT. Notify finds its receiver through FindTarget and either
 * sends at once or posts. The button turns mouse events into a state, reports changes and clicks
 * through Notify, and then hands the event to its parent. Events passed upwards have UI_PASSED_UP
 * added, so a parent can tell them from its own.
 */
#include "zovm/ui/CUIControl.h"

#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/RectList.h"

// While this is true Notify drops posted notices, but those with NOTIFY_SEND still go through.
bool g_SuppressNotify = false;

namespace {

// One axis of the layout: the control's edges (first, last) at layout time,
// the parent's edges now and at layout time.
void LayoutAxis(i16* first, i16* last, TUIAlign align, i32 newStart, i32 newSize, i32 oldStart, i32 oldSize) {
  const i32 total = i32{align.before} + align.size + align.after;
  // With all weights zero the edges stay as they were at layout time, even if the parent moved,
  // and the divisions below are avoided.
  if (total == 0) return;
  const i32 grow = newSize - oldSize;
  // Splits the growth by weight. With weights 1, 2, 1 and a parent going from start 0, size 100 to
  // start 10, size 140, grow is 40 and shift is 10 + 10 = 20. The last edge moves by a further 20,
  // so a child at 20 to 59 ends up at 40 to 99.
  const i32 shift = (newStart - oldStart) + grow * align.before / total;
  *first = static_cast<i16>(*first + shift);
  *last = static_cast<i16>(*last + shift + grow * align.size / total);
}

// Sends through the queue when one is reachable, else calls the handler
// directly, so that controls built before their desktop still answer.
i32 SendNow(CWindow* from, CWindow* to, u32 id, std::uintptr_t param1, std::uintptr_t param2) {
  if (from->GetDesktop() && from->GetDesktop()->GetMessageHeap()) return from->SendMessage(to, id, param1, param2, 0);
  TMessage msg = WindowMessage(from, to, id, param1, param2);
  return to->OnMessage(&msg);
}

}  // namespace

TWinRect UILayoutRect(const TWinRect& childLayout, TUIAlign hAlign, TUIAlign vAlign, const TWinRect& newRect,
                      const TWinRect& layoutRect) {
  TWinRect out = childLayout;
  LayoutAxis(&out.left, &out.right, hAlign, newRect.left, newRect.Width(), layoutRect.left, layoutRect.Width());
  LayoutAxis(&out.top, &out.bottom, vAlign, newRect.top, newRect.Height(), layoutRect.top, layoutRect.Height());
  return out;
}

void UILayoutChildren(CWindow* parent, const TWinRect& newRect, const TWinRect& layoutRect) {
  TWinRect current;
  parent->GetRect(&current);
  // The parent must still have its old rect here; if newRect were already set, both offsets would
  // be 0 and children that do not answer would stay behind.
  const i32 dx = newRect.left - current.left;
  const i32 dy = newRect.top - current.top;
  for (CWindow* child = parent->GetLastChild(); child;) {
    // Fetched before the message goes out, because the handler may restack or remove the child.
    CWindow* above = child->GetPrevSibling();
    const i32 handled = SendNow(parent, child, UIM_PARENT_MOVING, MessageAddress(&newRect), MessageAddress(&layoutRect));
    // A child that answers non-zero has placed itself; the others are only shifted and keep their
    // size.
    if (!handled && (dx != 0 || dy != 0)) {
      TWinRect r;
      child->GetRect(&r);
      child->SetRect(WinRectOffset(r, dx, dy), 0, 1);
    }
    child = above;
  }
}

TErrorId ParseFrameLetters(const char* letters, u8 columns[5], i16* count) {
  // States without a letter stay on column 0: "AB" gives 0, 1, 0, 0, 0 and a count of 2.
  std::memset(columns, 0, 5);
  *count = 1;
  if (!letters || !*letters) return ERR_BADPARAMS;
  const size_t length = std::strlen(letters);
  i16 highest = 0;
  // From the last letter to the first, as the letters are read.
  for (size_t i = length; i-- > 0;) {
    const char c = letters[i];
    i16 column = 0;
    if (c >= '1' && c <= '9') {
      column = static_cast<i16>(c - '1');
    } else if (c >= 'A' && c <= 'Z') {
      column = static_cast<i16>(c - 'A');
    } else if (c >= 'a' && c <= 'z') {
      column = static_cast<i16>(c - 'a');
    } else {
      return ERR_BADPARAMS;
    }
    // Letters after the fifth must still be valid, but they are neither stored nor counted.
    if (i >= 5) continue;
    columns[i] = static_cast<u8>(column);
    if (column > highest) highest = column;
  }
  *count = static_cast<i16>(highest + 1);
  return nullptr;
}

// --- CUIControl ---

void CUIControl::TFreeText::operator()(char* text) const { GetDefaultPtrPool()->Free(text); }

CUIControl::CUIControl(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId,
                       TUIDestroyCallback newDestroyCallback)
    : CWindow(newParent, newRect, newStyle),
      controlId(newId),
      targetId(newTargetId),
      layoutRect(rect),
      destroyCallback(newDestroyCallback) {}

CUIControl::~CUIControl() {
  helpText.reset();
  // Any derived part is already destroyed at this point, so the callback must treat the object as
  // a plain CUIControl.
  if (destroyCallback) destroyCallback(this);
}

void CUIControl::SetHelpText(const char* text) {
  helpText.reset();
  if (!text) return;
  // Keeps a copy, terminator included, from the same pool that TFreeText gives it back to, so the
  // caller's string need not last. If the allocation fails the control simply has no help text.
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(GetDefaultPtrPool()->Alloc(static_cast<u32>(size)));
  if (!copy) return;
  std::memcpy(copy, text, size);
  helpText.reset(copy);
}

i32 CUIControl::HitTest(TWinPoint point) {
  // Inactive controls let the mouse through, whereas disabled ones are still hit.
  if (style & UIS_INACTIVE) return 0;
  return CWindow::HitTest(point);
}

CWindow* CUIControl::FindTarget(u32 target) {
  // The id is looked up among the control's own children first and then among its siblings. An id
  // of 0 or one not found yields the parent, which may be null.
  if (target != 0) {
    if (CWindow* child = FindChild(target)) return child;
    if (parent) {
      if (CWindow* sibling = parent->FindChild(target)) return sibling;
    }
  }
  return parent;
}

i32 CUIControl::Notify(u32 target, u32 messageId, std::uintptr_t param1, std::uintptr_t param2, i32 delay) {
  if (g_SuppressNotify && delay != NOTIFY_SEND) return 0;
  CWindow* receiver = FindTarget(target);
  if (!receiver) return 0;
  // Only a direct send can return the receiver's answer; a posted notice gives 0, the same as a
  // missing receiver.
  if (delay == NOTIFY_SEND) return SendNow(this, receiver, messageId, param1, param2);
  (void)PostMessage(receiver, messageId, param1, param2, static_cast<u32>(delay));
  return 0;
}

CUIControl* CUIControl::FindControl(u32 wantedId) {
  CUIControl* found = nullptr;
  // The receiver writes its own address into found through param1, which works only because the
  // message is handled before this call returns.
  if (!Notify(wantedId, UIM_IS_CONTROL, MessageAddress(&found), 0, NOTIFY_SEND)) return nullptr;
  // A target that is missing falls back to the parent: only an exact id counts.
  return found && found->GetId() == wantedId ? found : nullptr;
}

i32 CUIControl::OnMessage(TMessage* msg) {
  switch (msg->id) {
    case UIM_IS_CONTROL:
      if (msg->param1) *reinterpret_cast<CUIControl**>(msg->param1) = this;
      return 1;
    case UIM_PARENT_MOVING: {
      const auto* newRect = reinterpret_cast<const TWinRect*>(msg->param1);
      const auto* oldLayout = reinterpret_cast<const TWinRect*>(msg->param2);
      if (!newRect || !oldLayout) return 0;
      // Starts from layoutRect and not from the current rect, so rounding does not build up over
      // repeated resizes.
      SetRect(UILayoutRect(layoutRect, hAlign, vAlign, *newRect, *oldLayout), 0, 1);
      return 1;
    }
    case UIM_DIALOG_OPEN:
    case UIM_STORE_LAYOUT:
      for (CWindow* child = firstChild; child;) {
        // Saved first, as the child's handler may change the sibling order.
        CWindow* next = child->GetNextSibling();
        SendNow(this, child, msg->id, 0, 0);
        child = next;
      }
      layoutRect = rect;
      return 0;
    default:
      // The id is changed in the message itself, so the parent does not take it for one of its
      // own, and the caller finds the raised id afterwards.
      msg->id += UI_PASSED_UP;
      if (parent) parent->OnMessage(msg);
      return 0;
  }
}

void CUIControl::ReleaseCapture() {
  if (!desktop || desktop->GetCapture() != this) return;
  // CUIButton::OnMouse ignores events that arrive while this flag is set, so a MOUSE_CAPTURE_LOST
  // caused by this call cannot disturb a release in progress.
  releasingCapture = true;
  desktop->SetCapture(nullptr);
  releasingCapture = false;
}

void CUIControl::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (parent) parent->OnKey(event + UI_PASSED_UP, key, code);
}

void CUIControl::OnMouse(u32 event, const TWinPoint* point) {
  if (parent) parent->OnMouse(event + UI_PASSED_UP, point);
}

// --- CUIButton ---

CUIButton::CUIButton(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle, newId, newTargetId) {}

CUIButton::~CUIButton() = default;

void CUIButton::ResetButtonState() {
  state = BUTTON_NORMAL;
  check = 0;
  repeatSerial = 0;
  // The first repeat waits for repeatDelay, later ones for the shorter repeatInterval.
  repeatDelay = 1000;
  repeatInterval = 300;
}

TErrorId CUIButton::SetBitmap(const CBitmap* newBitmap, i16 x, i16 y, const char* frameLetters, i16 newCheckStates) {
  i16 columns = 1;
  u8 frames[5];
  TErrorId err = ParseFrameLetters(frameLetters, frames, &columns);
  if (newCheckStates < 1) newCheckStates = 1;
  // Each frame needs at least one pixel in both directions. A null bitmap passes the check and
  // leaves the button without a picture.
  if (!err && newBitmap &&
      (newBitmap->GetWidth() / columns < 1 || newBitmap->GetHeight() / newCheckStates < 1 || !newBitmap->GetPixels())) {
    err = ERR_BADPARAMS;
  }
  if (err) {
    // A failed call also drops the previous bitmap, after which Paint draws nothing.
    bitmap = nullptr;
    transparent = TRANSPARENT_NONE;
    return err;
  }
  bitmap = newBitmap;
  // The colour found at (x, y) becomes the transparent one for both drawing and hit testing.
  transparent = newBitmap ? newBitmap->GetPixel(x, y) : TRANSPARENT_NONE;
  std::memcpy(frameOfState, frames, sizeof frameOfState);
  checkStates = newCheckStates;
  // Button states lie side by side and check states below each other: 90 by 40 pixels with 3
  // columns and 2 check states makes frames of 30 by 20.
  frameWidth = newBitmap ? static_cast<i16>(newBitmap->GetWidth() / columns) : 0;
  frameHeight = newBitmap ? static_cast<i16>(newBitmap->GetHeight() / checkStates) : 0;
  ResetButtonState();
  TWinRect r = rect;
  // With inclusive edges, right equal to left - 1 means no width, and the frame supplies it: left
  // 10 and a frame of 30 give right 39. An axis that already has a size keeps it.
  if (r.right == r.left - 1) r.right = static_cast<i16>(r.left + frameWidth - 1);
  if (r.bottom == r.top - 1) r.bottom = static_cast<i16>(r.top + frameHeight - 1);
  if (!(r == rect)) SetRect(r, 0, 1);
  const bool oneFrame = rect.Width() == frameWidth && rect.Height() == frameHeight;
  // The button counts as opaque only if no colour is transparent and one frame fills the rect
  // exactly; otherwise what lies behind it shows.
  if (transparent == TRANSPARENT_NONE && oneFrame) {
    style &= ~WS_TRANSPARENT;
  } else {
    style |= WS_TRANSPARENT;
  }
  MarkTreeChanged();
  return nullptr;
}

void CUIButton::SetCheck(i16 newCheck, i32 redraw) {
  if (checkStates < 1) checkStates = 1;
  // Wraps large values, so 3 with 2 check states becomes 1. A negative value keeps its sign, and
  // Paint shows it with the first row.
  const i16 value = static_cast<i16>(newCheck % checkStates);
  const bool changed = value != check;
  check = value;
  if (redraw && changed) Invalidate(nullptr, 1);
}

u8 CUIButton::CurrentColumn() const {
  // Disabled overrides the mouse state, and a state outside 0 to 4 falls back to the first entry.
  return frameOfState[(style & UIS_DISABLED) ? BUTTON_DISABLED : (state >= 0 && state < 5 ? state : 0)];
}

void CUIButton::Paint(CDC* dc, const TWinRect& clip) {
  if (!bitmap) return;
  const i16 column = CurrentColumn();
  // A negative check (TRISTATE's third state) shows the first row.
  const i16 row = check > 0 ? check : 0;
  dc->DrawBitmap(bitmap, rect.left, rect.top, frameWidth, frameHeight, static_cast<i16>(column * frameWidth),
                 static_cast<i16>(row * frameHeight), transparent, nullptr);
}

i32 CUIButton::HitTest(TWinPoint point) {
  if (!CUIControl::HitTest(point)) return 0;
  if (!bitmap || transparent == TRANSPARENT_NONE) return 1;
  const i32 dx = point.x - rect.left;
  const i32 dy = point.y - rect.top;
  // The rect may be larger than the frame, and the part without picture does not react.
  if (dx < 0 || dy < 0 || dx >= frameWidth || dy >= frameHeight) return 0;
  const i32 row = check > 0 ? check : 0;
  // Always samples the first column, so the clickable shape follows the check row but does not
  // change with hover or press.
  const u32 pixel = bitmap->GetPixel(dx, row * frameHeight + dy);
  return pixel != transparent && pixel != PIXEL_INVALID;
}

void CUIButton::Click() {
  if (style & UIS_DISABLED) return;
  if (style & BS_TOGGLE) {
    // Steps through the check states and wraps: with 3 of them, 0, 1, 2, then 0 again.
    check = static_cast<i16>(checkStates > 0 ? (check + 1) % checkStates : 0);
    Invalidate(nullptr, 1);
  } else if (style & BS_TRISTATE) {
    // A click moves only between 0 and 1; any other value, such as a negative one set through
    // SetCheck, goes to 0 first.
    check = check == 0 ? 1 : 0;
    Invalidate(nullptr, 1);
  }
  const u32 notice = (style & BS_DBLCLICK) && doubleClicked ? UIM_DOUBLECLICK : UIM_COMMAND;
  doubleClicked = false;
  Notify(targetId, notice, controlId, static_cast<std::uintptr_t>(static_cast<i32>(check)), 0);
}

void CUIButton::OnMouse(u32 event, const TWinPoint* point) {
  if (IsReleasingCapture()) return;
  const bool disabled = (style & UIS_DISABLED) != 0;
  const i16 old = state;
  switch (event) {
    case MOUSE_ENTER:
      // Coming back with the button still held resumes the press, so a release now counts as a
      // click.
      if (state == BUTTON_PRESSED_OUTSIDE) state = BUTTON_PRESSED;
      [[fallthrough]];
    case UIM_MOUSEMOVE:
      if (state == BUTTON_NORMAL) state = BUTTON_HOVER;
      if ((style & BS_MOVETOHEAD) && !disabled && parent && parent->GetFirstChild() != this) {
        parent->BringChildToFront(this, 1);
      }
      break;
    case MOUSE_LEAVE:
      if (state == BUTTON_HOVER) state = BUTTON_NORMAL;
      if (state == BUTTON_PRESSED) state = BUTTON_PRESSED_OUTSIDE;
      break;
    case MOUSE_CAPTURE_LOST:
      state = BUTTON_NORMAL;
      break;
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONDBLCLK:
      // A press counts only after an enter or move event has put the button in hover.
      if (disabled || state != BUTTON_HOVER) break;
      state = BUTTON_PRESSED;
      if (desktop) desktop->SetCapture(this);
      if (style & BS_AUTOREPEAT) {
        // A new serial for each press makes repeat messages left over from an earlier one stale.
        ++repeatSerial;
        (void)PostMessage(this, UIM_AUTOREPEAT, repeatSerial, 0, repeatDelay);
      }
      if (style & BS_DBLCLICK) doubleClicked = event == UIM_LBUTTONDBLCLK;
      break;
    case UIM_LBUTTONUP:
      if (disabled) break;
      if (state == BUTTON_PRESSED) {
        // The capture is given up before the state changes and before Click posts its notice.
        ReleaseCapture();
        state = BUTTON_HOVER;
        Click();
      } else if (state == BUTTON_PRESSED_OUTSIDE) {
        ReleaseCapture();
        state = BUTTON_NORMAL;
      }
      break;
    default:
      break;
  }
  // A disabled button still tracks the mouse but neither redraws nor reports it.
  if (state != old && !disabled) {
    Invalidate(nullptr, 1);
    Notify(targetId, UIM_BUTTONSTATE, static_cast<std::uintptr_t>(state), static_cast<std::uintptr_t>(old), 0);
  }
  CUIControl::OnMouse(event, point);
}

i32 CUIButton::OnMessage(TMessage* msg) {
  // Only the current press keeps the chain going. If a repeat arrives while the pointer is
  // outside, nothing is posted again and repeating stops until the next press.
  if (msg->id == UIM_AUTOREPEAT && msg->param1 == repeatSerial && state == BUTTON_PRESSED &&
      !(style & UIS_DISABLED)) {
    (void)PostMessage(this, UIM_AUTOREPEAT, repeatSerial, 0, repeatInterval);
    // Repeats post the command directly and bypass Click, so a toggle's check value does not
    // change while the button is held.
    Notify(targetId, UIM_COMMAND, controlId, static_cast<std::uintptr_t>(static_cast<i32>(check)), 0);
  }
  return CUIControl::OnMessage(msg);
}
