/*
 * Searches, sorts and resizes arrays of records whose type is known only by its size. Both
 * searches share one halving loop and differ only in how they reach a record, while the sorts hand
 * their bytes to the templates in sort_impl.
 */
#include "zovm/base/Sort.h"

#include <cstring>

#include "zovm/base/Assert.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/SortImpl.h"

void sort_impl::Swap(u8* a, u8* b, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    const u8 t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

namespace {

// The lower bound of the final empty range, or the index that compared equal;
// compareAt (index) answers the key compared with the record at index.
template <class CompareAt>
u32 Search(u32 count, CompareAt compareAt) {
  // Records before low compared positive and those from high on negative, so low is the insertion
  // index once the two meet. An empty array answers 0.
  u32 low = 0;
  u32 high = count;
  while (low < high) {
    // Halving the distance avoids the overflow that low + high could have.
    const u32 middle = low + (high - low) / 2;
    const i16 r = compareAt(middle);
    if (r < 0) {
      high = middle;
    } else if (r > 0) {
      low = middle + 1;
    } else {
      return middle;
    }
  }
  return low;
}

}  // namespace

u32 BinarySearch(const void* base, u32 recordSize, u32 count, const void* key, TCompareFn compare) {
  const auto* records = static_cast<const u8*>(base);
  return Search(count, [&](u32 i) { return compare(key, records + static_cast<u64>(i) * recordSize); });
}

u32 BinarySearchIndex(u32 count, const void* context, TIndexCompareFn compare, const void* user) {
  return Search(count, [&](u32 i) { return compare(i, context, user); });
}

void BubbleSort(void* base, u32 recordSize, u32 count, TCompareFn compare) {
  sort_impl::BubbleSortBy(static_cast<u8*>(base), recordSize, count, compare);
}

void QuickSort(void* base, u32 recordSize, u32 count, TCompareFn compare) {
  sort_impl::QuickSortBy(static_cast<u8*>(base), recordSize, count, compare);
}

i16 CompareU32(const void* a, const void* b) {
  u32 va;
  u32 vb;
  std::memcpy(&va, a, sizeof va);
  std::memcpy(&vb, b, sizeof vb);
  // A plain difference would lose its sign in an i16: 65536 - 0 would narrow to 0.
  return static_cast<i16>((va > vb) - (va < vb));
}

void MemSwap(void* a, void* b, u32 n) { sort_impl::Swap(static_cast<u8*>(a), static_cast<u8*>(b), n); }

void* ArrayResize(void* array, u32 oldCount, u32 newCount, u32 granularity, u32 recordSize) {
  ZV_ASSERT(granularity != 0 && (granularity & (granularity - 1)) == 0);
  CPtrPool* pool = GetDefaultPtrPool();
  if (newCount == 0) {
    if (oldCount != 0) pool->Free(array);
    return nullptr;
  }
  // Clears the position within a chunk. With granularity 8, counts 9 to 16 all give 8 after
  // subtracting one, so they share a chunk.
  const u32 chunkBits = ~(granularity - 1);
  if (array && oldCount != 0 && ((oldCount - 1) & chunkBits) == ((newCount - 1) & chunkBits)) return array;
  const u64 records = (static_cast<u64>(newCount) + granularity - 1) & ~static_cast<u64>(granularity - 1);
  const u64 bytes = records * recordSize;
  // The pool takes a 32-bit size, so a larger product must fail here and not be cut by the cast.
  if (bytes > 0xFFFFFFFFu) return nullptr;
  return pool->Realloc(array, static_cast<u32>(bytes));
}
