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
