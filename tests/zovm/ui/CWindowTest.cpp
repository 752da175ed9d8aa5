/*
 * Builds a small window tree on a headless desktop and checks how the windows answer questions
 * about points, overlap, cursors and messages. Rectangles include their right and bottom edges and
 * are in desktop coordinates, not relative to the parent. The order of a parent's child list is
 * the stacking order, first child on top, and hit tests, painting and visible regions all follow
 * it. Most tests run a table of cases on one tree, so a later case may start from what an earlier
 * one left. Message serials come from a global counter, so they are compared with a value read at
 * the start of the test.
 */
#include "zovm/ui/CWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/ui/RectList.h"

namespace {

// A desktop 200 x 100 with one window w (20..79, 10..59) holding a child c.
struct TTree : THeadlessDesktop {
  // The base class has already made the desktop when this body runs. The windows write to log
  // through the pointer they are given here.
  TTree() {
    w = MakeWindow<CProbeWindow>(desktop, TWinRect{20, 10, 79, 59}, &log, "w");
    c = MakeWindow<CProbeWindow>(w, TWinRect{30, 20, 49, 39}, &log, "c");
  }
  std::vector<std::string> log;
  CProbeWindow* w = nullptr;
  CProbeWindow* c = nullptr;
};

TEST(CWindow, HitTestEdgesAreInclusive) {
  TTree t;
  struct Case { TWinPoint p; i32 want; };
  // The corners themselves hit and one pixel further misses: w ends at x = 79, so 79 gives 1 and
  // 80 gives 0.
  const Case cases[] = {
      {{20, 10}, 1}, {{79, 59}, 1}, {{79, 10}, 1}, {{20, 59}, 1},
      {{19, 10}, 0}, {{80, 30}, 0}, {{50, 9}, 0},  {{50, 60}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p);
    EXPECT_EQ(t.w->HitTest(c.p), c.want);
  }
  t.w->SetStyle(0, 0);
  EXPECT_EQ(t.w->HitTest(TWinPoint{30, 30}), 0) << "hidden windows are never hit";
}

TEST(CWindow, HiddenSubtreesAreUnreachable) {
  TTree t;
  // A hidden window on top of w, with a visible child of its own.
  auto* hidden = MakeWindow<CProbeWindow>(t.desktop, TWinRect{0, 0, 199, 99}, &t.log, "h", 0);
  // Has the same rectangle as c, so a search that went down into the hidden window would find this
  // one instead of c.
  auto* inner = MakeWindow<CProbeWindow>(hidden, TWinRect{30, 20, 49, 39}, &t.log, "i");
  struct Case {
    const char* name;
    TWinPoint p;
    CWindow* child;   // ChildFromPoint of the desktop
    CWindow* deepest; // WindowFromPoint of the desktop
  };
  // ChildFromPoint looks one level down and gives null when no child is hit. WindowFromPoint goes
  // on to the deepest window and falls back to the desktop itself.
  const Case cases[] = {
      {"inside c, under the hidden window", {35, 25}, t.w, t.c},
      {"inside w only", {70, 50}, t.w, t.w},
      {"desktop only", {150, 80}, nullptr, t.desktop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.desktop->ChildFromPoint(c.p), c.child);
    EXPECT_EQ(t.desktop->WindowFromPoint(c.p), c.deepest);
  }
  EXPECT_EQ(hidden->WindowFromPoint(TWinPoint{35, 25}), nullptr);
  EXPECT_EQ(inner->HitTest(TWinPoint{35, 25}), 1) << "the child itself is visible; only its parent hides it";
  t.w->SetStyle(0, 0);
  // Hiding w takes c out of reach too, although c keeps its own visible style.
  EXPECT_EQ(t.desktop->WindowFromPoint(TWinPoint{35, 25}), t.desktop);
}

TEST(CWindow, LastAddedChildIsOnTop) {
  TTree t;
  auto* a = MakeWindow<CProbeWindow>(t.desktop, TWinRect{100, 10, 159, 69}, &t.log, "a", WS_VISIBLE, 0x1111);
  auto* b = MakeWindow<CProbeWindow>(t.desktop, TWinRect{120, 30, 179, 89}, &t.log, "b", WS_VISIBLE, 0x2222);
  // Lies in both a (100..159, 10..69) and b (120..179, 30..89), so the stacking order alone
  // decides which is hit and which colour stays.
  const TWinPoint overlap{130, 40};
  EXPECT_EQ(t.desktop->ChildFromPoint(overlap), b);
  EXPECT_EQ(t.desktop->GetFirstChild(), b);
  EXPECT_EQ(t.desktop->GetLastChild(), t.w);

  CMemoryDC dc(&t.osWindow.surface);
  t.desktop->PaintChildren(&dc, TWinRect{0, 0, 199, 99});
  EXPECT_EQ(dc.GetPixel(overlap.x, overlap.y), 0x2222u);
  // Only a covers this point, which shows that a was painted too and b merely drew over part of
  // it.
  EXPECT_EQ(dc.GetPixel(105, 15), 0x1111u);

  struct Case {
    const char* name;
    bool front;  // BringChildToFront, else SendChildToBack
    CWindow* moved;
    CWindow* wantTop;
    u32 wantPixel;
  };
  // The cases run in this order on one tree: a is first raised above b, then sent below it again,
  // so the second case needs the first to be a real change.
  const Case cases[] = {
      {"bring a to front", true, a, a, 0x1111},
      {"send a to back", false, a, b, 0x2222},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const i32 moved = c.front ? t.desktop->BringChildToFront(c.moved, 0) : t.desktop->SendChildToBack(c.moved, 0);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(t.desktop->ChildFromPoint(overlap), c.wantTop);
    t.desktop->PaintChildren(&dc, TWinRect{0, 0, 199, 99});
    EXPECT_EQ(dc.GetPixel(overlap.x, overlap.y), c.wantPixel);
  }
  EXPECT_EQ(t.desktop->BringChildToFront(t.c, 0), 0) << "c is not a direct child";
  EXPECT_EQ(t.w->GetFirstChild(), t.c);
}

TEST(CWindow, SetRectMovesChildrenOnlyWhenTheOriginMoves) {
  TTree t;
  auto* g = MakeWindow<CProbeWindow>(t.c, TWinRect{32, 22, 35, 25}, &t.log, "g");
  struct Case {
    const char* name;
    TWinRect newRect;
    i32 moveChildren;
    TWinRect wantC, wantG;
  };
  // Each case starts from the rectangles the last one left. Moving w from (20, 10) to (25, 7)
  // shifts c and its child g by (5, -3), so c goes from (30, 20) to (35, 17). The second case
  // keeps the origin at (25, 7), so the offset is zero and nothing below w moves even with
  // moveChildren set. The third moves the origin but passes 0, so c and g keep their desktop
  // coordinates.
  const Case cases[] = {
      {"move by (5, -3)", {25, 7, 84, 56}, 1, {35, 17, 54, 36}, {37, 19, 40, 22}},
      {"resize only: children stay", {25, 7, 120, 90}, 1, {35, 17, 54, 36}, {37, 19, 40, 22}},
      {"move without moveChildren", {0, 0, 95, 83}, 0, {35, 17, 54, 36}, {37, 19, 40, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.w->SetRect(c.newRect, 0, c.moveChildren);
    TWinRect r;
    t.w->GetRect(&r);
    EXPECT_EQ(r, c.newRect);
    t.c->GetRect(&r);
    EXPECT_EQ(r, c.wantC);
    g->GetRect(&r);
    EXPECT_EQ(r, c.wantG);
  }
}

TEST(CWindow, GetCursorAtFollowsCursorBits) {
  TTree t;
  CCursor dCursor, wCursor, cCursor, start;
  t.desktop->SetCursor(&dCursor);
  t.w->SetCursor(&wCursor);
  t.c->SetCursor(&cCursor);
  struct Case {
    const char* name;
    u32 wStyle, cStyle;
    TWinPoint p;
    CWindow* wantWindow;
    CCursor* wantCursor;
  };
  // The search goes from the desktop down to the deepest window, and a window with WS_SETCURSOR on
  // the way replaces the cursor, so the deepest such window wins. WS_FORCECURSOR counts only where
  // the window itself is the deepest one hit. The desktop's own cursor is not picked, as its style
  // has neither bit.
  const Case cases[] = {
      {"no bits: unchanged, deepest window", WS_VISIBLE, WS_VISIBLE, {35, 25}, t.c, &start},
      {"SETCURSOR on w covers c", WS_VISIBLE | WS_SETCURSOR, WS_VISIBLE, {35, 25}, t.c, &wCursor},
      {"c's own SETCURSOR wins", WS_VISIBLE | WS_SETCURSOR, WS_VISIBLE | WS_SETCURSOR, {35, 25}, t.c, &cCursor},
      {"FORCECURSOR only where no child", WS_VISIBLE | WS_FORCECURSOR, WS_VISIBLE, {35, 25}, t.c, &start},
      {"FORCECURSOR outside the child", WS_VISIBLE | WS_FORCECURSOR, WS_VISIBLE, {70, 50}, t.w, &wCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.w->SetStyle(c.wStyle, 0);
    t.c->SetStyle(c.cStyle, 0);
    // The cursor is passed in and out: it must be set before the call, and it keeps that value
    // when no window on the path supplies one.
    CCursor* cursor = &start;
    EXPECT_EQ(t.desktop->GetCursorAt(c.p, &cursor), c.wantWindow);
    EXPECT_EQ(cursor, c.wantCursor);
  }
}

TEST(CWindow, VisibilityAgainstWindowsAbove) {
  TTree t;
  // s covers the right part of w; it is above w.
  auto* s = MakeWindow<CProbeWindow>(t.desktop, TWinRect{60, 0, 199, 99}, &t.log, "s");
  // s starts at x = 60 and c ends at 49, so c is untouched while w, reaching 79, loses its right
  // part.
  EXPECT_EQ(t.c->IsFullyVisible(nullptr), 1);
  EXPECT_EQ(t.w->IsFullyVisible(nullptr), 0);
  const TWinRect leftPart{20, 10, 50, 59};
  EXPECT_EQ(t.w->IsFullyVisible(&leftPart), 1);

  TWinRect region[8];
  // On entry count is the room in region, on return the number of pieces, so it has to be set
  // again before the next call.
  i16 count = 8;
  ASSERT_EQ(t.w->GetVisibleRegion(region, &count, nullptr), nullptr);
  ASSERT_EQ(count, 1);
  // w keeps x = 20..59, the part left of s. It stays one piece, so its own child c does not cut a
  // hole in it.
  EXPECT_EQ(region[0], (TWinRect{20, 10, 59, 59}));

  // A hidden window above does not cover; a hidden parent leaves nothing.
  s->SetStyle(0, 0);
  count = 8;
  ASSERT_EQ(t.w->GetVisibleRegion(region, &count, nullptr), nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(region[0], (TWinRect{20, 10, 79, 59}));
  t.w->SetStyle(0, 0);
  count = 8;
  ASSERT_EQ(t.c->GetVisibleRegion(region, &count, nullptr), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(t.c->IsFullyVisible(nullptr), 0);

  // A window partly outside the OS window's area is clipped to it.
  t.w->SetStyle(WS_VISIBLE, 0);
  auto* edge = MakeWindow<CProbeWindow>(t.desktop, TWinRect{180, 90, 260, 140}, &t.log, "e");
  count = 8;
  ASSERT_EQ(edge->GetVisibleRegion(region, &count, nullptr), nullptr);
  ASSERT_EQ(count, 1);
  // The desktop is 200 x 100, so the last visible column is 199 and the last row is 99.
  EXPECT_EQ(region[0], (TWinRect{180, 90, 199, 99}));

  // A hole in the middle needs four pieces: one place is too few.
  auto* hole = MakeWindow<CProbeWindow>(t.desktop, TWinRect{40, 20, 50, 30}, &t.log, "o");
  (void)hole;
  // The hole at (40..50, 20..30) leaves parts of w above, below, left and right of it. With room
  // for one piece the call returns an error.
  count = 1;
  EXPECT_EQ(t.w->GetVisibleRegion(region, &count, nullptr), ERR_BUFFERTOOSMALL);
}

TEST(CWindow, TreeEditsAndLookups) {
  TTree t;
  t.c->id = 7;
  EXPECT_EQ(t.w->FindChild(7), t.c);
  EXPECT_EQ(t.w->FindChild(8), nullptr);
  EXPECT_EQ(t.w->IsChild(t.c), 1);
  // Only direct children count: c is a grandchild of the desktop, so IsChild gives 0, and
  // RemoveChild refuses it below.
  EXPECT_EQ(t.desktop->IsChild(t.c), 0);
  EXPECT_EQ(t.c->GetDesktop(), t.desktop);

  EXPECT_EQ(t.desktop->RemoveChild(t.c, 0), 0);
  EXPECT_EQ(t.w->RemoveChild(t.c, 0), 1);
  EXPECT_EQ(t.c->GetParent(), nullptr);
  EXPECT_EQ(t.c->GetDesktop(), t.desktop) << "a removed window keeps its desktop";
  EXPECT_EQ(t.w->GetFirstChild(), nullptr);

  // c has no parent at this point, and joining the desktop puts it above w.
  t.c->SetParent(t.desktop, 0);
  EXPECT_EQ(t.desktop->GetFirstChild(), t.c);
  t.desktop->AddChild(t.w, 0);  // already a child: moves to the top
  EXPECT_EQ(t.desktop->GetFirstChild(), t.w);
  // w was moved, not listed twice: c now follows it.
  EXPECT_EQ(t.w->GetNextSibling(), t.c);

  // A window made without a parent joins a desktop through AddChild.
  auto* loose = MakeWindow<CProbeWindow>(nullptr, TWinRect{0, 0, 5, 5}, &t.log, "l");
  EXPECT_EQ(loose->GetDesktop(), nullptr);
  t.w->AddChild(loose, 0);
  // The new child takes over the desktop of the parent it joins, even when that parent is not the
  // desktop itself.
  EXPECT_EQ(loose->GetDesktop(), t.desktop);
}

TEST(CWindow, DestroyedWindowGetsNoTimer) {
  TTree t;
  // The window the call is made on is the sender and the first argument the receiver, so these go
  // from c to c, from c to w and from w to c.
  ASSERT_EQ(t.c->PostMessage(t.c, 0x5000, 0, 0, 50), nullptr);
  ASSERT_EQ(t.c->PostMessage(t.w, 0x5001, 0, 0, 50), nullptr);
  ASSERT_EQ(t.w->PostMessage(t.c, 0x5002, 0, 0, 50), nullptr);
  EXPECT_EQ(t.heap.GetCount(), 3u);
  // Must come before the messages are due. It drops the two addressed to c, and t.c must not be
  // used after this.
  delete t.c;
  t.heap.DispatchDue(t.app.GetTime() + 50, 100);
  // 20481 is 0x5001, the message to w. It still arrives although its sender c is gone.
  EXPECT_EQ(t.log, (std::vector<std::string>{"w msg 20481"}));
}

TEST(CWindow, PostAndSendFillTheRecord) {
  TTree t;
  // The queued message takes this value and the counter then goes up by one.
  const u32 serial = g_MessageSerial;
  t.clock.Advance(5);
  ASSERT_EQ(t.w->PostMessage(t.c, 0x77, 1, 2, 30), nullptr);
  // The queue counts from 1, so this is the first entry.
  const TMessage* queued = t.heap.GetAt(1);
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->receiverKind, RECEIVER_WINDOW);
  EXPECT_EQ(queued->receiver, WindowAddress(t.c));
  EXPECT_EQ(queued->senderKind, RECEIVER_WINDOW);
  EXPECT_EQ(queued->sender, WindowAddress(t.w));
  // The test clock stands at 1000 and was advanced by 5. The delay of 30 is added to the post
  // time, which gives 1035.
  EXPECT_EQ(queued->postTime, 1005u);
  EXPECT_EQ(queued->dueTime, 1035u);
  EXPECT_EQ(queued->serial, serial);
  EXPECT_EQ(g_MessageSerial, serial + 1);

  t.c->answer = 31;
  // Sending calls the receiver at once and hands back its answer, and the counter stays as it was.
  EXPECT_EQ(t.w->SendMessage(t.c, 0x78, 0, 0, 0), 31);
  EXPECT_EQ(g_MessageSerial, serial + 1) << "sent messages carry serial 0";

  // No OS window: nothing is queued, the serial still counts.
  CDesktop lonely(nullptr);
  auto* x = MakeWindow<CProbeWindow>(&lonely, TWinRect{0, 0, 5, 5}, nullptr, "x");
  // Null means no error here, so a caller cannot tell from the result that the message was not
  // queued.
  EXPECT_EQ(x->PostMessage(x, 1, 0, 0, 0), nullptr);
  EXPECT_EQ(g_MessageSerial, serial + 2);
  EXPECT_EQ(x->SendMessage(x, 1, 0, 0, 0), 0);
}

TEST(CWindow, StyleChangesInvalidate) {
  struct Case {
    const char* name;
    u32 from, to;
    i32 redraw;
    size_t wantDirty;
  };
  const Case cases[] = {
      {"hiding with redraw repaints the former area", WS_VISIBLE, 0, 1, 1},
      {"showing with redraw repaints the new area", 0, WS_VISIBLE, 1, 1},
      {"without redraw nothing", WS_VISIBLE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so no dirty rectangles or styles carry over from the case before.
    TTree t;
    t.w->SetStyle(c.from, 0);
    // Empties the dirty list, so that only the style change under test is counted.
    t.desktop->Flush();
    ASSERT_EQ(t.desktop->GetDirtyCount(), 0);
    t.w->SetStyle(c.to, c.redraw);
    EXPECT_EQ(static_cast<size_t>(t.desktop->GetDirtyCount()), c.wantDirty);
    if (c.wantDirty) {
      // The one dirty rectangle is the whole of w, and its child c adds none of its own.
      EXPECT_EQ(t.desktop->GetDirtyRects()[0], (TWinRect{20, 10, 79, 59}));
    }
  }
}

}  // namespace
