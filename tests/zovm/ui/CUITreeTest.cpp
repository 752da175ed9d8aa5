#include "zovm/ui/CUITree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/zovm/ui/TextTestSupport.h"
#include "zovm/ui/CUIScroll.h"

namespace {

using TNames = std::vector<std::string>;

constexpr u32 TREE_ID = 7;
constexpr u32 VBAR_ID = 50;
constexpr u32 HBAR_ID = 51;
constexpr u32 WATCHER_ID = 90;
constexpr i32 ROW = 10;
constexpr i32 INDENT = 10;

// Items built from lines: leading spaces give the depth, "+" before the
// name expands the item, "-" collapses it. Texts are the names.
struct TItems {
  std::deque<TTreeBoxItem> items;
  std::deque<std::string> texts;
  std::map<std::string, TTreeBoxItem*> byName;

  TTreeBoxItem* Make(const std::string& name, u32 flags = 0) {
    TTreeBoxItem& item = items.emplace_back();
    texts.push_back(name);
    item.text = texts.back().c_str();
    item.flags = flags;
    byName[name] = &item;
    return &item;
  }
  // Links the lines as a forest; answers the first top-level item.
  TTreeItem* Build(std::initializer_list<const char*> lines) {
    std::vector<TTreeItem*> last;  // the latest item per depth
    TTreeItem* first = nullptr;
    for (const std::string line : lines) {
      const size_t depth = line.find_first_not_of(' ');
      std::string name = line.substr(depth);
      u32 flags = 0;
      if (name[0] == '+' || name[0] == '-') {
        flags = name[0] == '+' ? TREE_EXPANDED : TREE_COLLAPSED;
        name = name.substr(1);
      }
      TTreeItem* item = Make(name, flags);
      last.resize(depth + 1, nullptr);
      if (depth == 0) {
        if (last[0]) last[0]->nextSibling = item;
        if (!first) first = item;
      } else {
        TTreeItem* parent = last[depth - 1];
        item->parent = parent;
        if (last[depth] && last[depth]->parent == parent) {
          last[depth]->nextSibling = item;
        } else {
          parent->firstChild = item;
        }
      }
      last[depth] = item;
    }
    return first;
  }
  TTreeBoxItem* operator[](const std::string& name) { return byName.at(name); }
  static std::string NameOf(const TTreeItem* item) {
    return item ? static_cast<const TTreeBoxItem*>(item)->text : "(null)";
  }
};

// A 100 x 40 tree at (10, 10) (four rows of 10 pixels, indent 10) with a
// vertical bar beside and a horizontal bar below it; its notices go to the
// owner. Expand boxes are 8 x 8 frames of a strip.
struct TTreeScene : TKeyScene {
  // On a ground (a black window under a transparent tree) for painting;
  // else straight on the owner, which then sees the notices.
  explicit TTreeScene(i16 boxFrames = 2, u32 treeStyle = WS_VISIBLE, bool onGround = false) {
    font = MakeMonoFont();
    strip = MakeStrip(boxFrames, 1, 8, 8);
    frames = boxFrames;
    CWindow* parent = owner;
    if (onGround) {
      parent = MakeWindow<CProbeWindow>(owner, TWinRect{0, 0, 199, 99}, nullptr, "ground", WS_VISIBLE, 0);
      treeStyle |= WS_TRANSPARENT;
    }
    const TWinRect v{110, 10, 119, 49};
    vbar = MakeWindow<CUIScroll>(parent, &v, WS_VISIBLE | SBS_VSCROLL, VBAR_ID, TREE_ID);
    const TWinRect h{10, 50, 109, 59};
    hbar = MakeWindow<CUIScroll>(parent, &h, WS_VISIBLE, HBAR_ID, TREE_ID);
    const TWinRect r{10, 10, 109, 49};
    tree = MakeWindow<CCommonTreeBox>(parent, &r, treeStyle, TREE_ID, 0);
  }
  void Init(std::initializer_list<const char*> lines) {
    ASSERT_EQ(tree->Init(font.get(), items.Build(lines), strip.get(), MAGENTA_555, ROW, INDENT, frames, VBAR_ID,
                         HBAR_ID, 0),
              nullptr);
    Idle();
    owner->notes.clear();
  }
  // The names of the shown rows from the first item on.
  TNames Rows() const {
    TNames names;
    i32 level = 1;
    for (TTreeItem* item = tree->GetFirstItem(); item; item = tree->NextVisible(item, &level)) {
      names.push_back(TItems::NameOf(item));
    }
    return names;
  }
  TNames View() const {
    TNames names;
    for (i32 row = 1; row <= tree->GetViewRows(); ++row) {
      if (TTreeItem* item = tree->ItemAtRow(row, nullptr)) names.push_back(TItems::NameOf(item));
    }
    return names;
  }
  // Every count, row, level and the content width against a walk of the
  // whole tree.
  void Check() {
    std::function<u32(const TTreeItem*)> count = [&](const TTreeItem* item) {
      u32 sum = 0;
      for (const TTreeItem* c = item->firstChild; c; c = c->nextSibling) {
        EXPECT_EQ(c->parent, item);
        sum += 1 + count(c);
      }
      const bool open = (item->flags & (TREE_EXPANDED | TREE_COLLAPSED)) == TREE_EXPANDED;
      const u32 want = open ? sum : 0;
      EXPECT_EQ(item->visibleCount, want) << TItems::NameOf(item);
      return want;
    };
    for (const TTreeItem* top = tree->GetFirstItem(); top; top = top->nextSibling) count(top);
    i32 row = 0;
    i32 level = 1;
    i32 width = 0;
    for (TTreeItem* item = tree->GetFirstItem(); item; item = tree->NextVisible(item, &level), ++row) {
      EXPECT_EQ(tree->RowOfItem(item), row) << TItems::NameOf(item);
      EXPECT_EQ(tree->LevelOf(item), level) << TItems::NameOf(item);
      width = std::max(width, level * INDENT + tree->GetItemWidth(item));
    }
    EXPECT_EQ(tree->GetTotalRows(), row);
    EXPECT_EQ(tree->GetContentWidth(), width);
    EXPECT_EQ(tree->RowOfItem(tree->GetFirstVisible()), tree->GetTotalRows() ? tree->GetFirstRow() : -1);
  }
  TNotes TreeNotes() const {
    return owner->Only({UIM_TREE_HOT, UIM_TREE_CURRENT_CHANGING, UIM_TREE_CURRENT, UIM_TREE_DBLCLICK,
                        UIM_TREE_EXPANDING, UIM_TREE_EXPAND_ANIM, UIM_TREE_COLLAPSED, UIM_TREE_COLLAPSE_ANIM});
  }
  TNote Note(u32 id, const std::string& name) { return TNote{id, reinterpret_cast<std::intptr_t>(items[name]), 0}; }
  void Click(u32 event, i16 x, i16 y) {
    Mouse(UIM_MOUSEMOVE, x, y);
    Mouse(event, x, y);
    Mouse(UIM_LBUTTONUP, x, y);
  }

  std::unique_ptr<CAAFont> font;
  std::unique_ptr<CBitmap> strip;
  i16 frames = 2;
  TItems items;
  CUIScroll* vbar = nullptr;
  CUIScroll* hbar = nullptr;
  CCommonTreeBox* tree = nullptr;
};

TEST(CUITree, RowsFollowTheCounts) {
  TTreeScene s;
  s.Init({"A", "B", "C"});
  EXPECT_EQ(s.Rows(), (TNames{"A", "B", "C"}));
  EXPECT_EQ(s.tree->RowOfItem(s.items["C"]), 2);
  s.Check();

  TTreeScene t;
  t.Init({"+A", " a1", " a2", "B"});
  EXPECT_EQ(t.Rows(), (TNames{"A", "a1", "a2", "B"}));
  EXPECT_EQ(t.tree->RowOfItem(t.items["B"]), 3);
  EXPECT_EQ(t.tree->RowOfItem(t.items["a2"]), 2);
  EXPECT_EQ(t.tree->LevelOf(t.items["a2"]), 2);
  t.Check();
  t.tree->Collapse(t.items["A"], 0, 1);
  EXPECT_EQ(t.Rows(), (TNames{"A", "B"}));
  EXPECT_EQ(t.tree->GetTotalRows(), 2);
  t.Check();
  t.tree->Expand(t.items["A"], 0, 1);
  EXPECT_EQ(t.tree->GetTotalRows(), 4);
  t.Check();

  // Counts are rebuilt at Init: an item with both flags is collapsed, one
  // with children and no flag too; an expanded item inside a collapsed one
  // keeps its own count and shows when its parent opens.
  TTreeScene u;
  TTreeItem* first = u.items.Build({"X", " x1", "Y", " +y1", "  y11"});
  u.items["Y"]->flags = TREE_EXPANDED | TREE_COLLAPSED;
  ASSERT_EQ(u.tree->Init(u.font.get(), first, u.strip.get(), MAGENTA_555, ROW, INDENT, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(u.Rows(), (TNames{"X", "Y"}));
  EXPECT_EQ(u.items["X"]->flags, TREE_COLLAPSED);
  EXPECT_EQ(u.items["Y"]->flags, TREE_COLLAPSED);
  EXPECT_EQ(u.items["y1"]->visibleCount, 1u);
  u.Check();
  u.tree->Expand(u.items["Y"], 0, 1);
  EXPECT_EQ(u.Rows(), (TNames{"X", "Y", "y1", "y11"}));
  u.Check();
}

TEST(CUITree, InitRefusesWhatItCannotDraw) {
  TTreeScene s;
  TTreeItem* first = s.items.Build({"A"});
  EXPECT_EQ(s.tree->Init(s.font.get(), first, nullptr, 0, ROW, INDENT, 2, 0, 0, 0), ERR_UNKNOWN);
  EXPECT_EQ(s.tree->Init(s.font.get(), first, s.strip.get(), 0, 0, INDENT, 2, 0, 0, 0), ERR_UNKNOWN);
  EXPECT_EQ(s.tree->Init(s.font.get(), first, s.strip.get(), 0, ROW, INDENT, 0, 0, 0, 0), ERR_UNKNOWN);
  // An empty tree is fine and takes its first item by InsertItem.
  ASSERT_EQ(s.tree->Init(s.font.get(), nullptr, s.strip.get(), 0, ROW, INDENT, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(s.tree->GetTotalRows(), 0);
  EXPECT_EQ(s.tree->ItemFromPoint(TWinPoint{30, 15}), nullptr);
  ASSERT_EQ(s.tree->InsertItem(first, nullptr, TREE_INSERT_AFTER), nullptr);
  EXPECT_EQ(s.tree->GetFirstVisible(), first);
  s.Check();
}

TEST(CUITree, InsertLinksByModeAndCountsOnlyShownRows) {
  struct Case {
    const char* name;
    const char* relative;  // "" for an item outside the tree
    u32 mode;
    TErrorId error;
    TNames rows;
  };
  const Case cases[] = {
      {"before the first", "A", TREE_INSERT_BEFORE, nullptr, {"N", "A", "a1", "a2", "B", "C"}},
      {"before a later child", "a2", TREE_INSERT_BEFORE, nullptr, {"A", "a1", "N", "a2", "B", "C"}},
      {"after a child", "a1", TREE_INSERT_AFTER, nullptr, {"A", "a1", "N", "a2", "B", "C"}},
      {"after the last", "C", TREE_INSERT_AFTER, nullptr, {"A", "a1", "a2", "B", "C", "N"}},
      {"first child of an expanded item", "A", TREE_INSERT_CHILD, nullptr, {"A", "N", "a1", "a2", "B", "C"}},
      {"child of a leaf: hidden, the leaf closed", "B", TREE_INSERT_CHILD, nullptr, {"A", "a1", "a2", "B", "C"}},
      {"child of a collapsed item: hidden", "C", TREE_INSERT_CHILD, nullptr, {"A", "a1", "a2", "B", "C"}},
      {"unknown mode", "A", 0, ERR_UNKNOWN, {"A", "a1", "a2", "B", "C"}},
      {"relative outside the tree", "", TREE_INSERT_AFTER, ERR_UNKNOWN, {"A", "a1", "a2", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTreeScene s;
    s.Init({"+A", " a1", " a2", "B", "-C", " c1"});
    TTreeBoxItem* outside = s.items.Make("outside");
    TTreeBoxItem* n = s.items.Make("N");
    TTreeItem* relative = *c.relative ? static_cast<TTreeItem*>(s.items[c.relative]) : outside;
    EXPECT_EQ(s.tree->InsertItem(n, relative, c.mode), c.error);
    EXPECT_EQ(s.Rows(), c.rows);
    EXPECT_EQ(s.tree->IsInTree(n), c.error == nullptr);
    s.Check();
  }
  // An item with an open subtree brings all its rows; one already linked is
  // refused (it would make a cycle).
  TTreeScene s;
  s.Init({"+A", " a1", "B"});
  TTreeBoxItem* n = s.items.Make("N", TREE_EXPANDED);
  TTreeBoxItem* n1 = s.items.Make("n1");
  n->firstChild = n1;
  ASSERT_EQ(s.tree->InsertItem(n, s.items["a1"], TREE_INSERT_AFTER), nullptr);
  EXPECT_EQ(s.Rows(), (TNames{"A", "a1", "N", "n1", "B"}));
  EXPECT_EQ(s.tree->InsertItem(s.items["a1"], s.items["B"], TREE_INSERT_AFTER), ERR_UNKNOWN);
  EXPECT_EQ(s.tree->InsertItem(nullptr, s.items["B"], TREE_INSERT_AFTER), nullptr);
  s.Check();
}

TEST(CUITree, RemoveUnlinksAndForgetsWhatWasBelow) {
  TTreeScene s;
  s.Init({"+A", " a1", " +a2", "  a21", "B", "C"});
  s.tree->SetCurrent(s.items["a21"]);
  s.tree->SetHot(s.items["a1"]);
  // Removing the hot item's parent clears it, and the current item below.
  ASSERT_EQ(s.tree->RemoveItem(s.items["A"]), nullptr);
  EXPECT_EQ(s.tree->GetHot(), nullptr);
  EXPECT_EQ(s.tree->GetCurrent(), nullptr);
  EXPECT_EQ(s.items["a21"]->flags & TREE_CURRENT, 0u);
  EXPECT_EQ(s.Rows(), (TNames{"B", "C"}));
  EXPECT_EQ(s.items["A"]->parent, nullptr);
  EXPECT_EQ(s.items["A"]->nextSibling, nullptr);
  EXPECT_EQ(s.items["A"]->firstChild, s.items["a1"]);  // the subtree stays the caller's
  EXPECT_FALSE(s.tree->IsInTree(s.items["a1"]));
  s.Check();
  EXPECT_EQ(s.tree->RemoveItem(s.items["A"]), ERR_UNKNOWN);
  EXPECT_EQ(s.tree->RemoveItem(nullptr), ERR_UNKNOWN);
  // Removing the current item itself; then the last item of all.
  s.tree->SetCurrent(s.items["C"]);
  ASSERT_EQ(s.tree->RemoveItem(s.items["C"]), nullptr);
  EXPECT_EQ(s.tree->GetCurrent(), nullptr);
  ASSERT_EQ(s.tree->RemoveItem(s.items["B"]), nullptr);
  EXPECT_EQ(s.tree->GetTotalRows(), 0);
  EXPECT_EQ(s.tree->GetFirstVisible(), nullptr);
  // The emptied tree takes a new first item.
  ASSERT_EQ(s.tree->InsertItem(s.items["A"], nullptr, TREE_INSERT_CHILD), nullptr);
  EXPECT_EQ(s.Rows(), (TNames{"A", "a1", "a2", "a21"}));
  s.Check();
}

TEST(CUITree, ChangesWhileScrolledKeepTheTopItem) {
  TTreeScene s;
  s.Init({"i0", "i1", "i2", "i3", "i4", "+i5", " j0", " j1", "i6", "i7", "i8", "i9"});
  s.tree->ScrollToItem(s.items["i4"], 0, 1);
  EXPECT_EQ(s.View(), (TNames{"i4", "i5", "j0", "j1"}));
  // Above the view: the rows move, the top item stays.
  ASSERT_EQ(s.tree->InsertItem(s.items.Make("new"), s.items["i1"], TREE_INSERT_AFTER), nullptr);
  EXPECT_EQ(s.tree->GetFirstVisible(), s.items["i4"]);
  EXPECT_EQ(s.tree->GetFirstRow(), 5);
  EXPECT_EQ(s.vbar->GetPos(), 5);
  ASSERT_EQ(s.tree->RemoveItem(s.items["i0"]), nullptr);
  EXPECT_EQ(s.View(), (TNames{"i4", "i5", "j0", "j1"}));
  s.Check();
  // The top item itself: its next sibling takes its place.
  ASSERT_EQ(s.tree->RemoveItem(s.items["i4"]), nullptr);
  EXPECT_EQ(s.View(), (TNames{"i5", "j0", "j1", "i6"}));
  // Scrolled into a subtree that closes: its item goes on top.
  s.tree->ScrollToItem(s.items["j1"], 0, 1);
  s.tree->Collapse(s.items["i5"], 0, 1);
  EXPECT_EQ(s.View(), (TNames{"i5", "i6", "i7", "i8"}));
  s.Check();
  // Near the end the view keeps a full page.
  for (const char* name : {"i6", "i7", "i8"}) ASSERT_EQ(s.tree->RemoveItem(s.items[name]), nullptr);
  EXPECT_EQ(s.tree->GetTotalRows(), 6);
  EXPECT_EQ(s.View(), (TNames{"i3", "i5", "i9"}));
  s.Check();
}

TEST(CUITree, ScrollRangeAndLastPage) {
  TTreeScene s;
  s.Init({"i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9"});
  EXPECT_EQ(s.tree->GetViewRows(), 4);
  EXPECT_EQ(s.vbar->GetMin(), 0);
  EXPECT_EQ(s.vbar->GetMax(), 7);
  EXPECT_EQ(s.vbar->GetPage(), 4);
  s.tree->ScrollTo(100, 0, 1);
  EXPECT_EQ(s.tree->GetFirstRow(), 7);
  EXPECT_EQ(s.vbar->GetPos(), 7);
  EXPECT_EQ(s.View(), (TNames{"i7", "i8", "i9"}));
  s.tree->ScrollTo(-3, 0, 1);
  EXPECT_EQ(s.View(), (TNames{"i0", "i1", "i2", "i3"}));
  s.tree->ScrollToItem(s.items["i6"], 1, 1);
  EXPECT_EQ(s.tree->GetFirstRow(), 5);
  // The bar's own notices scroll the tree.
  s.vbar->SendMessage(s.tree, UIM_SCROLL_DRAG, 3, 5, 0);
  EXPECT_EQ(s.tree->GetFirstVisible(), s.items["i3"]);
  // Everything fits: the range is empty and the view stays at the top.
  TTreeScene t;
  t.Init({"a", "b"});
  EXPECT_EQ(t.vbar->GetMax(), 0);
  t.tree->ScrollTo(1, 0, 1);
  EXPECT_EQ(t.tree->GetFirstRow(), 0);
}

TEST(CUITree, KeysScrollTheViewAndTheHorizontalBar) {
  TTreeScene s;
  s.Init({"i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "a-long-name-that-is-wider-than-the-tree"});
  s.desktop->SetFocus(s.tree);
  struct Step {
    u16 key;
    i32 firstRow;
    i32 hpos;
  };
  // Width of the long row: indent 10 + 2 gap + 39 characters of 6 = 246; the
  // client is 100 wide: the horizontal range ends at 146.
  const Step steps[] = {{VKEY_DOWN, 1, 0},   {VKEY_NEXT, 5, 0}, {VKEY_NEXT, 7, 0},   {VKEY_UP, 6, 0},
                        {VKEY_PRIOR, 2, 0},  {VKEY_PRIOR, 0, 0}, {VKEY_END, 0, 146}, {VKEY_LEFT, 0, 46},
                        {VKEY_RIGHT, 0, 146}, {VKEY_HOME, 0, 0}};
  for (const Step& step : steps) {
    s.Press(step.key);
    EXPECT_EQ(s.tree->GetFirstRow(), step.firstRow) << step.key;
    EXPECT_EQ(s.hbar->GetPos(), step.hpos) << step.key;
  }
  EXPECT_EQ(s.hbar->GetMax(), 146);
  // The wheel scrolls by notches.
  s.Notify(UIM_MOUSEWHEEL, 0, static_cast<std::uintptr_t>(-2));
  EXPECT_EQ(s.tree->GetFirstRow(), 2);
  // Scrolled to the right, the content under a point moves left.
  s.hbar->SetPos(20, 1);
  EXPECT_EQ(s.tree->ItemFromPoint(TWinPoint{15, 10}), s.items["i2"]);
  EXPECT_EQ(s.tree->ItemFromPoint(TWinPoint{15, 19}), s.items["i2"]);
  EXPECT_EQ(s.tree->ItemFromPoint(TWinPoint{15, 20}), s.items["i3"]);
}

TEST(CUITree, MouseMakesCurrentHotAndDoubleClicks) {
  TTreeScene s;
  s.Init({"+A", " a1", " a2", "B"});
  s.Mouse(UIM_MOUSEMOVE, 35, 25);  // a1's text
  EXPECT_EQ(s.tree->GetHot(), s.items["a1"]);
  s.Mouse(UIM_MOUSEMOVE, 36, 26);  // the same item again: no notice
  // A press and release on A's text, then a second press within the time.
  s.Mouse(UIM_MOUSEMOVE, 25, 15);
  s.Mouse(UIM_LBUTTONDOWN, 25, 15);
  s.Mouse(UIM_LBUTTONUP, 25, 15);
  s.Mouse(UIM_LBUTTONDBLCLK, 25, 15);
  s.Mouse(UIM_LBUTTONUP, 25, 15);
  EXPECT_EQ(s.TreeNotes(), (TNotes{s.Note(UIM_TREE_HOT, "a1"), s.Note(UIM_TREE_HOT, "A"),
                                   s.Note(UIM_TREE_CURRENT_CHANGING, "A"), s.Note(UIM_TREE_CURRENT, "A"),
                                   s.Note(UIM_TREE_DBLCLICK, "A")}));
  EXPECT_EQ(s.tree->GetCurrent(), s.items["A"]);
  EXPECT_EQ(s.items["A"]->flags & TREE_CURRENT, TREE_CURRENT);
  EXPECT_EQ(s.desktop->GetFocus(), s.tree);
  // Another item: the old one loses its flag.
  s.owner->notes.clear();
  s.Click(UIM_LBUTTONDOWN, 45, 35);
  EXPECT_EQ(s.tree->GetCurrent(), s.items["a2"]);
  EXPECT_EQ(s.items["A"]->flags & TREE_CURRENT, 0u);
  // A press in an indentation without a box, or beside a leaf's box cell,
  // changes nothing.
  s.owner->notes.clear();
  s.Click(UIM_LBUTTONDOWN, 12, 25);
  s.Click(UIM_LBUTTONDOWN, 19, 45);
  EXPECT_EQ(s.TreeNotes(), TNotes{});
  EXPECT_EQ(s.tree->GetCurrent(), s.items["a2"]);
}

TEST(CUITree, ExpandBoxAnimatesThenOpens) {
  TTreeScene s(4);
  s.Init({"-A", " a1", " a2", "B"});
  s.tree->SetAnimationTime(400);  // 100 ms a frame
  s.Click(UIM_LBUTTONDOWN, 14, 14);  // A's box: (11, 11) to (18, 18)
  EXPECT_EQ(s.tree->GetAnimationFrame(), 2);
  EXPECT_EQ(s.Rows(), (TNames{"A", "B"}));
  s.Advance(100);
  EXPECT_EQ(s.tree->GetAnimationFrame(), 3);
  s.Advance(100);
  EXPECT_EQ(s.tree->GetAnimationFrame(), 0);
  EXPECT_EQ(s.Rows(), (TNames{"A", "a1", "a2", "B"}));
  // The box is no item's content: no hot notice.
  EXPECT_EQ(s.TreeNotes(), (TNotes{s.Note(UIM_TREE_EXPAND_ANIM, "A"), s.Note(UIM_TREE_EXPANDING, "A")}));
  s.Check();
  // The box again: the collapse runs the same way.
  s.owner->notes.clear();
  s.Click(UIM_LBUTTONDOWN, 14, 14);
  s.Advance(100);  // each step posts the next one 100 ms on
  s.Advance(100);
  EXPECT_EQ(s.Rows(), (TNames{"A", "B"}));
  EXPECT_EQ(s.TreeNotes(), (TNotes{s.Note(UIM_TREE_COLLAPSE_ANIM, "A"), s.Note(UIM_TREE_COLLAPSED, "A")}));
  s.Check();
}

TEST(CUITree, RemovingTheAnimatedItemVoidsTheAnimation) {
  TTreeScene s(4);
  s.Init({"+A", " a1", "B"});
  s.tree->SetAnimationTime(400);
  s.tree->Collapse(s.items["A"], 1, 1);
  EXPECT_EQ(s.tree->GetAnimationFrame(), 2);
  ASSERT_EQ(s.tree->RemoveItem(s.items["A"]), nullptr);
  s.Advance(1000);
  EXPECT_EQ(s.items["A"]->flags, TREE_EXPANDED);  // the pending step did nothing
  EXPECT_EQ(s.Rows(), (TNames{"B"}));
  EXPECT_EQ(s.owner->Only({UIM_TREE_COLLAPSED}), TNotes{});
  s.Check();
  // A second animation finishes the first at once.
  TTreeScene t(4);
  t.Init({"-A", " a1", "-B", " b1"});
  t.tree->SetAnimationTime(400);
  t.tree->Expand(t.items["A"], 1, 1);
  t.tree->Expand(t.items["B"], 1, 1);
  EXPECT_EQ(t.Rows(), (TNames{"A", "a1", "B"}));
  for (int i = 0; i < 3; ++i) t.Advance(100);
  EXPECT_EQ(t.Rows(), (TNames{"A", "a1", "B", "b1"}));
  t.Check();
}

// A window that sees the tree's notices and fills children in on expansion.
class CTreeWatcher : public CWindow {
 public:
  CTreeWatcher(CWindow* newParent, CUITree* watched, TItems* source)
      : CWindow(newParent, nullptr, 0), tree(watched), items(source) {}
  u32 GetId() const override { return WATCHER_ID; }
  i32 OnMessage(TMessage* msg) override {
    if (msg->id != UIM_TREE_EXPANDING) return 0;
    rowsSeen.push_back(tree->GetTotalRows());
    auto* item = reinterpret_cast<TTreeItem*>(msg->param1);
    if (!item->firstChild) {
      for (const char* name : {"late2", "late1"}) {
        EXPECT_EQ(tree->InsertItem(items->Make(name), item, TREE_INSERT_CHILD), nullptr);
      }
    }
    return 1;
  }
  CUITree* tree;
  TItems* items;
  std::vector<i32> rowsSeen;
};

TEST(CUITree, ExpandingIsToldBeforeTheRowsAreCounted) {
  TTreeScene s;
  s.Init({"+A", " a1", " a2", "-L", "B"});
  auto* watcher = MakeWindow<CTreeWatcher>(s.owner, s.tree, &s.items);
  s.tree->SetTargetId(WATCHER_ID);
  s.tree->Collapse(s.items["A"], 0, 1);
  EXPECT_EQ(s.tree->GetTotalRows(), 3);
  s.tree->Expand(s.items["A"], 0, 1);
  EXPECT_EQ(watcher->rowsSeen, (std::vector<i32>{3}));
  EXPECT_EQ(s.tree->GetTotalRows(), 5);
  // A closed item without children gets them from the owner as it opens.
  s.tree->Expand(s.items["L"], 0, 1);
  EXPECT_EQ(s.Rows(), (TNames{"A", "a1", "a2", "L", "late1", "late2", "B"}));
  s.Check();
  // Refresh counts a subtree the caller changed behind the tree's back.
  TTreeBoxItem* extra = s.items.Make("extra");
  s.items["late2"]->nextSibling = extra;
  extra->parent = s.items["L"];
  s.tree->Refresh(s.items["L"], 1);
  EXPECT_EQ(s.Rows(), (TNames{"A", "a1", "a2", "L", "late1", "late2", "extra", "B"}));
  s.Check();
}

TEST(CUITree, SortChildrenKeepsTheLastWhenAsked) {
  TTreeScene s;
  s.Init({"+P", " c", " a", " b", " z-last"});
  auto byName = [](const TTreeItem* a, const TTreeItem* b) -> i16 {
    return static_cast<i16>(TItems::NameOf(a).compare(TItems::NameOf(b)) < 0 ? -1 : 1);
  };
  s.tree->SortChildren(s.items["P"], +[](const TTreeItem* a, const TTreeItem* b) -> i16 {
    const std::string x = TItems::NameOf(a), y = TItems::NameOf(b);
    return static_cast<i16>(x < y ? 1 : x > y ? -1 : 0);  // descending
  }, 1);
  EXPECT_EQ(s.Rows(), (TNames{"P", "c", "b", "a", "z-last"}));
  s.tree->SortChildren(s.items["P"], byName, 0);
  EXPECT_EQ(s.Rows(), (TNames{"P", "a", "b", "c", "z-last"}));
  s.Check();
}

TEST(CUITree, DeepTreeWalksWithoutRecursion) {
  constexpr i32 DEPTH = 3000;
  TTreeScene s;
  std::deque<TTreeItem> chain(DEPTH);
  for (i32 i = 0; i + 1 < DEPTH; ++i) {
    chain[i].firstChild = &chain[i + 1];
    chain[i].flags = TREE_EXPANDED;
    chain[i + 1].parent = &chain[i];
  }
  // The plain tree: no texts.
  const TWinRect r{10, 60, 109, 99};
  auto* tree = MakeWindow<CUITree>(s.owner, &r, WS_VISIBLE, 8, 0);
  ASSERT_EQ(tree->Init(&chain[0], s.strip.get(), 0, ROW, 1, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(tree->GetTotalRows(), DEPTH);
  EXPECT_EQ(tree->RowOfItem(&chain[DEPTH - 1]), DEPTH - 1);
  EXPECT_EQ(tree->LevelOf(&chain[DEPTH - 1]), DEPTH);
  EXPECT_EQ(tree->GetContentWidth(), DEPTH);
  tree->ScrollToItem(&chain[DEPTH - 1], 0, 1);
  EXPECT_EQ(tree->GetFirstRow(), DEPTH - 4 + 1);
  i32 level = 0;
  EXPECT_EQ(tree->ItemAtRow(3, &level), &chain[DEPTH - 1]);
  EXPECT_EQ(level, DEPTH);
  tree->Collapse(&chain[1000], 0, 1);
  EXPECT_EQ(tree->GetTotalRows(), 1001);
  // The view moved out of the closed subtree to the last page.
  EXPECT_EQ(tree->GetFirstRow(), 1001 - 4 + 1);
  EXPECT_EQ(tree->GetFirstVisible(), &chain[998]);
  EXPECT_EQ(tree->GetContentWidth(), 1001);
  tree->Expand(&chain[1000], 0, 1);
  EXPECT_EQ(tree->GetTotalRows(), DEPTH);
  ASSERT_EQ(tree->RemoveItem(&chain[10]), nullptr);
  EXPECT_EQ(tree->GetTotalRows(), 10);
  EXPECT_EQ(chain[9].visibleCount, 0u);
  EXPECT_EQ(chain[0].visibleCount, 9u);
  s.Idle();  // paints the deep rows
}

TEST(CUITree, PaintsBoxesLinesSelectionAndText) {
  fonttest::TShadeCacheScope shades;
  TTreeScene s(4, WS_VISIBLE | TREES_LINES | TREES_SELECTION, true);
  s.Init({"+A", " a1", " a2", "-B", " b1"});
  s.tree->SetLineColor(0xFFFFFF, 0xFFFF);
  s.tree->SetCurrent(s.items["a1"]);
  s.Repaint();
  const u32 white = Pixel555(255, 255, 255);
  // Boxes: A open (last frame), B closed (first frame); their see-through
  // corners show what lies below.
  EXPECT_EQ(s.PixelAt(12, 12), FramePixel(3, 0));
  EXPECT_EQ(s.PixelAt(12, 42), FramePixel(0, 0));
  EXPECT_EQ(s.PixelAt(11, 11), 0u);
  // A top-level row: only the stub from its box to its text.
  EXPECT_EQ(s.PixelAt(19, 15), white);
  EXPECT_EQ(s.PixelAt(15, 10), 0u);
  // a1 (level 2, a sibling below): the line through the whole row and the stub.
  EXPECT_EQ(s.PixelAt(25, 20), white);
  EXPECT_EQ(s.PixelAt(25, 29), white);
  EXPECT_EQ(s.PixelAt(28, 25), white);
  // a2 (the last child): the line stops at the middle.
  EXPECT_EQ(s.PixelAt(25, 34), white);
  EXPECT_EQ(s.PixelAt(25, 37), 0u);
  // The current item's text (level 2: from 30 + 2) on the grey selection; the
  // gap after each 5-pixel glyph shows it.
  bool ink = false;
  for (i16 y = 20; y < 30; ++y) {
    for (i16 x = 32; x < 37; ++x) ink = ink || s.PixelAt(x, y) == 0;
  }
  EXPECT_TRUE(ink);
  EXPECT_EQ(s.PixelAt(37, 21), Pixel555(128, 128, 128));
  EXPECT_EQ(s.PixelAt(37, 31), 0u);  // a2 is not current
  // Item widths: indent + gap + text.
  EXPECT_EQ(s.tree->GetItemWidth(s.items["a1"]), 2 + 2 * MONO_ADVANCE);
  EXPECT_EQ(s.tree->GetContentWidth(), 2 * INDENT + 2 + 2 * MONO_ADVANCE);
  // No lines without a colour.
  s.tree->SetLineColor(TREE_NO_COLOR, 0xFFFF);
  s.Repaint();
  EXPECT_EQ(s.PixelAt(25, 20), 0u);
}

}  // namespace
