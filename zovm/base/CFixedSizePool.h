#pragma once

#include "zovm/base/CHandlePool.h"
#include "zovm/base/CObject.h"
#include "zovm/base/CPtrPool.h"

class TMemLock;

ZV_ERROR_WORD(ERR_OVERMAXSIZE, "OVERMAXSIZE");
ZV_ERROR_WORD(ERR_COMPACTED, "COMPACTED");

// Size arguments of -1 select the pool's own size.
inline constexpr u32 POOL_DEFAULT_SIZE = 0xFFFFFFFFu;

// Offered one used element of the block being released and the free element
// that should take its place: returns 0 after moving the contents and updating
// every reference, non-zero to refuse.
using TCompactMoveFn = int (*)(void* oldElement, void* newElement, void* user);

// Elements of one fixed size from blocks of many elements, with a free list,
// peak-use tracking and an incremental compaction that gives whole blocks
// back. One owner, one thread; no lock.
class CFixedSizePool : public CPtrPool {
  ZV_CLASS(CFixedSizePool, CPtrPool)

 public:
  CFixedSizePool() = default;
  // Frees every block; elements still in use go with them.
  ~CFixedSizePool() override;

  // Before the first Alloc: sizes below 4 become 4, 16 or fewer elements per
  // block become 16.
  void SetParams(u32 elementSize, u32 elementsPerBlock);
  // The size is ignored. Null with ALLOCFAIL when no block can be added.
  void* Alloc(u32 size) override;
  // The same element when size (POOL_DEFAULT_SIZE: the element size) fits the
  // element size, else null with OVERMAXSIZE. A null element allocates.
  void* Realloc(void* element, u32 size) override;
  // The element must come from this pool; null is ignored.
  void Free(void* element) override;
  u32 GetSize(void* element) override { return elementSize_; }

  // One compaction step over the first block. COMPACTED once every block has
  // been visited since the last Free; 0 otherwise. Without a callback only an
  // entirely free block is released.
  [[nodiscard]] TErrorId Compact(TCompactMoveFn move, void* user);
  // Steps until COMPACTED; 0 then, or the first other error.
  [[nodiscard]] TErrorId CompactAll(TCompactMoveFn move, void* user);

  u32 GetElementSize() const { return elementSize_; }
  u32 GetBlockCount() const { return blockCount_; }
  u32 GetBytesInUse() const { return bytesInUse_; }
  u32 GetPeakBytes() const { return peakBytes_; }

 private:
  bool AddBlock();
  void ReleaseTarget();
  bool InTarget(const void* element) const;
  static void* Next(const void* element);
  static void SetNext(void* element, void* next);

  void** blocks_ = nullptr;
  u32 blockCount_ = 0;
  u32 tableCapacity_ = 0;
  u32 elementSize_ = 4;
  u32 stride_ = 8;  // bytes between elements: holds a free-list pointer, keeps alignment
  u32 perBlock_ = 16;
  void* freeHead_ = nullptr;
  u32 targetBlock_ = 0;  // always the first block
  i32 compactStep_ = -1;  // -1: finished
  u32 bytesInUse_ = 0;
  u32 peakBytes_ = 0;
};

// A handle pool over the memory-handle table that keeps each handle's size in
// a u32 in front of its data, so reads and writes are bounded by it.
class CSizedHandlePool : public CHandlePool {
  ZV_CLASS(CSizedHandlePool, CHandlePool)

 public:
  // defaultSize stands in for a size or length of POOL_DEFAULT_SIZE.
  explicit CSizedHandlePool(u32 defaultSize = 0) : defaultSize_(defaultSize) {}

  TPoolHandle Alloc(u32 size) override;
  // REALLOCFAIL or LOCKFAIL as last error on failure.
  TPoolHandle Realloc(TPoolHandle handle, u32 size) override;
  void Free(TPoolHandle handle) override;
  // The data after the size word, or null.
  void* Lock(TPoolHandle handle) override;
  void Unlock(TPoolHandle handle, TUnlock change) override;
  void* GetLockedAddress(TPoolHandle handle) override { return nullptr; }
  TPoolHandle HandleFromAddress(const void* address) override { return 0; }
  // The size word; 0 with LOCKFAIL.
  u32 GetSize(TPoolHandle handle) override;
  // Copy at most size - position bytes (the position is clamped to the size;
  // a length of POOL_DEFAULT_SIZE is the default size). Never grow the handle.
  [[nodiscard]] TErrorId ReadData(TPoolHandle handle, void* buffer, u32 position, u32 length) override;
  [[nodiscard]] TErrorId WriteData(TPoolHandle handle, const void* buffer, u32 position, u32 length) override;
  // The handle's lock count.
  u32 GetLockCount(TPoolHandle handle);

 private:
  // The data of the handle's block held by lock, with position and length
  // bounded by its size; null with LOCKFAIL when the lock failed.
  u8* LockRange(const TMemLock& lock, u32& position, u32& length);

  u32 defaultSize_;
};
