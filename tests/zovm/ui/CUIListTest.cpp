/*
 * Runs a list control in a simulated desktop and checks its layout, scrolling, selection, item
 * handling and painting. A test builds a TListScene, which fills the list, lets pending messages
 * run and clears the recorded notices, so that what is read later comes from the test's own input.
 * Results come back from the list itself and from the notices its owner recorded. Errors are ids,
 * with null for success. Posted messages take effect in Idle, so checks on them must follow it.
 */
#include "zovm/ui/CUIList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zovm/ui/TextTestSupport.h"
#include "zovm/ui/CUIScroll.h"

namespace {

constexpr u32 ONE_COLUMN = LS_ROWS | LS_SINGLE;

// A list at (10, 10) of the given size holding n items "0".."n-1".
struct TListScene : TKeyScene {
  TListScene(u32 style, i32 n, i16 width = 100, i16 height = 60, i16 itemWidth = 96, i16 itemHeight = 18) {
    const TWinRect where{10, 10, static_cast<i16>(10 + width - 1), static_cast<i16>(10 + height - 1)};
    list = MakeWindow<CUISList>(owner, &where, style | WS_VISIBLE, 4, 0, 0, itemWidth, itemHeight);
    // All names are built before the first is handed to the list. Growing the vector moves its
    // strings, and a short string may keep its characters inside the string object, so a pointer
    // taken between two push_back calls could dangle.
    for (i32 i = 0; i < n; ++i) {
      names.push_back(std::to_string(i));
    }
    for (i32 i = 0; i < n; ++i) EXPECT_EQ(list->AddItem(names[static_cast<size_t>(i)].c_str(), nullptr, 0, 0, -1, 1), nullptr);
    Idle();
    owner->notes.clear();
  }
  std::vector<i32> Selected() const {
    std::vector<i32> out;
    for (i32 i = 0; i < list->GetCount(); ++i) {
      if (list->IsSelected(i)) out.push_back(i);
    }
    return out;
  }
  // GetItemRect answers in the coordinates the mouse uses. A failed ASSERT leaves this helper but
  // not the calling test, so its message carries the scroll state.
  void ClickItem(i32 index, bool ctrl = false) {
    TWinRect r;
    ASSERT_EQ(list->GetItemRect(index, &r), nullptr) << index << " first " << list->GetFirst() << " visible " << list->GetVisibleCount();
    Hold(VKEY_CONTROL, ctrl);
    Mouse(UIM_LBUTTONDOWN, static_cast<i16>(r.left + 2), static_cast<i16>(r.top + 2));
    Mouse(UIM_LBUTTONUP, static_cast<i16>(r.left + 2), static_cast<i16>(r.top + 2));
    Hold(VKEY_CONTROL, false);
  }

  std::vector<std::string> names;
  CUISList* list = nullptr;
};

TEST(CUIList, LaysOutLinesRowsAndColumns) {
  struct Case {
    const char* name;
    u32 style;
    i32 count;
    i16 width, height, itemWidth, itemHeight;
    i32 perLine;
    i32 visible;
    std::vector<TWinRect> firstRects;
  };
  // Cells lie two pixels apart after a one-pixel margin: an 18-high line takes 20, so three fit in
  // 60, and a 30-wide item takes 32, so three fit in 100. The visible count is items per line
  // times lines shown, 3 x 3 = 9, but no more than the items there are. Without LS_ROWS a line is
  // a column, so item 3 starts the second column.
  const Case cases[] = {
      {"one column: three whole lines", ONE_COLUMN, 10, 100, 60, 96, 18, 1, 3,
       {{1, 1, 96, 18}, {1, 21, 96, 38}, {1, 41, 96, 58}}},
      {"a partial fourth line", ONE_COLUMN | LS_PARTIALITEM, 10, 100, 60, 96, 18, 1, 4,
       {{1, 1, 96, 18}, {1, 21, 96, 38}, {1, 41, 96, 58}, {1, 61, 96, 78}}},
      {"rows of three", LS_ROWS, 10, 100, 60, 30, 18, 3, 9,
       {{1, 1, 30, 18}, {33, 1, 62, 18}, {65, 1, 94, 18}, {1, 21, 30, 38}}},
      {"columns of three", 0, 10, 100, 60, 30, 18, 3, 9, {{1, 1, 30, 18}, {1, 21, 30, 38}, {1, 41, 30, 58}, {33, 1, 62, 18}}},
      {"fewer items than room", ONE_COLUMN, 2, 100, 60, 96, 18, 1, 2, {{1, 1, 96, 18}, {1, 21, 96, 38}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TListScene s(c.style, c.count, c.width, c.height, c.itemWidth, c.itemHeight);
    EXPECT_EQ(s.list->GetItemsPerLine(), c.perLine);
    EXPECT_EQ(s.list->GetVisibleCount(), c.visible);
    for (size_t i = 0; i < c.firstRects.size(); ++i) EXPECT_EQ(s.list->VisibleRect(static_cast<i32>(i)), c.firstRects[i]);
  }
}

TEST(CUIList, EnsureVisibleScrollsByLinesOrPages) {
  struct Case {
    const char* name;
    u32 style;
    i32 start;
    i32 index;
    i32 first;
  };
  const Case cases[] = {
      {"already visible", ONE_COLUMN, 0, 2, 0},
      {"after: becomes first", ONE_COLUMN, 0, 5, 5},
      {"after, FIXED: becomes last", ONE_COLUMN | LS_FIXED, 0, 5, 3},
      {"before: becomes first", ONE_COLUMN | LS_FIXED, 6, 2, 2},
      {"rows: first is a line start", LS_ROWS, 0, 13, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TListScene s(c.style, c.style & LS_SINGLE ? 10 : 20, 100, 60, c.style & LS_SINGLE ? 96 : 30, 18);
    ASSERT_EQ(s.list->Layout(c.start, 0, 0, 0), nullptr);
    s.list->EnsureVisible(c.index, 1, 1);
    EXPECT_EQ(s.list->GetFirst(), c.first);
  }
}

TEST(CUIList, KeysMoveTheCurrentItemAndSelectIt) {
  struct Case {
    const char* name;
    u32 style;
    i32 start;
    std::u16string keys;
    i32 current;
    std::vector<i32> selected;
    i32 first;
  };
  // In the scrolling case the third Down reaches item 3, outside page 0..2, and makes it the
  // first; the fourth lands on 4, which page 3..5 already shows. In rows of three, Down goes from
  // 0 to 3 and Right on to 4; in columns the two keys swap roles.
  const Case cases[] = {
      {"down twice", ONE_COLUMN, 0, u"{Down}{Down}", 2, {2}, 0},
      {"down past the page scrolls", ONE_COLUMN, 0, u"{Down}{Down}{Down}{Down}", 4, {4}, 3},
      {"down on the last item", ONE_COLUMN, 9, u"{Down}", 9, {9}, 9},
      {"up on item 0", ONE_COLUMN, 0, u"{Up}", 0, {0}, 0},
      {"left and right do nothing in a single list", ONE_COLUMN, 1, u"{Right}{Left}{Right}", 1, {1}, 0},
      {"rows: down moves a line, right an item", LS_ROWS, 0, u"{Down}{Right}", 4, {4}, 0},
      {"columns: right moves a line", 0, 0, u"{Right}{Down}", 4, {4}, 0},
      {"ctrl keeps the selection in a multi-select list", ONE_COLUMN | LS_MULTISEL, 0, u"{C-Down}{C-Down}", 2,
       {0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TListScene s(c.style, 10, 100, 60, c.style & LS_SINGLE ? 96 : 30, 18);
    // Current item, selection and first item are separate states, so each is set to the start.
    // Starting at 9 puts 9 at the top, hence the 9 expected as first item there.
    s.list->SetCurrent(c.start, 0, 0);
    s.list->Select(c.start, 1, 0, 0);
    s.list->EnsureVisible(c.start, 0, 0);
    s.desktop->SetFocus(s.list);
    s.Idle();
    s.owner->notes.clear();
    s.Play(c.keys);
    EXPECT_EQ(s.list->GetCurrent(), c.current);
    EXPECT_EQ(s.Selected(), c.selected);
    EXPECT_EQ(s.list->GetFirst(), c.first);
    // Keys still reach the parent.
    EXPECT_FALSE(s.owner->keys.empty());
  }
  // At the ends nothing changes and nothing is sent.
  TListScene s(ONE_COLUMN, 3);
  s.list->SetCurrent(2, 0, 0);
  s.desktop->SetFocus(s.list);
  s.Idle();
  s.owner->notes.clear();
  s.Play(u"{Down}");
  EXPECT_TRUE(s.owner->Only({UIM_LIST_CURRENT, UIM_LIST_SELECT}).empty());
}

TEST(CUIList, ClicksSelectOneOrMany) {
  struct Case {
    const char* name;
    u32 style;
    std::vector<std::pair<i32, bool>> clicks;  // item, Ctrl held
    std::vector<i32> selected;
  };
  const Case cases[] = {
      {"a click selects that item alone", ONE_COLUMN | LS_MULTISEL, {{0, false}, {2, false}}, {2}},
      {"ctrl-click adds in a multi-select list", ONE_COLUMN | LS_MULTISEL, {{0, false}, {2, true}}, {0, 2}},
      {"ctrl does not add in a single-select list", ONE_COLUMN, {{0, false}, {2, true}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TListScene s(c.style, 5);
    for (const auto& [item, ctrl] : c.clicks) s.ClickItem(item, ctrl);
    EXPECT_EQ(s.Selected(), c.selected);
    EXPECT_EQ(s.list->GetCurrent(), c.clicks.back().first);
    EXPECT_EQ(s.owner->Only({UIM_LIST_CLICK}).back(), (TNote{UIM_LIST_CLICK, c.clicks.back().first, 0}));
    EXPECT_EQ(s.desktop->GetFocus(), s.list);
  }
  // A double-click on a selected item reports it and keeps the selection.
  TListScene s(ONE_COLUMN | LS_MULTISEL, 5, 100, 100);
  s.ClickItem(1);
  s.ClickItem(3, true);
  s.owner->notes.clear();
  TWinRect r;
  ASSERT_EQ(s.list->GetItemRect(3, &r), nullptr);
  const TWinPoint at{static_cast<i16>(r.left + 1), static_cast<i16>(r.top + 1)};
  // Sent straight to the control, so no new press comes first: a plain click on item 3 would drop
  // item 1 from the selection. The list is 100 high here so that item 3 is on the page.
  s.list->OnMouse(UIM_LBUTTONDBLCLK, &at);
  s.Idle();
  EXPECT_EQ(s.owner->Only({UIM_LIST_DBLCLICK, UIM_LIST_CLICK}), (TNotes{{UIM_LIST_DBLCLICK, 3, 0}}));
  EXPECT_EQ(s.Selected(), (std::vector<i32>{1, 3}));
  // Hover makes the item hot; leaving clears it.
  s.Mouse(UIM_MOUSEMOVE, static_cast<i16>(r.left + 1), static_cast<i16>(r.top - 10));
  // Item 3 starts at y 71 (10 + 1 + 3 x 20); ten pixels higher is y 61, inside item 2 at 51..68.
  EXPECT_EQ(s.list->GetHot(), 2);
  s.Mouse(UIM_MOUSEMOVE, 150, 90);
  EXPECT_EQ(s.list->GetHot(), -1);
}

TEST(CUIList, ScrollBarAndWheelFollowTheFirstItem) {
  TListScene s(ONE_COLUMN, 10);
  const TWinRect barRect{111, 10, 118, 69};
  auto* bar = MakeWindow<CUIScroll>(s.owner, &barRect, SBS_VSCROLL | WS_VISIBLE, 9, 4);
  // Ids tie the pair together: the list names bar 9 and the bar names list 4. The scene's own list
  // has no bar and is replaced. Its rect must be read before the delete, and s.list is then reset
  // so that the scene's helpers do not use the old pointer.
  auto* list = MakeWindow<CUISList>(s.owner, &s.list->GetLayoutRect(), ONE_COLUMN | WS_VISIBLE, 4, 0, 9, 96, 18);
  delete s.list;
  s.list = list;
  for (i32 i = 0; i < 10; ++i) ASSERT_EQ(list->AddItem(s.names[static_cast<size_t>(i)].c_str(), nullptr, 0, 0, -1, 1), nullptr);
  (void)s.owner->SendMessage(list, UIM_DIALOG_OPEN, 0, 0, 0);
  ASSERT_EQ(list->GetScrollBar(), bar);
  EXPECT_EQ(bar->GetMax(), 9);
  ASSERT_EQ(list->Layout(2, 0, 0, 1), nullptr);
  EXPECT_EQ(bar->GetPos(), 2);
  (void)s.owner->PostMessage(list, UIM_MOUSEWHEEL, 0, 3, 0);
  s.Idle();
  // A positive wheel value scrolls up: 2 - 3 would be -1 and stops at 0. The next message carries
  // -4 in an unsigned parameter, read back as signed, and moves the first item from 0 to 4.
  EXPECT_EQ(list->GetFirst(), 0);
  (void)s.owner->PostMessage(list, UIM_MOUSEWHEEL, 0, static_cast<std::uintptr_t>(-4), 0);
  s.Idle();
  EXPECT_EQ(list->GetFirst(), 4);
  EXPECT_EQ(bar->GetPos(), 4);
  // The bar's notices scroll the list.
  (void)bar->PostMessage(list, UIM_SCROLL_DRAG, 7, 4, 0);
  s.Idle();
  EXPECT_EQ(list->GetFirst(), 7);

}

TEST(CUIList, TightScrollRangeEndsWithTheLastPage) {
  TListScene s(LS_ROWS | LS_TIGHTSCROLL, 9, 100, 40, 30, 18);
  const TWinRect barRect{111, 10, 118, 49};
  MakeWindow<CUIScroll>(s.owner, &barRect, SBS_VSCROLL | WS_VISIBLE, 9, 4);
  auto* list = MakeWindow<CUISList>(s.owner, &s.list->GetLayoutRect(), LS_ROWS | LS_TIGHTSCROLL | WS_VISIBLE, 4, 0,
                                    9, 30, 18);
  for (i32 i = 0; i < 9; ++i) ASSERT_EQ(list->AddItem("x", nullptr, 0, 0, -1, 1), nullptr);
  (void)s.owner->SendMessage(list, UIM_DIALOG_OPEN, 0, 0, 0);
  ASSERT_NE(list->GetScrollBar(), nullptr);
  // Three a line, two whole lines a page: 9 - 6 + (9 % 3 + 1).
  EXPECT_EQ(list->GetScrollBar()->GetMax(), 4);
}

TEST(CUIList, ItemsInsertRemoveAndFreeTheirTexts) {
  TListScene s(ONE_COLUMN, 5);
  ASSERT_EQ(s.list->AddItem("appended", nullptr, 7, 8, 100, 1), nullptr);
  ASSERT_EQ(s.list->GetCount(), 6);
  EXPECT_STREQ(s.list->GetItem(5)->text, "appended");
  EXPECT_EQ(s.list->GetItem(5)->user1, 7u);
  ASSERT_EQ(s.list->AddItem("front", nullptr, 0, 0, 0, 1), nullptr);
  EXPECT_STREQ(s.list->GetItem(0)->text, "front");
  EXPECT_STREQ(s.list->GetItem(1)->text, "0");
  // Seven items are there by now, and a count of 100 from index 1 is cut to the six after item 0.
  // A start past the end, as in the last call, is no error.
  ASSERT_EQ(s.list->RemoveItems(1, 100, 1), nullptr);
  EXPECT_EQ(s.list->GetCount(), 1);
  EXPECT_EQ(s.list->RemoveItems(5, 1, 1), nullptr);

  // Texts made with StrDup go back to the pool with their items; ASan sees
  // any leak or double free.
  TListScene owned(ONE_COLUMN, 0);
  // Set before any item exists. The callback suits this list because its texts come from StrDup,
  // while the list above holds literals and strings owned by the scene. Ten texts leave through
  // RemoveItems, the other thirty with the list.
  owned.list->SetFreeItem(UIListFreeItemText);
  for (i32 i = 0; i < 40; ++i) ASSERT_EQ(owned.list->AddItem(StrDup("text"), nullptr, 0, 0, -1, 0), nullptr);
  ASSERT_EQ(owned.list->RemoveItems(0, 10, 1), nullptr);
  EXPECT_EQ(owned.list->GetCount(), 30);
}

TEST(CUIList, SelectionCallsAndIndexesOutOfRange) {
  TListScene s(ONE_COLUMN | LS_MULTISEL, 4);
  s.list->Select(-1, 1, 0, 0);
  EXPECT_EQ(s.Selected(), (std::vector<i32>{0, 1, 2, 3}));
  s.list->SelectOnly(2, 0, 0);
  EXPECT_EQ(s.Selected(), (std::vector<i32>{2}));
  EXPECT_EQ(s.list->GetFirstSelected(), 2);
  s.list->Select(-1, 0, 0, 0);
  EXPECT_EQ(s.list->GetFirstSelected(), -1);
  EXPECT_FALSE(s.list->IsSelected(99));
  s.list->SetCurrent(99, 1, 1);
  EXPECT_EQ(s.list->GetCurrent(), -1);
  TWinRect r;
  EXPECT_EQ(s.list->GetItemRect(-1, &r), ERR_OUTOFRANGE);
  EXPECT_EQ(s.list->InvalidateItem(-1), ERR_OUTOFRANGE);
  EXPECT_EQ(s.list->InvalidateItem(1), nullptr);
  // The nearest item of a point between items.
  i32 nearest = 0;
  // Item 0 covers y 11..28 and item 1 covers 31..48, so y 30 hits neither; it is one pixel from
  // item 1 and two from item 0.
  EXPECT_EQ(s.list->ItemFromPoint(TWinPoint{105, 30}, &nearest), -1);  // the gap after item 0
  EXPECT_EQ(nearest, 1);
}

TEST(CUIList, PaintsItemsInTheirStateColours) {
  fonttest::TShadeCacheScope shades;
  TListScene s(ONE_COLUMN, 3);
  std::unique_ptr<CAAFont> font = MakeMonoFont();
  s.list->SetFonts(font.get(), nullptr);
  s.list->SetCallbacks(UIListDrawItemIconLeft, UIListMeasureItemIconLeft);
  s.list->ModifyStyle(LS_TEXT, 0, 0);
  // Colours are 0xRRGGBB. The mouse still rests on the clicked item, so the states from selected
  // upwards share one pair and the check does not depend on which of them applies. Lower states
  // are left alone, so item 0 stays black.
  for (i32 state = LIST_STATE_SELECTED; state < LIST_STATES; ++state) s.list->SetStateColors(state, 0xFFFFFF, 0x0000FF);
  s.ClickItem(1);
  s.Repaint();
  TWinRect selected;
  TWinRect plain;
  ASSERT_EQ(s.list->GetItemRect(1, &selected), nullptr);
  ASSERT_EQ(s.list->GetItemRect(0, &plain), nullptr);
  EXPECT_EQ(s.PixelAt(selected.right, selected.bottom), Pixel555(0, 0, 255));
  EXPECT_EQ(s.PixelAt(plain.right, plain.bottom), 0u);
  // The text is drawn in white on the selected item.
  bool white = false;
  for (i16 x = selected.left; x < selected.left + 20; ++x) white |= s.PixelAt(x, selected.top + 8) == 0x7FFF;
  EXPECT_TRUE(white);
}

}  // namespace
