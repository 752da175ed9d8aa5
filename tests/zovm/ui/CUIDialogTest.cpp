/*
 * Drives a dialog and a combo box with synthetic keys and mouse events on a headless desktop, then
 * checks focus, the modal window, rects, selection and the notices sent to the owner. Two scenes
 * do the setup: one builds a dialog with two buttons and two text fields, the other a combo box
 * with three items. A scene's constructor creates the controls and runs an idle pass, so a test
 * starts from a settled desktop and then plays input or calls the controls directly. The order in
 * which the dialog's controls are made matters, because Tab follows it.
 */
#include "zovm/ui/CUIDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/zovm/ui/TextTestSupport.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr u32 OK_ID = 1;
constexpr u32 CANCEL_ID = 2;

// A dialog that keeps the commands its buttons send it.
class CNoteDialog : public CUIDialog {
 public:
  using CUIDialog::CUIDialog;
  // Notes a command before passing it on, so the base class still handles the message as usual.
  i32 OnMessage(TMessage* msg) override {
    if (msg->id == UIM_COMMAND) commands.push_back(TNote{msg->id, static_cast<std::intptr_t>(msg->param1), 0});
    return CUIDialog::OnMessage(msg);
  }
  TNotes commands;
};

// A dialog (20, 10)-(119, 79) on the owner with OK and Cancel buttons whose
// commands go to the dialog, and two text fields with TABSTOP.
struct TDialogScene : TKeyScene {
  // Modal by default; the sizing and layout tests pass 0 to get the same dialog without DLG_MODAL.
  explicit TDialogScene(u32 style = DLG_MODAL) : font(MakeMonoFont()) {
    owner->id = 50;
    const TWinRect where{20, 10, 119, 79};
    dialog = MakeWindow<CNoteDialog>(owner, &where, style | WS_VISIBLE);
    const TWinRect okRect{30, 60, 59, 69};
    const TWinRect cancelRect{70, 60, 99, 69};
    // Creation order is OK, Cancel, field 0, field 1. The Tab test expects exactly this ring, with
    // Cancel left out because it lacks UIS_TABSTOP.
    ok = MakeWindow<CUIButton>(dialog, &okRect, WS_VISIBLE | UIS_TABSTOP, OK_ID, 0);
    cancel = MakeWindow<CUIButton>(dialog, &cancelRect, WS_VISIBLE, CANCEL_ID, 0);
    for (i32 i = 0; i < 2; ++i) {
      const TWinRect r{30, static_cast<i16>(20 + 15 * i), 99, static_cast<i16>(29 + 15 * i)};
      // The ids are 10 and 11. Tests pass 10 as the first argument of SetIds, which gives field 0
      // the focus when the dialog opens.
      fields[i] = MakeWindow<CUITextW>(dialog, &r, TEXTW_EDIT | WS_VISIBLE | UIS_TABSTOP, 10 + i, 0);
      EXPECT_EQ(fields[i]->Attach(buffers[i], 32, font.get(), nullptr, 0), nullptr);
    }
    Idle();
  }
  TNotes Commands() const { return dialog->commands; }

  // The scene owns the font; the fields are handed the bare pointer from get().
  std::unique_ptr<CAAFont> font;
  char16_t buffers[2][32] = {};
  CNoteDialog* dialog = nullptr;
  CUIButton* ok = nullptr;
  CUIButton* cancel = nullptr;
  CUITextW* fields[2] = {};
};

TEST(CUIDialog, EnterAndEscapePressTheDefaultAndCancelButtons) {
  struct Case {
    const char* name;
    u32 cancelId, defaultId;
    std::u16string keys;
    TNotes want;
  };
  // In each case the keys go to field 0, which has the focus after opening. An id of 0 means there
  // is no such button, so Escape sends nothing in the first case. The last case types text first
  // and still expects a single command from Enter.
  const Case cases[] = {
      {"escape without a cancel id", 0, OK_ID, u"{Esc}", {}},
      {"escape presses cancel", CANCEL_ID, OK_ID, u"{Esc}", {{UIM_COMMAND, CANCEL_ID, 0}}},
      {"enter presses the default", CANCEL_ID, OK_ID, u"{Enter}", {{UIM_COMMAND, OK_ID, 0}}},
      {"enter in a text field presses it once", CANCEL_ID, OK_ID, u"ab{Enter}", {{UIM_COMMAND, OK_ID, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDialogScene s;
    s.dialog->SetIds(10, c.cancelId, c.defaultId);
    s.dialog->Open();
    s.Idle();
    EXPECT_EQ(s.desktop->GetFocus(), s.fields[0]);
    EXPECT_EQ(s.desktop->GetModal(), s.dialog);
    // Drops whatever arrived during opening, so the comparison covers the played keys alone.
    s.dialog->commands.clear();
    s.Play(c.keys);
    EXPECT_EQ(s.Commands(), c.want);
  }
}

TEST(CUIDialog, TabMovesAlongTheTabStopsInCreationOrder) {
  TDialogScene s;
  s.dialog->SetIds(10, 0, 0);
  s.dialog->Open();
  s.Idle();
  std::vector<CWindow*> seen;
  // There are three tab stops, so the fourth Tab shows that the walk goes round: field 1, OK,
  // field 0, field 1 again.
  for (i32 i = 0; i < 4; ++i) {
    s.Play(u"{Tab}");
    seen.push_back(s.desktop->GetFocus());
  }
  // Cancel has no TABSTOP; OK was made first.
  EXPECT_EQ(seen, (std::vector<CWindow*>{s.fields[1], s.ok, s.fields[0], s.fields[1]}));
  // Shift does not turn Tab around.
  s.Play(u"{S-Tab}");
  // Focus was on field 1, so going forward wraps to OK; going backward would have given field 0.
  EXPECT_EQ(s.desktop->GetFocus(), s.ok);
  // A hidden tab stop is passed by.
  s.fields[1]->ModifyStyle(0, WS_VISIBLE, 0);
  // From OK the first Tab lands on field 0. The second passes the hidden field 1 and wraps to OK.
  s.Play(u"{Tab}{Tab}");
  EXPECT_EQ(s.desktop->GetFocus(), s.ok);
  // Typing after a Tab replaces the field's text, selected on arrival.
  s.Play(u"{Tab}abc{Tab}{Tab}x");
  // The first Tab enters field 0, where abc is typed. The next two go to OK and back to field 0,
  // which selects abc, so x replaces it instead of giving abcx.
  EXPECT_EQ(std::u16string(s.fields[0]->GetTextW()), u"x");
}

TEST(CUIDialog, ClosingTheTopModalDialogReturnsToTheOneBelow) {
  TDialogScene s;
  s.dialog->Open();
  const TWinRect topRect{40, 20, 90, 60};
  auto* top = MakeWindow<CUIDialog>(s.owner, &topRect, DLG_MODAL | WS_VISIBLE);
  // The dialog sets this pointer to null when it is deleted. Close deletes it, so after that call
  // the test looks at alive and no longer follows top.
  CUIDialog* alive = top;
  top->SetSelfRef(&alive);
  top->Open();
  EXPECT_EQ(s.desktop->GetModal(), top);
  EXPECT_EQ(top->Close(7), 0);
  EXPECT_EQ(alive, nullptr);
  EXPECT_EQ(s.desktop->GetModal(), s.dialog);
  // The value given to Close travels to the parent as the first parameter of the closing notice.
  EXPECT_EQ(s.owner->Only({UIM_DIALOG_CLOSING}), (TNotes{{UIM_DIALOG_CLOSING, 7, 0}}));
}

TEST(CUIDialog, ParentCanRefuseTheClose) {
  TDialogScene s;
  s.dialog->Open();
  // A parent that answers non-zero keeps the dialog open.
  struct CRefusing : COwnerWindow {
    using COwnerWindow::COwnerWindow;
    // Answers 5 rather than 1, so the test can tell that Close returns the parent's own answer and
    // not just a flag.
    i32 OnMessage(TMessage* msg) override { return msg->id == UIM_DIALOG_CLOSING ? 5 : 0; }
  };
  auto* refusing = MakeWindow<CRefusing>(s.desktop, TWinRect{0, 0, 10, 10});
  const TWinRect r{1, 1, 5, 5};
  auto* child = MakeWindow<CUIDialog>(refusing, &r, WS_VISIBLE);
  EXPECT_EQ(child->Close(1), 5);
  // Still the first child, so the refused close did not delete the dialog.
  EXPECT_EQ(refusing->GetFirstChild(), child);
}

TEST(CUIDialog, SizingAreasMoveAndResizeWithinLimits) {
  struct Step {
    u32 id;
    i16 x, y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    TWinRect want;
  };
  // The dialog starts at (20, 10)-(119, 79), 100 wide, and its width may run from 50 to 120.
  // Dragging from 118 to 190 asks for a right edge of 191 but stops at 20 + 120 - 1 = 139. Moving
  // back to 128 must give 119 + 10 = 129; if the drag had been counted on from 190, the edge would
  // fall to 139 - 62 = 77. On the left the stop is 119 - 50 + 1 = 70.
  const Case cases[] = {
      {"bottom-right corner grows", {{UIM_LBUTTONDOWN, 118, 78}, {UIM_MOUSEMOVE, 128, 83}, {UIM_LBUTTONUP, 128, 83}},
       {20, 10, 129, 84}},
      {"stops at the maximum width",
       {{UIM_LBUTTONDOWN, 118, 78}, {UIM_MOUSEMOVE, 190, 78}, {UIM_LBUTTONUP, 190, 78}}, {20, 10, 139, 79}},
      {"a move back starts from the stopped edge",
       {{UIM_LBUTTONDOWN, 118, 78}, {UIM_MOUSEMOVE, 190, 78}, {UIM_MOUSEMOVE, 128, 78}, {UIM_LBUTTONUP, 128, 78}},
       {20, 10, 129, 79}},
      {"left edge stops at the minimum width", {{UIM_LBUTTONDOWN, 21, 40}, {UIM_MOUSEMOVE, 110, 40}},
       {70, 10, 119, 79}},
      {"the caption moves the dialog", {{UIM_LBUTTONDOWN, 60, 14}, {UIM_MOUSEMOVE, 70, 24}, {UIM_LBUTTONUP, 70, 24}},
       {30, 20, 129, 89}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDialogScene s(0);
    s.dialog->SetSizeLimits(50, 30, 120, 100);
    s.dialog->SetSizingBorder(3, 8);
    s.dialog->Open();
    for (const Step& st : c.steps) s.Mouse(st.id, st.x, st.y);
    TWinRect got;
    s.dialog->GetRect(&got);
    EXPECT_EQ(got, c.want);
  }
}

TEST(CUIDialog, MovingAndResizingLaysOutTheControls) {
  TDialogScene s(0);
  s.dialog->Open();
  // With this alignment the field takes the whole change in width. OK keeps the default and stays
  // put when only the right edge moves.
  s.fields[1]->SetAlign(TUIAlign{0, 1, 0}, TUIAlign{});
  // Same size, shifted by (10, 10), so each control shifts with the dialog.
  s.dialog->SetRect(TWinRect{30, 20, 129, 89}, 1, 1);
  TWinRect r;
  s.ok->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{40, 70, 69, 79}));  // moved by 10, 10
  // The dialog grows by 30 on the right: field 1 goes from 40-109 to 40-139.
  s.dialog->SetRect(TWinRect{30, 20, 159, 89}, 1, 1);
  s.ok->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{40, 70, 69, 79}));  // kept its place and size
  s.fields[1]->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{40, 45, 139, 54}));  // stretched with the dialog
}

TEST(CUIDialog, GetControlChecksTheClass) {
  TDialogScene s;
  // Both the id and the class have to match; a wrong class or an unknown id gives null, so the
  // caller can use the result as the type it asked for.
  EXPECT_EQ(s.dialog->GetControl(OK_ID, CUIButton::CLASS_ID), s.ok);
  EXPECT_EQ(s.dialog->GetControl(OK_ID, CUITextW::CLASS_ID), nullptr);
  EXPECT_EQ(s.dialog->GetControl(99, CUIButton::CLASS_ID), nullptr);
  s.dialog->ModifyChildStyle(OK_ID, UIS_DISABLED, 0, 0);
  EXPECT_TRUE(s.ok->GetStyle() & UIS_DISABLED);
}

// --- Combo box -------------------------------------------------------------------

// A combo box at (20, 10), 80 wide, a row of 14 and a list of 40 below,
// with the items "alpha", "beta", "gamma". Its notices go to the owner.
struct TComboScene : TKeyScene {
  explicit TComboScene(u32 style = 0) : font(MakeMonoFont()), strip(MakeStrip(3, 1, 10, 12, false)) {
    owner->id = 50;
    const TWinRect where{20, 10, 99, 23};
    // The last argument matches the owner's id set above, which is how the notices find the owner.
    combo = MakeWindow<CUIComboBox>(owner, &where, style | WS_VISIBLE, 30, 50);
    EXPECT_EQ(combo->CreateParts(font.get(), strip.get(), 40), nullptr);
    for (const char* item : {"alpha", "beta", "gamma"}) EXPECT_EQ(combo->AddItem(item, 0), nullptr);
    // The owner holds the focus before a list opens, so a test can check that closing the list
    // gives it back.
    desktop->SetFocus(owner);
    Idle();
    // Adding items and setting the focus may leave notices behind; the tests count from here.
    owner->notes.clear();
  }
  std::u16string Text() const { return combo->GetTextField()->GetTextW(); }
  // Middle of a list item (desktop coordinates) while the list is open.
  TWinPoint ItemPoint(i32 index) const {
    TWinRect r;
    EXPECT_EQ(combo->GetList()->GetItemRect(index, &r), nullptr);
    return TWinPoint{static_cast<i16>((r.left + r.right) / 2), static_cast<i16>((r.top + r.bottom) / 2)};
  }
  // A point 3 pixels inside the button's top left corner.
  TWinPoint ButtonPoint() const {
    TWinRect r;
    combo->GetDropButton()->GetRect(&r);
    return TWinPoint{static_cast<i16>(r.left + 3), static_cast<i16>(r.top + 3)};
  }

  std::unique_ptr<CAAFont> font;
  std::unique_ptr<CBitmap> strip;
  CUIComboBox* combo = nullptr;
};

TEST(CUIComboBox, SetCurSelShowsTheItemOrNothing) {
  struct Case {
    i32 index;
    i32 want;
    std::u16string text;
  };
  // An index past the end, such as 5, and -1 both clear the selection and the text. The notice
  // then carries -1, not the index that was asked for.
  const Case cases[] = {{1, 1, u"beta"}, {5, -1, u""}, {-1, -1, u""}, {2, 2, u"gamma"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TComboScene s;
    // Start with item 0 chosen, so that clearing the selection is a visible change.
    s.combo->SetCurSel(0, 0);
    s.owner->notes.clear();
    s.combo->SetCurSel(c.index, 1);
    s.Idle();
    EXPECT_EQ(s.combo->GetCurSel(), c.want);
    EXPECT_EQ(s.Text(), c.text);
    EXPECT_EQ(s.owner->Only({UIM_COMBO_SELCHANGE}), (TNotes{{UIM_COMBO_SELCHANGE, c.want, 0}}));
    // The list behind the combo box has to agree: one item selected, or none for -1.
    std::vector<i32> selected;
    for (i32 i = 0; i < 3; ++i) {
      if (s.combo->GetList()->IsSelected(i)) selected.push_back(i);
    }
    EXPECT_EQ(selected, c.want >= 0 ? std::vector<i32>{c.want} : std::vector<i32>{});
  }
}

TEST(CUIComboBox, DropButtonOpensAndAReleaseOnAnItemChoosesIt) {
  TComboScene s;
  const TWinPoint button = s.ButtonPoint();
  s.Mouse(UIM_LBUTTONDOWN, button.x, button.y);
  EXPECT_TRUE(s.combo->IsOpen());
  // While open, the dropped-down part is the modal window and the list has the focus, which later
  // lets the keys and outside presses reach it.
  EXPECT_EQ(s.desktop->GetModal(), s.combo->GetDropDown());
  EXPECT_EQ(s.desktop->GetFocus(), s.combo->GetList());
  s.Mouse(UIM_LBUTTONUP, button.x, button.y);
  EXPECT_TRUE(s.combo->IsOpen());  // the release of the opening press
  const TWinPoint item = s.ItemPoint(2);
  s.Mouse(UIM_MOUSEMOVE, item.x, item.y);
  // Moving over an item makes it current without a button press.
  EXPECT_EQ(s.combo->GetList()->GetCurrent(), 2);
  s.Mouse(UIM_LBUTTONDOWN, item.x, item.y);
  s.Mouse(UIM_LBUTTONUP, item.x, item.y);
  EXPECT_FALSE(s.combo->IsOpen());
  EXPECT_EQ(s.combo->GetCurSel(), 2);
  EXPECT_EQ(s.Text(), u"gamma");
  // Looks at the last notice alone, so earlier ones during the hover or the press are allowed.
  EXPECT_EQ(s.owner->Only({UIM_COMBO_SELCHANGE}).back(), (TNote{UIM_COMBO_SELCHANGE, 2, 0}));
  EXPECT_EQ(s.desktop->GetModal(), nullptr);
  EXPECT_EQ(s.desktop->GetFocus(), s.owner);
}

TEST(CUIComboBox, APressOutsideOrEscapeClosesWithoutChoosing) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape);
    TComboScene s;
    s.combo->SetCurSel(1, 0);
    const TWinPoint button = s.ButtonPoint();
    s.Mouse(UIM_LBUTTONDOWN, button.x, button.y);
    s.Mouse(UIM_LBUTTONUP, button.x, button.y);
    ASSERT_TRUE(s.combo->IsOpen());
    if (escape) {
      s.Play(u"{Esc}");
    } else {
      // Right of the combo box, which ends at column 99, and below its list.
      s.Mouse(UIM_LBUTTONDOWN, 180, 90);
      s.Mouse(UIM_LBUTTONUP, 180, 90);
    }
    EXPECT_FALSE(s.combo->IsOpen());
    EXPECT_EQ(s.combo->GetCurSel(), 1);
    EXPECT_EQ(s.desktop->GetModal(), nullptr);
  }
}

TEST(CUIComboBox, KeysChooseInTheOpenList) {
  TComboScene s;
  s.combo->SetCurSel(0, 0);
  s.combo->ShowList(1);
  s.Idle();
  s.Play(u"{Down}{Down}");
  // The arrows choose at once: two steps down from item 0 give 2 while the list is still open.
  // Enter then just closes it.
  EXPECT_EQ(s.combo->GetCurSel(), 2);
  s.Play(u"{Up}{Enter}");
  EXPECT_FALSE(s.combo->IsOpen());
  EXPECT_EQ(s.combo->GetCurSel(), 1);
  EXPECT_EQ(s.Text(), u"beta");
}

TEST(CUIComboBox, EditableFieldReportsTextAndEnter) {
  TComboScene s(CBS_EDIT);
  s.desktop->SetFocus(s.combo);  // the combo box hands the focus to its field
  EXPECT_EQ(s.desktop->GetFocus(), s.combo->GetTextField());
  s.Play(u"zeta{Enter}");
  EXPECT_EQ(s.Text(), u"zeta");
  // One notice for each of the four characters typed; Enter reports separately and once.
  EXPECT_EQ(s.owner->Only({UIM_COMBO_TEXTCHANGED}).size(), 4u);
  EXPECT_EQ(s.owner->Only({UIM_COMBO_ENTER}).size(), 1u);
  // NOLIST hides the drop button and keeps the list shut.
  s.combo->ModifyStyle(CBS_NOLIST, 0, 1);
  s.combo->ShowList(1);
  EXPECT_FALSE(s.combo->IsOpen());
  EXPECT_FALSE(s.combo->GetDropButton()->GetStyle() & WS_VISIBLE);
}

}  // namespace
