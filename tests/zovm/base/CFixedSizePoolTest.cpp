#include "zovm/base/CFixedSizePool.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(CFixedSizePool, SetParamsRaisesSmallValues) {
  CFixedSizePool pool;
  pool.SetParams(2, 10);
  EXPECT_EQ(pool.GetElementSize(), 4u);
  std::vector<void*> elements;
  for (int i = 0; i < 16; ++i) elements.push_back(pool.Alloc(0));
  EXPECT_EQ(pool.GetBlockCount(), 1u);
  elements.push_back(pool.Alloc(0));
  EXPECT_EQ(pool.GetBlockCount(), 2u);
  // Every element is distinct and usable at its full size.
  std::set<void*> distinct(elements.begin(), elements.end());
  EXPECT_EQ(distinct.size(), 17u);
  for (void* e : elements) std::memset(e, 0xAB, 4);
  for (void* e : elements) pool.Free(e);
}

TEST(CFixedSizePool, TracksBytesInUseAndPeak) {
  CFixedSizePool pool;
  pool.SetParams(24, 16);
  void* a = pool.Alloc(0);
  void* b = pool.Alloc(0);
  EXPECT_EQ(pool.GetBytesInUse(), 48u);
  pool.Free(a);
  EXPECT_EQ(pool.GetBytesInUse(), 24u);
  EXPECT_EQ(pool.GetPeakBytes(), 48u);
  // The last freed element comes back first.
  EXPECT_EQ(pool.Alloc(0), a);
  pool.Free(a);
  pool.Free(b);
  pool.Free(nullptr);
  EXPECT_EQ(pool.GetBytesInUse(), 0u);
}

TEST(CFixedSizePool, ReallocWithinTheElementSize) {
  CFixedSizePool pool;
  pool.SetParams(292, 50);
  void* e = pool.Alloc(0);
  EXPECT_EQ(pool.GetSize(e), 292u);
  EXPECT_EQ(pool.Realloc(e, 292), e);
  EXPECT_EQ(pool.Realloc(e, POOL_DEFAULT_SIZE), e);
  EXPECT_EQ(pool.GetLastError(), nullptr);
  EXPECT_EQ(pool.Realloc(e, 293), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_OVERMAXSIZE);
  // Elements of sizes that are not a multiple of 8 stay aligned for pointers.
  void* f = pool.Alloc(0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % alignof(void*), 0u);
  pool.Free(e);
  pool.Free(f);
}

TEST(CFixedSizePool, CompactRightAfterConstructionIsFinished) {
  CFixedSizePool pool;
  pool.SetParams(8, 16);
  EXPECT_EQ(pool.Compact(nullptr, nullptr), ERR_COMPACTED);
  EXPECT_EQ(pool.CompactAll(nullptr, nullptr), nullptr);
}

TEST(CFixedSizePool, CompactAllReleasesAFreeBlock) {
  CFixedSizePool pool;
  pool.SetParams(8, 16);
  std::vector<void*> elements;
  for (int i = 0; i < 17; ++i) elements.push_back(pool.Alloc(0));
  ASSERT_EQ(pool.GetBlockCount(), 2u);
  for (void* e : elements) pool.Free(e);
  EXPECT_EQ(pool.CompactAll(nullptr, nullptr), nullptr);
  EXPECT_EQ(pool.GetBlockCount(), 1u);
  // The remaining block still serves all of its elements.
  std::set<void*> again;
  for (int i = 0; i < 16; ++i) again.insert(pool.Alloc(0));
  EXPECT_EQ(again.size(), 16u);
  EXPECT_EQ(pool.GetBlockCount(), 1u);
}

// An owner whose records know where they live: the compaction callback moves
// a record and updates the owner's reference to it.
struct TOwner {
  std::vector<void*> records;
  int refuseAfter = -1;
  int moves = 0;
};

int MoveRecord(void* from, void* to, void* user) {
  auto* owner = static_cast<TOwner*>(user);
  if (owner->refuseAfter >= 0 && owner->moves >= owner->refuseAfter) return 1;
  std::memcpy(to, from, 16);
  *std::find(owner->records.begin(), owner->records.end(), from) = to;
  ++owner->moves;
  return 0;
}

// Allocates blocks x 16 elements of 16 bytes, keeps the ones keep() names as
// the owner's records (tagged with their index) and frees the others.
template <class Keep>
void Populate(CFixedSizePool& pool, TOwner& owner, int blocks, Keep keep) {
  pool.SetParams(16, 16);
  std::vector<void*> all;
  for (int i = 0; i < blocks * 16; ++i) all.push_back(pool.Alloc(0));
  ASSERT_EQ(pool.GetBlockCount(), static_cast<u32>(blocks));
  for (int i = 0; i < blocks * 16; ++i) {
    if (keep(i)) {
      std::memset(all[i], i, 16);
      owner.records.push_back(all[i]);
    } else {
      pool.Free(all[i]);
    }
  }
}

// Every record kept its contents, and the free elements are exactly the rest.
void ExpectIntact(CFixedSizePool& pool, const TOwner& owner, const std::vector<int>& tags, int freeCount) {
  for (size_t i = 0; i < tags.size(); ++i) {
    u8 want[16];
    std::memset(want, tags[i], 16);
    EXPECT_EQ(std::memcmp(owner.records[i], want, 16), 0) << "record " << tags[i];
  }
  const u32 blocks = pool.GetBlockCount();
  std::set<void*> seen(owner.records.begin(), owner.records.end());
  for (int i = 0; i < freeCount; ++i) EXPECT_TRUE(seen.insert(pool.Alloc(0)).second);
  EXPECT_EQ(pool.GetBlockCount(), blocks);
}

TEST(CFixedSizePool, CompactionMovesUsedElementsOut) {
  CFixedSizePool pool;
  TOwner owner;
  // One record in the first block, eight in the second.
  Populate(pool, owner, 2, [](int i) { return i == 5 || (i >= 16 && i < 24); });
  EXPECT_EQ(pool.CompactAll(MoveRecord, &owner), nullptr);
  EXPECT_EQ(pool.GetBlockCount(), 1u);
  EXPECT_EQ(owner.moves, 1);
  EXPECT_EQ(pool.GetBytesInUse(), 9u * 16);
  ExpectIntact(pool, owner, {5, 16, 17, 18, 19, 20, 21, 22, 23}, 7);
}

TEST(CFixedSizePool, CompactionLeavesBlocksWhoseRecordsDoNotFit) {
  CFixedSizePool pool;
  TOwner owner;
  // Two records in the first block but only one block's worth in use elsewhere.
  Populate(pool, owner, 2, [](int i) { return i == 2 || i == 5 || i == 20; });
  EXPECT_EQ(pool.CompactAll(MoveRecord, &owner), nullptr);
  EXPECT_EQ(owner.moves, 0);
  EXPECT_EQ(pool.GetBlockCount(), 2u);
  ExpectIntact(pool, owner, {2, 5, 20}, 29);
}

TEST(CFixedSizePool, RefusedMoveKeepsTheBlockAndItsElements) {
  CFixedSizePool pool;
  TOwner owner;
  owner.refuseAfter = 1;
  // Two records in the first block, the second block full, the third free.
  Populate(pool, owner, 3, [](int i) { return i == 2 || i == 5 || (i >= 16 && i < 32); });
  EXPECT_EQ(pool.CompactAll(MoveRecord, &owner), nullptr);
  EXPECT_EQ(pool.GetBlockCount(), 3u);
  EXPECT_EQ(owner.moves, 1);
  // The element moved out of the kept block is free again, not lost.
  std::vector<int> tags = {2, 5};
  for (int i = 16; i < 32; ++i) tags.push_back(i);
  ExpectIntact(pool, owner, tags, 30);
}

TEST(CSizedHandlePool, StoresTheSizeAndBoundsTransfers) {
  CSizedHandlePool pool(12);
  const TPoolHandle h = pool.Alloc(8);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(pool.GetSize(h), 8u);
  EXPECT_EQ(pool.WriteData(h, "abcdefghij", 0, 10), nullptr);  // only 8 fit
  char out[16] = {};
  EXPECT_EQ(pool.ReadData(h, out, 0, POOL_DEFAULT_SIZE), nullptr);
  EXPECT_STREQ(out, "abcdefgh");

  std::memset(out, 0, sizeof out);
  EXPECT_EQ(pool.ReadData(h, out, 6, 10), nullptr);
  EXPECT_STREQ(out, "gh");
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(pool.ReadData(h, out, 100, 4), nullptr);  // past the size: nothing
  EXPECT_EQ(out[0], 'Z');
  EXPECT_EQ(pool.ReadData(h, nullptr, 0, 0), nullptr);

  auto* data = static_cast<char*>(pool.Lock(h));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, "abcdefgh", 8), 0);
  EXPECT_EQ(pool.GetLockCount(h), 1u);
  pool.Unlock(h, TUnlock::CLEAN);
  EXPECT_EQ(pool.GetLockCount(h), 0u);

  EXPECT_EQ(pool.Realloc(h, 20), h);
  EXPECT_EQ(pool.GetSize(h), 20u);
  EXPECT_EQ(pool.WriteData(h, "KLMNOPQRSTUV", 8, 12), nullptr);
  char all[21] = {};
  EXPECT_EQ(pool.ReadData(h, all, 0, 20), nullptr);
  EXPECT_STREQ(all, "abcdefghKLMNOPQRSTUV");
  pool.Free(h);

  const TPoolHandle d = pool.Alloc(POOL_DEFAULT_SIZE);
  EXPECT_EQ(pool.GetSize(d), 12u);
  pool.Free(d);
}

TEST(CSizedHandlePool, InvalidHandles) {
  CSizedHandlePool pool;
  char out[4];
  EXPECT_EQ(pool.GetSize(0), 0u);
  EXPECT_EQ(pool.GetLastError(), ERR_LOCKFAIL);
  EXPECT_EQ(pool.ReadData(0, out, 0, 4), ERR_LOCKFAIL);
  EXPECT_EQ(pool.WriteData(0, out, 0, 4), ERR_LOCKFAIL);
  EXPECT_EQ(pool.Realloc(0, 4), 0u);
  EXPECT_EQ(pool.GetLastError(), ERR_REALLOCFAIL);
  EXPECT_EQ(pool.Lock(0), nullptr);
  EXPECT_EQ(pool.Lock(TPoolHandle{1} << 40), nullptr);
  EXPECT_EQ(pool.Alloc(0xFFFFFFFEu), 0u);
  EXPECT_EQ(pool.GetLastError(), ERR_ALLOCFAIL);
}

}  // namespace
