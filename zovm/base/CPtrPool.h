#pragma once

#include "zovm/base/CObject.h"

// A source of raw memory. Memory from a pool goes back to the same pool.
class CPtrPool : public virtual CObject {
  ZV_CLASS(CPtrPool, CObject)

 public:
  CPtrPool() = default;
  ~CPtrPool() override = default;
  CPtrPool(const CPtrPool&) = delete;
  CPtrPool& operator=(const CPtrPool&) = delete;

  // Null on failure.
  virtual void* Alloc(u32 size) = 0;
  // Null on failure; a null block allocates.
  virtual void* Realloc(void* block, u32 size) = 0;
  // A null block is ignored.
  virtual void Free(void* block) = 0;
  // The usable size of a block.
  virtual u32 GetSize(void* block) { return 0; }
  TErrorId GetLastError() const { return lastError; }

 protected:
  TErrorId lastError = nullptr;
};

// The pool over the C runtime heap; each call runs inside g_MemoryLock, and a
// holder of that lock may allocate. It never records an error.
class CHeapPtrPool : public CPtrPool {
  ZV_CLASS(CHeapPtrPool, CPtrPool)

 public:
  void* Alloc(u32 size) override;
  void* Realloc(void* block, u32 size) override;
  void Free(void* block) override;
  u32 GetSize(void* block) override;
};

// The process-wide heap pool, made at the first call and never destroyed.
CPtrPool* GetDefaultPtrPool();

// A scratch block from the default pool, freed at the end of a scope. data is
// null when the pool had no memory.
class TPoolBlock {
 public:
  explicit TPoolBlock(u32 size) : data(static_cast<u8*>(GetDefaultPtrPool()->Alloc(size ? size : 1))) {}
  ~TPoolBlock() { GetDefaultPtrPool()->Free(data); }
  TPoolBlock(const TPoolBlock&) = delete;
  TPoolBlock& operator=(const TPoolBlock&) = delete;

  // False (the block unchanged) when the pool cannot resize it.
  bool Grow(u32 size) {
    void* grown = GetDefaultPtrPool()->Realloc(data, size);
    if (!grown) return false;
    data = static_cast<u8*>(grown);
    return true;
  }
  template <class T>
  T* As() const {
    return reinterpret_cast<T*>(data);
  }

  u8* data;
};
