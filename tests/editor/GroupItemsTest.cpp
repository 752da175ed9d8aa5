// The groups folder's model: item keys, shown names and listed members.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/CUIAdvGroupItems.h"
#include "engine/core/CHandleObject.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"

namespace {

// A groups registry in place of the world's for one test.
class GroupItemsTest : public ::testing::Test {
 protected:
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
  ASSERT_EQ(registry.Rename(named.get(), "archers"), nullptr);
  EXPECT_EQ(GroupDisplayName(named.get()), "archers");
  registry.Clear();
}

TEST_F(GroupItemsTest, KeysAreSerialsNeverGivenTwice) {
  EXPECT_EQ(GroupItemKey(nullptr), NEW_GROUP_KEY);
  std::set<u64> seen;
  for (int round = 0; round < 50; ++round) {
    // A group made where a deleted one stood still gets a key of its own.
    auto group = std::make_unique<CVXGroupQuery>();
    const u64 key = GroupKeyOf(group.get());
    EXPECT_NE(key, 0u);
    EXPECT_EQ(GroupKeyOf(group.get()), key) << "a group keeps its key";
    EXPECT_EQ(GroupItemKey(group.get()), std::to_string(key));
    EXPECT_TRUE(seen.insert(key).second) << "key " << key << " given twice";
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
  group.GetList().Add(goneHandle);
  group.GetList().Add(keptHandle);
  EXPECT_EQ(ExistingGroupMembers(group), (std::vector<THandle>{goneHandle, keptHandle}));
  HandleFree(goneHandle);
  EXPECT_EQ(ExistingGroupMembers(group), std::vector<THandle>{keptHandle});
  HandleFree(keptHandle);
  EXPECT_TRUE(ExistingGroupMembers(group).empty());
  HandleTableReset();
}

}  // namespace
