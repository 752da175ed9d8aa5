/*
 * Exercises a chained hash table whose elements carry their own link and key, which the table
 * reaches through the byte offsets LINK and KEY. Hash, compare and an optional drop callback come
 * from the caller; RecordDrop logs the ids of dropped elements in the vector set as user value.
 * The elements and that vector must outlive the table, because its destructor still drops what is
 * left. The last test pins the string and memory hashes to worked numbers.
 */
#include "zovm/base/CHashTable.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TItem {
  TItem* next = nullptr;
  char name[16] = {};
  int id = 0;
};

constexpr u32 LINK = offsetof(TItem, next);
constexpr u32 KEY = offsetof(TItem, name);

u32 HashName(const void* key, u32 buckets) { return StrHashMod(static_cast<const char*>(key), buckets); }

i16 CompareName(const void* key, const void* itemKey) {
  const int r = std::strcmp(static_cast<const char*>(key), static_cast<const char*>(itemKey));
  // strcmp may return any int, and narrowing that to i16 could turn a large difference into 0,
  // which means equal. Reducing it to -1, 0 or 1 first avoids this.
  return static_cast<i16>((r > 0) - (r < 0));
}

void RecordDrop(void* element, void* user) { static_cast<std::vector<int>*>(user)->push_back(static_cast<TItem*>(element)->id); }

TItem Make(const char* name, int id) {
  TItem item;
  // Copies at most 15 characters; the zeroed array supplies the terminator.
  std::strncpy(item.name, name, sizeof item.name - 1);
  item.id = id;
  return item;
}

TEST(CHashTable, AddFindDetachDelete) {
  std::vector<int> dropped;
  TItem items[] = {Make("alpha", 1), Make("beta", 2), Make("gamma", 3), Make("alpha", 4)};
  CHashTable table(7, HashName, CompareName, RecordDrop, LINK, KEY);
  table.SetUserValue(&dropped);
  for (TItem& item : items) ASSERT_EQ(table.Add(&item), nullptr);
  EXPECT_EQ(table.GetCount(), 4u);
  EXPECT_EQ(table.Add(nullptr), ERR_UNKNOWN);

  // Equal keys are both kept; the later one is found first.
  EXPECT_EQ(table.Find("alpha"), &items[3]);
  EXPECT_EQ(table.Find("beta"), &items[1]);
  void** slot = nullptr;
  EXPECT_EQ(table.Find("delta", &slot), nullptr);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, nullptr);  // the end of the chain
  EXPECT_EQ(table.Find("gamma", &slot), &items[2]);
  // The slot is the link that points to the element, so it holds the element on a hit and null on
  // a miss.
  EXPECT_EQ(*slot, &items[2]);
  EXPECT_EQ(table.FindInBucket("gamma", HashName("gamma", 7)), &items[2]);
  // With 7 buckets the valid numbers are 0 to 6; 7 is answered with null.
  EXPECT_EQ(table.FindInBucket("gamma", 7), nullptr);

  void* detached = nullptr;
  // Detach hands the element back without dropping it, so its id never enters the log, unlike that
  // of the element deleted below.
  EXPECT_EQ(table.Detach("alpha", &detached), nullptr);
  EXPECT_EQ(detached, &items[3]);
  EXPECT_EQ(table.Find("alpha"), &items[0]);
  EXPECT_EQ(table.Delete("beta"), nullptr);
  EXPECT_EQ(dropped, std::vector<int>{2});
  EXPECT_EQ(table.Delete("beta"), ERR_NOTFOUND);
  EXPECT_EQ(table.Detach("beta", &detached), ERR_NOTFOUND);
  EXPECT_EQ(table.Delete(nullptr), ERR_UNKNOWN);
  EXPECT_EQ(table.GetCount(), 2u);

  int visited = 0;
  table.ForEach([](void*, void* user) { ++*static_cast<int*>(user); }, &visited);
  EXPECT_EQ(visited, 2);
  table.Clear();
  EXPECT_EQ(table.GetCount(), 0u);
  EXPECT_EQ(table.Find("alpha"), nullptr);
  // One drop from Delete (2) and two from Clear (1 and 3); the detached element 4 no longer
  // belonged to the table.
  EXPECT_EQ(dropped.size(), 3u);
}

TEST(CHashTable, WithoutBucketsEverythingFails) {
  TItem item = Make("x", 1);
  CHashTable table(0, HashName, CompareName, nullptr, LINK, KEY);
  EXPECT_EQ(table.Add(&item), ERR_UNKNOWN);
  EXPECT_EQ(table.Find("x"), nullptr);
  EXPECT_EQ(table.Delete("x"), ERR_UNKNOWN);
  EXPECT_EQ(table.GetBucketCount(), 0u);
}

TEST(CHashTable, ResizeKeepsEveryElementAndTheOrderOfEqualKeys) {
  // Three of each name, added in turn: each name's last one is found first.
  std::vector<TItem> items;
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 40; ++n) items.push_back(Make(("k" + std::to_string(n)).c_str(), round * 100 + n));
  }
  CHashTable table(3, HashName, CompareName, nullptr, LINK, KEY);
  // Added only after the vector is complete: growing it would move the elements and leave the
  // table with dead pointers.
  for (TItem& item : items) ASSERT_EQ(table.Add(&item), nullptr);
  // Covers growing from 3 buckets, squeezing all 120 elements into a single chain, and spreading
  // them out again.
  for (u32 buckets : {61u, 1u, 7u, 251u}) {
    SCOPED_TRACE(buckets);
    ASSERT_EQ(table.Resize(buckets), nullptr);
    EXPECT_EQ(table.GetBucketCount(), buckets);
    EXPECT_EQ(table.GetCount(), 120u);
    for (int n = 0; n < 40; ++n) {
      const std::string name = "k" + std::to_string(n);
      // Ids are round * 100 + n, so 200 + n is the copy from the last round; a resize that
      // reversed equal keys would find n instead.
      EXPECT_EQ(static_cast<TItem*>(table.Find(name.c_str()))->id, 200 + n);
    }
  }
  // Detaching takes the newest of equal keys, then the older ones in turn.
  for (int round = 2; round >= 0; --round) {
    void* detached = nullptr;
    ASSERT_EQ(table.Detach("k7", &detached), nullptr);
    EXPECT_EQ(static_cast<TItem*>(detached)->id, round * 100 + 7);
  }
  EXPECT_EQ(table.Find("k7"), nullptr);
  EXPECT_EQ(table.Resize(0), ERR_BADPARAMS);
  // The refused resize leaves the buckets as they were.
  EXPECT_EQ(table.GetBucketCount(), 251u);

  // A table made without buckets gets them.
  CHashTable empty(0, HashName, CompareName, nullptr, LINK, KEY);
  ASSERT_EQ(empty.Resize(5), nullptr);
  ASSERT_EQ(empty.Add(&items[0]), nullptr);
  EXPECT_EQ(empty.Find("k0"), &items[0]);
}

TEST(CHashTable, DestructorDropsRemainingElements) {
  std::vector<int> dropped;
  TItem a = Make("a", 1);
  TItem b = Make("b", 2);
  {
    CHashTable table(3, HashName, CompareName, RecordDrop, LINK, KEY);
    table.SetUserValue(&dropped);
    ASSERT_EQ(table.Add(&a), nullptr);
    ASSERT_EQ(table.Add(&b), nullptr);
  }
  EXPECT_EQ(dropped.size(), 2u);
}

TEST(Hashes, KnownValues) {
  // h += c (signed bytes): 'a' + 'b' = 195; 0xFF counts as -1.
  EXPECT_EQ(StrSumHashMod("ab", 1000), 195u);
  // 97 - 1 = 96; read as unsigned, the second byte would give 352.
  EXPECT_EQ(StrSumHashMod("a\xFF", 1000), 96u);
  EXPECT_EQ(StrISumHashMod("ab", 1000), StrISumHashMod("AB", 1000));
  // Letters are folded to upper case: 65 + 66 = 131, where lower case would give 195.
  EXPECT_EQ(StrISumHashMod("ab", 1000), 131u);
  // h = 0 -> 0 + 0 + 130 = 130 -> 130 + 65 + 132 = 327, as the 16-bit checksum.
  EXPECT_EQ(StrHashMod("AB", 100000), 327u);
  EXPECT_EQ(StrHashMod("\x80", 0x10000), 0xFFFFu);  // bytes from 0x80 on add 0xFFFFFFFF
  // Bytes: c * 2 + (c >> 7): 0x81 -> 0x103.
  const u8 bytes[] = {0x81};
  EXPECT_EQ(MemHashMod(bytes, 1, 100000), 0x103u);
  // A modulus of 0 is answered with 0 instead of a division.
  EXPECT_EQ(MemHashMod(bytes, 1, 0), 0u);
  EXPECT_EQ(StrHashMod("", 5), 0u);
}

}  // namespace
