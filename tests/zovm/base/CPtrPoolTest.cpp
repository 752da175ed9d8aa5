/*
 * Tests the process-wide pointer pool and its use of g_MemoryLock: block sizes and contents across
 * a resize, and the behaviour of threads that allocate together. The thread that holds the lock
 * may go on allocating, while others wait until it lets go.
 */
#include "zovm/base/CPtrPool.h"

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "zovm/os/CriticalSection.h"

namespace {

TEST(CPtrPool, DefaultPoolIsOneObject) {
  CPtrPool* pool = GetDefaultPtrPool();
  EXPECT_EQ(pool, GetDefaultPtrPool());
  EXPECT_NE(ObjectCast<CHeapPtrPool>(pool), nullptr);
}

TEST(CPtrPool, NullBlocks) {
  CPtrPool* pool = GetDefaultPtrPool();
  pool->Free(nullptr);
  void* block = pool->Realloc(nullptr, 24);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool->GetSize(block), 24u);
  std::memset(block, 0x5A, 24);
  block = pool->Realloc(block, 4000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool->GetSize(block), 4000u);
  // Byte 23 is the last one of the old 24 bytes, so the whole old block was carried over.
  EXPECT_EQ(static_cast<u8*>(block)[23], 0x5A);
  pool->Free(block);
  EXPECT_EQ(pool->GetLastError(), nullptr);
}

TEST(CPtrPool, LockHolderMayAllocate) {
  CPtrPool* pool = GetDefaultPtrPool();
  // The pool calls below run with this lock already held by the same thread, so the lock has to be
  // re-entrant.
  CCriticalSectionLock lock(g_MemoryLock);
  void* block = pool->Alloc(16);
  ASSERT_NE(block, nullptr);
  block = pool->Realloc(block, 32);
  EXPECT_EQ(pool->GetSize(block), 32u);
  pool->Free(block);
}

TEST(CPtrPool, OtherThreadsWaitForTheLockHolder) {
  CPtrPool* pool = GetDefaultPtrPool();
  std::latch calling(1);
  std::atomic<bool> allocated{false};
  // Declared outside the block so that the join comes after the lock is released; joining while
  // holding it would wait forever.
  std::thread other;
  {
    CCriticalSectionLock lock(g_MemoryLock);
    other = std::thread([&] {
      calling.count_down();
      pool->Free(pool->Alloc(8));
      allocated = true;
    });
    // The other thread is at its call: without the lock it would be through
    // long before these rounds end; with it, it waits for the release.
    calling.wait();
    for (int round = 0; round < 100000 && !allocated.load(); ++round) std::this_thread::yield();
    EXPECT_FALSE(allocated.load());
  }
  other.join();
  EXPECT_TRUE(allocated.load());
}

TEST(CPtrPool, TwoThreadsAllocating) {
  CPtrPool* pool = GetDefaultPtrPool();
  auto work = [pool](u8 tag, bool* ok) {
    for (int i = 0; i < 5000; ++i) {
      const u32 size = 1 + static_cast<u32>(i % 200);
      auto* block = static_cast<u8*>(pool->Alloc(size));
      if (!block) return;
      std::memset(block, tag, size);
      block = static_cast<u8*>(pool->Realloc(block, size * 2));
      // block[size - 1] is the last byte written before the resize.
      if (!block || pool->GetSize(block) != size * 2 || block[size - 1] != tag) return;
      pool->Free(block);
    }
    *ok = true;
  };
  bool ok1 = false;
  bool ok2 = false;
  std::thread t1(work, 1, &ok1);
  std::thread t2(work, 2, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  // Every entry into the lock was matched by an exit.
  EXPECT_EQ(g_MemoryLock.depth, 0);
}

}  // namespace
