// Exchanging the handles of two objects, and taking objects down with the
// two forms of Destroy.

#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/core/ThreadManager.h"

namespace {

class HandleSwapDestroy : public ::testing::Test {
 protected:
  void SetUp() override { HandleTableReset(); }
  void TearDown() override { HandleTableReset(); }

  // Gives the object the handle (none: leaves it without).
  static void Give(CHandleObject& object, THandle handle) {
    if (handle == HANDLE_NONE) return;
    ASSERT_EQ(HandleClaim(&object, handle), nullptr);
    object.handle = handle;
  }
};

// The swap leaves each handle with the other object and every table entry
// pointing at the object that now holds it.
TEST_F(HandleSwapDestroy, SwapHandlesMovesTheTableEntriesWithTheHandles) {
  struct Case {
    const char* name;
    THandle first;
    THandle second;
  };
  const Case cases[] = {
      {"held and none", 12, HANDLE_NONE},
      {"none and held", HANDLE_NONE, 12},
      {"synchronised and local", 12, 50010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleTableReset();
    auto first = std::make_unique<CHandleObject>();
    auto second = std::make_unique<CHandleObject>();
    Give(*first, c.first);
    Give(*second, c.second);
    first->SwapHandles(*second);
    EXPECT_EQ(first->handle, c.second);
    EXPECT_EQ(second->handle, c.first);
    if (c.first != HANDLE_NONE) {
      EXPECT_EQ(HandleGet(c.first), second.get());
    }
    if (c.second != HANDLE_NONE) {
      EXPECT_EQ(HandleGet(c.second), first.get());
    }
    // Each object frees the handle it holds now: nothing stays behind.
    first.reset();
    second.reset();
    if (c.first != HANDLE_NONE) {
      EXPECT_EQ(HandleGet(c.first), nullptr);
    }
    if (c.second != HANDLE_NONE) {
      EXPECT_EQ(HandleGet(c.second), nullptr);
    }
  }
}

// A handle the swap moves to an object without one stays taken: the
// allocator passes over it, and it is free once that object goes.
TEST_F(HandleSwapDestroy, AHandleMovedToAnObjectWithoutOneIsPassedOverWhileHeld) {
  CHandleObject holder;
  THandle first = HANDLE_NONE;
  HandleAllocSync(&first, &holder);
  holder.handle = first;
  auto taker = std::make_unique<CHandleObject>();
  holder.SwapHandles(*taker);
  EXPECT_EQ(taker->handle, first);
  EXPECT_EQ(HandleGet(first), taker.get());
  // Occupied: the allocator passes over it.
  CHandleObject other;
  THandle next = HANDLE_NONE;
  HandleAllocSync(&next, &other);
  other.handle = next;
  EXPECT_NE(next, first);
  taker.reset();
  EXPECT_EQ(HandleGet(first), nullptr);
}

// Flags 1 runs the destructors and returns the memory; flags 0 runs them and
// leaves the memory to the caller. Either way the handle is free and every
// thread is off its wheel.
TEST_F(HandleSwapDestroy, DestroyRunsTheDestructorsAndReturnsMemoryOnlyWithBitZero) {
  u32 checksum = 0;
  CGameTimers timers(&checksum);
  g_GameTimers = &timers;
  struct CTicker : CVXThreadable {
    explicit CTicker(ThreadManager* wheel) : CVXThreadable(wheel, THandleKind::SYNC) {}
    u32 GetThreadCount() override { return 2; }
  };
  for (u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    void* storage = ::operator new(sizeof(CTicker));
    auto* ticker = new (storage) CTicker(&timers.syncManager);
    ticker->AllocThreadSlots();
    ASSERT_NE(ticker->SetThreadDelay(1, 5), nullptr);
    ASSERT_NE(ticker->SetThreadDelay(2, 7), nullptr);
    const THandle handle = ticker->handle;
    ASSERT_EQ(HandleGet(handle), ticker);
    CVXPersistent* persistent = ticker;
    EXPECT_EQ(persistent->Destroy(flags), storage);
    EXPECT_EQ(HandleGet(handle), nullptr);
    // No thread fires any more: the records went with the object.
    EXPECT_FALSE(timers.syncManager.AdvanceTo(timers.syncManager.CurrentTime + 10));
    if (flags == 0) {
      // The memory is still the caller's: it can be used and given back.
      static_cast<unsigned char*>(storage)[0] = 0x5A;
      ::operator delete(storage);
    }
  }
  // A handle object without a handle touches no entry.
  auto* plain = new CHandleObject();
  CHandleObject bystander;
  THandle kept = HANDLE_NONE;
  HandleAllocSync(&kept, &bystander);
  bystander.handle = kept;
  plain->Destroy(1);
  EXPECT_EQ(HandleGet(kept), &bystander);
  g_GameTimers = nullptr;
}

}  // namespace
