/*
 * Keeps a binary heap of pointers in one array, ordered by the compare callback. Push appends and
 * lets the element rise; Pop moves the last element to the root and lets it sink. An owner that
 * changes an element's key has to restore the order itself, through SiftDown or Rebuild. The array
 * grows only through Grow.
 */
#include "zovm/base/CHeap.h"

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"

namespace {

void** AllocArray(u32 capacity) {
  const u64 bytes = static_cast<u64>(capacity) * sizeof(void*);
  // Refuses sizes beyond a u32, so later byte counts for this array cannot overflow.
  if (capacity == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  return static_cast<void**>(GetDefaultPtrPool()->Alloc(static_cast<u32>(bytes)));
}

}  // namespace

CHeap::CHeap(u32 capacity, TCompareFn compare, TDestroyFn destroy) : compare_(compare), destroy_(destroy) {
  elements_ = AllocArray(capacity);
  if (elements_) capacity_ = capacity;
}

CHeap::~CHeap() {
  if (destroy_) {
    for (u32 i = 0; i < count_; ++i) destroy_(elements_[i], nullptr);
  }
  GetDefaultPtrPool()->Free(elements_);
}

void CHeap::SiftUp(u32 position) {
  // The element is held aside while parents move down into the gap. Pushing 1 onto 2, 5, 3 starts
  // at position 4, moves 5 and then 2 down, and ends as 1, 2, 3, 5.
  void* element = At(position);
  while (position > 1) {
    const u32 parent = position / 2;
    // Equal elements exchange too: the later one rises.
    if (compare_(At(parent), element) < 0) break;
    At(position) = At(parent);
    position = parent;
  }
  At(position) = element;
}

void CHeap::Sink(u32 position, u32 count) {
  void* element = At(position);
  // Doubled in 64 bits, since 2 * position could wrap in a u32.
  while (2 * static_cast<u64>(position) <= count) {
    u32 child = 2 * position;
    // Of two equal children the left one rises.
    if (child + 1 <= count && compare_(At(child + 1), At(child)) < 0) ++child;
    if (compare_(At(child), element) >= 0) break;
    At(position) = At(child);
    position = child;
  }
  At(position) = element;
}

TErrorId CHeap::Push(void* element) {
  if (!elements_) return ERR_ALLOCFAIL;
  if (count_ == capacity_) return ERR_UNKNOWN;
  At(++count_) = element;
  SiftUp(count_);
  return nullptr;
}

void* CHeap::Pop() {
  if (!elements_ || count_ == 0) return nullptr;
  void* root = At(1);
  At(1) = At(count_);
  // Lowered before sinking, so the vacated last position is not compared.
  --count_;
  if (count_ > 1) Sink(1, count_);
  return root;
}

TErrorId CHeap::SiftDown(u32 position, u32 count) {
  if (!elements_ || count > count_ || position == 0 || position > count) return ERR_UNKNOWN;
  Sink(position, count);
  return nullptr;
}

TErrorId CHeap::Rebuild(THeapRebuild mode) {
  if (!elements_) return ERR_ALLOCFAIL;
  u32 kept = 0;
  for (u32 i = 0; i < count_; ++i) {
    // kept never passes i, so squeezing in place overwrites no unread entry.
    if (elements_[i]) elements_[kept++] = elements_[i];
  }
  count_ = kept;
  if (mode == THeapRebuild::SIFT_DOWN) {
    // For 0 or 1 elements p starts at 0 and the loop does not run.
    for (u32 p = count_ / 2; p >= 1; --p) Sink(p, count_);
  } else {
    for (u32 p = 2; p <= count_; ++p) SiftUp(p);
  }
  return nullptr;
}

TErrorId CHeap::Grow(u32 n) {
  // Checked by subtraction so that capacity_ + n cannot wrap.
  if (!elements_ || n > 0xFFFFFFFFu - capacity_) return ERR_ALLOCFAIL;
  void** grown = AllocArray(capacity_ + n);
  if (!grown) return ERR_ALLOCFAIL;
  MemCopy(grown, elements_, count_ * static_cast<u32>(sizeof(void*)));
  // Pointers obtained earlier from GetElements are invalid from here on.
  GetDefaultPtrPool()->Free(elements_);
  elements_ = grown;
  capacity_ += n;
  return nullptr;
}
