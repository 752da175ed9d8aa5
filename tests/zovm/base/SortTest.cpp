/*
 * Tests the sorts and searches that work on records of any size through a comparison function, and
 * the array helpers beside them. The comparers read a u32 at the start of each record, so the same
 * ones serve plain numbers and TRecord. The sorts are judged by their results: keys in order, no
 * record lost or doubled, and for BubbleSort equal keys in their old order. ArrayResize is checked
 * by the block sizes that the default pointer pool reports.
 */
#include "zovm/base/Sort.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "zovm/base/CPtrPool.h"

namespace {

// A record whose key sorts and whose tag shows where it came from.
struct TRecord {
  // Has to stay the first field, because CompareKeys is handed the record's address and reads the
  // key there.
  u32 key;
  u32 tag;
};

i16 CompareKeys(const void* a, const void* b) { return CompareU32(a, b); }

// Global because the comparison function has no context argument; each count has to start by
// setting it to 0.
int g_Compares = 0;
i16 CountingCompare(const void* a, const void* b) {
  ++g_Compares;
  return CompareU32(a, b);
}

TEST(Sort, QuickSortMatchesAReferenceSort) {
  std::mt19937 random(7);
  for (u32 count : {0u, 1u, 2u, 7u, 8u, 9u, 31u, 100u, 1000u}) {
    // A range of 3 forces many equal keys, while a range of a million makes them rare.
    for (u32 range : {3u, 1000000u}) {
      SCOPED_TRACE(testing::Message() << count << " records in range " << range);
      std::vector<TRecord> records(count);
      for (u32 i = 0; i < count; ++i) records[i] = {static_cast<u32>(random() % range), i};
      // Copied before the first sort, so that both sorts start from the same unsorted records.
      std::vector<TRecord> bubble = records;
      QuickSort(records.data(), sizeof(TRecord), count, CompareKeys);
      BubbleSort(bubble.data(), sizeof(TRecord), count, CompareKeys);
      for (u32 i = 1; i < count; ++i) ASSERT_LE(records[i - 1].key, records[i].key);
      // Same multiset of records: every tag once.
      std::vector<u32> tags;
      for (const TRecord& r : records) tags.push_back(r.tag);
      std::sort(tags.begin(), tags.end());
      // Tags were given as 0, 1, 2 and so on, so after sorting each one has to equal its index; a
      // lost or doubled record breaks the run.
      for (u32 i = 0; i < count; ++i) ASSERT_EQ(tags[i], i);
      // The bubble sort is stable.
      EXPECT_TRUE(std::is_sorted(bubble.begin(), bubble.end(), [](const TRecord& a, const TRecord& b) {
        // Tags rise with the original position, so equal keys must still have rising tags.
        // QuickSort is not held to this.
        return a.key < b.key || (a.key == b.key && a.tag < b.tag);
      }));
    }
  }
}

TEST(Sort, SortedAndReversedInputs) {
  for (bool reversed : {false, true}) {
    std::vector<u32> values(5000);
    for (u32 i = 0; i < values.size(); ++i) values[i] = reversed ? 5000 - i : i;
    QuickSort(values.data(), sizeof(u32), static_cast<u32>(values.size()), CompareKeys);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
}

TEST(Sort, BubbleSortStopsAfterACleanPass) {
  u32 sorted[] = {1, 2, 3, 4, 5};
  g_Compares = 0;
  BubbleSort(sorted, sizeof(u32), 5, CountingCompare);
  // One pass over five sorted values takes four comparisons and swaps nothing, which ends the
  // sort; a second pass would raise the count.
  EXPECT_EQ(g_Compares, 4);
  g_Compares = 0;
  QuickSort(sorted, sizeof(u32), 1, CountingCompare);
  QuickSort(sorted, sizeof(u32), 0, CountingCompare);
  EXPECT_EQ(g_Compares, 0);
}

TEST(Sort, BinarySearch) {
  const u32 values[] = {10, 20, 30, 40};
  struct Case {
    u32 key;
    u32 want;
  };
  // The result is the first index whose value is not below the key: 25 gives 2, where 30 stands. A
  // key above all values gives the count, 4, so a caller has to check the index and the value
  // before taking it as a hit.
  const Case cases[] = {{5, 0}, {10, 0}, {25, 2}, {30, 2}, {40, 3}, {45, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(BinarySearch(values, sizeof(u32), 4, &c.key, CompareKeys), c.want);
    // The search passes only an index; the array comes in as context and the key as user. The key
    // is the left operand, as a negative result means that it lies before the element.
    const auto byIndex = [](u32 index, const void* context, const void* user) {
      return CompareU32(user, static_cast<const u32*>(context) + index);
    };
    EXPECT_EQ(BinarySearchIndex(4, values, byIndex, &c.key), c.want);
  }
  const u32 key = 1;
  EXPECT_EQ(BinarySearch(values, sizeof(u32), 0, &key, CompareKeys), 0u);
}

TEST(Sort, MemSwap) {
  char a[] = "abc";
  char b[] = "xyz";
  MemSwap(a, b, 3);
  EXPECT_STREQ(a, "xyz");
  EXPECT_STREQ(b, "abc");
}

TEST(Sort, ArrayResizeWorksInChunks) {
  CPtrPool* pool = GetDefaultPtrPool();
  EXPECT_EQ(ArrayResize(nullptr, 0, 0, 8, 4), nullptr);
  // Room is made in chunks of 8 elements of 4 bytes: 5 elements round up to 8, which is 32 bytes,
  // and 9 round up to 16, which is 64.
  auto* array = static_cast<u32*>(ArrayResize(nullptr, 0, 5, 8, 4));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(pool->GetSize(array), 32u);
  array[4] = 77;
  // Counts up to 8 stay within the first chunk, so the block does not move. Crossing to 9 may move
  // it, which is why the later results are assigned back.
  EXPECT_EQ(ArrayResize(array, 5, 7, 8, 4), array);
  EXPECT_EQ(ArrayResize(array, 5, 8, 8, 4), array);
  array = static_cast<u32*>(ArrayResize(array, 8, 9, 8, 4));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(pool->GetSize(array), 64u);
  EXPECT_EQ(array[4], 77u);
  array = static_cast<u32*>(ArrayResize(array, 9, 3, 8, 4));
  EXPECT_EQ(pool->GetSize(array), 32u);
  EXPECT_EQ(ArrayResize(array, 3, 0, 8, 4), nullptr);  // frees
  // A size beyond 32 bits fails and leaves nothing allocated.
  EXPECT_EQ(ArrayResize(nullptr, 0, 0x80000000u, 8, 16), nullptr);
}

}  // namespace
