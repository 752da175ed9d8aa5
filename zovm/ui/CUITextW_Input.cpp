// The text control's drawing, keys, mouse and messages.

#include <algorithm>

#include "zovm/base/Strings.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr char16_t CHAR_SELECT_ALL = 1;  // Ctrl+A
constexpr char16_t CHAR_COPY = 3;        // Ctrl+C
constexpr char16_t CHAR_PASTE = 22;      // Ctrl+V
constexpr char16_t CHAR_CUT = 24;        // Ctrl+X
constexpr char16_t CHAR_REDO = 25;       // Ctrl+Y
constexpr char16_t CHAR_UNDO = 26;       // Ctrl+Z
constexpr char16_t CHAR_DELETE = 127;

}  // namespace

void CUITextW::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  const i32 oldWidth = rect.Width();
  CUIControl::SetRect(newRect, invalidate, moveChildren);
  if ((style & TEXTW_AUTOWIDTH) && rect.Width() != oldWidth) {
    layoutWidth = std::max(1, rect.Width());
    LayoutAll();
  }
  UpdateCaretRect();
}

void CUITextW::SetStyle(u32 newStyle, i32 redraw) {
  const u32 old = style;
  CUIControl::SetStyle(newStyle | WS_TRANSPARENT, redraw);
  const u32 relayoutBits = TEXTW_AUTOWIDTH | TEXTW_SECURE;
  if (text && ((old ^ style) & relayoutBits)) {
    layoutWidth = (style & TEXTW_AUTOWIDTH) ? std::max(1, rect.Width()) : TEXTW_UNLIMITED_WIDTH;
    LayoutAll();
  }
  if ((style & TEXTW_CURSOR) && !(old & TEXTW_CURSOR) && HasFocus()) StartBlink();
  UpdateScrollBars();
}

void CUITextW::PrepareColours(CDC* dc) {
  dc->ColorToPixel(textColour, &textPixel);
  dc->ColorToPixel(selTextColour, &selTextPixel);
  dc->ColorToPixel(selBackColour, &selBackPixel);
  style &= ~WS_COLORUPDATE;
}

void CUITextW::Paint(CDC* dc, const TWinRect& clip) {
  if ((style & UIS_DISABLED) || !text || !dc) return;
  if (style & WS_COLORUPDATE) PrepareColours(dc);
  const TWinRect area = WinRectIntersect(clip, rect);
  if (area.IsEmpty()) return;
  const TWinRect savedClip = dc->GetClipRect();
  dc->SetClipRect(area);
  TLineLayout layout;
  for (i32 line = firstLine; line < GetLineCount(); ++line) {
    const i32 top = rect.top + (line - firstLine) * lineHeight;
    if (top > rect.bottom) break;
    if (top + lineHeight - 1 < area.top) continue;
    LayoutLine(line, layout);
    const i32 x0 = rect.left - scrollX + AlignOffset(layout.pen[static_cast<size_t>(layout.count)]);
    const i32 from = std::clamp(selStart - layout.start, 0, layout.count);
    const i32 to = std::clamp(selEnd - layout.start, 0, layout.count);
    if (from < to) {
      const i32 left = x0 + layout.pen[static_cast<size_t>(from)];
      const i32 right = x0 + layout.pen[static_cast<size_t>(to)] - 1;
      const TWinRect band{static_cast<i16>(std::clamp(left, -32000, 32000)), static_cast<i16>(top),
                          static_cast<i16>(std::clamp(right, -32000, 32000)),
                          static_cast<i16>(top + lineHeight - 1)};
      dc->FillRect(WinRectIntersect(band, area), selBackPixel);
    }
    for (i32 col = 0; col < layout.count && font; ++col) {
      const char16_t c = DisplayChar(layout.start + col);
      if (c <= 0x20 || c == 0x3000) continue;
      const i32 x = x0 + layout.left[static_cast<size_t>(col)];
      if (x > area.right) break;
      const u32 pixel = col >= from && col < to ? selTextPixel : textPixel;
      (void)font->DrawGlyph(dc, x, top, c, pixel);
    }
  }
  if ((style & TEXTW_CURSOR) && (style & TEXTW_CURSORVISIBLE) && selStart == selEnd && HasFocus() &&
      !caretRect.IsEmpty()) {
    dc->FillRect(WinRectIntersect(caretRect, area), textPixel);
  }
  dc->SetClipRect(savedClip);
}

i32 CUITextW::OnMessage(TMessage* msg) {
  switch (msg->id) {
    case UIM_TEXT_BLINK:
      if (!HasFocus() || !(style & TEXTW_CURSOR)) {
        blinkRunning = false;
        return 1;
      }
      // A caret moved since the timer was set stays visible one more period.
      if (msg->param1 == blinkSerial && selStart == selEnd) {
        style ^= TEXTW_CURSORVISIBLE;
        Invalidate(&caretRect, 1);
      }
      (void)PostMessage(this, UIM_TEXT_BLINK, blinkSerial, 0, TEXTW_BLINK_MS);
      return 1;
    case UIM_MOUSEWHEEL: {
      const auto notches = static_cast<i32>(static_cast<std::intptr_t>(msg->param2));
      const i32 updated = std::clamp(firstLine - notches, 0, GetLineCount() - 1);
      if (updated != firstLine) {
        firstLine = updated;
        NotifyTarget(UIM_TEXT_CARETMOVE);
        UpdateCaretRect();
        UpdateScrollBars();
        Invalidate(nullptr, 1);
      }
      return 1;
    }
    case UIM_DIALOG_OPEN: {
      hScroll = hScrollId ? ObjectCast<CUIScroll>(FindControl(hScrollId)) : nullptr;
      vScroll = vScrollId ? ObjectCast<CUIScroll>(FindControl(vScrollId)) : nullptr;
      if (hScroll) hScroll->ModifyStyle(SBS_AUTOMOVE | SBS_AUTODISABLE, 0, 1);
      if (vScroll) vScroll->ModifyStyle(SBS_AUTOMOVE | SBS_AUTODISABLE, 0, 1);
      UpdateScrollBars();
      break;
    }
    case UIM_TEXT_SPINSTEP:
      if (style & TEXTW_NUMBER) {
        const i32 value = ApplyNumberLimits();
        const auto step = static_cast<i32>(static_cast<std::intptr_t>(msg->param1));
        const i64 next = std::clamp<i64>(i64{value} + step, minNumber, maxNumber);
        char digits[16];
        FastFormat(digits, sizeof digits, "%d", static_cast<i32>(next));
        (void)SetText(digits, 1);
        return 1;
      }
      break;
    case UIM_SCROLL_PAGE:
    case UIM_SCROLL_STEP:
    case UIM_SCROLL_DRAG:
    case UIM_SCROLL_RELEASE: {
      const auto position = static_cast<i32>(static_cast<i16>(msg->param1 & 0xFFFF));
      const std::uintptr_t sender = msg->sender;
      if (hScroll && sender == WindowAddress(hScroll)) {
        scrollX = std::max(0, position);
      } else if (vScroll && sender == WindowAddress(vScroll)) {
        firstLine = std::clamp(position, 0, GetLineCount() - 1);
        NotifyTarget(UIM_TEXT_CARETMOVE);
      } else {
        break;
      }
      UpdateCaretRect();
      Invalidate(nullptr, 1);
      return 1;
    }
    default: break;
  }
  return CUIControl::OnMessage(msg);
}

void CUITextW::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  const bool ctrl = UIKeyHeld(this, VKEY_CONTROL);
  const bool shift = UIKeyHeld(this, VKEY_SHIFT);
  const bool editable = (style & TEXTW_EDITABLE) && text;
  const bool hasCursor = (style & TEXTW_CURSOR) && text;
  const bool multilineEditor = (style & TEXTW_MULTILINE) && editable;
  switch (event) {
    case UIM_COMPOSITION_START: {
      composing = true;
      if (auto* keep = reinterpret_cast<i32*>((key << 16) | code)) *keep = 1;
      UpdateCaretRect();
      return;
    }
    case UIM_COMPOSITION_END: composing = false; return;
    case UIM_SETFOCUS:
      if (style & TEXTW_CURSOR) {
        StartBlink();
        NotifyTarget(UIM_TEXT_FOCUS);
      }
      return;
    case UIM_KILLFOCUS:
      if ((style & TEXTW_SELECTION) && text) {
        caret = 0;
        SetSelection(0, 0);
      }
      style &= ~TEXTW_CURSORVISIBLE;
      caretRect = TWinRect{};
      wordSelecting = false;
      Invalidate(nullptr, 1);
      NotifyTarget(UIM_TEXT_KILLFOCUS);
      if (composing && desktop && desktop->GetOSWindow()) {
        (void)desktop->GetOSWindow()->SetProperty(OSWND_PROP_IMECANCEL, 0);
        composing = false;
      }
      return;
    default: break;
  }
  if (ctrl && (key == VKEY_TAB || (event == UIM_CHAR && code == u'\t'))) return;
  if (event == UIM_KEYUP && key == VKEY_ESCAPE) NotifyTarget(UIM_TEXT_ESCAPE);
  // Enter acts on its press: its release stays here, so a dialog does not
  // press its default button a second time.
  if (event == UIM_KEYUP && key == VKEY_RETURN && hasCursor) return;

  if (event == UIM_CHAR && hasCursor) {
    const auto c = static_cast<char16_t>(code);
    switch (c) {
      case CHAR_UNDO:
        if (editable) (void)Undo();
        return;
      case CHAR_REDO:
        if (editable) (void)Redo();
        return;
      case CHAR_COPY: (void)CopyToClipboard(); return;
      case CHAR_CUT:
        if (editable) (void)CutToClipboard();
        return;
      case CHAR_PASTE:
        if (editable) (void)PasteFromClipboard();
        return;
      case CHAR_SELECT_ALL: SelectAll(); return;
      default: break;
    }
    if (editable && (c == u'\t' || (c > 31 && c != CHAR_DELETE))) {
      if (c == u'\t' && !(style & TEXTW_ALLOWTAB)) {
        CUIControl::OnKey(event, key, code);
        return;
      }
      TypeCharacter(c);
      return;
    }
  }

  if (event == UIM_KEYDOWN && hasCursor) {
    bool navigated = true;
    const bool select = shift && (style & TEXTW_SELECTION);
    auto moveTo = [&](i32 index) {
      if (select) ExtendTo(index);
      else SetCaret(index, 1, 0);
      ScrollToCaret(caret, 1);
    };
    switch (key) {
      case VKEY_RETURN:
        navigated = false;
        if (multilineEditor && !ctrl) {
          const i32 start = selStart;
          if (!ReplaceRange(selStart, selEnd, u"\n", 1, 1)) {
            newUndoRecord = true;
            SetCaret(start + 1, 1, 0);
            ScrollToCaret(caret, 1);
          }
        } else {
          NotifyTarget(UIM_TEXT_ENTER);
        }
        return;
      case VKEY_BACK:
        if (!editable) break;
        DeleteAtCaret(false);
        return;
      case VKEY_DELETE:
        if (!editable) break;
        if (shift) (void)CutToClipboard();
        else DeleteAtCaret(true);
        return;
      case VKEY_INSERT:
        if (ctrl) (void)CopyToClipboard();
        else if (shift && editable) (void)PasteFromClipboard();
        return;
      case VKEY_LEFT:
        if (!select && selStart != selEnd) moveTo(selStart);
        else if (ctrl) moveTo(WordStart(caret));
        else moveTo(std::max(0, caret - 1));
        break;
      case VKEY_RIGHT:
        if (!select && selStart != selEnd) moveTo(selEnd);
        else if (ctrl) moveTo(WordEnd(caret));
        else moveTo(std::min(length, caret + 1));
        break;
      case VKEY_UP:
      case VKEY_DOWN:
        if (!multilineEditor) NotifyTarget(key == VKEY_UP ? UIM_TEXT_UPKEY : UIM_TEXT_DOWNKEY);
        MoveCaretVertically(key == VKEY_UP ? -1 : 1, select);
        break;
      case VKEY_PRIOR:
      case VKEY_NEXT:
        MoveCaretVertically(key == VKEY_PRIOR ? -VisibleLines() : VisibleLines(), select);
        break;
      case VKEY_HOME: moveTo(ctrl ? 0 : GetLineStart(LineOf(caret))); break;
      case VKEY_END: moveTo(ctrl ? length : LineEnd(LineOf(caret))); break;
      default: navigated = false; break;
    }
    if (navigated) {
      newUndoRecord = true;
      return;
    }
  }
  CUIControl::OnKey(event, key, code);
}

void CUITextW::OnMouse(u32 event, const TWinPoint* point) {
  if (style & UIS_DISABLED) {
    if (desktop && desktop->GetCapture() == this && (event == UIM_LBUTTONUP || event == MOUSE_CAPTURE_LOST)) {
      desktop->SetCapture(nullptr);
    }
    CUIControl::OnMouse(event, point);
    return;
  }
  const bool hasCursor = (style & TEXTW_CURSOR) && text && desktop;
  if (!hasCursor || !point) {
    CUIControl::OnMouse(event, point);
    return;
  }
  const TWinPoint local{static_cast<i16>(point->x - rect.left), static_cast<i16>(point->y - rect.top)};
  const bool inside = rect.Contains(point->x, point->y);
  const bool select = (style & TEXTW_SELECTION) && UIKeyHeld(this, VKEY_SHIFT);
  auto wordAround = [&](i32 index, i32* start, i32* end) {
    *start = index;
    *end = index;
    while (*start > 0 && !IsWordBreak(text[*start - 1])) --*start;
    while (*end < length && !IsWordBreak(text[*end])) ++*end;
  };
  switch (event) {
    case UIM_LBUTTONDOWN:
      if (inside) {
        if (!HasFocus()) {
          previousFocus = desktop->GetFocus();
          desktop->SetFocus(this);
        }
        const i32 index = CharFromPoint(local, nullptr);
        if (select) ExtendTo(index);
        else SetCaret(index, 1, 0);
        ScrollToCaret(caret, 1);
        newUndoRecord = true;
        desktop->SetCapture(this);
        wordSelecting = false;
      } else if (HasFocus() && desktop->GetCapture() == this) {
        desktop->SetCapture(nullptr);
        desktop->SetFocus(previousFocus);
      }
      break;
    case UIM_MOUSEMOVE:
      if (desktop->GetCapture() == this) {
        const i32 index = CharFromPoint(local, nullptr);
        if (wordSelecting) {
          i32 anchorStart = 0;
          i32 anchorEnd = 0;
          i32 start = 0;
          i32 end = 0;
          wordAround(wordAnchor, &anchorStart, &anchorEnd);
          wordAround(index, &start, &end);
          if (index < anchorStart) {
            SetCaret(start, 1, 0);
            SetSelection(start, anchorEnd);
          } else {
            SetCaret(std::max(end, anchorEnd), 1, 0);
            SetSelection(anchorStart, std::max(end, anchorEnd));
          }
        } else if (style & TEXTW_SELECTION) {
          ExtendTo(index);
        } else {
          SetCaret(index, 1, 0);
        }
        ScrollToCaret(caret, 1);
      }
      break;
    case UIM_LBUTTONUP:
      if (desktop->GetCapture() == this) desktop->SetCapture(nullptr);
      wordSelecting = false;
      break;
    case UIM_LBUTTONDBLCLK:
      if (inside && (style & TEXTW_SELECTION)) {
        const i32 index = CharFromPoint(local, nullptr);
        i32 start = 0;
        i32 end = 0;
        wordAround(index, &start, &end);
        SetCaret(end, 1, 0);
        SetSelection(start, end);
        wordSelecting = true;
        wordAnchor = index;
        desktop->SetCapture(this);
      }
      break;
    default: break;
  }
  CUIControl::OnMouse(event, point);
}
