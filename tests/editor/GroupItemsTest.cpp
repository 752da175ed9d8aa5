// The groups folder's model: item keys, shown names and listed members.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CUIAdvGroupItems.h"
#include "editor/CVXEditGame.h"
#include "editor/tools/CBrowser.h"
#include "engine/core/CHandleObject.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"

namespace {

// A groups registry in place of the world's for one test.
class GroupItemsTest : public ::testing::Test {
 protected:
  // The global is borrowed for the length of one test: the old pointer is kept here and TearDown
  // puts it back, so no later test is left with a pointer into this fixture's destroyed registry.
  void SetUp() override {
    previous = g_pGroupRegistry;
    g_pGroupRegistry = &registry;
  }
  void TearDown() override { g_pGroupRegistry = previous; }

  CVXNameRegistry registry;
  CVXNameRegistry* previous = nullptr;
};

TEST_F(GroupItemsTest, ShownNamesFollowTheRegistry) {
  auto named = std::make_unique<CVXGroupQuery>();
  auto empty = std::make_unique<CVXGroupQuery>();
  auto loose = std::make_unique<CVXGroupQuery>();
  // A null result is what the tests take as success here, so any other pointer stops the test
  // before the names are compared.
  ASSERT_EQ(registry.AddGroup("guards", named.get()), nullptr);
  ASSERT_EQ(registry.AddGroup("", empty.get()), nullptr);
  struct Case {
    const char* what;
    const CVXGroupQuery* group;
    std::string shown;
  };
  const Case cases[] = {
      {"the new-group item", nullptr, NEW_GROUP_NAME},
      {"a named group", named.get(), "guards"},
      {"an empty name", empty.get(), UNNAMED_GROUP_NAME},
      {"a group outside the registry", loose.get(), UNNAMED_GROUP_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GroupDisplayName(c.group), c.shown);
  }
  // The same pointer was just shown as "guards", so a name remembered from that earlier call would
  // fail the next check.
  ASSERT_EQ(registry.Rename(named.get(), "archers"), nullptr);
  EXPECT_EQ(GroupDisplayName(named.get()), "archers");
  // The groups belong to this function's unique_ptrs and die before the fixture's registry does,
  // so their entries are dropped first.
  registry.Clear();
}

TEST_F(GroupItemsTest, KeysAreSerialsNeverGivenTwice) {
  EXPECT_EQ(GroupItemKey(nullptr), NEW_GROUP_KEY);
  std::set<u64> seen;
  for (int round = 0; round < 50; ++round) {
    // A group made where a deleted one stood still gets a key of its own.
    auto group = std::make_unique<CVXGroupQuery>();
    const u64 key = GroupKeyOf(group.get());
    // Zero stays free because the item without a group goes by "0".
    EXPECT_NE(key, 0u);
    EXPECT_EQ(GroupKeyOf(group.get()), key) << "a group keeps its key";
    EXPECT_EQ(GroupItemKey(group.get()), std::to_string(key));
    EXPECT_TRUE(seen.insert(key).second) << "key " << key << " given twice";
    // The key is given up while the group still exists. The unique_ptr frees it at the end of the
    // round, and the next group may land on the same address, where it must not inherit this
    // number.
    ForgetGroupKey(group.get());
  }
}

TEST_F(GroupItemsTest, MembersWhoseObjectsAreGoneAreLeftOut) {
  HandleTableReset();
  CHandleObject kept;
  CHandleObject gone;
  THandle keptHandle = 0;
  THandle goneHandle = 0;
  ASSERT_EQ(HandleAllocSync(&keptHandle, &kept), &keptHandle);
  ASSERT_EQ(HandleAllocSync(&goneHandle, &gone), &goneHandle);
  CVXGroupQuery group;
  // The handles go in against their order of allocation, so the first check also shows that the
  // result follows the list's order.
  group.GetList().Add(goneHandle);
  group.GetList().Add(keptHandle);
  EXPECT_EQ(ExistingGroupMembers(group), (std::vector<THandle>{goneHandle, keptHandle}));
  // Only the handle is freed. The group's list isn't touched, so the shorter result comes from
  // checking each handle when the members are asked for.
  HandleFree(goneHandle);
  EXPECT_EQ(ExistingGroupMembers(group), std::vector<THandle>{keptHandle});
  HandleFree(keptHandle);
  EXPECT_TRUE(ExistingGroupMembers(group).empty());
  // The table outlives this test while both objects are on its stack, so it is reset again before
  // they go.
  HandleTableReset();
}

// Two explorers whose trees hold the top and the map item, with the groups
// folder built from the registry.
class GroupsFolderTest : public GroupItemsTest {
 protected:
  void SetUp() override {
    GroupItemsTest::SetUp();
    first.SetTreeForTest(&tree);
    second.SetTreeForTest(&other);
  }
  // The order matters: groups are released while the registry can still list them, both trees are
  // emptied before the browseables they hold are deleted, and the base puts the global registry
  // back last.
  void TearDown() override {
    for (CVXGroupQuery* group : registry.GetQueries()) (void)group->Release();
    registry.Clear();
    for (CUITreeBrowser* browser : {&tree, &other}) {
      ClearExplorerTree(*browser);
      // A test that builds only one tree leaves the other without a root.
      if (browser->GetRoot()) browser->RemoveItem(browser->GetRoot());
    }
    DeleteAllBrowseables();
    GroupItemsTest::TearDown();
  }
  void Build(CUITreeBrowser& into) {
    auto* top = static_cast<CUIAdvBrowseable*>(
        RegisterBrowseable(new CUIAdvBrowseable("Scenario", "", "Scenario", BROWSE_NAME_AS_IS)));
    top->SetTreeBrowser(&into);
    into.InsertItem(top, nullptr, BROWSE_LAST_CHILD);
    auto* map = static_cast<CUIAdvBrowseable*>(
        RegisterBrowseable(new CUIAdvBrowseable("Map", "", EXPLORER_MAP_KEY, BROWSE_NAME_AS_IS)));
    map->SetTreeBrowser(&into);
    into.InsertItem(map, top, BROWSE_LAST_CHILD);
    // The folder takes the groups registered by now, so tests either add groups before this call
    // or rely on NewGroup to update a tree already built.
    BuildGroupsFolder(into, map);
  }
  // Joins the shown names in sibling order. A missing folder and a folder without children both
  // give an empty string.
  static std::string Children(CBrowser* browser) {
    std::string out;
    const CUITreeBrowseable* folder = FindGroupsFolder(browser);
    for (CUITreeBrowseable* c = folder ? folder->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
      out += (out.empty() ? "" : ", ") + c->GetDisplayText();
    }
    return out;
  }

  // The trees are declared before the explorers that are handed their addresses. Members are
  // destroyed in reverse, so the explorers go first.
  CUITreeBrowser tree{nullptr, nullptr, 0, BROWSER_TREE_ID};
  CUITreeBrowser other{nullptr, nullptr, 0, BROWSER_TREE_ID};
  CUIAdvExplorerDlg first{nullptr};
  CUIAdvExplorerDlg second{nullptr};
};

TEST_F(GroupsFolderTest, FolderListsGroupsSortedWithNewGroupLast) {
  ASSERT_EQ(registry.AddGroup("watch", CVXGroupQuery::Create()), nullptr);
  ASSERT_EQ(registry.AddGroup("", CVXGroupQuery::Create()), nullptr);
  ASSERT_EQ(registry.AddGroup("archers", CVXGroupQuery::Create()), nullptr);
  Build(tree);
  ASSERT_NE(FindGroupsFolder(&tree), nullptr);
  EXPECT_EQ(FindGroupsFolder(&tree)->GetParent(), FindItemByPath(&tree, EXPLORER_MAP_KEY));
  // The placeholder's place is not a matter of sorting: by text "(New group)" would come before
  // "(Unnamed)", yet it stands after "watch".
  EXPECT_EQ(Children(&tree), "(Unnamed), archers, watch, (New group)");
  // Each item is found by its group's key; the placeholder by "0".
  for (CVXGroupQuery* group : registry.GetQueries()) {
    // The cast gives null both for a path that finds nothing and for an item of another type, so
    // the next line catches either.
    const auto* item = dynamic_cast<CUIAdvGroupItem*>(FindItemByPath(&tree, GroupItemPath(group)));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetGroup(), group);
  }
  const auto* placeholder = dynamic_cast<CUIAdvGroupItem*>(FindItemByPath(&tree, GroupItemPath(nullptr)));
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->GetGroup(), nullptr);
}

TEST_F(GroupsFolderTest, NewGroupsShowInEveryExplorerBeforeThePlaceholder) {
  Build(tree);
  Build(other);
  EXPECT_EQ(Children(&tree), "(New group)");
  // Cleared so that the flag checked below can only come from the NewGroup calls.
  ClearEditorModified();
  CVXGroupQuery* zulu = NewGroup("zulu");
  // Made second but expected first, which shows that a new item is sorted in among the others and
  // not just put before the placeholder.
  CVXGroupQuery* alpha = NewGroup("alpha");
  ASSERT_NE(zulu, nullptr);
  EXPECT_TRUE(IsEditorModified());
  EXPECT_TRUE(registry.HasQuery(alpha));
  for (CBrowser* browser : {static_cast<CBrowser*>(&tree), static_cast<CBrowser*>(&other)}) {
    EXPECT_EQ(Children(browser), "alpha, zulu, (New group)");
  }
  // Without a registry nothing is made.
  g_pGroupRegistry = nullptr;
  EXPECT_EQ(NewGroup("lost"), nullptr);
  g_pGroupRegistry = &registry;
  EXPECT_EQ(Children(&other), "alpha, zulu, (New group)");
  ClearEditorModified();
}

TEST_F(GroupsFolderTest, DeletingAllKeepsOnlyThePlaceholderAndMovesTheSelection) {
  (void)NewGroup("alpha");
  CVXGroupQuery* beta = NewGroup("beta");
  Build(tree);
  Build(other);
  // Only the first tree has a deleted group's item as its current one.
  tree.SetCurrent(FindItemByPath(&tree, GroupItemPath(beta)));
  ClearEditorModified();
  DeleteAllGroups(nullptr);
  EXPECT_TRUE(registry.GetEntries().empty());
  EXPECT_TRUE(IsEditorModified());
  EXPECT_EQ(Children(&tree), "(New group)");
  EXPECT_EQ(Children(&other), "(New group)");
  EXPECT_EQ(tree.GetCurrent(), FindGroupsFolder(&tree)) << "the deleted current item hands over to the folder";
  // The modified flag outlives the fixture, so it is not left set for the next test.
  ClearEditorModified();
}

}  // namespace
