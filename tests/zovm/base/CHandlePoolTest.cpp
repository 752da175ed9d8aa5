/*
 * Checks handle memory in three layers: the answers CHandlePool gives by default, the heap pool
 * behind GetDefaultHandlePool, and CMemHandleTable, which numbers blocks that it takes from a
 * pool. The table tests run on CTestHandlePool, which sits between table and heap: a test picks
 * the pool call that fails, then compares the live counter with what the table may still hold.
 * Bytes are reached by locking a handle, and a resize needs the handle unlocked first. The
 * MemHandle functions, which take no table argument, are driven last from two threads at once.
 */
#include "zovm/base/CHandlePool.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A heap handle pool that can fail its Nth allocation or every lock, and
// counts what it hands out.
class CTestHandlePool : public CHeapHandlePool {
 public:
  TPoolHandle Alloc(u32 size) override {
    // Calls are numbered from 1, so failAllocAt = 2 refuses just the second one and later calls go
    // through again; 0 turns failing off. Setting allocCalls back to 0 restarts the numbering.
    if (++allocCalls == failAllocAt) return 0;
    const TPoolHandle h = CHeapHandlePool::Alloc(size);
    if (h) ++live;
    return h;
  }
  // live is left alone: a resize that works leaves one block where there was one, and a refused
  // one never reaches the heap.
  TPoolHandle Realloc(TPoolHandle handle, u32 size) override {
    if (++reallocCalls == failReallocAt) return 0;
    return CHeapHandlePool::Realloc(handle, size);
  }
  void Free(TPoolHandle handle) override {
    if (handle) --live;
    CHeapHandlePool::Free(handle);
  }
  void* Lock(TPoolHandle handle) override { return failLocks ? nullptr : CHeapHandlePool::Lock(handle); }
  void Unlock(TPoolHandle handle, TUnlock change) override {
    if (change == TUnlock::DIRTY) ++dirtyUnlocks;
  }

  u32 allocCalls = 0;
  u32 failAllocAt = 0;
  u32 reallocCalls = 0;
  u32 failReallocAt = 0;
  bool failLocks = false;
  // Blocks handed out and not yet freed, the table's own storage included, so 0 means that the
  // table gave everything back.
  int live = 0;
  int dirtyUnlocks = 0;
};

// A pool that implements only what every pool must.
class CMinimalPool : public CHandlePool {
 public:
  TPoolHandle Alloc(u32) override { return 0; }
  TPoolHandle Realloc(TPoolHandle, u32) override { return 0; }
  void Free(TPoolHandle) override {}
  void* Lock(TPoolHandle) override { return nullptr; }
  void Unlock(TPoolHandle, TUnlock) override {}
};

TEST(CHandlePool, BaseDefaults) {
  CMinimalPool pool;
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(pool.Compact(), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(pool.Flush(), nullptr);
  EXPECT_EQ(pool.ReadData(1, buffer, 0, 4), nullptr);
  EXPECT_EQ(pool.WriteData(1, buffer, 0, 4), nullptr);
  EXPECT_EQ(buffer[0], 'a');
  // The base class does not keep the root: GetRoot still answers 0 after this.
  pool.SetRoot(7);
  EXPECT_EQ(pool.GetRoot(), 0u);
  EXPECT_EQ(pool.GetLockedAddress(1), nullptr);
  EXPECT_EQ(pool.HandleFromAddress(buffer), 0u);
  EXPECT_EQ(pool.GetSize(1), 0u);
  EXPECT_EQ(pool.GetLastError(), nullptr);
  EXPECT_EQ(ObjectCast<CHandlePool>(&pool), &pool);
}

TEST(CHandlePool, HeapPoolHandleIsTheAddress) {
  CHandlePool* pool = GetDefaultHandlePool();
  EXPECT_EQ(pool, GetDefaultHandlePool());
  TPoolHandle h = pool->Alloc(10);
  ASSERT_NE(h, 0u);
  auto* data = static_cast<char*>(pool->Lock(h));
  EXPECT_EQ(reinterpret_cast<TPoolHandle>(data), h);
  EXPECT_EQ(pool->GetLockedAddress(h), data);
  EXPECT_EQ(pool->HandleFromAddress(data), h);
  EXPECT_EQ(pool->GetSize(h), 10u);
  // Nine digits and the terminator fill the block to its last byte.
  std::memcpy(data, "123456789", 10);
  pool->Unlock(h, TUnlock::DIRTY);
  // As the handle is the address, a block that moves gets a new handle. The old h and data are
  // dead once this succeeds.
  h = pool->Realloc(h, 5000);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(pool->GetSize(h), 5000u);
  EXPECT_STREQ(static_cast<char*>(pool->Lock(h)), "123456789");
  pool->Free(h);
  EXPECT_EQ(pool->GetLastError(), nullptr);
}

class CMemHandleTableTest : public ::testing::Test {
 protected:
  CTestHandlePool pool;
};

TEST_F(CMemHandleTableTest, FreedHandlesAreReusedLastFreedFirst) {
  {
    CMemHandleTable table(pool);
    EXPECT_EQ(table.Alloc(0), 0u);
    EXPECT_EQ(table.Alloc(8), 1u);
    EXPECT_EQ(table.Alloc(8), 2u);
    EXPECT_EQ(table.Alloc(8), 3u);
    table.Free(2);
    // The count runs up to the top handle and includes free entries below it: with 2 freed and 3
    // alive it stays 3.
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(table.Alloc(8), 2u);
    table.Free(3);
    // Freeing the top handle does lower the count, here from 3 to 2.
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_EQ(table.Alloc(8), 3u);
    EXPECT_EQ(table.GetCount(), 3u);

    table.Free(1);
    table.Free(2);
    // The free list works as a stack: 1 and then 2 were freed, so 2 comes back first. Once the
    // list is empty the next handle is the count plus one, 4.
    EXPECT_EQ(table.Alloc(8), 2u);
    EXPECT_EQ(table.Alloc(8), 1u);
    EXPECT_EQ(table.Alloc(8), 4u);
    EXPECT_EQ(pool.live, 5);  // four blocks and the storage
  }
  // The table gives back what it still held.
  EXPECT_EQ(pool.live, 0);
}

TEST_F(CMemHandleTableTest, NestedLocks) {
  CMemHandleTable table(pool);
  const u32 h = table.Alloc(16);
  EXPECT_EQ(table.GetAddress(h), nullptr);  // the block exists, but is not locked
  void* first = table.Lock(h);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(table.Lock(h), first);
  table.Unlock(h);
  EXPECT_EQ(table.GetLockCount(h), 1u);
  EXPECT_EQ(table.GetAddress(h), first);
  EXPECT_EQ(table.GetLockCount(h), 1u);
  // Read just before the last unlock, because earlier calls may already have raised the counter.
  const int dirtyBefore = pool.dirtyUnlocks;
  table.Unlock(h);
  EXPECT_EQ(table.GetLockCount(h), 0u);
  EXPECT_EQ(table.GetAddress(h), nullptr);
  // The last unlock hands the block back to the pool as changed.
  EXPECT_GT(pool.dirtyUnlocks, dirtyBefore);
  // One unlock too many must leave the count at 0 instead of wrapping it.
  table.Unlock(h);
  EXPECT_EQ(table.GetLockCount(h), 0u);
}

TEST_F(CMemHandleTableTest, LockCountStopsAt255) {
  CMemHandleTable table(pool);
  const u32 h = table.Alloc(4);
  for (int i = 0; i < 255; ++i) ASSERT_NE(table.Lock(h), nullptr);
  // The 256th lock is refused and not counted, so 255 unlocks are enough to reach 0 again.
  EXPECT_EQ(table.Lock(h), nullptr);
  EXPECT_EQ(table.GetLockCount(h), 255u);
  for (int i = 0; i < 255; ++i) table.Unlock(h);
  EXPECT_EQ(table.GetLockCount(h), 0u);
}

TEST_F(CMemHandleTableTest, InvalidHandlesDoNothing) {
  CMemHandleTable table(pool);
  const u32 a = table.Alloc(4);
  const u32 b = table.Alloc(4);
  table.Free(a);  // a is on the free list now, b keeps the count at 2
  // In turn: the value a failed Alloc returns, a freed handle (1), one just above the count (3)
  // and the largest u32.
  for (u32 h : {0u, a, b + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(table.Lock(h), nullptr);
    EXPECT_EQ(table.GetAddress(h), nullptr);
    EXPECT_EQ(table.GetLockCount(h), 0u);
    EXPECT_FALSE(table.Realloc(h, 8));
    table.Unlock(h);
    table.Free(h);
  }
  EXPECT_EQ(table.GetCount(), 2u);
  EXPECT_NE(table.Lock(b), nullptr);
}

TEST_F(CMemHandleTableTest, StorageGrowsAndShrinksInSteps) {
  CMemHandleTable table(pool);
  std::vector<u32> handles;
  // A capacity of 4096 is used up by 4095 handles. Handle 4096 then takes the storage one step of
  // GROWTH further, to 8192.
  for (u32 i = 0; i < CMemHandleTable::GROWTH - 1; ++i) handles.push_back(table.Alloc(1));
  EXPECT_EQ(table.GetCount(), 4095u);
  EXPECT_EQ(table.GetCapacity(), 4096u);
  handles.push_back(table.Alloc(1));
  EXPECT_EQ(handles.back(), 4096u);
  EXPECT_EQ(table.GetCapacity(), 8192u);
  // Storage moved: earlier entries survived the resize.
  EXPECT_NE(table.Lock(1), nullptr);
  table.Unlock(1);
  table.Free(handles.back());
  handles.pop_back();
  EXPECT_EQ(table.GetCount(), 4095u);
  EXPECT_EQ(table.GetCapacity(), 4096u);
  // Freed from the top down, so each free lowers the count. At 0 the storage goes back to the pool
  // as well, which is why live ends at 0.
  while (!handles.empty()) {
    table.Free(handles.back());
    handles.pop_back();
  }
  EXPECT_EQ(table.GetCount(), 0u);
  EXPECT_EQ(table.GetCapacity(), 0u);
  EXPECT_EQ(pool.live, 0);
}

TEST_F(CMemHandleTableTest, AllocFailures) {
  CMemHandleTable table(pool);
  // The block itself.
  pool.failAllocAt = 1;
  EXPECT_EQ(table.Alloc(4), 0u);
  // The table's first storage: the block is given back.
  pool.allocCalls = 0;
  // On an empty table Alloc asks the pool for the block first and for the storage second, so
  // failing call 2 hits the storage with the block already taken.
  pool.failAllocAt = 2;
  EXPECT_EQ(table.Alloc(4), 0u);
  EXPECT_EQ(pool.live, 0);
  EXPECT_EQ(table.GetCount(), 0u);
  pool.failAllocAt = 0;
  for (u32 i = 0; i < CMemHandleTable::GROWTH - 1; ++i) ASSERT_NE(table.Alloc(1), 0u);
  // Growing the storage.
  pool.reallocCalls = 0;
  pool.failReallocAt = 1;
  const int liveBefore = pool.live;
  // The new block was obtained before the resize failed; live is unchanged only if the table frees
  // it again.
  EXPECT_EQ(table.Alloc(1), 0u);
  EXPECT_EQ(pool.live, liveBefore);
  EXPECT_EQ(table.GetCount(), 4095u);
  EXPECT_EQ(table.GetCapacity(), 4096u);
  // reallocCalls has passed 1 by now, so the same growth succeeds and yields the handle that was
  // refused before.
  EXPECT_EQ(table.Alloc(1), 4096u);
}

TEST_F(CMemHandleTableTest, Realloc) {
  CMemHandleTable table(pool);
  const u32 h = table.Alloc(4);
  std::memcpy(table.Lock(h), "abc", 4);
  EXPECT_FALSE(table.Realloc(h, 100));  // locked handles are not resized
  table.Unlock(h);
  EXPECT_FALSE(table.Realloc(h, 0));
  pool.reallocCalls = 0;
  pool.failReallocAt = 1;
  EXPECT_FALSE(table.Realloc(h, 100));
  EXPECT_STREQ(static_cast<char*>(table.Lock(h)), "abc");  // the old block stays
  table.Unlock(h);
  EXPECT_TRUE(table.Realloc(h, 100000));
  // The table does not show its pool handle, but for the heap pool the locked address is that
  // handle, so the pool can be asked for the size directly. The lock taken here also keeps
  // GetAddress valid below.
  EXPECT_EQ(pool.GetSize(reinterpret_cast<TPoolHandle>(table.Lock(h))), 100000u);
  EXPECT_STREQ(static_cast<char*>(table.GetAddress(h)), "abc");
  table.Unlock(h);
}

TEST_F(CMemHandleTableTest, LockFailureKeepsTheCount) {
  CMemHandleTable table(pool);
  const u32 h = table.Alloc(4);
  pool.failLocks = true;
  EXPECT_EQ(table.Lock(h), nullptr);
  // Locks work again before the count is read, so the query itself cannot suffer from the forced
  // failure.
  pool.failLocks = false;
  EXPECT_EQ(table.GetLockCount(h), 0u);
}

TEST_F(CMemHandleTableTest, FreeingALockedHandleFreesIt) {
  CMemHandleTable table(pool);
  const u32 h = table.Alloc(4);
  ASSERT_NE(table.Lock(h), nullptr);
  // This was the only handle, so the count drops to 0 and the storage is freed along with the
  // block, in spite of the open lock.
  table.Free(h);
  EXPECT_EQ(table.GetLockCount(h), 0u);
  EXPECT_EQ(pool.live, 0);
}

TEST(MemHandle, ProcessTableFromTwoThreads) {
  const u32 handle = MemHandleAlloc(4);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(MemHandleGetLockCount(handle), 0u);
  EXPECT_NE(MemHandleLock(handle), nullptr);
  // The lock taken inside this check is the second one, hence the count of 2 and the two unlocks
  // that must precede the resize.
  EXPECT_EQ(MemHandleGetAddress(handle), MemHandleLock(handle));
  EXPECT_EQ(MemHandleGetLockCount(handle), 2u);
  MemHandleUnlock(handle);
  MemHandleUnlock(handle);
  EXPECT_TRUE(MemHandleRealloc(handle, 64));
  EXPECT_GE(MemHandleGetCapacity(), MemHandleGetCount());

  // Each thread fills its own blocks and checks them: a torn table would show.
  auto work = [](u8 tag, bool* ok) {
    for (int round = 0; round < 2000; ++round) {
      const u32 h = MemHandleAlloc(32);
      auto* data = static_cast<u8*>(MemHandleLock(h));
      // Leaving early keeps *ok false, which is how a thread reports failure; the flags are read
      // after both joins.
      if (!data) return;
      std::memset(data, tag, 32);
      MemHandleUnlock(h);
      // Between the unlock and this lock the other thread may have changed the table; the handle
      // must still lead to the same bytes.
      data = static_cast<u8*>(MemHandleLock(h));
      for (int i = 0; i < 32; ++i) {
        if (data[i] != tag) return;
      }
      MemHandleUnlock(h);
      MemHandleFree(h);
    }
    *ok = true;
  };
  bool ok1 = false;
  bool ok2 = false;
  std::thread t1(work, 0x11, &ok1);
  std::thread t2(work, 0x22, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  MemHandleFree(handle);
  EXPECT_EQ(MemHandleGetLockCount(handle), 0u);
}

}  // namespace
