/*
 * Drives CUIButton, ParseFrameLetters and the CUIControl base with scripted mouse, time and idle
 * steps and compares states, pixels, rectangles and notices. TButtonScene puts one button on the
 * owner window of the shared control scene; mouse events go in through the scene, and the button's
 * notices come back as notes on the owner, where Only picks out the messages of interest. The
 * tests of the base class build small control trees and look at layout, at messages that travel up
 * to the parent and at how Notify finds its target. Rectangles include their right and bottom
 * edges.
 */
#include "zovm/ui/CUIControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/zovm/ui/ControlTestSupport.h"

namespace {

constexpr u32 BUTTON_ID = 7;

// A 20 x 10 button at (40, 20) on the owner, drawn from a strip of four
// 20 x 10 columns and `rows` check rows.
struct TButtonScene : TControlScene {
  explicit TButtonScene(u32 buttonStyle = WS_VISIBLE, i16 rows = 1) {
    strip = MakeStrip(4, rows, 20, 10, false);
    const TWinRect r{40, 20, 59, 29};
    button = MakeWindow<CUIButton>(owner, &r, buttonStyle, BUTTON_ID, 0);
    // The letters give the columns for normal, hover, held with the mouse outside, held with the
    // mouse inside and disabled, so both held states share column C. Passing -1, -1 picks no key
    // colour, so the whole rectangle takes the mouse.
    EXPECT_EQ(button->SetBitmap(strip.get(), -1, -1, "ABCCD", rows), nullptr);
    Idle();
    owner->notes.clear();
  }
  std::unique_ptr<CBitmap> strip;
  CUIButton* button = nullptr;
};

struct TMouseStep {
  u32 event;
  i16 x;
  i16 y;
};
constexpr i16 IN_X = 45;
constexpr i16 IN_Y = 25;
constexpr i16 OUT_X = 150;
constexpr i16 OUT_Y = 80;
constexpr TMouseStep MOVE_IN{UIM_MOUSEMOVE, IN_X, IN_Y};
constexpr TMouseStep DOWN_IN{UIM_LBUTTONDOWN, IN_X, IN_Y};
constexpr TMouseStep DOUBLE_IN{UIM_LBUTTONDBLCLK, IN_X, IN_Y};
constexpr TMouseStep UP_IN{UIM_LBUTTONUP, IN_X, IN_Y};
constexpr TMouseStep MOVE_OUT{UIM_MOUSEMOVE, OUT_X, OUT_Y};
constexpr TMouseStep UP_OUT{UIM_LBUTTONUP, OUT_X, OUT_Y};

// State 0 is mouse away, 1 mouse over, 3 held with the mouse inside and 2 held with the mouse
// outside. The command belongs to a release in state 3; a release in state 2 goes to 0 without
// one, and a return to the button before the release goes back to 3. A disabled button still
// reports 1 under the mouse but ignores the press.
TEST(CUIButton, MouseSequencesGiveStatesAndCommands) {
  struct Case {
    const char* name;
    u32 style;
    i16 rows;
    std::vector<TMouseStep> steps;
    std::vector<i16> states;  // after each step
    TNotes commands;          // UIM_COMMAND and UIM_DOUBLECLICK
    i16 check;
  };
  const u32 V = WS_VISIBLE;
  // The last number of a command is the check value after the release, so a button that does not
  // toggle sends 0. With three check rows a toggle sends 1, 2 and then 0.
  const TNote cmd0{UIM_COMMAND, BUTTON_ID, 0};
  const Case cases[] = {
      {"hover then leave", V, 1, {MOVE_IN, MOVE_OUT}, {1, 0}, {}, 0},
      {"press and release inside", V, 1, {MOVE_IN, DOWN_IN, UP_IN}, {1, 3, 1}, {cmd0}, 0},
      {"release outside sends nothing", V, 1, {MOVE_IN, DOWN_IN, MOVE_OUT, UP_OUT}, {1, 3, 2, 0}, {}, 0},
      {"back inside before release", V, 1, {MOVE_IN, DOWN_IN, MOVE_OUT, MOVE_IN, UP_IN}, {1, 3, 2, 3, 1}, {cmd0}, 0},
      {"press outside then enter is no press", V, 1, {MOVE_OUT, MOVE_IN, UP_IN}, {0, 1, 1}, {}, 0},
      {"toggle of three cycles",
       V | BS_TOGGLE,
       3,
       {MOVE_IN, DOWN_IN, UP_IN, DOWN_IN, UP_IN, DOWN_IN, UP_IN},
       {1, 3, 1, 3, 1, 3, 1},
       {{UIM_COMMAND, BUTTON_ID, 1}, {UIM_COMMAND, BUTTON_ID, 2}, cmd0},
       0},
      {"tristate switches 0 and 1",
       V | BS_TRISTATE,
       2,
       {MOVE_IN, DOWN_IN, UP_IN, DOWN_IN, UP_IN},
       {1, 3, 1, 3, 1},
       {{UIM_COMMAND, BUTTON_ID, 1}, cmd0},
       0},
      {"double-click without DBLCLICK", V, 1, {MOVE_IN, DOWN_IN, UP_IN, DOUBLE_IN, UP_IN}, {1, 3, 1, 3, 1},
       {cmd0, cmd0}, 0},
      {"disabled ignores the press", V | UIS_DISABLED, 1, {MOVE_IN, DOWN_IN, UP_IN}, {1, 1, 1}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TButtonScene s(c.style, c.rows);
    std::vector<i16> states;
    for (const TMouseStep& step : c.steps) {
      s.Mouse(step.event, step.x, step.y);
      states.push_back(s.button->GetState());
    }
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(s.owner->Only({UIM_COMMAND, UIM_DOUBLECLICK}), c.commands);
    EXPECT_EQ(s.button->GetCheck(), c.check);
    EXPECT_EQ(s.desktop->GetCapture(), nullptr);
  }
}

// The button captures on the press and releases on the release; the desktop
// still passes the second press of a double-click on as one.
TEST(CUIButton, DoubleClickNoticeOnTheSecondReleaseWithDblClick) {
  for (const u32 extra : {0u, BS_DBLCLICK}) {
    SCOPED_TRACE(extra);
    TButtonScene s(WS_VISIBLE | extra);
    for (const u32 event : {u32{UIM_MOUSEMOVE}, u32{UIM_LBUTTONDOWN}, u32{UIM_LBUTTONUP}, u32{UIM_LBUTTONDBLCLK},
                            u32{UIM_LBUTTONUP}}) {
      s.Mouse(event, IN_X, IN_Y);
    }
    s.Idle();
    const TNote second{extra ? UIM_DOUBLECLICK : UIM_COMMAND, BUTTON_ID, 0};
    EXPECT_EQ(s.owner->Only({UIM_COMMAND, UIM_DOUBLECLICK}), (TNotes{{UIM_COMMAND, BUTTON_ID, 0}, second}));
  }
}

TEST(CUIButton, StateNoticesFollowEachChangeAfterTheCommand) {
  TButtonScene s;
  s.Mouse(UIM_MOUSEMOVE, IN_X, IN_Y);
  s.Mouse(UIM_LBUTTONDOWN, IN_X, IN_Y);
  EXPECT_EQ(s.desktop->GetCapture(), s.button);
  s.Mouse(UIM_LBUTTONUP, IN_X, IN_Y);
  // A state notice carries the new state and then the old one. On the release the command comes
  // before the change from 3 to 1, so the owner gets it before it hears that the button is up.
  EXPECT_EQ(s.owner->Only({UIM_COMMAND, UIM_BUTTONSTATE}),
            (TNotes{{UIM_BUTTONSTATE, 1, 0}, {UIM_BUTTONSTATE, 3, 1}, {UIM_COMMAND, BUTTON_ID, 0},
                    {UIM_BUTTONSTATE, 1, 3}}));
  // Mouse events travel on to the owner with the passed-up bit.
  EXPECT_NE(std::find(s.owner->mouse.begin(), s.owner->mouse.end(), UIM_LBUTTONUP + UI_PASSED_UP),
            s.owner->mouse.end());
}

TEST(CUIButton, AutoRepeatWaitsTheDelayThenRepeatsUntilTheMouseLeaves) {
  TButtonScene s(WS_VISIBLE | BS_AUTOREPEAT);
  s.Mouse(UIM_MOUSEMOVE, IN_X, IN_Y);
  s.Mouse(UIM_LBUTTONDOWN, IN_X, IN_Y);
  struct Step {
    u32 advance;
    size_t commands;
  };
  // Held: first repeat at 1000 ms, then every 300 ms.
  const Step steps[] = {{999, 0}, {1, 1}, {299, 1}, {1, 2}, {300, 3}, {300, 4}};
  u32 at = 0;
  for (const Step& step : steps) {
    // The sums are 999, 1000, 1299, 1300, 1600 and 1900 ms after the press, so commands fall at
    // 1000, 1300, 1600 and 1900; the table's second number is the running total.
    at += step.advance;
    SCOPED_TRACE(at);
    s.Advance(step.advance);
    EXPECT_EQ(s.owner->Only({UIM_COMMAND}).size(), step.commands);
  }
  // Off the button the chain ends and does not come back on return.
  s.Mouse(UIM_MOUSEMOVE, OUT_X, OUT_Y);
  s.Advance(1000);
  s.Mouse(UIM_MOUSEMOVE, IN_X, IN_Y);
  s.Advance(1000);
  EXPECT_EQ(s.owner->Only({UIM_COMMAND}).size(), 4u);
  // The release inside sends the last command; a new press starts afresh
  // and the old timers stay void.
  s.Mouse(UIM_LBUTTONUP, IN_X, IN_Y);
  EXPECT_EQ(s.owner->Only({UIM_COMMAND}).size(), 5u);
  s.Mouse(UIM_LBUTTONDOWN, IN_X, IN_Y);
  s.Advance(999);
  EXPECT_EQ(s.owner->Only({UIM_COMMAND}).size(), 5u);
  s.Advance(1);
  EXPECT_EQ(s.owner->Only({UIM_COMMAND}).size(), 6u);
}

TEST(CUIButton, RepeatTimingFollowsSetRepeat) {
  TButtonScene s(WS_VISIBLE | BS_AUTOREPEAT);
  s.button->SetRepeat(200, 50);
  s.Mouse(UIM_MOUSEMOVE, IN_X, IN_Y);
  s.Mouse(UIM_LBUTTONDOWN, IN_X, IN_Y);
  // With a delay of 200 and an interval of 50, nothing is sent at 199 ms, the first command at 200
  // and the second at 250.
  s.Advance(199);
  EXPECT_EQ(s.owner->Only({UIM_COMMAND}).size(), 0u);
  s.Advance(1);
  s.Advance(50);
  EXPECT_EQ(s.owner->Only({UIM_COMMAND}).size(), 2u);
}

TEST(CUIButton, PaintShowsTheStateColumnAndCheckRow) {
  TButtonScene s(WS_VISIBLE | BS_TOGGLE, 2);
  // Letters "ABCCD": normal A, hover B, pressed C, disabled D.
  s.Repaint();
  EXPECT_EQ(s.PixelAt(50, 25), FramePixel(0, 0));
  s.Mouse(UIM_MOUSEMOVE, IN_X, IN_Y);
  EXPECT_EQ(s.PixelAt(50, 25), FramePixel(1, 0));
  s.Mouse(UIM_LBUTTONDOWN, IN_X, IN_Y);
  EXPECT_EQ(s.PixelAt(50, 25), FramePixel(2, 0));
  s.Mouse(UIM_LBUTTONUP, IN_X, IN_Y);
  EXPECT_EQ(s.PixelAt(50, 25), FramePixel(1, 1));  // toggled: second row
  // The mouse is still over the button, so the disabled column has to win over the hover column,
  // while the check row stays.
  s.button->ModifyStyle(UIS_DISABLED, 0, 1);
  s.Idle();
  EXPECT_EQ(s.PixelAt(50, 25), FramePixel(3, 1));
}

TEST(CUIButton, SetCheckWrapsByTheCheckStates) {
  // Values wrap by the three check rows given to SetBitmap, without any toggle style: 3 becomes 0
  // and 5 becomes 2.
  TButtonScene s(WS_VISIBLE, 3);
  const struct {
    i16 set;
    i16 want;
  } cases[] = {{1, 1}, {2, 2}, {3, 0}, {5, 2}};
  for (const auto& c : cases) {
    s.button->SetCheck(c.set, 1);
    EXPECT_EQ(s.button->GetCheck(), c.want) << c.set;
  }
}

TEST(CUIButton, SetBitmapSizesAnEmptyRectAndKeysTheGivenPixel) {
  TControlScene s;
  auto strip = MakeStrip(3, 2, 16, 12);
  // With inclusive edges, 10 to 9 is zero pixels wide, so SetBitmap fills in one frame: 10 + 16 -
  // 1 = 25 and 10 + 12 - 1 = 21.
  const TWinRect empty{10, 10, 9, 9};
  auto* button = MakeWindow<CUIButton>(s.owner, &empty, WS_VISIBLE, 1, 0);
  ASSERT_EQ(button->SetBitmap(strip.get(), 0, 0, "ABBC", 2), nullptr);
  TWinRect r;
  button->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{10, 10, 25, 21}));
  EXPECT_EQ(button->GetFrameWidth(), 16);
  EXPECT_EQ(button->GetFrameHeight(), 12);
  EXPECT_TRUE(button->HasStyle(WS_TRANSPARENT));
  // The key colour is no part of the button: the magenta corner misses.
  EXPECT_FALSE(button->HitTest(TWinPoint{10, 10}));
  EXPECT_TRUE(button->HitTest(TWinPoint{11, 10}));
  EXPECT_FALSE(button->HitTest(TWinPoint{26, 10}));

  // No key colour and exactly one frame: opaque.
  const TWinRect one{50, 10, 65, 21};
  auto* opaque = MakeWindow<CUIButton>(s.owner, &one, WS_VISIBLE, 2, 0);
  ASSERT_EQ(opaque->SetBitmap(strip.get(), -1, -1, "ABBC", 2), nullptr);
  EXPECT_FALSE(opaque->HasStyle(WS_TRANSPARENT));
  EXPECT_TRUE(opaque->HitTest(TWinPoint{50, 10}));
}

TEST(CUIButton, SetBitmapRefusesBadLettersAndFramesOfNoSize) {
  auto strip = MakeStrip(4, 1, 2, 4);  // 8 x 4
  struct Case {
    const char* name;
    const char* letters;
    i16 checkStates;
    TErrorId want;
  };
  const Case cases[] = {
      {"fine", "ABCD", 1, nullptr},
      {"digits", "1234", 4, nullptr},
      {"no letters", "", 1, ERR_BADPARAMS},
      {"null letters", nullptr, 1, ERR_BADPARAMS},
      {"digit zero", "0A", 1, ERR_BADPARAMS},
      {"punctuation", "A-B", 1, ERR_BADPARAMS},
      {"more columns than pixels", "AAAAI", 1, ERR_BADPARAMS},
      {"more rows than pixels", "AB", 5, ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUIButton button(nullptr, nullptr, WS_VISIBLE, 1, 0);
    EXPECT_EQ(button.SetBitmap(strip.get(), -1, -1, c.letters, c.checkStates), c.want);
  }
}

TEST(ParseFrameLetters, ReadsColumnsPerState) {
  struct Case {
    const char* letters;
    u8 columns[5];
    i16 count;
  };
  // The count is the highest column used plus one, not the number of different letters: E alone
  // gives 5. States without a letter use column 0, and the Z past the fifth letter does not raise
  // the count.
  const Case cases[] = {
      {"AABBC", {0, 0, 1, 1, 2}, 3},
      {"12", {0, 1, 0, 0, 0}, 2},
      {"abcdeZ", {0, 1, 2, 3, 4}, 5},  // letters past the fifth are ignored
      {"E", {4, 0, 0, 0, 0}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    u8 columns[5];
    i16 count = 0;
    ASSERT_EQ(ParseFrameLetters(c.letters, columns, &count), nullptr);
    EXPECT_EQ(std::memcmp(columns, c.columns, 5), 0);
    EXPECT_EQ(count, c.count);
  }
}

// --- the control base ---

TEST(CUIControl, LayoutWeightsShareTheParentsGrowth) {
  struct Case {
    const char* name;
    TUIAlign h;
    TUIAlign v;
    TWinRect want;
  };
  // The parent grows from (0, 0, 99, 49) to (0, 0, 129, 79); the child sits
  // at (10, 10, 39, 19).
  const Case cases[] = {
      {"default keeps place and size", {0, 0, 1}, {0, 0, 1}, {10, 10, 39, 19}},
      {"keeps its distance to the right and bottom", {1, 0, 0}, {1, 0, 0}, {40, 40, 69, 49}},
      {"stretches", {0, 1, 0}, {0, 1, 0}, {10, 10, 69, 49}},
      {"a third each", {1, 1, 1}, {1, 1, 1}, {20, 20, 59, 39}},
      {"weights summing to 0 keep the axis", {0, 0, 0}, {0, 2, 1}, {10, 10, 39, 39}},
  };
  const TWinRect oldParent{0, 0, 99, 49};
  const TWinRect newParent{0, 0, 129, 79};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUIControl parentControl(nullptr, &oldParent, WS_VISIBLE, 1, 0);
    const TWinRect childRect{10, 10, 39, 19};
    auto* child = MakeWindow<CUIControl>(&parentControl, &childRect, WS_VISIBLE, 2, 0);
    child->SetAlign(c.h, c.v);
    UILayoutChildren(&parentControl, newParent, oldParent);
    TWinRect r;
    child->GetRect(&r);
    EXPECT_EQ(r, c.want);
  }
}

TEST(CUIControl, LayoutStartsFromTheLayoutRectAndFollowsAMove) {
  const TWinRect oldParent{0, 0, 99, 49};
  CUIControl parentControl(nullptr, &oldParent, WS_VISIBLE, 1, 0);
  const TWinRect childRect{10, 10, 39, 19};
  auto* child = MakeWindow<CUIControl>(&parentControl, &childRect, WS_VISIBLE, 2, 0);
  child->SetAlign(TUIAlign{0, 1, 0}, TUIAlign{0, 0, 1});
  // Two resizes in a row from the same layout do not accumulate.
  UILayoutChildren(&parentControl, TWinRect{0, 0, 109, 49}, oldParent);
  UILayoutChildren(&parentControl, TWinRect{0, 0, 119, 49}, oldParent);
  TWinRect r;
  // Both calls start from the stored layout, so the right edge is 39 + 20 = 59; adding up both
  // growths would give 69.
  child->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{10, 10, 59, 19}));
  // A moved parent carries the child along.
  UILayoutChildren(&parentControl, TWinRect{5, 7, 104, 56}, oldParent);
  child->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{15, 17, 44, 26}));
  // A plain window does not take part in the layout: it moves with the parent.
  const TWinRect plainRect{60, 10, 69, 19};
  auto* plain = MakeWindow<CWindow>(&parentControl, &plainRect, WS_VISIBLE);
  UILayoutChildren(&parentControl, TWinRect{5, 7, 104, 56}, oldParent);
  plain->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{65, 17, 74, 26}));
}

TEST(CUIControl, StoreLayoutTakesTheCurrentRectsDownTheTree) {
  TControlScene s;
  const TWinRect outerRect{0, 0, 99, 49};
  auto* outer = MakeWindow<CUIControl>(s.owner, &outerRect, WS_VISIBLE, 1, 0);
  const TWinRect innerRect{10, 10, 19, 19};
  auto* inner = MakeWindow<CUIControl>(outer, &innerRect, WS_VISIBLE, 2, 0);
  outer->SetRect(TWinRect{5, 5, 104, 54}, 0, 1);
  // Moving outer changes the inner control's current rectangle but not its layout rectangle. The
  // message below goes to outer alone and has to reach inner as well, so that both lay out from
  // where they stand now.
  EXPECT_EQ(inner->GetLayoutRect(), innerRect);
  s.desktop->SendMessage(outer, UIM_STORE_LAYOUT, 0, 0, 0);
  EXPECT_EQ(outer->GetLayoutRect(), (TWinRect{5, 5, 104, 54}));
  EXPECT_EQ(inner->GetLayoutRect(), (TWinRect{15, 15, 24, 24}));
}

TEST(CUIControl, UnhandledMessagesAndEventsTravelUp) {
  TControlScene s;
  const TWinRect r{0, 0, 99, 49};
  auto* outer = MakeWindow<CUIControl>(s.owner, &r, WS_VISIBLE, 1, 0);
  auto* inner = MakeWindow<CUIControl>(outer, &r, WS_VISIBLE, 2, 0);
  s.desktop->SendMessage(inner, 0x4242, 5, 6, 0);
  // The message passes through outer on its way to the owner, yet the passed-up bit is added once:
  // 0x14242, not 0x24242.
  EXPECT_EQ(s.owner->notes, (TNotes{{0x4242 + 0x10000, 5, 6}}));
  inner->OnKey(UIM_KEYDOWN, 9, 0);
  EXPECT_EQ(s.owner->keys, (std::vector<u32>{UIM_KEYDOWN + 0x10000}));
}

TEST(CUIControl, NotifyFindsChildThenSiblingThenParent) {
  TControlScene s;
  const TWinRect r{0, 0, 49, 49};
  auto* sender = MakeWindow<CUIControl>(s.owner, &r, WS_VISIBLE, 1, 0);
  auto* sibling = MakeWindow<COwnerWindow>(s.owner, TWinRect{50, 0, 99, 49});
  sibling->id = 20;
  auto* child = MakeWindow<COwnerWindow>(sender, TWinRect{0, 0, 9, 9});
  child->id = 30;
  // Id 30 is a child of the sender and 20 a sibling; 99 matches no window and, like 0, goes to the
  // parent.
  sender->Notify(30, 0x5000, 1, 0, 0);
  sender->Notify(20, 0x5001, 2, 0, 0);
  sender->Notify(99, 0x5002, 3, 0, 0);
  sender->Notify(0, 0x5003, 4, 0, 0);
  // Posted: nothing arrives before the idle step.
  EXPECT_TRUE(child->notes.empty());
  s.Idle();
  EXPECT_EQ(child->notes, (TNotes{{0x5000, 1, 0}}));
  EXPECT_EQ(sibling->notes, (TNotes{{0x5001, 2, 0}}));
  EXPECT_EQ(s.owner->notes, (TNotes{{0x5002, 3, 0}, {0x5003, 4, 0}}));
  // Sent notifications arrive at once, even while posts are suppressed.
  g_SuppressNotify = true;
  sender->Notify(20, 0x5004, 0, 0, 0);
  sender->Notify(20, 0x5005, 0, 0, NOTIFY_SEND);
  g_SuppressNotify = false;
  s.Idle();
  EXPECT_EQ(sibling->notes.back(), (TNote{0x5005, 0, 0}));
  EXPECT_EQ(sibling->notes.size(), 2u);
  // Controls answer for themselves; a missing id finds none.
  auto* other = MakeWindow<CUIControl>(s.owner, &r, WS_VISIBLE, 40, 0);
  EXPECT_EQ(sender->FindControl(40), other);
  EXPECT_EQ(sender->FindControl(41), nullptr);
  EXPECT_EQ(sender->FindControl(20), nullptr);  // a window, no control
}

TEST(CUIControl, InactiveControlsLetTheMouseThroughAndHelpTextIsCopied) {
  const TWinRect r{0, 0, 9, 9};
  CUIControl control(nullptr, &r, WS_VISIBLE | UIS_INACTIVE, 1, 0);
  EXPECT_FALSE(control.HitTest(TWinPoint{5, 5}));
  control.ModifyStyle(0, UIS_INACTIVE, 0);
  EXPECT_TRUE(control.HitTest(TWinPoint{5, 5}));
  std::string text = "Opens the gate";
  control.SetHelpText(text.c_str());
  // Changing the caller's buffer must not show in the help text, which proves that the control
  // keeps a copy.
  text[0] = 'X';
  EXPECT_STREQ(control.GetHelpText(), "Opens the gate");
  control.SetHelpText(nullptr);
  EXPECT_EQ(control.GetHelpText(), nullptr);
}

TEST(CUIControl, DestroyCallbackRunsOnce) {
  // Static, so the callback can count without a capture; the reset keeps the count right if the
  // test runs again in the same process.
  static int calls = 0;
  calls = 0;
  {
    const TWinRect r{0, 0, 9, 9};
    CUIControl control(nullptr, &r, WS_VISIBLE, 1, 0, [](CUIControl*) { ++calls; });
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
