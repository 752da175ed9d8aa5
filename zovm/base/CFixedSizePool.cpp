/*
 * Two allocators. The first cuts blocks into equal elements and links the free ones through their
 * own first bytes; Alloc and Free work at the head of that list, and Compact tries to empty one
 * block by moving its live elements into free ones elsewhere, so that the block can be given back.
 * The second puts a 4-byte size word in front of each memory-handle block, which its read, write
 * and size methods rely on. Failed allocations return null or 0 and leave the reason in
 * `lastError`.
 */
#include "zovm/base/CFixedSizePool.h"

#include <cstring>

#include "zovm/base/Assert.h"
#include "zovm/base/ScopedMemory.h"

namespace {

constexpr u32 TABLE_STEP = 16;
constexpr u32 MIN_ELEMENT_SIZE = 4;
constexpr u32 MIN_PER_BLOCK = 16;
// Element positions are this far apart at least, and a multiple of it, so a
// free element can hold the free-list pointer and elements stay aligned.
constexpr u32 ALIGN = sizeof(void*);

}  // namespace

CFixedSizePool::~CFixedSizePool() {
  CPtrPool* pool = GetDefaultPtrPool();
  for (u32 i = 0; i < blockCount_; ++i) pool->Free(blocks_[i]);
  pool->Free(blocks_);
}

void CFixedSizePool::SetParams(u32 elementSize, u32 elementsPerBlock) {
  // Changing the layout under existing blocks would corrupt them.
  ZV_ASSERT(blockCount_ == 0);
  elementSize_ = elementSize < MIN_ELEMENT_SIZE ? MIN_ELEMENT_SIZE : elementSize;
  perBlock_ = elementsPerBlock <= MIN_PER_BLOCK ? MIN_PER_BLOCK : elementsPerBlock;
  // Rounded up to whole pointers: with 8-byte pointers an element of 10 bytes takes 16.
  // `elementSize_` keeps the unrounded 10 for the byte counts and Realloc's limit. A capped stride
  // makes AddBlock refuse.
  const u64 stride = (static_cast<u64>(elementSize_) + ALIGN - 1) / ALIGN * ALIGN;
  stride_ = static_cast<u32>(stride > 0xFFFFFFFFu ? 0xFFFFFFFFu : stride);
}

void* CFixedSizePool::Next(const void* element) {
  void* next;
  std::memcpy(&next, element, sizeof next);
  return next;
}

void CFixedSizePool::SetNext(void* element, void* next) { std::memcpy(element, &next, sizeof next); }

bool CFixedSizePool::AddBlock() {
  CPtrPool* pool = GetDefaultPtrPool();
  const u64 blockBytes = static_cast<u64>(stride_) * perBlock_;
  if (blockBytes > 0xFFFFFFFFu) {
    lastError = ERR_ALLOCFAIL;
    return false;
  }
  // The table grows before the block is allocated, so a block, once allocated, has a slot waiting
  // and needs no undoing.
  if (blockCount_ == tableCapacity_) {
    const u64 tableBytes = static_cast<u64>(tableCapacity_ + TABLE_STEP) * sizeof(void*);
    void* table = tableBytes <= 0xFFFFFFFFu ? pool->Realloc(blocks_, static_cast<u32>(tableBytes)) : nullptr;
    if (!table) {
      lastError = ERR_ALLOCFAIL;
      return false;
    }
    blocks_ = static_cast<void**>(table);
    tableCapacity_ += TABLE_STEP;
  }
  auto* block = static_cast<u8*>(pool->Alloc(static_cast<u32>(blockBytes)));
  if (!block) {
    lastError = ERR_ALLOCFAIL;
    return false;
  }
  // Chained in address order, the last one leading to the old free list.
  for (u32 i = 0; i + 1 < perBlock_; ++i) SetNext(block + i * stride_, block + (i + 1) * stride_);
  SetNext(block + (perBlock_ - 1) * stride_, freeHead_);
  freeHead_ = block;
  blocks_[blockCount_++] = block;
  return true;
}

void* CFixedSizePool::Alloc(u32 size) {
  if (!freeHead_ && !AddBlock()) return nullptr;
  void* element = freeHead_;
  freeHead_ = Next(element);
  bytesInUse_ += elementSize_;
  if (bytesInUse_ > peakBytes_) peakBytes_ = bytesInUse_;
  return element;
}

// Elements never move or shrink: a size up to the element size gives back the same pointer, and a
// larger one fails with the element untouched.
void* CFixedSizePool::Realloc(void* element, u32 size) {
  if (size == POOL_DEFAULT_SIZE) size = elementSize_;
  if (size > elementSize_) {
    lastError = ERR_OVERMAXSIZE;
    return nullptr;
  }
  return element ? element : Alloc(size);
}

// The element must come from this pool and be freed once; a second time would link the list into a
// loop. The compaction count restarts because the freed place may let a block be emptied.
void CFixedSizePool::Free(void* element) {
  if (!element) return;
  SetNext(element, freeHead_);
  freeHead_ = element;
  bytesInUse_ -= elementSize_;
  compactStep_ = 0;
}

bool CFixedSizePool::InTarget(const void* element) const {
  const auto* begin = static_cast<const u8*>(blocks_[targetBlock_]);
  const auto* p = static_cast<const u8*>(element);
  return p >= begin && p < begin + static_cast<u64>(stride_) * perBlock_;
}

void CFixedSizePool::ReleaseTarget() {
  GetDefaultPtrPool()->Free(blocks_[targetBlock_]);
  blocks_[targetBlock_] = blocks_[blockCount_ - 1];
  --blockCount_;
}

namespace {

// A singly linked chain of free elements, built at its tail.
struct TChain {
  void* head = nullptr;
  void* tail = nullptr;
  u32 count = 0;
};

}  // namespace

// One step for each call. After as many steps as there are blocks it answers ERR_COMPACTED, and
// keeps doing so until a Free restarts the count. A step that moves nothing still returns nullptr.
TErrorId CFixedSizePool::Compact(TCompactMoveFn move, void* user) {
  if (compactStep_ < 0 || static_cast<u32>(compactStep_) >= blockCount_) {
    compactStep_ = -1;
    return ERR_COMPACTED;
  }
  ++compactStep_;
  if (blockCount_ <= 1 || !freeHead_) return nullptr;

  // Split the free list into the target block's elements and the others.
  TChain inside;
  TChain outside;
  // An element's link is rewritten only when the next one joins its chain, so Next(e) still reads
  // the old list. The tails keep their old links until the two lines after the loop end them.
  for (void* e = freeHead_; e; e = Next(e)) {
    TChain& chain = InTarget(e) ? inside : outside;
    if (chain.tail) {
      SetNext(chain.tail, e);
    } else {
      chain.head = e;
    }
    chain.tail = e;
    ++chain.count;
  }
  if (inside.tail) SetNext(inside.tail, nullptr);
  if (outside.tail) SetNext(outside.tail, nullptr);
  // Allocations prefer the other blocks.
  const auto relink = [&]() {
    if (outside.tail) {
      SetNext(outside.tail, inside.head);
      freeHead_ = outside.head;
    } else {
      freeHead_ = inside.head;
    }
  };

  if (inside.count == perBlock_) {
    freeHead_ = outside.head;
    ReleaseTarget();
    return nullptr;
  }
  const u32 used = perBlock_ - inside.count;
  // With 16 elements a block, 3 blocks and 20 free outside, this is (48 - 20) / 16 = 1: a target
  // with 1 live element is emptied, one with 2 is left alone although there is room.
  const u32 limit = static_cast<u32>((static_cast<u64>(perBlock_) * blockCount_ - outside.count) / perBlock_);
  if (!move || used > outside.count || used > limit) {
    relink();
    return nullptr;
  }

  CPtrPool* pool = GetDefaultPtrPool();
  auto* isFree = static_cast<u8*>(pool->Alloc(perBlock_));
  if (!isFree) {
    relink();
    return ERR_ALLOCFAIL;
  }
  std::memset(isFree, 0, perBlock_);
  auto* target = static_cast<u8*>(blocks_[targetBlock_]);
  // Live elements are recorded nowhere, so they are found as those not on the free list: an
  // element 48 bytes in at a stride of 16 is number 3.
  for (void* e = inside.head; e; e = Next(e)) isFree[(static_cast<u8*>(e) - target) / stride_] = 1;

  bool refused = false;
  for (u32 i = 0; i < perBlock_; ++i) {
    if (isFree[i]) continue;
    void* from = target + i * stride_;
    void* to = outside.head;
    // The callback overwrites the link of the element it fills.
    void* nextOutside = Next(to);
    // The callback must not allocate from or free to this pool, as `freeHead_` is out of date
    // until the chains are joined. Moves made before a refusal stand. `bytesInUse_` is unchanged,
    // since a move fills one place and frees another.
    if (move(from, to, user) != 0) {
      refused = true;
      break;
    }
    outside.head = nextOutside;
    if (!outside.head) outside.tail = nullptr;
    --outside.count;
    // The moved-from element is free now; it rejoins the free list if the
    // block has to stay.
    SetNext(from, inside.head);
    inside.head = from;
    if (!inside.tail) inside.tail = from;
    ++inside.count;
  }
  pool->Free(isFree);

  if (refused) {
    relink();
  } else {
    freeHead_ = outside.head;
    ReleaseTarget();
  }
  return nullptr;
}

TErrorId CFixedSizePool::CompactAll(TCompactMoveFn move, void* user) {
  for (;;) {
    const TErrorId err = Compact(move, user);
    if (err == ERR_COMPACTED) return nullptr;
    if (err) return err;
  }
}

// ---------------------------------------------------------------------------
// CSizedHandlePool

namespace {

constexpr u32 SIZE_WORD = sizeof(u32);

// Memory-handle table handles are 32-bit; anything wider names no handle.
u32 TableHandle(TPoolHandle handle) { return handle <= 0xFFFFFFFFu ? static_cast<u32>(handle) : 0; }

u32 ReadSizeWord(const void* block) {
  u32 size;
  std::memcpy(&size, block, sizeof size);
  return size;
}

}  // namespace

TPoolHandle CSizedHandlePool::Alloc(u32 size) {
  if (size == POOL_DEFAULT_SIZE) size = defaultSize_;
  // Leaves room for the size word: 0xFFFFFFFC + 4 would wrap to 0.
  if (size > 0xFFFFFFFFu - SIZE_WORD) {
    lastError = ERR_ALLOCFAIL;
    return 0;
  }
  const u32 handle = MemHandleAlloc(size + SIZE_WORD);
  if (!handle) {
    lastError = ERR_ALLOCFAIL;
    return 0;
  }
  {
    // The lock ends with this scope, so that it is released before the handle is freed below.
    TMemLock lock(handle);
    if (lock) {
      std::memcpy(lock.Get(), &size, sizeof size);
      return handle;
    }
  }
  MemHandleFree(handle);
  lastError = ERR_LOCKFAIL;
  return 0;
}

TPoolHandle CSizedHandlePool::Realloc(TPoolHandle handle, u32 size) {
  if (size == POOL_DEFAULT_SIZE) size = defaultSize_;
  const u32 h = TableHandle(handle);
  if (size > 0xFFFFFFFFu - SIZE_WORD || !MemHandleRealloc(h, size + SIZE_WORD)) {
    lastError = ERR_REALLOCFAIL;
    return 0;
  }
  TMemLock lock(h);
  if (!lock) {
    lastError = ERR_LOCKFAIL;
    return 0;
  }
  std::memcpy(lock.Get(), &size, sizeof size);
  return handle;
}

void CSizedHandlePool::Free(TPoolHandle handle) { MemHandleFree(TableHandle(handle)); }

void* CSizedHandlePool::Lock(TPoolHandle handle) {
  auto* block = static_cast<u8*>(MemHandleLock(TableHandle(handle)));
  return block ? block + SIZE_WORD : nullptr;
}

void CSizedHandlePool::Unlock(TPoolHandle handle, TUnlock change) { MemHandleUnlock(TableHandle(handle)); }

u32 CSizedHandlePool::GetSize(TPoolHandle handle) {
  TMemLock lock(TableHandle(handle));
  if (!lock) {
    lastError = ERR_LOCKFAIL;
    return 0;
  }
  return ReadSizeWord(lock.Get());
}

// Position is cut before length so that size - position cannot wrap: with 100 bytes, position 90
// and length 20 give 10, and position 120 becomes 100 with length 0. The result points to the
// start of the data and is good only while the caller's lock lives.
u8* CSizedHandlePool::LockRange(const TMemLock& lock, u32& position, u32& length) {
  u8* block = lock.Get();
  if (!block) {
    lastError = ERR_LOCKFAIL;
    return nullptr;
  }
  const u32 size = ReadSizeWord(block);
  if (length == POOL_DEFAULT_SIZE) length = defaultSize_;
  if (position > size) position = size;
  if (length > size - position) length = size - position;
  return block + SIZE_WORD;
}

TErrorId CSizedHandlePool::ReadData(TPoolHandle handle, void* buffer, u32 position, u32 length) {
  if (length == 0) return nullptr;
  if (!buffer) return ERR_BADPARAMS;
  TMemLock lock(TableHandle(handle));
  u8* data = LockRange(lock, position, length);
  if (!data) return ERR_LOCKFAIL;
  std::memcpy(buffer, data + position, length);
  return nullptr;
}

// Does not grow the block: what reaches past its size is dropped, and the answer is still nullptr.
TErrorId CSizedHandlePool::WriteData(TPoolHandle handle, const void* buffer, u32 position, u32 length) {
  if (length == 0) return nullptr;
  if (!buffer) return ERR_BADPARAMS;
  TMemLock lock(TableHandle(handle));
  u8* data = LockRange(lock, position, length);
  if (!data) return ERR_LOCKFAIL;
  std::memcpy(data + position, buffer, length);
  return nullptr;
}

u32 CSizedHandlePool::GetLockCount(TPoolHandle handle) { return MemHandleGetLockCount(TableHandle(handle)); }
