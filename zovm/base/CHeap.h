#pragma once

#include "zovm/base/CLinkList.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Sort.h"

// How Rebuild restores the heap order.
enum class THeapRebuild : u8 {
  SIFT_UP = 0,    // each element rises in turn, from position 2 on
  SIFT_DOWN = 1,  // every parent sinks, from count / 2 back to 1
};

// A binary heap of pointers. Positions count from 1 (the root); the children
// of position i are 2i and 2i + 1. The element that compares lowest is at the
// root; of equal elements the one pushed later rises above.
class CHeap {
 public:
  // Without memory for the array every operation answers ALLOCFAIL or null.
  CHeap(u32 capacity, TCompareFn compare, TDestroyFn destroy);
  // Hands every element still held to the destroy callback (user value null).
  ~CHeap();
  CHeap(const CHeap&) = delete;
  CHeap& operator=(const CHeap&) = delete;

  // ALLOCFAIL without an array, "Unknown error" when full.
  [[nodiscard]] TErrorId Push(void* element);
  // The root, or null when empty.
  void* Pop();
  // Sinks the element at position within the first count positions;
  // "Unknown error" without an array, for position 0 or count beyond the
  // element count.
  [[nodiscard]] TErrorId SiftDown(u32 position, u32 count);
  // After the owner has set entries to null: squeezes them out keeping the
  // order of the others, then restores the heap order. ALLOCFAIL without an
  // array.
  [[nodiscard]] TErrorId Rebuild(THeapRebuild mode);
  // Room for n more elements; ALLOCFAIL when the array is missing or cannot
  // grow (the heap is then unchanged).
  [[nodiscard]] TErrorId Grow(u32 n);

  // The element at position p is GetElements()[p - 1].
  void** GetElements() { return elements_; }
  u32 GetCount() const { return count_; }
  u32 GetCapacity() const { return capacity_; }

 private:
  void*& At(u32 position) { return elements_[position - 1]; }
  void SiftUp(u32 position);
  void Sink(u32 position, u32 count);

  void** elements_ = nullptr;
  u32 capacity_ = 0;
  u32 count_ = 0;
  TCompareFn compare_;
  TDestroyFn destroy_;
};
