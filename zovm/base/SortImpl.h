#pragma once

#include "zovm/base/Types.h"

// The sorts with any callable compare, so that callers that need context (the
// list sort) pass it without a shared slot. Internal to zovm/base.
namespace sort_impl {

// Exchanges two byte ranges of n bytes.
void Swap(u8* a, u8* b, u32 n);

template <class Compare>
void BubbleSortBy(u8* base, u32 size, u32 count, Compare compare) {
  for (u32 last = count; last > 1; --last) {
    bool exchanged = false;
    for (u32 i = 0; i + 1 < last; ++i) {
      u8* left = base + static_cast<u64>(i) * size;
      if (compare(left, left + size) > 0) {
        Swap(left, left + size, size);
        exchanged = true;
      }
    }
    if (!exchanged) return;
  }
}

template <class Compare>
void QuickSortBy(u8* base, u32 size, u32 count, Compare compare) {
  const auto at = [&](u32 i) { return base + static_cast<u64>(i) * size; };
  while (count > 7) {
    u32 pivot = count / 2;
    u32 i = 0;
    u32 j = count - 1;
    for (;;) {
      // Each scan stops at the pivot, whose position moves with an exchange.
      while (i < pivot && compare(at(i), at(pivot)) <= 0) ++i;
      while (j > pivot && compare(at(pivot), at(j)) <= 0) --j;
      if (i >= j) break;
      Swap(at(i), at(j), size);
      if (i == pivot) {
        pivot = j;
      } else if (j == pivot) {
        pivot = i;
      }
    }
    // Recurse into the smaller part, loop on the larger.
    const u32 left = pivot;
    const u32 right = count - pivot - 1;
    if (left < right) {
      QuickSortBy(base, size, left, compare);
      base = at(pivot + 1);
      count = right;
    } else {
      QuickSortBy(at(pivot + 1), size, right, compare);
      count = left;
    }
  }
  BubbleSortBy(base, size, count, compare);
}

}  // namespace sort_impl
