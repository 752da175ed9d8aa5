// The scenario explorer without a screen: items found by their paths, the
// path operations over every open explorer, the cascade of new explorers,
// and the pages' change topics (queued once, applied on the timer, told to
// the other pages after the write).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/CUIAdvBrowseable.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "tests/support/FileSystemFixture.h"

namespace {

// A tree of explorer items owned by the test: "Scenario" on top with the
// map "CurMap" (areas "Areas" with two areas and a placeholder) and a
// folder whose items have no key ("Notes": "b", "A", "c").
class ExplorerTreeTest : public ::testing::Test {
 protected:
  CUIAdvBrowseable* Make(const char* name, const char* key) {
    items.push_back(std::make_unique<CUIAdvBrowseable>(name, "", key, BROWSE_NAME_AS_IS));
    return items.back().get();
  }
  void Add(CUITreeBrowser& tree, CUITreeBrowseable* item, CUITreeBrowseable* parent) {
    item->SetTreeBrowser(&tree);
    tree.InsertItem(item, parent, BROWSE_LAST_CHILD);
  }
  // Builds the tree into browser (items made anew for each browser).
  void Build(CUITreeBrowser& tree) {
    CUIAdvBrowseable* top = Make("Scenario", "Scenario");
    Add(tree, top, nullptr);
    CUIAdvBrowseable* map = Make("Map", "CurMap");
    Add(tree, map, top);
    CUIAdvBrowseable* areas = Make("Areas", "Areas");
    Add(tree, areas, map);
    Add(tree, Make("North", "7"), areas);
    Add(tree, Make("South", "9"), areas);
    Add(tree, Make("New area", nullptr), areas);
    CUIAdvBrowseable* notes = Make("Notes", "notes");
    Add(tree, notes, top);
    for (const char* name : {"b", "A", "c"}) Add(tree, Make(name, nullptr), notes);
    tree.Expand(top, 0, 0);
  }
  static std::string Children(const CUITreeBrowseable* item) {
    std::string out;
    for (CUITreeBrowseable* c = item->GetFirstChild(); c; c = c->GetNextSibling()) {
      out += (out.empty() ? "" : " ") + c->GetDisplayText();
    }
    return out;
  }

  std::vector<std::unique_ptr<CUIAdvBrowseable>> items;
  // After the items: the trees go first and let their items go.
  CUITreeBrowser tree{nullptr, nullptr, 0, BROWSER_TREE_ID};
};

TEST_F(ExplorerTreeTest, PathsFollowKeysElseDisplayTexts) {
  Build(tree);
  const struct {
    const char* path;
    const char* found;
  } cases[] = {
      {"", "Scenario"},
      {"CurMap", "Map"},
      {"CurMap/Areas/9", "South"},
      {"CurMap/Areas/New area", "New area"},  // no key: the text
      {"notes/A", "A"},
      {"CurMap/Area", nullptr},  // a segment is a whole key
      {"CurMap/Areas/9/x", nullptr},
      {"Map", nullptr},  // an item with a key is not found by its text
  };
  for (const auto& c : cases) {
    CUITreeBrowseable* item = FindItemByPath(&tree, c.path);
    if (!c.found) {
      EXPECT_EQ(item, nullptr) << c.path;
    } else {
      ASSERT_NE(item, nullptr) << c.path;
      EXPECT_EQ(item->GetDisplayText(), c.found) << c.path;
      if (*c.path) {
        EXPECT_EQ(ItemPathOf(item), c.path);
      }
    }
  }
  // A key twice: the first in child order.
  CUITreeBrowseable* areas = FindItemByPath(&tree, "CurMap/Areas");
  CUIAdvBrowseable* twin = Make("Twin", "7");
  twin->SetTreeBrowser(&tree);
  tree.InsertItem(twin, areas, BROWSE_LAST_CHILD);
  EXPECT_EQ(FindItemByPath(&tree, "CurMap/Areas/7")->GetDisplayText(), "North");
  EXPECT_EQ(FormatIndexedPath("CurMap/Areas", 65543), "CurMap/Areas/7");
}

TEST_F(ExplorerTreeTest, RemovingTheCurrentItemMovesTheSelection) {
  const struct {
    const char* removed;
    bool toParent;
    const char* current;
  } cases[] = {
      {"CurMap/Areas/7", false, "CurMap/Areas"},    // a first child: its parent
      {"CurMap/Areas/9", false, "CurMap/Areas/7"},  // a later one: the one before
      {"CurMap/Areas/9", true, "CurMap/Areas"},
  };
  for (const auto& c : cases) {
    CUITreeBrowser browser{nullptr, nullptr, 0, BROWSER_TREE_ID};
    Build(browser);
    CUITreeBrowseable* removed = FindItemByPath(&browser, c.removed);
    browser.Expand(FindItemByPath(&browser, "CurMap"), 0, 0);
    browser.Expand(FindItemByPath(&browser, "CurMap/Areas"), 0, 0);
    browser.SetCurrent(removed);
    RemoveItemIn(browser, removed, c.toParent);
    EXPECT_EQ(ItemPathOf(browser.GetCurrent()), c.current) << c.removed;
    EXPECT_EQ(FindItemByPath(&browser, c.removed) == removed, false);
  }
}

TEST_F(ExplorerTreeTest, InsertingBeforeThePlaceholderAndSortingKeepLast) {
  Build(tree);
  CUITreeBrowseable* areas = FindItemByPath(&tree, "CurMap/Areas");
  InsertItemIn(tree, areas, Make("East", "11"), EXPLORER_INSERT_BEFORE_LAST);
  EXPECT_EQ(Children(areas), "North South East New area");
  SortChildren(areas, true);
  EXPECT_EQ(Children(areas), "East North South New area");
  // A folder holding only its placeholder: the new item goes first.
  CUIAdvBrowseable* lone = Make("Lone", "lone");
  InsertItemIn(tree, FindItemByPath(&tree, ""), lone, EXPLORER_INSERT_FIRST_CHILD);
  InsertItemIn(tree, lone, Make("New entry", nullptr), EXPLORER_INSERT_FIRST_CHILD);
  InsertItemIn(tree, lone, Make("First", "1"), EXPLORER_INSERT_BEFORE_LAST);
  EXPECT_EQ(Children(lone), "First New entry");
  // Without keep-last every child is sorted, without case, stably.
  CUITreeBrowseable* notes = FindItemByPath(&tree, "notes");
  InsertItemIn(tree, notes, Make("a", nullptr), EXPLORER_INSERT_FIRST_CHILD);
  SortChildren(notes, false);
  EXPECT_EQ(Children(notes), "a A b c");
  InsertItemIn(tree, FindItemByPath(&tree, "notes/b"), Make("b2", nullptr), EXPLORER_INSERT_AFTER);
  EXPECT_EQ(Children(notes), "a A b b2 c");
}

// Two explorers without a screen, each with its own tree of the same items.
TEST_F(ExplorerTreeTest, PathOperationsReachEveryOpenExplorer) {
  ClearEditorModified();
  CUITreeBrowser other{nullptr, nullptr, 0, BROWSER_TREE_ID};
  Build(tree);
  Build(other);
  CUIAdvExplorerDlg first(nullptr), second(nullptr);
  first.SetTreeForTest(&tree);
  second.SetTreeForTest(&other);
  EXPECT_EQ(OpenExplorers().size(), 2u);
  RenameItemByPath("CurMap/Areas/7", "Northern hills");
  EXPECT_EQ(FindItemByPath(&tree, "CurMap/Areas/7")->GetDisplayText(), "Northern hills");
  EXPECT_EQ(FindItemByPath(&other, "CurMap/Areas/7")->GetDisplayText(), "Northern hills");
  EXPECT_TRUE(IsEditorModified());
  InsertItemByPath(
      "CurMap/Areas", [this](CUITreeBrowseable*) { return Make("West", "12"); }, EXPLORER_INSERT_BEFORE_LAST);
  EXPECT_EQ(Children(FindItemByPath(&other, "CurMap/Areas")), "Northern hills South West New area");
  RemoveItemByIndex("CurMap/Areas", 9, false);
  EXPECT_EQ(Children(FindItemByPath(&tree, "CurMap/Areas")), "Northern hills West New area");
  EXPECT_EQ(Children(FindItemByPath(&other, "CurMap/Areas")), "Northern hills West New area");
  // A path one tree lacks leaves it alone; the walk stops on a 0 answer.
  tree.RemoveItem(FindItemByPath(&tree, "notes"));
  i32 visits = 0;
  UpdateItemByPath("notes/b", [&](CUITreeBrowseable*) { return ++visits, 1; });
  EXPECT_EQ(visits, 1);
  visits = 0;
  UpdateItemByPath("CurMap", [&](CUITreeBrowseable*) { return ++visits, 0; });
  EXPECT_EQ(visits, 1);
  ClearExplorerTree(other);
  EXPECT_EQ(Children(other.GetRoot()), "");
}

TEST(ExplorerCascade, PlacesRunFromTwentyToSixtyAndAgain) {
  ResetExplorerCascade();
  const i16 expected[] = {20, 30, 40, 50, 60, 20, 30};
  for (const i16 at : expected) {
    const TWinPoint place = NextExplorerCascadePlace();
    EXPECT_EQ(place.x, at);
    EXPECT_EQ(place.y, at);
  }
  ResetExplorerCascade();
}

// A page that notes its writes and the topics it is told.
class CLoggingPage final : public CUIAdvPropertyPage {
 public:
  CLoggingPage(u32 interval, std::vector<std::string>& events, const char* pageName, CWindow* dialog = nullptr,
               CUIAdvBrowseable* item = nullptr)
      : CUIAdvPropertyPage(dialog, item, interval), log(events), name(pageName) {}
  void OnTopicChanged(const char* topic) override { log.push_back(name + " told " + topic); }
  TErrorId Apply() override {
    log.push_back(name + " applies");
    (void)CUIAdvPropertyPage::Apply();
    return failure;
  }
  TErrorId failure = nullptr;

 private:
  std::vector<std::string>& log;
  std::string name;
};

void TimerTick(CUIAdvPropertyPage& page) {
  TMessage msg{};
  msg.id = UIM_PAGE_APPLY;
  (void)page.OnMessage(&msg);
}

TEST(ExplorerPages, ChangesAreWrittenThenToldOncePerTopic) {
  std::vector<std::string> log;
  CLoggingPage a(PAGE_APPLY_INTERVAL_MS, log, "a");
  CLoggingPage b(PAGE_APPLY_INTERVAL_MS, log, "b");
  CLoggingPage now(0, log, "now");
  ClearEditorModified();
  // Three changes of one topic and one of another within the interval.
  for (const char* topic : {"GameProps", "GameProps", "MapProps", "GameProps"}) EXPECT_EQ(a.Changed(topic), 0);
  EXPECT_TRUE(IsEditorModified());
  EXPECT_TRUE(a.IsDirty());
  EXPECT_EQ(a.GetQueuedTopics(), (std::vector<std::string>{"GameProps", "MapProps"}));
  EXPECT_TRUE(log.empty());
  TimerTick(a);
  EXPECT_EQ(log, (std::vector<std::string>{"a applies", "b told GameProps", "now told GameProps", "b told MapProps",
                                           "now told MapProps"}));
  EXPECT_FALSE(a.IsDirty());
  // A clean page's timer writes nothing.
  log.clear();
  TimerTick(a);
  EXPECT_TRUE(log.empty());
  // Interval 0: written and told on every change.
  for (i32 n = 0; n < 2; ++n) EXPECT_EQ(now.Changed("Players"), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"now applies", "a told Players", "b told Players", "now applies",
                                           "a told Players", "b told Players"}));
  // Before a save every waiting page is written.
  log.clear();
  (void)b.Changed("SortConv");
  EXPECT_EQ(ApplyAllPages(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b applies", "a told SortConv", "now told SortConv"}));
  // Told to all but the sender (a tool), which marks the scenario modified.
  log.clear();
  ClearEditorModified();
  NotifyPagesExcept(&b, "CurMap/Areas");
  EXPECT_EQ(log, (std::vector<std::string>{"a told CurMap/Areas", "now told CurMap/Areas"}));
  EXPECT_TRUE(IsEditorModified());
  log.clear();
  ClearEditorModified();
  NotifyAllPages("MapsList");
  EXPECT_EQ(log.size(), 3u);
  EXPECT_FALSE(IsEditorModified());
}

TEST(ExplorerPages, AFailedWriteKeepsThePageDirtyAndTellsNoOne) {
  std::vector<std::string> log;
  CLoggingPage a(PAGE_APPLY_INTERVAL_MS, log, "a");
  CLoggingPage b(PAGE_APPLY_INTERVAL_MS, log, "b");
  a.failure = ERR_WRITEFAIL;
  (void)a.Changed("MapProps");
  TimerTick(a);
  EXPECT_EQ(log, std::vector<std::string>{"a applies"});
  EXPECT_TRUE(a.IsDirty());
  EXPECT_EQ(a.GetApplyError(), ERR_WRITEFAIL);
  EXPECT_EQ(ApplyAllPages(), ERR_WRITEFAIL);
  // Once the write succeeds the topic goes out.
  log.clear();
  a.failure = nullptr;
  TimerTick(a);
  EXPECT_EQ(log, (std::vector<std::string>{"a applies", "b told MapProps"}));
  EXPECT_FALSE(a.IsDirty());
}

class CObjectLogPage final : public CUIAdvObjectPage {
 public:
  CObjectLogPage(const std::vector<u16>& handles, std::vector<u32>& seen)
      : CUIAdvObjectPage(nullptr, nullptr, handles), changed(seen) {}
  void OnObjectChanged(u32 handle) override { changed.push_back(handle); }

 private:
  std::vector<u32>& changed;
};

TEST(ExplorerPages, ObjectPagesHearOnlyTheirHandles) {
  const struct {
    const char* text;
    bool isHandle;
    u32 value;
  } texts[] = {{"7", true, 7},           {"0", true, 0},          {"65535", true, 65535}, {"65536", false, 0xFFFF},
               {"a1", false, 0xFFFF},    {"", false, 0xFFFF},     {"-1", false, 0xFFFF},  {"007", true, 7},
               {"99999999999", false, 0xFFFF}};
  for (const auto& t : texts) {
    EXPECT_EQ(IsHandleText(t.text), t.isHandle) << t.text;
    EXPECT_EQ(ParseHandleText(t.text), t.value) << t.text;
  }
  std::vector<u32> seen;
  CObjectLogPage page({7, 12}, seen);
  for (const char* topic : {"a1", "65536", "65535", "8", "12", "7"}) page.OnTopicChanged(topic);
  EXPECT_EQ(seen, (std::vector<u32>{12, 7}));
  EXPECT_FALSE(page.ContainsObject(0xFFFF));
  (void)page.ChangedAllObjects();
  EXPECT_EQ(page.GetQueuedTopics(), (std::vector<std::string>{"7", "12"}));
  EXPECT_EQ(FormatItemTypeKey(true, 3), "citemtype3");
  EXPECT_EQ(FormatItemTypeKey(false, 12), "sitemtype12");
  EXPECT_EQ(ItemTypeKindSuffix(1), " (Customized)");
}

// A kind whose page is made from a small template: selecting another item
// writes the dirty page before it goes.
class CPagedItem final : public CUIAdvBrowseable {
 public:
  CPagedItem(const char* name, std::vector<std::string>& events)
      : CUIAdvBrowseable(name, "page.ini", name, BROWSE_NAME_AS_IS), log(events) {}

 protected:
  std::unique_ptr<CUIAdvPropertyPage> MakePage(CWindow* dialog) override {
    return std::make_unique<CLoggingPage>(PAGE_APPLY_INTERVAL_MS, log, GetDisplayText().c_str(), dialog, this);
  }

 private:
  std::vector<std::string>& log;
};

using ExplorerSelectionTest = CurrentFolderTest;

TEST_F(ExplorerSelectionTest, LeavingADirtyPageWritesItFirst) {
  dir.Write("page.ini", "[page]\nType = Dialog\nRectWH = 0, 0, 100, 100\n[Layouts]\n"
                        "0x1007f = 300, 50, 399, 149, 0, 1, 0, 0, 1, 0\n");
  std::vector<std::string> log;
  CUIAdvExplorerDlg explorer(nullptr);
  auto* browser = new CUITreeBrowser(&explorer, nullptr, 0, BROWSER_TREE_ID);
  explorer.SetTreeForTest(browser);
  CPagedItem one("one", log), two("two", log);
  for (CPagedItem* item : {&one, &two}) {
    item->SetTreeBrowser(browser);
    browser->InsertItem(item, nullptr, BROWSE_LAST_CHILD);
  }
  browser->SetCurrent(&one);
  ASSERT_NE(one.GetAdvPage(), nullptr);
  EXPECT_EQ(explorer.GetCurrentPageWindow(), one.GetAdvPage());
  CLoggingPage watcher(PAGE_APPLY_INTERVAL_MS, log, "watcher");
  (void)one.GetAdvPage()->Changed("GameProps");
  browser->SetCurrent(&two);
  EXPECT_EQ(one.GetAdvPage(), nullptr);
  ASSERT_NE(two.GetAdvPage(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"one applies", "watcher told GameProps"}));
  EXPECT_EQ(explorer.GetCurrentPageWindow(), two.GetAdvPage());
  browser->SetCurrent(&one);
  one.OnDeselect();
  EXPECT_EQ(explorer.GetCurrentPageWindow(), nullptr);
  delete browser;
  explorer.SetTreeForTest(nullptr);
}

}  // namespace
