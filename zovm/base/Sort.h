#pragma once

#include "zovm/base/Types.h"

// Routines over arrays of fixed-size records, driven by callbacks. A compare
// callback answers negative, zero or positive; only the sign counts.
using TCompareFn = i16 (*)(const void* a, const void* b);
// Compares the record at index (of the caller's context) with the caller's key.
using TIndexCompareFn = i16 (*)(u32 index, const void* context, const void* user);

// Calls compare (key, record). The index of a record that compares equal, or
// else the insertion index: the caller compares the record there itself.
u32 BinarySearch(const void* base, u32 recordSize, u32 count, const void* key, TCompareFn compare);
// The same search over indices: compare (index, context, user).
u32 BinarySearchIndex(u32 count, const void* context, TIndexCompareFn compare, const void* user);
// Adjacent exchanges while compare (left, right) is positive; stable.
void BubbleSort(void* base, u32 recordSize, u32 count, TCompareFn compare);
// In place, not stable, logarithmic recursion depth; ranges of at most 7
// records finish with exchange passes.
void QuickSort(void* base, u32 recordSize, u32 count, TCompareFn compare);
// Compares two u32 values given by address.
i16 CompareU32(const void* a, const void* b);
// Exchanges two byte ranges of n bytes.
void MemSwap(void* a, void* b, u32 n);
// Keeps an array of records in chunks of granularity records (a power of two).
// New count 0 frees the array and answers null. Within the same chunk the
// array comes back unchanged; otherwise it is reallocated from the default
// pool to whole chunks. Null when the pool fails; the old array then stays
// valid and belongs to the caller.
void* ArrayResize(void* array, u32 oldCount, u32 newCount, u32 granularity, u32 recordSize);
