/*
 * Presents a text field, a drop button and a list as one control by keeping them in a separate
 * dialog laid over the control's own rect. CreateParts or AdoptParts has to supply the parts
 * before the list can open or a selection can be set. The dialog receives mouse and key input and
 * turns it into ShowList and SetCurSel calls on its owner, which posts notices to its target.
 * Opening makes the dialog a modal child of the desktop, and closing hands back the saved modal
 * window and focus. PlaceDropDown derives the geometry from rect, isOpen and listHeight, so these
 * must be up to date before it runs.
 */
#include "zovm/ui/CUIComboBox.h"

#include <algorithm>

#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr u32 COMBO_LIST_STYLE = 0x22b0033 | LS_NOFOCUS;
constexpr u32 COMBO_UNDO_BYTES = 2048;

// A missing or hidden window is never hit, so callers can pass a null drop button and need not
// check whether CBS_NOLIST has hidden it.
bool Inside(const CWindow* window, const TWinPoint& point) {
  if (!window || !(window->GetStyle() & WS_VISIBLE)) return false;
  TWinRect r;
  window->GetRect(&r);
  return r.Contains(point.x, point.y);
}

}  // namespace

CUIComboBox::CUIComboBox(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle, newId, newTargetId) {}

CUIComboBox::~CUIComboBox() {
  // The desktop's modal window is still the dialog deleted below, so the earlier one must go back
  // first.
  if (isOpen && desktop) {
    desktop->SetModal(savedModal);
    isOpen = false;
  }
  // Tests dropDownAlive because dropDown keeps its old address even when the dialog was destroyed
  // before the combo box.
  if (dropDownAlive) delete dropDownAlive;
}

TErrorId CUIComboBox::CreateParts(CGlyphFont* newFont, const CBitmap* buttonStrip, i32 newListHeight) {
  if (!newFont || dropDown) return ERR_BADPARAMS;
  font = newFont;
  listHeight = std::max(0, newListHeight);
  dropDown = MakeWindow<CUIComboDlg>(parent, &rect, this);
  dropDownAlive = dropDown;
  dropDown->SetSelfRef(&dropDownAlive);
  const u32 editBits = (style & CBS_EDIT) ? TEXTW_EDIT : 0;
  textField = MakeWindow<CUITextW>(dropDown, &rect, 0x33u | editBits, COMBO_TEXT_ID, controlId);
  // The field works on the combo box's own array, so that array must outlive it. The destructor
  // body deletes the dialog before the members end.
  if (TErrorId err = textField->Attach(text.data(), COMBO_TEXT_CHARS, font, nullptr, COMBO_UNDO_BYTES)) return err;
  if (buttonStrip) {
    dropButton = MakeWindow<CUIButton>(dropDown, &rect, WS_VISIBLE | WS_TRANSPARENT, COMBO_BUTTON_ID, controlId);
    // The letters map the five button states to columns 0, 0, 1, 1, 2, so the strip is cut into
    // three: 48 pixels wide gives frames of 16.
    if (TErrorId err = dropButton->SetBitmap(buttonStrip, -1, -1, "AABBC", 1)) return err;
  }
  float metrics[GLYPH_METRIC_COUNT] = {};
  font->GetMetrics(metrics);
  // The sum is cut to whole pixels before one is added: 11.6 + 3.2 becomes 14, then 15. The lower
  // bound keeps a row at least 1 pixel high.
  const auto rowHeight = static_cast<i16>(std::max(1, static_cast<i32>(metrics[0] + metrics[4]) + 1));
  // The list starts hidden; PlaceDropDown sets WS_VISIBLE on it when the combo box is open.
  list = MakeWindow<CUISList>(dropDown, &rect, COMBO_LIST_STYLE & ~WS_VISIBLE, COMBO_LIST_ID, controlId,
                              COMBO_SCROLL_ID, static_cast<i16>(rect.Width()), rowHeight);
  list->SetFonts(font, nullptr);
  list->SetCallbacks(UIListDrawItemIconLeft, UIListMeasureItemIconLeft);
  list->SetOffsets(0, 0);
  list->SetBackground(0x202020);
  list->ModifyStyle(0, WS_TRANSPARENT, 0);
  for (i32 state = LIST_STATE_SELECTED; state < LIST_STATES; ++state) list->SetStateColors(state, 0xFFFFFF, 0x000000);
  for (i32 state = 0; state < LIST_STATE_SELECTED; ++state) list->SetStateColors(state, 0xE0E0E0, LIST_NO_BACKGROUND);
  // The colours of the current item are set after both loops so that the loops cannot overwrite
  // them.
  list->SetStateColors(LIST_STATE_CURRENT, 0xFFFFFF, 0x404080);
  list->SetStateColors(LIST_STATE_CURRENT | LIST_STATE_HOT, 0xFFFFFF, 0x404080);
  const u8 white[3] = {0xE0, 0xE0, 0xE0};
  textField->SetColors(white, nullptr, nullptr);
  // The style was stored before the parts existed, so it is applied once more to carry its
  // visible, edit, disabled and inactive bits over to them.
  SetStyle(style, 0);
  PlaceDropDown();
  dropDown->Open();
  return nullptr;
}

TErrorId CUIComboBox::AdoptParts(CUIComboDlg* parts, CUITextW* newText, CUIButton* newButton, CUISList* newList,
                                 CGlyphFont* newFont, i32 newListHeight) {
  // Only the button may be null, since the code that uses dropButton copes without one.
  if (!newFont || !parts || !newText || !newList || dropDown) return ERR_BADPARAMS;
  font = newFont;
  listHeight = std::max(0, newListHeight);
  dropDown = parts;
  dropDownAlive = dropDown;
  dropDown->SetSelfRef(&dropDownAlive);
  textField = newText;
  dropButton = newButton;
  list = newList;
  // Has to be set before PlaceDropDown runs, or the built-in layout would replace the positions
  // the parts came with.
  adoptedParts = true;
  if (TErrorId err = textField->Attach(text.data(), COMBO_TEXT_CHARS, font, nullptr, COMBO_UNDO_BYTES)) return err;
  SetStyle(style, 0);
  PlaceDropDown();
  dropDown->Open();
  return nullptr;
}

TErrorId CUIComboBox::AddItem(const char* itemText, u32 itemData) {
  if (!list) return ERR_BADPARAMS;
  return list->AddItem(itemText, nullptr, itemData, 0, -1, 1);
}

bool CUIComboBox::IsPart(const CWindow* window) const {
  // The null test matters: without a drop button, a null window would equal dropButton and pass
  // for a part.
  return window && (window == this || window == dropDown || window == textField || window == list ||
                    window == dropButton);
}

void CUIComboBox::PlaceDropDown() {
  if (!dropDown) return;
  TWinRect whole = rect;
  // Edges are inclusive, so a row ending at 119 with a listHeight of 80 gives a bottom of 199,
  // exactly 80 pixels more.
  if (isOpen) whole.bottom = static_cast<i16>(whole.bottom + listHeight);
  if (adoptedParts) {
    // The parts keep their layout and follow the row.
    TWinRect was;
    // Read before the dialog is moved, as the old position is what tells how far the row has
    // travelled.
    dropDown->GetRect(&was);
    const i32 dx = rect.left - was.left;
    const i32 dy = rect.top - was.top;
    // The qualified call bypasses the override in CUIComboDlg. Children are left alone here
    // because the loop below shifts them, and it does nothing when only the open state changed.
    dropDown->CWindow::SetRect(whole, 1, 0);
    for (CWindow* part = dropDown->GetFirstChild(); part && (dx || dy); part = part->GetNextSibling()) {
      TWinRect r;
      part->GetRect(&r);
      part->SetRect(WinRectOffset(r, dx, dy), 1, 1);
    }
    list->ModifyStyle(isOpen ? WS_VISIBLE : 0, isOpen ? 0 : WS_VISIBLE, 1);
    if (CWindow* owner = dropDown->GetParent()) owner->BringChildToFront(dropDown, 1);
    Invalidate(nullptr, 1);
    return;
  }
  dropDown->CWindow::SetRect(whole, 1, 0);
  const i16 dropWidth = dropButton ? dropButton->GetFrameWidth() : 0;
  if (dropButton) {
    // Centres the frame in the row: a row from 100 to 119 and a frame 16 high give a top of 102
    // and a bottom of 117.
    const i16 top = static_cast<i16>(rect.top + (rect.Height() - dropButton->GetFrameHeight()) / 2);
    dropButton->SetRect(TWinRect{static_cast<i16>(rect.right - dropWidth + 1), top, rect.right,
                                 static_cast<i16>(top + dropButton->GetFrameHeight() - 1)},
                        1, 1);
  }
  const i32 lineHeight = textField->GetLineHeight();
  // A line taller than the row starts at the row's top instead of above it.
  const auto textTop = static_cast<i16>(rect.top + std::max(0, (rect.Height() - lineHeight) / 2));
  textField->SetRect(TWinRect{static_cast<i16>(rect.left + 3), textTop, static_cast<i16>(rect.right - dropWidth - 3),
                              static_cast<i16>(textTop + lineHeight - 1)},
                     1, 1);
  // With the row ending at 119 and a listHeight of 80 the list covers 120 to 199, ending level
  // with the open dialog. The minimum of 1 keeps the rect from turning inside out when listHeight
  // is 0.
  list->SetRect(TWinRect{rect.left, static_cast<i16>(rect.bottom + 1), rect.right,
                         static_cast<i16>(rect.bottom + std::max(1, listHeight))},
                1, 1);
  list->ModifyStyle(isOpen ? WS_VISIBLE : 0, isOpen ? 0 : WS_VISIBLE, 1);
  if (CWindow* owner = dropDown->GetParent()) owner->BringChildToFront(dropDown, 1);
  Invalidate(nullptr, 1);
}

// The list may have become shorter since current was stored, so an index past its end reads as no
// selection.
i32 CUIComboBox::GetCurSel() const { return list && current < list->GetCount() ? current : -1; }

void CUIComboBox::SetCurSel(i32 index, i32 notify) {
  if (!list) return;
  list->Select(-1, 0, 0, 1);
  // An index outside the list, such as -1 or the item count, clears the selection and empties the
  // text.
  if (index >= 0 && index < list->GetCount()) {
    current = index;
    list->Select(index, 1, 0, 1);
    list->SetCurrent(index, 0, 1);
    list->EnsureVisible(index, 0, 1);
    (void)textField->SetText(list->GetItem(index)->text, 1);
  } else {
    current = -1;
    list->SetCurrent(-1, 0, 1);
    (void)textField->SetText("", 1);
  }
  // Posted even if the same item is chosen again. No selection travels as -1 widened to an
  // unsigned value, so a receiver has to cast it back to a signed one.
  if (notify) Notify(targetId, UIM_COMBO_SELCHANGE, static_cast<std::uintptr_t>(current), 0, 0);
}

void CUIComboBox::ShowList(i32 open) {
  const bool wanted = open != 0;
  // The test for an unchanged state protects the saved windows: a second opening would store the
  // dialog itself as savedModal, and closing would then leave it modal.
  if ((style & UIS_DISABLED) || !dropDown || !desktop || wanted == isOpen) return;
  if (wanted && (style & CBS_NOLIST)) return;
  if (wanted) {
    if (style & CBS_AUTOSIZE) {
      const i32 row = list->GetItemHeight() + 2;
      TWinRect screen;
      desktop->GetRect(&screen);
      // Counts the rows that fit below the control, but at least 2. With the desktop ending at
      // 599, the row at 399 and items 18 high, row is 20 and room is 10, so 4 items give a height
      // of 80 and 30 items give 200.
      const i32 room = std::max(2, (screen.bottom - rect.bottom) / row);
      listHeight = std::max(std::min(list->GetCount(), room) * row, textField->GetLineHeight() + 8);
    }
    savedModal = desktop->GetModal();
    savedFocus = desktop->GetFocus();
    isOpen = true;
    // Changing the parent first makes PlaceDropDown raise the dialog among the desktop's children,
    // not among its former siblings.
    dropDown->SetParent(desktop, 1);
    desktop->SetModal(dropDown);
    if (!(style & CBS_NOFOCUS)) desktop->SetFocus(list);
    PlaceDropDown();
    list->SetItemCount(list->GetCount(), 1);
    if (current >= 0) list->EnsureVisible(current, 0, 1);
  } else {
    // Cleared before PlaceDropDown, which then shrinks the dialog to the row and hides the list.
    isOpen = false;
    if (!(style & CBS_NOFOCUS)) desktop->SetFocus(savedFocus);
    desktop->SetModal(savedModal);
    dropDown->SetParent(parent, 1);
    PlaceDropDown();
  }
  if (parent) parent->Invalidate(nullptr, 1);
}

void CUIComboBox::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  CUIControl::SetRect(newRect, invalidate, moveChildren);
  // Both setup methods assign list last, so once it is set the text field and the dialog are there
  // for the layout too.
  if (list) PlaceDropDown();
}

void CUIComboBox::SetStyle(u32 newStyle, i32 redraw) {
  if (dropButton) {
    if (newStyle & CBS_NOLIST) dropButton->ModifyStyle(0, WS_VISIBLE, redraw);
    else dropButton->ModifyStyle(WS_VISIBLE | UIS_INACTIVE, 0, redraw);
    if (newStyle & UIS_DISABLED) dropButton->ModifyStyle(UIS_DISABLED, 0, redraw);
    else dropButton->ModifyStyle(0, UIS_DISABLED, redraw);
  }
  if (textField) {
    if (newStyle & CBS_EDIT) textField->ModifyStyle(TEXTW_EDIT, 0, redraw);
    else textField->ModifyStyle(0, TEXTW_EDIT, redraw);
    if (newStyle & UIS_INACTIVE) textField->ModifyStyle(UIS_INACTIVE, 0, redraw);
    else textField->ModifyStyle(0, UIS_INACTIVE, redraw);
  }
  // The dialog is a sibling and not a child, so showing or hiding the combo box has to be passed
  // on explicitly.
  if (dropDown) dropDown->ModifyStyle(newStyle & WS_VISIBLE, ~newStyle & WS_VISIBLE, redraw);
  // Closes while the old style is still stored, so ShowList judges the focus by the same
  // CBS_NOFOCUS bit as when it opened.
  if ((newStyle & (CBS_NOLIST | UIS_INACTIVE)) && isOpen) ShowList(0);
  CUIControl::SetStyle(newStyle, redraw);
}

i32 CUIComboBox::OnMessage(TMessage* msg) {
  if (msg->id == UIM_DIALOG_OPEN && dropDown) {
    PlaceDropDown();
    dropDown->Open();
  }
  return CUIControl::OnMessage(msg);
}

void CUIComboBox::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  const u32 plain = event & ~UI_PASSED_UP;
  const bool ctrl = UIKeyHeld(this, VKEY_CONTROL);
  if (plain == UIM_KEYUP && key == VKEY_TAB && !ctrl && desktop && IsPart(desktop->GetFocus())) {
    // Sent at once, with the key in the upper bits of param1. FindTarget falls back to the parent
    // if no child or sibling carries that id.
    Notify(parent ? parent->GetId() : 0, UIM_KEYUP, std::uintptr_t{VKEY_TAB} << 16, 0, NOTIFY_SEND);
    return;
  }
  // Compares the raw event, so a focus event passed up from another window goes to the base class
  // and does not move the focus again.
  if (event == UIM_SETFOCUS && textField && desktop) {
    desktop->SetFocus(textField);
    return;
  }
  CUIControl::OnKey(event, key, code);
}

// --- The drop-down dialog ----------------------------------------------------

CUIComboBox::CUIComboDlg::CUIComboDlg(CWindow* newParent, const TWinRect* newRect, CUIComboBox* owner)
    : CUIDialog(newParent, newRect, WS_VISIBLE | WS_TRANSPARENT), combo(owner) {}

void CUIComboBox::CUIComboDlg::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  (void)newRect;
  (void)moveChildren;
  // It follows the combo box, never a layout of its own.
  TWinRect whole = combo->rect;
  if (combo->isOpen) whole.bottom = static_cast<i16>(whole.bottom + combo->listHeight);
  CWindow::SetRect(whole, invalidate, 0);
}

i32 CUIComboBox::CUIComboDlg::OnMessage(TMessage* msg) {
  const bool active = !(combo->style & (UIS_INACTIVE | UIS_DISABLED));
  switch (msg->id) {
    // A non-zero answer stops UILayoutChildren from shifting the dialog; it moves when the combo
    // box's own SetRect calls PlaceDropDown.
    case UIM_PARENT_MOVING: return 1;
    case UIM_TEXT_CHANGED:
      if (active) combo->Notify(combo->targetId, UIM_COMBO_TEXTCHANGED, 0, 0, 0);
      return 0;
    case UIM_TEXT_ENTER:
      if (active) combo->Notify(combo->targetId, UIM_COMBO_ENTER, 0, 0, 0);
      return 0;
    default: return CUIDialog::OnMessage(msg);
  }
}

void CUIComboBox::CUIComboDlg::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  const u32 plain = event & ~UI_PASSED_UP;
  CUISList* items = combo->list;
  if (plain == UIM_KEYDOWN && combo->isOpen) {
    if (key == VKEY_RETURN || key == VKEY_SPACE) {
      combo->SetCurSel(items->GetCurrent(), 1);
      combo->ShowList(0);
      return;
    }
    if (key == VKEY_UP || key == VKEY_DOWN) {
      // Takes over the list's current item but leaves the list open, so each arrow press posts a
      // selection notice.
      combo->SetCurSel(items->GetCurrent(), 1);
      return;
    }
  }
  if (plain == UIM_KEYUP && key == VKEY_ESCAPE && combo->isOpen) {
    // Escape closes without going back: an item already taken with the arrow keys stays selected.
    combo->ShowList(0);
    return;
  }
  if (plain == UIM_KEYUP && key == VKEY_TAB) {
    combo->OnKey(event, key, code);
    return;
  }
}

void CUIComboBox::CUIComboDlg::OnMouse(u32 event, const TWinPoint* point) {
  if (!point) return;
  const u32 plain = event & ~UI_PASSED_UP;
  CUISList* items = combo->list;
  const bool overList = combo->isOpen && Inside(items, *point);
  switch (plain) {
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONDBLCLK: {
      if (combo->isOpen) {
        // The list's scroll parts (scroll bar, its arrows and track) keep it open.
        for (CWindow* part = GetFirstChild(); part; part = part->GetNextSibling()) {
          const u32 partId = part->GetId();
          if ((partId == COMBO_SCROLL_ID || partId == 4 || partId == 5 || partId == 9) && Inside(part, *point)) {
            // Remembered until the button is released, since that release would otherwise pick an
            // item or close the list.
            scrollPress = true;
            return;
          }
        }
      }
      const bool onButton = Inside(combo->dropButton, *point);
      const bool onText = Inside(combo->textField, *point) && !(combo->textField->GetStyle() & TEXTW_EDITABLE);
      if (onButton || onText) {
        const bool opening = !combo->isOpen;
        combo->ShowList(opening ? 1 : 0);
        // ShowList may refuse to open, so the result is checked. The flag keeps the release of
        // this same click from closing the list again.
        openedByPress = opening && combo->isOpen;
        if (!(combo->style & CBS_NOFOCUS) && !combo->isOpen && desktop) desktop->SetFocus(combo->textField);
      } else if (combo->isOpen && !overList) {
        combo->ShowList(0);
      }
      break;
    }
    case UIM_MOUSEMOVE:
      if (overList) {
        const i32 item = items->ItemFromPoint(*point, nullptr);
        if (item >= 0) items->SetCurrent(item, 1, 1);
      }
      break;
    case UIM_LBUTTONUP:
      // Checked first, because a scroll drag can end above an item and must not select it.
      if (scrollPress) {
        scrollPress = false;
      } else if (overList) {
        combo->SetCurSel(items->GetCurrent(), 1);
        combo->ShowList(0);
      } else if (openedByPress) {
        openedByPress = false;
      } else if (combo->isOpen) {
        combo->ShowList(0);
      }
      break;
    default: break;
  }
}
