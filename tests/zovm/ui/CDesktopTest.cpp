/*
 * Drives a desktop through a headless OS window and checks what its child windows were told, what
 * became dirty and what was painted. TScene builds the usual set-up: Mouse and Notify feed in
 * events as the OS layer would, and probe windows append the calls they get to one shared text
 * log, which tests compare with literal lists, order included. Rects include both their corners,
 * so 20..79 is 60 pixels wide. The last test adds a message filter that deletes a window while a
 * message to it is under way.
 */
#include "zovm/ui/CDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/ui/CUIDialog.h"
#include "zovm/ui/RectList.h"

namespace {

using TLog = std::vector<std::string>;

// A desktop 200 x 100 with w (20..79, 10..59) holding c (30..49, 20..39),
// and a beside w (100..159, 10..69).
struct TScene : THeadlessDesktop {
  // A window made later lies above its earlier siblings, which several tests use to cover w. The
  // last argument is the colour the probe paints with, read back from the surface by the painting
  // tests.
  TScene() {
    w = MakeWindow<CProbeWindow>(desktop, TWinRect{20, 10, 79, 59}, &log, "w", WS_VISIBLE, 0x1111);
    c = MakeWindow<CProbeWindow>(w, TWinRect{30, 20, 49, 39}, &log, "c", WS_VISIBLE, 0x2222);
    a = MakeWindow<CProbeWindow>(desktop, TWinRect{100, 10, 159, 69}, &log, "a", WS_VISIBLE, 0x3333);
    // Start from a clean slate: creation dirt painted, nothing hovered yet.
    Notify(0);
    log.clear();
  }
  TLog log;
  CProbeWindow* w = nullptr;
  CProbeWindow* c = nullptr;
  CProbeWindow* a = nullptr;
};

std::string Str(u32 v) { return std::to_string(v); }

// The button events of a log, "<name> <event>" from "<name> mouse <event> <point>".
TLog ButtonEvents(const TLog& log) {
  TLog got;
  for (const std::string& line : log) {
    const size_t at = line.find(" mouse ");
    if (at == std::string::npos) continue;
    // Skips the 7 characters of " mouse "; stoul stops at the blank before the point, so "w mouse
    // 273 35,25" gives 273.
    const u32 event = static_cast<u32>(std::stoul(line.substr(at + 7)));
    // The range keeps presses, releases and double clicks of both buttons. Enter, leave and
    // capture events (1, 2, 3) and moves (257) fall below it.
    if (event >= UIM_LBUTTONDOWN && event <= UIM_RBUTTONDBLCLK) got.push_back(line.substr(0, at) + " " + Str(event));
  }
  return got;
}

TEST(CDesktop, MouseEntersLeavesAndReachesTheHoverWindow) {
  TScene s;
  s.Mouse(UIM_MOUSEMOVE, 25, 15);
  s.Mouse(UIM_MOUSEMOVE, 35, 25);
  s.Mouse(UIM_LBUTTONDOWN, 35, 25);
  s.Mouse(UIM_MOUSEMOVE, 150, 90);
  // Here 1 is entering, 2 leaving, 257 a move and 273 a left press. Going from w to c, w is left
  // before c is entered, both with the new point, and the move itself comes last. The final move
  // lands on the bare desktop, which is no probe and logs nothing.
  EXPECT_EQ(s.log, (TLog{"w mouse 1 25,15", "w mouse 257 25,15", "w mouse 2 35,25", "c mouse 1 35,25",
                         "c mouse 257 35,25", "c mouse 273 35,25", "c mouse 2 150,90"}));
  EXPECT_EQ(s.desktop->GetHover(), s.desktop);
  EXPECT_EQ(s.desktop->GetMousePos().x, 150);
}

TEST(CDesktop, CaptureBlocksEnterLeaveOfOtherWindows) {
  TScene s;
  s.Mouse(UIM_MOUSEMOVE, 25, 15);
  s.desktop->SetCapture(s.w);
  EXPECT_EQ(s.app.captureWindow, &s.osWindow);
  s.log.clear();
  s.Mouse(UIM_MOUSEMOVE, 110, 20);  // over a
  s.Mouse(UIM_LBUTTONDOWN, 110, 20);
  s.Mouse(UIM_MOUSEMOVE, 26, 16);   // back over w
  // While w holds the capture it gets the move and the press made over a, and a logs nothing at
  // all. Only w's own leave and enter still run as the mouse goes out and comes back.
  EXPECT_EQ(s.log, (TLog{"w mouse 2 110,20", "w mouse 257 110,20", "w mouse 273 110,20", "w mouse 1 26,16",
                         "w mouse 257 26,16"}));
  s.log.clear();
  s.desktop->SetCapture(nullptr);
  EXPECT_EQ(s.app.captureWindow, nullptr);
  // Released over w: w stays hovered until the mouse leaves it.
  EXPECT_EQ(s.desktop->GetHover(), s.w);
  s.Mouse(UIM_MOUSEMOVE, 110, 20);
  // Event 3 tells w that its capture ended. It carries 26,16, the mouse position at the release,
  // so it was sent before the move to 110,20, which then brings the ordinary leave and enter.
  EXPECT_EQ(s.log, (TLog{"w mouse 3 26,16", "w mouse 2 110,20", "a mouse 1 110,20", "a mouse 257 110,20"}));
}

// A window that takes the capture on a left press and releases it on the
// release, as buttons, scroll bars and text fields do.
class CCapturingWindow : public CProbeWindow {
 public:
  using CProbeWindow::CProbeWindow;
  // The base class logs the event before the capture changes, so a press stands in the log ahead
  // of whatever SetCapture causes. A double click captures as well, because it too is a button
  // going down whose release must come back here.
  void OnMouse(u32 event, const TWinPoint* point) override {
    CProbeWindow::OnMouse(event, point);
    if (event == UIM_LBUTTONDOWN || event == UIM_LBUTTONDBLCLK) desktop->SetCapture(this);
    if (event == UIM_LBUTTONUP) desktop->SetCapture(nullptr);
  }
};

TEST(CDesktop, DoubleClickReachesAWindowThatCapturesOnPress) {
  struct Case {
    const char* name;
    std::vector<TWinPoint> points;  // press, release, second press
    TLog want;                      // button events only
  };
  const Case cases[] = {
      {"all on the window", {{25, 20}, {25, 20}, {26, 21}}, {"k 273", "k 274", "k 275"}},
      // Released outside: the window was not hovered at the release, so the
      // second press is a first click again.
      {"released outside, pressed again inside", {{25, 20}, {110, 20}, {25, 20}}, {"k 273", "k 274", "k 273"}},
      {"second press on another window", {{25, 20}, {25, 20}, {110, 20}}, {"k 273", "k 274", "a 273"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScene s;
    // k has the same rect as w and is made later, so it covers w and c and takes the presses at
    // 25,20.
    auto* k = MakeWindow<CCapturingWindow>(s.desktop, TWinRect{20, 10, 79, 59}, &s.log, "k", WS_VISIBLE, 0x4444);
    s.Notify(0);
    s.log.clear();
    // The third event goes in as a double click in every row. Whether it arrives as 275 or is
    // demoted to a plain press, 273, is for the desktop to decide.
    const u32 events[] = {UIM_LBUTTONDOWN, UIM_LBUTTONUP, UIM_LBUTTONDBLCLK};
    for (size_t i = 0; i < 3; ++i) {
      // The OS window moves the mouse there first, then presses or releases.
      s.Mouse(UIM_MOUSEMOVE, c.points[i].x, c.points[i].y);
      s.Mouse(events[i], c.points[i].x, c.points[i].y);
      s.Notify(0);  // an idle step between the clicks
    }
    // In the second row the press at 25,20 gives k the capture, so the release at 110,20 still
    // reaches it as 274, yet the double click back at 25,20 arrives as 273. In the third row the
    // release has freed the capture, so a gets the last press.
    EXPECT_EQ(ButtonEvents(s.log), c.want);
    // The last press went to k, which holds the capture again.
    EXPECT_EQ(s.desktop->GetCapture(), c.want.back()[0] == 'k' ? k : nullptr);
  }
}

TEST(CDesktop, DoubleClickCountsOnlyAfterTheDownOnTheSameWindow) {
  struct Step { u32 id; i16 x; };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    TLog want;  // button events only
  };
  // 0x111, 0x112 and 0x113 are the left press, release and double click, logged as 273, 274 and
  // 275; 0x121 and 0x123 are the right press and double click, logged as 289 and 291. The buttons
  // count apart: a left press does not let a right double click through. In the last row the first
  // 0x113 arrives as 273 and counts as a press, so the second stays 275.
  const Case cases[] = {
      {"left down, up, double on w", {{0x111, 25}, {0x112, 25}, {0x113, 25}},
       {"w 273", "w 274", "w 275"}},
      {"left double on a after the down on w", {{0x111, 25}, {0x112, 25}, {0x113, 110}},
       {"w 273", "w 274", "a 273"}},
      {"right double without a right down", {{0x111, 25}, {0x123, 25}}, {"w 273", "w 289"}},
      {"right down, double", {{0x121, 25}, {0x123, 25}}, {"w 289", "w 291"}},
      {"demoted double arms the next one", {{0x113, 110}, {0x113, 110}}, {"a 273", "a 275"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScene s;
    for (const Step& st : c.steps) s.Mouse(st.id, st.x, 20);
    EXPECT_EQ(ButtonEvents(s.log), c.want);
  }
}

TEST(CDesktop, ModalDialogTakesKeysOnlyForItsDirectChildren) {
  struct Case {
    const char* name;
    bool modal;
    const char* focus;
    bool delivered;
  };
  const Case cases[] = {
      {"no modal: any focus window", false, "o", true},
      {"direct child of the dialog", true, "k", true},
      {"the dialog itself", true, "d", true},
      {"grandchild of the dialog", true, "g", false},
      {"window outside the dialog", true, "o", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScene s;
    auto* d = MakeWindow<CProbeWindow>(s.desktop, TWinRect{0, 0, 99, 99}, &s.log, "d");
    auto* k = MakeWindow<CProbeWindow>(d, TWinRect{10, 10, 50, 50}, &s.log, "k");
    auto* g = MakeWindow<CProbeWindow>(k, TWinRect{20, 20, 30, 30}, &s.log, "g");
    auto* o = MakeWindow<CProbeWindow>(s.desktop, TWinRect{150, 0, 199, 99}, &s.log, "o");
    CWindow* focus = std::string(c.focus) == "k" ? k : std::string(c.focus) == "g" ? g
                     : std::string(c.focus) == "d" ? static_cast<CWindow*>(d) : o;
    // The modal window is set before the focus moves, so the rows also show that SetFocus accepts
    // a window whose keys will then be withheld.
    if (c.modal) s.desktop->SetModal(d);
    s.desktop->SetFocus(focus);
    // Drops the focus events that SetFocus has just logged.
    s.log.clear();
    s.Notify(UIM_KEYDOWN, (27u << 16) | 27u, 2);
    // The wheel goes to the focus window and not to the one under the mouse: the point 5,5 lies
    // outside k and o, and both still get message 4608 when keys are delivered to them.
    s.Notify(UIM_MOUSEWHEEL, PackWinPoint(TWinPoint{5, 5}), static_cast<std::uintptr_t>(-2));
    const std::string name = c.focus;
    const TLog want = c.delivered ? TLog{name + " key 513 27 27", name + " msg 4608"} : TLog{};
    EXPECT_EQ(s.log, want);
    EXPECT_EQ(s.app.modalWindow, c.modal ? &s.osWindow : nullptr);
  }
}

// A key's release goes where its press went: a window (or dialog) that only
// took the keys meanwhile never sees it; within one dialog the focus may move.
TEST(CDesktop, AKeyReleaseBelongsToTheDialogThatSawThePress) {
  // The key number stands in both halves of the word, which is why the log shows it twice, as "27
  // 27".
  const std::uintptr_t escape = (27u << 16) | 27u;
  TScene s;
  TWinRect where{0, 0, 99, 99};
  auto* dialog = MakeWindow<CUIDialog>(s.desktop, &where, WS_VISIBLE);
  auto* first = MakeWindow<CProbeWindow>(dialog, TWinRect{10, 10, 40, 40}, &s.log, "first", WS_VISIBLE);
  auto* second = MakeWindow<CProbeWindow>(dialog, TWinRect{50, 10, 90, 40}, &s.log, "second", WS_VISIBLE);
  s.desktop->SetFocus(s.w);
  s.log.clear();
  // Pressed on w, released after a takes the keys: a gets no release.
  s.Notify(UIM_KEYDOWN, escape, 0);
  s.desktop->SetFocus(s.a);
  s.Notify(UIM_KEYUP, escape, 0);
  // A whole press on a, and a release that no press preceded, reach a.
  s.Notify(UIM_KEYDOWN, escape, 0);
  s.Notify(UIM_KEYUP, escape, 0);
  s.Notify(UIM_KEYUP, escape, 0);
  // 513 is a press, 514 a release, 516 gaining the focus and 517 losing it. Nothing stands between
  // a's 516 and its 513, so the release of the key pressed on w was dropped. That release also
  // closed the matter: the next press and both releases after it reach a.
  EXPECT_EQ(s.log, (TLog{"w key 513 27 27", "w key 517 0 0", "a key 516 0 0", "a key 513 27 27", "a key 514 27 27",
                         "a key 514 27 27"}));
  // Within the dialog the release follows the focus to another control.
  s.desktop->SetFocus(first);
  s.log.clear();
  s.Notify(UIM_KEYDOWN, escape, 0);
  s.desktop->SetFocus(second);
  s.Notify(UIM_KEYUP, escape, 0);
  // Both controls belong to the same dialog, so second gets the 514 although the 513 went to
  // first.
  EXPECT_EQ(s.log, (TLog{"first key 513 27 27", "first key 517 0 0", "second key 516 0 0", "second key 514 27 27"}));
  // A press whose window is gone leaves its release to nobody.
  s.desktop->SetFocus(s.a);
  s.Notify(UIM_KEYDOWN, escape, 0);
  delete s.a;
  s.a = nullptr;
  s.desktop->SetFocus(s.w);
  // Clearing after SetFocus leaves just the release to be judged: an empty log means that w did
  // not inherit it from the deleted window.
  s.log.clear();
  s.Notify(UIM_KEYUP, escape, 0);
  EXPECT_EQ(s.log, TLog{});
}

TEST(CDesktop, ModalWindowAnswersForEveryPoint) {
  TScene s;
  auto* d = MakeWindow<CProbeWindow>(s.desktop, TWinRect{100, 50, 150, 90}, &s.log, "d");
  s.desktop->SetModal(d);
  s.Mouse(UIM_LBUTTONDOWN, 25, 15);  // over w, outside the dialog
  // The point reaches d unchanged although it lies outside d's rect, and w, which is under the
  // mouse, is neither entered nor pressed.
  EXPECT_EQ(s.log, (TLog{"d mouse 1 25,15", "d mouse 273 25,15"}));
}

TEST(CDesktop, FocusMovesAndFollowsTheOSWindow) {
  TScene s;
  s.desktop->SetFocus(s.w);
  s.desktop->SetFocus(s.c);
  s.desktop->SetFocus(s.c);  // unchanged: nothing
  EXPECT_EQ(s.app.focusWindow, &s.osWindow);
  // 0xE00 takes the focus away along with the OS window's and 0xD00 brings it back. In between,
  // GetFocus is null and c is remembered as the saved focus.
  s.Notify(0xE00);
  EXPECT_EQ(s.desktop->GetFocus(), nullptr);
  EXPECT_EQ(s.desktop->GetSavedFocus(), s.c);
  s.Notify(0xD00);
  EXPECT_EQ(s.desktop->GetFocus(), s.c);
  // The number after the event is 0 when SetFocus moved the focus and 1 when it went or came with
  // the OS window. The second SetFocus on c adds no line.
  EXPECT_EQ(s.log, (TLog{"w key 516 0 0", "w key 517 0 0", "c key 516 0 0", "c key 517 1 0", "c key 516 1 0"}));
}

TEST(CDesktop, DeletingReferencedWindowsClearsTheReferences) {
  TScene s;
  s.Mouse(UIM_MOUSEMOVE, 35, 25);
  s.desktop->SetFocus(s.c);
  s.desktop->SetCapture(s.c);
  s.desktop->SetModal(s.c);
  // Counted after the setters, so anything they queued is not taken for the work of the delete.
  const u32 queued = s.heap.GetCount();
  delete s.c;
  EXPECT_EQ(s.desktop->GetFocus(), nullptr);
  EXPECT_EQ(s.desktop->GetSavedFocus(), nullptr);
  EXPECT_EQ(s.desktop->GetCapture(), nullptr);
  EXPECT_EQ(s.desktop->GetModal(), nullptr);
  EXPECT_EQ(s.desktop->GetHover(), nullptr);
  EXPECT_EQ(s.app.captureWindow, nullptr);
  EXPECT_EQ(s.app.modalWindow, nullptr);
  ASSERT_EQ(s.heap.GetCount(), queued + 1);
  // The lost focus is reported to the desktop by a queued message instead of a call made during
  // the destruction. Its due time equals its post time, so it waits for no delay.
  const TMessage* posted = s.heap.GetAt(1);
  EXPECT_EQ(posted->id, UIM_FOCUS_DESTROYED);
  EXPECT_EQ(posted->receiver, WindowAddress(s.desktop));
  EXPECT_EQ(posted->dueTime, posted->postTime);
  // A window that never had the focus posts nothing.
  delete s.a;
  EXPECT_EQ(s.heap.GetCount(), queued + 1);
}

TEST(CDesktop, DirtyRectsMergeWhenThatSavesArea) {
  struct Case {
    const char* name;
    std::vector<TWinRect> added;
    std::vector<TWinRect> want;
  };
  // Two rects merge when their bounding box is smaller than the sum of their areas. In the first
  // row 150 is less than 100 + 100; in the third 100 is not less than 50 + 50. In the last row the
  // first two stay apart (400 against 200), but the third, of area 240, joins the first (320
  // against 340), and the result then joins the second (400 against 420).
  const Case cases[] = {
      {"overlapping: one rect", {{0, 0, 9, 9}, {5, 0, 14, 9}}, {{0, 0, 14, 9}}},
      {"distant: two rects", {{0, 0, 1, 1}, {100, 50, 101, 51}}, {{0, 0, 1, 1}, {100, 50, 101, 51}}},
      {"touching: bounding box equal to the sum stays two", {{0, 0, 4, 9}, {5, 0, 9, 9}},
       {{0, 0, 4, 9}, {5, 0, 9, 9}}},
      {"a merge starts the pass again", {{0, 0, 9, 9}, {30, 0, 39, 9}, {8, 0, 31, 9}}, {{0, 0, 39, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THeadlessDesktop t;
    // Paints the dirt left by creating the desktop, which would otherwise merge with the rects of
    // the row.
    t.desktop->Flush();
    for (const TWinRect& r : c.added) t.desktop->InvalidateRect(r, nullptr, 0);
    EXPECT_EQ(std::vector<TWinRect>(t.desktop->GetDirtyRects(), t.desktop->GetDirtyRects() + t.desktop->GetDirtyCount()),
              c.want);
  }
}

TEST(CDesktop, FiftyFirstDirtyRectMergesIntoTheFiftieth) {
  THeadlessDesktop t(400, 100);
  t.desktop->Flush();
  // Single pixels three apart: a box around two neighbours holds 4 pixels for the 2 they cover, so
  // none merge and the list fills up to its 50 entries.
  for (i16 i = 0; i < 50; ++i) t.desktop->InvalidateRect(TWinRect{static_cast<i16>(i * 3), 0, static_cast<i16>(i * 3), 0}, nullptr, 0);
  ASSERT_EQ(t.desktop->GetDirtyCount(), 50);
  t.desktop->InvalidateRect(TWinRect{300, 50, 300, 50}, nullptr, 0);
  ASSERT_EQ(t.desktop->GetDirtyCount(), 50);
  // With the list full, the area rule no longer decides. The last entry, at 49 * 3 = 147, is
  // stretched to 147..300 by 0..50 to take in the new pixel, while the entry before it, at 144,
  // stays as it was.
  EXPECT_EQ(t.desktop->GetDirtyRects()[49], (TWinRect{147, 0, 300, 50}));
  EXPECT_EQ(t.desktop->GetDirtyRects()[48], (TWinRect{144, 0, 144, 0}));
}

TEST(CDesktop, InvalidateRespectsHiddenWindowsAndClips) {
  struct Case {
    const char* name;
    bool hideW;
    bool fromC;  // else from w
    // With 0 the checks for visibility and the clipping begin at the parent. That lets the area of
    // a window that is already hidden still be marked, as the last row shows.
    i32 includeSelf;
    std::vector<TWinRect> want;
  };
  const Case cases[] = {
      {"visible: clipped to the ancestors", false, true, 1, {{30, 20, 49, 39}}},
      {"inside a hidden window: nothing", true, true, 1, {}},
      {"child of a hidden window, includeSelf 0: nothing", true, true, 0, {}},
      {"hidden window itself, includeSelf 1: nothing", true, false, 1, {}},
      {"hidden window itself, includeSelf 0: clipped to the parent", true, false, 0, {{0, 0, 199, 99}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScene s;
    // Hides w. With 0 as the second argument the change leaves no dirt of its own, which the rows
    // that want an empty list rely on.
    if (c.hideW) s.w->SetStyle(0, 0);
    // Larger than the desktop on every side, so each rect found in the list shows exactly where
    // the clipping stopped.
    const TWinRect big{-50, -50, 500, 500};
    (c.fromC ? s.c : s.w)->Invalidate(&big, c.includeSelf);
    EXPECT_EQ(std::vector<TWinRect>(s.desktop->GetDirtyRects(), s.desktop->GetDirtyRects() + s.desktop->GetDirtyCount()),
              c.want);
  }
}

TEST(CDesktop, OpaqueWindowsAboveTrimDirtyRects) {
  struct Case {
    const char* name;
    TWinRect cover;
    u32 coverStyle;
    std::vector<TWinRect> want;
  };
  // w is 20..79 by 10..59. A cover cuts only where it spans the whole width or height, since what
  // remains has to be a single rect; the one at 30..60 would leave a notch. The cut keeps the
  // cover's edge row or column: a cover reaching down to row 30 leaves 30..59, not 31..59.
  const Case cases[] = {
      {"covers the top across: top cut to its edge row", {0, 0, 199, 30}, WS_VISIBLE, {{20, 30, 79, 59}}},
      {"covers the bottom across", {10, 40, 90, 99}, WS_VISIBLE, {{20, 10, 79, 40}}},
      {"covers the left side", {0, 0, 50, 99}, WS_VISIBLE, {{50, 10, 79, 59}}},
      {"transparent: no cut", {0, 0, 199, 30}, WS_VISIBLE | WS_TRANSPARENT, {{20, 10, 79, 59}}},
      {"hidden: no cut", {0, 0, 199, 30}, 0, {{20, 10, 79, 59}}},
      {"narrower than the rect: no cut", {30, 0, 60, 30}, WS_VISIBLE, {{20, 10, 79, 59}}},
      {"covers all of it: nothing to repaint", {0, 0, 199, 99}, WS_VISIBLE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScene s;
    auto* cover = MakeWindow<CProbeWindow>(s.desktop, c.cover, &s.log, "s", c.coverStyle);
    // Paints the dirt of creating the cover, so that the list afterwards holds nothing but w's own
    // rect.
    s.Notify(0);
    s.w->Invalidate(nullptr, 1);
    EXPECT_EQ(std::vector<TWinRect>(s.desktop->GetDirtyRects(), s.desktop->GetDirtyRects() + s.desktop->GetDirtyCount()),
              c.want);
    (void)cover;
  }
}

TEST(CDesktop, FlushPaintsTheTreeAndPresents) {
  TScene s;
  const i32 serial = s.desktop->GetFlushSerial();
  s.desktop->InvalidateRect(TWinRect{0, 0, 199, 99}, s.desktop, 0);
  s.desktop->Flush();
  EXPECT_EQ(s.desktop->GetFlushSerial(), serial + 1);
  EXPECT_EQ(s.desktop->GetDirtyCount(), 0);
  EXPECT_EQ(s.osWindow.presented, (std::vector<TWinRect>{{0, 0, 199, 99}}));
  const CBitmap& surface = s.osWindow.surface;
  struct Probe { i16 x, y; u32 want; };
  // 79,59 is w's last pixel, as rects include their corners. 35,25 lies in both w and c and shows
  // c, since children are painted over their parent. The probes that want 0 lie on the bare
  // desktop.
  for (const Probe& p : {Probe{5, 5, 0}, Probe{25, 15, 0x1111}, Probe{79, 59, 0x1111}, Probe{35, 25, 0x2222},
                         Probe{120, 30, 0x3333}, Probe{199, 99, 0}}) {
    EXPECT_EQ(surface.GetPixel(p.x, p.y), p.want) << p.x << "," << p.y;
  }

  // presents counts the calls made by this flush, while rects is what the last call carried. The
  // rects are compared only if there was a call, because the list could otherwise stem from an
  // earlier flush.
  struct Case { const char* name; u32 style; int presents; size_t rects; };
  const Case cases[] = {
      {"suspended: nothing", DS_SUSPENDED, 0, 0},
      {"no present: surface released without rects", DS_NOPRESENT, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScene t;
    t.desktop->ModifyStyle(c.style, 0, 0);
    const int before = t.osWindow.presentCount;
    t.w->Invalidate(nullptr, 1);
    t.desktop->Flush();
    EXPECT_EQ(t.osWindow.presentCount - before, c.presents);
    if (c.presents) {
      EXPECT_EQ(t.osWindow.presented.size(), c.rects);
    }
  }
}

TEST(CDesktop, TransparentWindowRepaintsFromItsOpaqueAncestor) {
  TScene s;
  // A transparent child of w that draws only a dot: the area around the dot
  // must come from w.
  class CDot : public CWindow {
   public:
    CDot(CWindow* newParent, TWinRect r) : CWindow(newParent, &r, WS_VISIBLE | WS_TRANSPARENT) {}
    void Paint(CDC* dc, const TWinRect&) override { dc->SetPixel(rect.left, rect.top, 0x4444); }
  };
  MakeWindow<CDot>(s.w, TWinRect{60, 40, 75, 55});
  CMemoryDC dc(&s.osWindow.surface);
  // None of the windows paints with this colour, so a pixel that nobody repainted would still show
  // it. 0x1111 at 70,50 proves that w was painted first, beneath the dot.
  dc.FillRect(TWinRect{0, 0, 199, 99}, 0x7FFF);
  s.desktop->PaintRect(&dc, TWinRect{60, 40, 75, 55}, s.desktop);
  EXPECT_EQ(dc.GetPixel(60, 40), 0x4444u);
  EXPECT_EQ(dc.GetPixel(70, 50), 0x1111u);
}

TEST(CDesktop, ScrollingToTheSameOriginDoesNothing) {
  TScene s;
  const int presents = s.osWindow.presentCount;
  s.Notify(0x1000, 0, 0);
  EXPECT_EQ(s.osWindow.presentCount, presents);
  // With the origin at 10,5 the desktop's 0..199 by 0..99 is presented as -10..189 by -5..94. The
  // mouse goes the other way: 15,10 in the OS window becomes 25,15 on the desktop.
  s.Notify(0x1000, 10, 5);
  EXPECT_EQ(s.osWindow.presentCount, presents + 1);
  EXPECT_EQ(s.osWindow.presented, (std::vector<TWinRect>{{-10, -5, 189, 94}}));
  EXPECT_EQ(s.osWindow.surface.GetPixel(15, 10), 0x1111u) << "desktop (25, 15) shows at (15, 10)";
  // Mouse points are moved by the scroll origin.
  s.Mouse(UIM_MOUSEMOVE, 15, 10);
  EXPECT_EQ(s.log, (TLog{"w mouse 1 25,15", "w mouse 257 25,15"}));
}

TEST(CDesktop, PaintRegionLeavesOutNoPaintWindows) {
  TScene s;
  const i32 serial = s.desktop->GetVisibilitySerial();
  auto* movie = MakeWindow<CProbeWindow>(s.desktop, TWinRect{100, 20, 149, 79}, &s.log, "m", WS_VISIBLE | WS_NOPAINT);
  // The idle step works out the paint region anew and hands it to the OS window; the visibility
  // serial goes up by one for it.
  s.Notify(0);
  EXPECT_EQ(s.desktop->GetVisibilitySerial(), serial + 1);
  TWinRect region[50];
  // RectListSubtract changes the list it is given, so it works on a copy and the OS window's
  // region stays whole for the comparison and the area sum.
  std::copy(s.osWindow.paintRegion.begin(), s.osWindow.paintRegion.end(), region);
  i16 count = static_cast<i16>(s.osWindow.paintRegion.size());
  const TWinRect hole{100, 20, 149, 79};
  ASSERT_EQ(RectListSubtract(region, &count, 50, &hole, 1), nullptr);
  EXPECT_EQ(count, static_cast<i16>(s.osWindow.paintRegion.size())) << "the region does not meet the window";
  i64 area = 0;
  for (const TWinRect& r : s.osWindow.paintRegion) area += WinRectArea(r);
  // The hole is 50 wide and 60 high, which leaves 20000 - 3000 = 17000 pixels.
  EXPECT_EQ(area, 200 * 100 - 50 * 60);
  // Hiding the window gives its area back.
  movie->SetStyle(0, 0);
  s.Notify(0);
  area = 0;
  for (const TWinRect& r : s.osWindow.paintRegion) area += WinRectArea(r);
  EXPECT_EQ(area, 200 * 100);
}

TEST(CDesktop, OSWindowEvents) {
  {
    SCOPED_TRACE("resize: desktop follows, top-level windows told");
    TScene s;
    s.osWindow.Resize(300, 150);
    s.Notify(0x900);
    TWinRect r;
    s.desktop->GetRect(&r);
    EXPECT_EQ(r, (TWinRect{0, 0, 299, 149}));
    // The topmost window is told first, so a, made after w, comes ahead of it. c is not a direct
    // child of the desktop and gets no message.
    EXPECT_EQ(s.log, (TLog{"a msg " + Str(UIM_DESKTOP_RESIZED), "w msg " + Str(UIM_DESKTOP_RESIZED)}));
  }
  {
    SCOPED_TRACE("resize with a fixed size");
    TScene s;
    s.desktop->ModifyStyle(DS_FIXEDSIZE, 0, 0);
    s.osWindow.Resize(300, 150);
    s.Notify(0x900);
    TWinRect r;
    s.desktop->GetRect(&r);
    EXPECT_EQ(r, (TWinRect{0, 0, 199, 99}));
    EXPECT_TRUE(s.log.empty());
  }
  {
    SCOPED_TRACE("repaint request: dropped while the OS window keeps its surface");
    TScene s;
    const int presents = s.osWindow.presentCount;
    s.osWindow.keepSurface = true;
    // Each word packs one corner, x in the high half and y in the low half: left 10, top 5, then
    // right 20, bottom 8.
    s.Notify(0x400, (10u << 16) | 5u, (20u << 16) | 8u);
    EXPECT_EQ(s.osWindow.presentCount, presents);
    s.osWindow.keepSurface = false;
    s.Notify(0x400, (10u << 16) | 5u, (20u << 16) | 8u);
    EXPECT_EQ(s.osWindow.presented, (std::vector<TWinRect>{{10, 5, 20, 8}}));
  }
  {
    SCOPED_TRACE("colours changed: colour-aware windows marked, all repainted");
    TScene s;
    auto* aware = MakeWindow<CProbeWindow>(s.w, TWinRect{22, 12, 25, 15}, &s.log, "x", WS_VISIBLE | WS_COLORAWARE);
    // Sets the style to exactly these two bits, so a WS_COLORUPDATE found later can come only from
    // the notice.
    aware->SetStyle(WS_VISIBLE | WS_COLORAWARE, 0);
    s.Notify(0);
    s.Notify(0x500);
    EXPECT_TRUE(aware->HasStyle(WS_COLORUPDATE));
    EXPECT_FALSE(s.w->HasStyle(WS_COLORUPDATE));
    EXPECT_EQ(s.desktop->GetDirtyCount(), 1);
  }
  {
    SCOPED_TRACE("mouse left the OS window: hover leaves");
    TScene s;
    s.Mouse(UIM_MOUSEMOVE, 25, 15);
    s.log.clear();
    s.Notify(0xC00);
    EXPECT_EQ(s.log, (TLog{"w mouse 2 25,15"}));
    // Null and not the desktop: with the mouse outside, no window counts as hovered, whereas over
    // bare ground the hover is the desktop itself.
    EXPECT_EQ(s.desktop->GetHover(), nullptr);
  }
  {
    SCOPED_TRACE("OS window gone: the desktop deletes itself");
    TScene s;
    // Registers the desktop globally so that its deletion can be seen from outside: the pointer
    // has to be null afterwards.
    g_Desktop = s.desktop;
    s.Notify(0xB00);
    EXPECT_EQ(g_Desktop, nullptr);
    // The scene outlives its desktop here, so its pointer and the OS window's receiver are cleared
    // before the scene is torn down.
    s.desktop = nullptr;
    s.osWindow.SetReceiver(0, RECEIVER_NONE);
  }
}

TEST(CDesktop, NoticesOfTheOSLayerCarryTheirOwnSerials) {
  THeadlessDesktop t;
  t.clock.Advance(20);
  const u32 osSerial = g_OSMessageSerial;
  const u32 windowSerial = g_MessageSerial;
  TMessage out;
  // Given an out message, Notify only fills it in and returns the post time: the clock starts at
  // 1000 and was advanced by 20.
  EXPECT_EQ(t.osWindow.Notify(0x777, 1, 2, &out), 1020);
  EXPECT_EQ(out.senderKind, RECEIVER_OSWINDOW);
  EXPECT_EQ(out.sender, MessageAddress(&t.osWindow));
  EXPECT_EQ(out.receiverKind, RECEIVER_WINDOW);
  EXPECT_EQ(out.receiver, WindowAddress(t.desktop));
  EXPECT_EQ(out.postTime, 1020u);
  EXPECT_EQ(out.dueTime, 1020u);
  EXPECT_EQ(out.serial, osSerial);
  EXPECT_EQ(t.heap.GetCount(), 0u) << "filled only";

  EXPECT_EQ(t.app.Notify(0x703, 0, 0, &out), 1020);
  EXPECT_EQ(out.senderKind, RECEIVER_OSAPP);
  EXPECT_EQ(out.receiverKind, RECEIVER_UNSET);
  EXPECT_EQ(out.serial, osSerial + 1);
  // Sent: the application's receiver is unset, so nothing answers.
  EXPECT_EQ(t.app.Notify(0x703, 0, 0, nullptr), 0);
  // Three notices took one serial each, whether filled in or sent, and the counter for messages
  // between windows did not move.
  EXPECT_EQ(g_OSMessageSerial, osSerial + 3);
  EXPECT_EQ(g_MessageSerial, windowSerial);
}

TEST(CDesktop, IdleUpdatesHoverAndTheCursor) {
  TScene s;
  CCursor arrow, hand;
  s.osWindow.cursor = &arrow;
  s.w->SetCursor(&hand);
  s.w->SetStyle(WS_VISIBLE | WS_SETCURSOR, 0);
  s.Mouse(UIM_MOUSEMOVE, 25, 15);
  // The mouse is already over w; this idle step is what puts w's cursor in place of the arrow.
  s.Notify(0);
  EXPECT_EQ(s.osWindow.cursor, &hand);
  // A window appearing under a still mouse is found at the next idle step.
  s.log.clear();
  MakeWindow<CProbeWindow>(s.desktop, TWinRect{0, 0, 50, 50}, &s.log, "n");
  s.Notify(0);
  // Leave and enter come without a 257, because the mouse itself has not moved; both carry its
  // last known point.
  EXPECT_EQ(s.log, (TLog{"w mouse 2 25,15", "n mouse 1 25,15"}));
  EXPECT_EQ(s.desktop->GetHover()->GetParent(), s.desktop);
}

}  // namespace

// What the filter below does: destroy this window (with its children) when a
// message of the id goes through the queue, as a program-wide key or tools
// filter may close a dialog page.
CWindow* g_DestroyedByFilter = nullptr;
u32 g_DestroyingId = 0;

// Returning 1 lets the message go on, so it is not the filter that stops the delivery, but the
// loss of the receiver.
i32 DestroyOnMessage(TMessage* msg, i32*) {
  // exchange clears the global before the delete runs, so a message with the same id sent during
  // the destruction cannot delete the window a second time.
  if (msg->id == g_DestroyingId && g_DestroyedByFilter) delete std::exchange(g_DestroyedByFilter, nullptr);
  return 1;
}

TEST(CDesktop, AMessageOnItsWayToAWindowDestroyedMeanwhileIsNotDelivered) {
  struct Case {
    const char* name;
    bool posted;
    bool parentGoes;
  };
  const Case cases[] = {
      {"posted to a child of the destroyed page", true, true},
      {"sent to a child of the destroyed page", false, true},
      {"posted to the destroyed window itself", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScene s;
    ASSERT_EQ(s.heap.AddFilter(&DestroyOnMessage, 5), nullptr);
    // Destroying w takes its child c along, so in those rows the receiver dies without being
    // deleted directly.
    g_DestroyedByFilter = c.parentGoes ? static_cast<CWindow*>(s.w) : s.c;
    g_DestroyingId = 0x77;
    // A delivered message would be answered with 9, which tells a real answer from the 0 of a
    // cancelled one.
    s.c->answer = 9;
    if (c.posted) {
      ASSERT_EQ(s.a->PostMessage(s.c, 0x77, 0, 0, 0), nullptr);
      // One tick past the present, so a message posted with no delay is certainly due.
      s.heap.DispatchDue(OsClockTicks() + 1, 10);
    } else {
      EXPECT_EQ(s.a->SendMessage(s.c, 0x77, 0, 0, 0), 0) << "a cancelled message answers 0";
    }
    EXPECT_EQ(g_DestroyedByFilter, nullptr) << "the filter ran";
    // 119 is 0x77 as the probe logs it. The count is taken from the log, which belongs to the
    // scene and outlives c.
    EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "c msg 119"), 0);
    // Other windows still get theirs.
    ASSERT_EQ(s.a->PostMessage(s.a, 0x78, 0, 0, 0), nullptr);
    s.heap.DispatchDue(OsClockTicks() + 1, 10);
    EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "a msg 120"), 1);
    (void)s.heap.RemoveFilter(&DestroyOnMessage);
  }
}
