#include <gtest/gtest.h>

#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "game/objects/ObjList.h"
#include "zovm/file/CBufFile.h"

namespace {

std::vector<u8> Save(ObjList& list) {
  std::vector<u8> buffer(4096);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  list.Persist(save);
  buffer.resize(file.GetPosition());
  return buffer;
}

TErrorId Load(ObjList& list, std::vector<u8> bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    list.Persist(load);
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TEST(ObjListTest, PersistWritesCountHandlesOwnedAndRefcountInOrder) {
  ObjList list;
  list.handles = {5, 7, 5};
  list.owned = 1;
  list.refcount = 2;
  const std::vector<u8> expected = {3, 0, 0, 0, 5, 0, 7, 0, 5, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  const std::vector<u8> bytes = Save(list);
  EXPECT_EQ(bytes, expected);

  ObjList loaded;
  loaded.handles = {9};
  ASSERT_EQ(Load(loaded, bytes), nullptr);
  EXPECT_EQ(loaded.handles, (std::deque<THandle>{5, 7, 5}));
  EXPECT_EQ(loaded.owned, 1);
  EXPECT_EQ(loaded.refcount, 2);
  EXPECT_EQ(Save(loaded), bytes);
}

TEST(ObjListTest, CountBeyondTheBytesLeftFailsBeforeAllocating) {
  ObjList list;
  EXPECT_EQ(Load(list, {0xFF, 0xFF, 0xFF, 0x7F, 1, 0}), ERR_READFAIL);
}

TEST(ObjListTest, ReleaseFreesOnlyUnownedListsAtZero) {
  auto* list = new ObjList;
  list->refcount = 2;
  EXPECT_TRUE(list->Release());
  EXPECT_FALSE(list->Release());  // freed: ASan reports a leak otherwise

  ObjList owned;
  owned.owned = 1;
  owned.refcount = 1;
  EXPECT_TRUE(owned.Release());
  EXPECT_EQ(owned.refcount, 0);
}

}  // namespace
