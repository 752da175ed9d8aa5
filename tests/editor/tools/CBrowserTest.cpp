/*
 * Checks the tree browser's sibling links, marks, selection and path lookup, then the registry
 * that owns browseables and the layout records of a tree page. Logged items write their
 * notifications to one shared log, so a test can compare both the shape of the tree and the order
 * of calls. The browser only links items: the fixture owns them through its vector, and the
 * registry test hands them to the registry instead. The layout tests write an ini file and read it
 * back by its bare name.
 */
#include "editor/tools/CBrowser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/tools/CUITreePage.h"
#include "tests/support/FileSystemFixture.h"

namespace {

// A tree item that notes what it is told in a shared log, and can make
// children late.
class CLoggedItem : public CUITreeBrowseable {
 public:
  // The log is kept by reference and written even by the destructor, so the vector passed in must
  // outlive the item.
  CLoggedItem(const char* name, std::vector<std::string>& events)
      : CUITreeBrowseable(name, 0, 0, nullptr, BROWSE_NAME_AS_IS), log(events) {}
  ~CLoggedItem() override { log.push_back("destroy " + GetDisplayText()); }

  // Links the waiting children under this item. It needs the item to be in a browser already,
  // since the children go in through GetTreeBrowser().
  void Populate() override {
    log.push_back("populate " + GetDisplayText());
    for (CLoggedItem* child : lateChildren) GetTreeBrowser()->InsertItem(child, this, BROWSE_LAST_CHILD);
    // Emptied so that a second call does not link the same children again.
    lateChildren.clear();
  }
  void OnCollapse() override { log.push_back("collapse " + GetDisplayText()); }
  // A null TErrorId means success, as in the layout tests below.
  TErrorId OnSelect() override {
    log.push_back("select " + GetDisplayText());
    return nullptr;
  }
  void OnDeselect() override { log.push_back("deselect " + GetDisplayText()); }

  // Not owned here: Make keeps the children alive, and they stay outside the tree until Populate
  // links them.
  std::vector<CLoggedItem*> lateChildren;

 private:
  std::vector<std::string>& log;
};

// A browser with a few items: the items are owned by the test (as the
// registry owns them in the editor).
class BrowserTest : public ::testing::Test {
 protected:
  // The returned pointer stays valid while the vector grows, because only the owning pointers
  // move. The item is in no tree until a test inserts it.
  CLoggedItem* Make(const char* name) {
    items.push_back(std::make_unique<CLoggedItem>(name, log));
    return items.back().get();
  }
  // The display texts of item's children in order.
  static std::string Children(const CBrowseable* item) {
    std::string out;
    for (CBrowseable* c = item->GetFirstChild(); c; c = c->GetNextSibling()) {
      // A space goes before each text but the first. Texts may hold spaces themselves, so the item
      // "after c" reads like two words in the expected strings.
      out += (out.empty() ? "" : " ") + static_cast<CUITreeBrowseable*>(c)->GetDisplayText();
    }
    return out;
  }
  // A root with children a, b, c; b has child b1.
  void BuildTree() {
    root = Make("root");
    // A null parent makes root a top-level item.
    browser.InsertItem(root, nullptr, BROWSE_LAST_CHILD);
    for (const char* name : {"a", "b", "c"}) browser.InsertItem(Make(name), root, BROWSE_LAST_CHILD);
    browser.InsertItem(Make("b1"), root->GetFirstChild()->GetNextSibling(), BROWSE_LAST_CHILD);
  }

  // Declared before the items, so it is destroyed after them and can still take their "destroy"
  // lines.
  std::vector<std::string> log;
  std::vector<std::unique_ptr<CLoggedItem>> items;
  // Declared after the items: it goes first and detaches them.
  CUITreeBrowser browser{nullptr, nullptr, 0, BROWSER_TREE_ID};
  CLoggedItem* root = nullptr;
};

TEST_F(BrowserTest, InsertsAtEachPlace) {
  BuildTree();
  EXPECT_EQ(Children(root), "a b c");
  CBrowseable* b = root->GetFirstChild()->GetNextSibling();
  struct Case {
    const char* name;
    TBrowseInsert where;
    const char* want;
  };
  const Case cases[] = {
      {"before b", BROWSE_BEFORE, "a x b c"},
      {"after b", BROWSE_AFTER, "a b x c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoggedItem* x = Make("x");
    // For the before and after places b is the neighbour of the new item; for the child places
    // further down it is the parent.
    browser.InsertItem(x, b, c.where);
    EXPECT_EQ(Children(root), c.want);
    EXPECT_EQ(x->GetBrowser(), &browser);
    // Puts the children back to "a b c", so both cases start from the same row.
    browser.RemoveItem(x);
    EXPECT_EQ(x->GetBrowser(), nullptr);
  }
  browser.InsertItem(Make("first"), b, BROWSE_FIRST_CHILD);
  browser.InsertItem(Make("last"), b, BROWSE_LAST_CHILD);
  EXPECT_EQ(Children(b), "first b1 last");
}

TEST_F(BrowserTest, LastChildOfALeafIsItsOnlyChildAndShowsTheMark) {
  BuildTree();
  auto* a = static_cast<CLoggedItem*>(root->GetFirstChild());
  ASSERT_EQ(a->GetStateBits() & BROWSE_EXPAND_MARK, 0u);
  browser.InsertItem(Make("a1"), a, BROWSE_LAST_CHILD);
  EXPECT_EQ(Children(a), "a1");
  // Masking both bits shows that a has gained the mark without becoming expanded.
  EXPECT_EQ(a->GetStateBits() & (BROWSE_EXPAND_MARK | BROWSE_EXPANDED), BROWSE_EXPAND_MARK);
  // An expanded parent keeps its state and shows no mark.
  browser.Expand(a, 0, 0);
  browser.InsertItem(Make("a2"), a, BROWSE_LAST_CHILD);
  EXPECT_EQ(Children(a), "a1 a2");
  EXPECT_EQ(a->GetStateBits() & (BROWSE_EXPAND_MARK | BROWSE_EXPANDED), BROWSE_EXPANDED);
}

// Appending remembers where the last append went: whatever changed the
// siblings since, the next append still lands after the real last child.
TEST_F(BrowserTest, AppendsLandLastAfterTheSiblingsChanged) {
  BuildTree();
  CBrowseable* c = root->GetFirstChild()->GetNextSibling()->GetNextSibling();
  // Linked after the item appended last.
  browser.InsertItem(Make("after c"), c, BROWSE_AFTER);
  // "after c" was linked with BROWSE_AFTER, not appended. An append that trusted c to be the last
  // child still would put d before it.
  browser.InsertItem(Make("d"), root, BROWSE_LAST_CHILD);
  EXPECT_EQ(Children(root), "a b c after c d");
  // The item appended last removed and destroyed.
  CBrowseable* d = root->GetFirstChild();
  while (d->GetNextSibling()) d = d->GetNextSibling();
  browser.RemoveItem(d);
  // RemoveItem only unlinked d. Erasing the owner destroys it, so a remembered pointer to d would
  // now dangle.
  std::erase_if(items, [d](const auto& item) { return item.get() == d; });
  browser.InsertItem(Make("e"), root, BROWSE_LAST_CHILD);
  EXPECT_EQ(Children(root), "a b c after c e");
  // Children sorted so that the item appended last is no longer last.
  browser.SortChildren(root, [](const TTreeItem* x, const TTreeItem* y) -> i16 {
    // The negated comparison sorts downwards: "a b c after c e" becomes "e c b after c a", which
    // leaves e, the last one appended, in front.
    return static_cast<i16>(-std::string(static_cast<const TTreeBoxItem*>(x)->text)
                                 .compare(static_cast<const TTreeBoxItem*>(y)->text));
  }, 0);
  browser.InsertItem(Make("f"), root, BROWSE_LAST_CHILD);
  EXPECT_EQ(Children(root), "e c b after c a f");
  // An append under another parent, then under the first again.
  browser.InsertItem(Make("b2"), root->GetFirstChild()->GetNextSibling()->GetNextSibling(), BROWSE_LAST_CHILD);
  browser.InsertItem(Make("g"), root, BROWSE_LAST_CHILD);
  EXPECT_EQ(Children(root), "e c b after c a f g");
}

TEST_F(BrowserTest, RemovingTheLastChildClearsTheParentsMarks) {
  BuildTree();
  auto* b = static_cast<CLoggedItem*>(root->GetFirstChild()->GetNextSibling());
  browser.Expand(b, 0, 0);
  CBrowseable* b1 = b->GetFirstChild();
  // Drops what expanding b logged, so that the final check covers the two removals alone.
  log.clear();
  browser.RemoveItem(b1);
  EXPECT_EQ(b->GetFirstChild(), nullptr);
  EXPECT_EQ(b->GetStateBits() & (BROWSE_EXPAND_MARK | BROWSE_EXPANDED), 0u);
  EXPECT_EQ(b1->GetBrowser(), nullptr);
  // Removing an item that is no longer in the tree changes nothing.
  browser.RemoveItem(b1);
  EXPECT_EQ(Children(root), "a b c");
  // b lost its expanded state without OnCollapse being called, and the second removal told nobody
  // either.
  EXPECT_TRUE(log.empty());
}

TEST_F(BrowserTest, RemovingAnExpandedCurrentItemCollapsesAndDeselectsIt) {
  BuildTree();
  auto* b = static_cast<CLoggedItem*>(root->GetFirstChild()->GetNextSibling());
  browser.Expand(b, 0, 0);
  browser.SetCurrent(b);
  log.clear();
  browser.RemoveItem(b);
  // The item hears of the collapse before it is deselected. There is no "destroy" line, because
  // the fixture still owns b, which also makes reading its state bits below valid.
  EXPECT_EQ(log, (std::vector<std::string>{"collapse b", "deselect b"}));
  EXPECT_EQ(b->GetStateBits() & BROWSE_CURRENT, 0u);
  EXPECT_EQ(browser.GetCurrent(), nullptr);
}

TEST_F(BrowserTest, SelectingDeselectsTheOldItemFirst) {
  BuildTree();
  CBrowseable* a = root->GetFirstChild();
  CBrowseable* c = a->GetNextSibling()->GetNextSibling();
  browser.SetCurrent(static_cast<CLoggedItem*>(a));
  browser.SetCurrent(static_cast<CLoggedItem*>(c));
  // Selecting the current item again must log nothing. The log is not cleared in this test, so
  // building the tree must be silent as well.
  browser.SetCurrent(static_cast<CLoggedItem*>(c));
  EXPECT_EQ(log, (std::vector<std::string>{"select a", "deselect a", "select c"}));
  EXPECT_EQ(browser.GetCurrent(), c);
}

TEST_F(BrowserTest, ExpandingPopulatesAndCollapsingTellsTheItem) {
  BuildTree();
  auto* c = static_cast<CLoggedItem*>(root->GetFirstChild()->GetNextSibling()->GetNextSibling());
  c->lateChildren = {Make("c1"), Make("c2")};
  browser.Expand(c, 0, 0);
  EXPECT_EQ(Children(c), "c1 c2");
  browser.Collapse(c, 0, 0);
  // The second collapse finds c collapsed already and is not reported.
  browser.Collapse(c, 0, 0);
  // c has its children by now, so expanding it again does not populate it a second time.
  browser.Expand(c, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"populate c", "collapse c"}));
}

TEST_F(BrowserTest, PathsNumberChildrenFromOneAndEndWithZero) {
  BuildTree();
  CBrowseable* b = root->GetFirstChild()->GetNextSibling();
  CBrowseable* b1 = b->GetFirstChild();
  struct Case {
    const char* name;
    CBrowseable* item;
    TBrowsePath path;
  };
  const Case cases[] = {
      {"the top item", root, {1, 0}},
      {"a child", b, {1, 2, 0}},
      {"a grandchild", b1, {1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBrowsePath path;
    browser.GetPath(path, c.item);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(browser.FindByPath(path.data(), false), c.item);
  }
  // root has three children, so position 4 is past the end and the lookup gives null.
  const u32 past[] = {1, 4, 0};
  EXPECT_EQ(browser.FindByPath(past, false), nullptr);
  const u32 pastTop[] = {2, 0};
  EXPECT_EQ(browser.FindByPath(pastTop, false), nullptr);
  // A path that ends at once names the item the walk started from.
  const u32 end[] = {0};
  EXPECT_EQ(b->FindByPath(end, false), b);
  // The top-level items are parentless again after the walk.
  EXPECT_EQ(root->GetParent(), nullptr);
}

TEST_F(BrowserTest, WalkingAPathPopulatesOnlyWhenAsked) {
  BuildTree();
  auto* a = static_cast<CLoggedItem*>(root->GetFirstChild());
  a->lateChildren = {Make("a1")};
  // The path leads through root and a to a's first child, which exists only once a has been
  // populated.
  const u32 path[] = {1, 1, 1, 0};
  // Must run first: it shows that a lookup without populating leaves a1 unlinked.
  EXPECT_EQ(browser.FindByPath(path, false), nullptr);
  CBrowseable* found = browser.FindByPath(path, true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(static_cast<CUITreeBrowseable*>(found)->GetDisplayText(), "a1");
}

TEST_F(BrowserTest, DestroyingTheBrowserDetachesEveryItem) {
  BuildTree();
  // A second browser, so that it can be destroyed while its items live on in the fixture and can
  // still be asked for their browser.
  auto gone = std::make_unique<CUITreeBrowser>(nullptr, nullptr, 0, BROWSER_TREE_ID);
  CLoggedItem* top = Make("top");
  CLoggedItem* child = Make("child");
  gone->InsertItem(top, nullptr, BROWSE_LAST_CHILD);
  gone->InsertItem(child, top, BROWSE_LAST_CHILD);
  gone.reset();
  EXPECT_EQ(top->GetBrowser(), nullptr);
  EXPECT_EQ(child->GetBrowser(), nullptr);
  EXPECT_EQ(std::count(log.begin(), log.end(), "destroy top"), 0);
}

TEST(BrowseableRegistry, KeepsItemsUntilDeletedTogether) {
  std::vector<std::string> log;
  // The registry is shared by the whole process, so the counts below hold only if it starts empty.
  ASSERT_EQ(CountRegisteredBrowseables(), 0u);
  EXPECT_EQ(RegisterBrowseable(nullptr), nullptr);
  EXPECT_EQ(CountRegisteredBrowseables(), 0u);
  for (const char* name : {"one", "two", "three"}) {
    // Made with plain new, because the registry takes ownership and deletes the items itself, in
    // the order they were registered.
    auto* item = new CLoggedItem(name, log);
    EXPECT_EQ(RegisterBrowseable(item), item);
  }
  EXPECT_EQ(CountRegisteredBrowseables(), 3u);
  DeleteAllBrowseables();
  EXPECT_EQ(log, (std::vector<std::string>{"destroy one", "destroy two", "destroy three"}));
  EXPECT_EQ(CountRegisteredBrowseables(), 0u);
  DeleteAllBrowseables();
  EXPECT_EQ(log.size(), 3u);
}

class TreePageLayoutTest : public CurrentFolderTest {};

TEST_F(TreePageLayoutTest, ReadsLayoutRecords) {
  dir.Write("page.ini",
            "[Layouts]\n0x1007f = 200, 10, 399, 209, 0, 1, 0, 0, 1, 0\n0x10080 = 1, 2, 3\n0x10081 = 1,2,3,4,5,6,7,8,9,99999\n");
  TTreePageLayout layout;
  ASSERT_EQ(ReadTreePageLayout("page.ini", TREE_PAGE_LAYOUT, layout), nullptr);
  EXPECT_EQ(layout.rect.left, 200);
  EXPECT_EQ(layout.rect.bottom, 209);
  EXPECT_EQ(layout.across.size, 1);
  EXPECT_EQ(layout.down.size, 1);
  EXPECT_EQ(ReadTreePageLayout("page.ini", 0x10080, layout), ERR_INVALIDFORMAT);
  EXPECT_EQ(ReadTreePageLayout("page.ini", 0x10081, layout), ERR_INVALIDFORMAT);
  EXPECT_EQ(ReadTreePageLayout("page.ini", 0x10082, layout), ERR_NOTFOUND);
}

TEST_F(TreePageLayoutTest, PageFollowsItsDialogByTheWeights) {
  // The weights are 1, 2, 1 across and 0, 1, 1 down: the shares of the growth that go before the
  // page, into its size and after it.
  dir.Write("page.ini", "[Layouts]\n0x1007f = 200, 10, 399, 209, 1, 2, 1, 0, 1, 1\n");
  CWindow dialog(nullptr, nullptr, 0);
  const TWinRect dialogRect{0, 0, 599, 399};
  dialog.SetRect(dialogRect, 0, 0);
  auto* page = new CUITreePage(&dialog, nullptr, TREE_PAGE_LAYOUT, TREE_PAGE_WORD);
  (void)page->LoadFromIni("page.ini", nullptr, nullptr, nullptr);
  // Only an id is passed here, so the file has to be named by LoadFromIni beforehand.
  ASSERT_EQ(page->LoadLayout(TREE_PAGE_LAYOUT), nullptr);
  // The dialog moves by (10, 20) and grows by 100 across and 60 down: the
  // page moves by a quarter of the width's growth and takes half of it, and
  // takes half the height's growth.
  const TWinRect grown{10, 20, 709, 479};
  UILayoutChildren(&dialog, grown, dialogRect);
  TWinRect now;
  page->GetRect(&now);
  // The old place plus the dialog's move plus 100 * 1 / 4. The right edge also gets 100 * 2 / 4,
  // and the bottom 60 * 1 / 2.
  EXPECT_EQ(now.left, 200 + 10 + 25);
  EXPECT_EQ(now.right, 399 + 10 + 25 + 50);
  EXPECT_EQ(now.top, 10 + 20);
  EXPECT_EQ(now.bottom, 209 + 20 + 30);
  EXPECT_EQ(page->LoadLayout(0x12345), ERR_UNKNOWN);
  page->GetRect(&now);
  // The failed load left the page where it was: 200 + 10 + 25.
  EXPECT_EQ(now.left, 235);
}

}  // namespace
