/*
 * Checks three sides of an object list: the bytes it persists and reads back, the reference count
 * that decides when it frees itself, and appending another list without repeats. Saving and
 * loading both call the same Persist, so the stream alone sets the direction.
 */
#include <gtest/gtest.h>

#include "game/objects/ObjList.h"
#include "tests/game/objects/PersistBytes.h"

namespace {

using objects_test::Bytes;

Bytes Save(ObjList& list) {
  return objects_test::SaveBytes([&](CVXPersistStream& s) { list.Persist(s); });
}

TErrorId Load(ObjList& list, const Bytes& bytes) {
  return objects_test::LoadBytes(bytes, [&](CVXPersistStream& s) { list.Persist(s); });
}

TEST(ObjListTest, PersistWritesCountHandlesOwnedAndRefcountInOrder) {
  ObjList list;
  list.handles = {5, 7, 5};
  list.owned = 1;
  list.refcount = 2;
  // Little-endian: the count 3 in four bytes, three handles in two bytes each, then owned and
  // refcount in four each, 18 bytes in all.
  const Bytes expected = {3, 0, 0, 0, 5, 0, 7, 0, 5, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  const Bytes bytes = Save(list);
  EXPECT_EQ(bytes, expected);

  ObjList loaded;
  // The 9 has to vanish: loading replaces the contents.
  loaded.handles = {9};
  ASSERT_EQ(Load(loaded, bytes), nullptr);
  EXPECT_EQ(loaded.handles, (std::deque<THandle>{5, 7, 5}));
  EXPECT_EQ(loaded.owned, 1);
  EXPECT_EQ(loaded.refcount, 2);
  EXPECT_EQ(Save(loaded), bytes);
}

TEST(ObjListTest, CountBeyondTheBytesLeftFailsBeforeAllocating) {
  ObjList list;
  // The count reads 0x7FFFFFFF, yet two bytes follow, enough for one handle.
  EXPECT_EQ(Load(list, {0xFF, 0xFF, 0xFF, 0x7F, 1, 0}), ERR_READFAIL);
}

TEST(ObjListTest, ReleaseFreesOnlyUnownedListsAtZero) {
  auto* list = new ObjList;
  list->refcount = 2;
  EXPECT_TRUE(list->Release());
  EXPECT_FALSE(list->Release());  // freed: ASan reports a leak otherwise

  // An owned list on the stack survives zero, so Release still answers true.
  ObjList owned;
  owned.owned = 1;
  owned.refcount = 1;
  EXPECT_TRUE(owned.Release());
  EXPECT_EQ(owned.refcount, 0);
}

TEST(ObjListTest, AddListAppendsOnlyHandlesNotYetHeld) {
  struct Case {
    const char* name;
    std::deque<THandle> list, other, want;
  };
  const Case cases[] = {
      {"a handle twice in the other list comes once", {4}, {3, 3, 4}, {4, 3}},
      {"into an empty list", {}, {9, 8, 9}, {9, 8}},
      {"duplicates already held stay", {1, 1}, {1, 2}, {1, 1, 2}},
      {"nothing to add", {1, 2}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjList list, other;
    list.handles = c.list;
    other.handles = c.other;
    list.AddList(other);
    EXPECT_EQ(list.handles, c.want);
    EXPECT_TRUE(c.want.empty() || list.Contains(c.want.back()));
    EXPECT_FALSE(list.Contains(77));
  }
  // Adding a list to itself must neither grow it nor drop its duplicate.
  ObjList self;
  self.handles = {5, 6, 5};
  self.AddList(self);
  EXPECT_EQ(self.handles, (std::deque<THandle>{5, 6, 5}));
}

}  // namespace
