/*
 * Tests a binary heap of element pointers with a capacity set by the caller and a compare function
 * that puts the smallest time on top. The heap stores pointers only, so a test can change or null
 * an entry behind its back and must then call SiftDown or Rebuild to restore the order. Popped
 * elements return to the caller; those still inside at destruction go to the drop callback.
 */
#include "zovm/base/CHeap.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TEvent {
  int time;
  int serial;
};

i16 CompareTime(const void* a, const void* b) {
  const int ta = static_cast<const TEvent*>(a)->time;
  const int tb = static_cast<const TEvent*>(b)->time;
  return static_cast<i16>((ta > tb) - (ta < tb));
}

void CountDrop(void* element, void* user) { ++static_cast<TEvent*>(element)->serial; }

// Pops n elements and expects them in time order.
void ExpectPopsInOrder(CHeap& heap, int n) {
  int last = -1;
  for (int i = 0; i < n; ++i) {
    auto* e = static_cast<TEvent*>(heap.Pop());
    // A failed assertion leaves just this helper; the calling test goes on.
    ASSERT_NE(e, nullptr);
    EXPECT_GE(e->time, last);
    last = e->time;
  }
}

TEST(CHeap, PopsInOrder) {
  std::mt19937 random(3);
  std::vector<TEvent> events(200);
  CHeap heap(200, CompareTime, nullptr);
  for (int i = 0; i < 200; ++i) {
    // 200 elements share 50 possible times, so ties are certain to occur.
    events[i] = {static_cast<int>(random() % 50), i};
    ASSERT_EQ(heap.Push(&events[i]), nullptr);
  }
  ExpectPopsInOrder(heap, 200);
  EXPECT_EQ(heap.Pop(), nullptr);
}

TEST(CHeap, EqualElementPushedLaterRises) {
  TEvent a{5, 0};
  TEvent b{5, 1};
  CHeap heap(4, CompareTime, nullptr);
  ASSERT_EQ(heap.Push(&a), nullptr);
  ASSERT_EQ(heap.Push(&b), nullptr);
  EXPECT_EQ(heap.Pop(), &b);
  EXPECT_EQ(heap.Pop(), &a);
}

TEST(CHeap, FullHeapAndGrow) {
  TEvent e[3] = {{3, 0}, {1, 0}, {2, 0}};
  CHeap heap(2, CompareTime, nullptr);
  ASSERT_EQ(heap.Push(&e[0]), nullptr);
  ASSERT_EQ(heap.Push(&e[1]), nullptr);
  // A push onto a full heap fails and leaves count and root unchanged.
  EXPECT_EQ(heap.Push(&e[2]), ERR_UNKNOWN);
  EXPECT_EQ(heap.GetCount(), 2u);
  EXPECT_EQ(heap.GetElements()[0], &e[1]);
  // Grow adds to the capacity: 2 + 1 = 3.
  ASSERT_EQ(heap.Grow(1), nullptr);
  EXPECT_EQ(heap.GetCapacity(), 3u);
  ASSERT_EQ(heap.Push(&e[2]), nullptr);
  EXPECT_EQ(heap.Pop(), &e[1]);
  EXPECT_EQ(heap.Pop(), &e[2]);
  EXPECT_EQ(heap.Pop(), &e[0]);
}

TEST(CHeap, RebuildSqueezesCancelledEntries) {
  for (THeapRebuild mode : {THeapRebuild::SIFT_DOWN, THeapRebuild::SIFT_UP}) {
    std::vector<TEvent> events(30);
    CHeap heap(30, CompareTime, nullptr);
    for (int i = 0; i < 30; ++i) {
      // 17 and 30 share no factor, so the times are 0 to 29, each once, in mixed order.
      events[i] = {(i * 17) % 30, i};
      ASSERT_EQ(heap.Push(&events[i]), nullptr);
    }
    // The owner cancels every third entry.
    void** elements = heap.GetElements();
    // Nulling entries directly does not change the count, so the loop covers all 30 positions and
    // cancels 10, the root among them.
    for (u32 p = 0; p < heap.GetCount(); p += 3) elements[p] = nullptr;
    ASSERT_EQ(heap.Rebuild(mode), nullptr);
    EXPECT_EQ(heap.GetCount(), 20u);
    ExpectPopsInOrder(heap, 20);
    EXPECT_EQ(heap.Pop(), nullptr);
  }
}

TEST(CHeap, SiftDownChecksItsRange) {
  TEvent a{1, 0};
  TEvent b{2, 0};
  CHeap heap(4, CompareTime, nullptr);
  ASSERT_EQ(heap.Push(&a), nullptr);
  ASSERT_EQ(heap.Push(&b), nullptr);
  // Positions count from 1 and the second argument is the number of elements: 3 exceeds the 2
  // present, and 0 is no position.
  EXPECT_EQ(heap.SiftDown(1, 3), ERR_UNKNOWN);
  EXPECT_EQ(heap.SiftDown(0, 2), ERR_UNKNOWN);
  // The owner changed the root's time: sinking restores the order.
  a.time = 9;
  EXPECT_EQ(heap.SiftDown(1, 2), nullptr);
  EXPECT_EQ(heap.Pop(), &b);
}

TEST(CHeap, DestructorDropsRemainingElements) {
  TEvent a{1, 0};
  TEvent b{2, 0};
  {
    CHeap heap(4, CompareTime, CountDrop);
    ASSERT_EQ(heap.Push(&a), nullptr);
    ASSERT_EQ(heap.Push(&b), nullptr);
    heap.Pop();
  }
  // The popped element was not dropped; serial counts the drops.
  EXPECT_EQ(a.serial, 0);
  EXPECT_EQ(b.serial, 1);
}

TEST(CHeap, WithoutAnArray) {
  TEvent a{1, 0};
  CHeap heap(0, CompareTime, nullptr);
  EXPECT_EQ(heap.Push(&a), ERR_ALLOCFAIL);
  EXPECT_EQ(heap.Pop(), nullptr);
  EXPECT_EQ(heap.Rebuild(THeapRebuild::SIFT_DOWN), ERR_ALLOCFAIL);
  EXPECT_EQ(heap.Grow(4), ERR_ALLOCFAIL);
}

}  // namespace
