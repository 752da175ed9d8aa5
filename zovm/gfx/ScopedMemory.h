#pragma once

#include "zovm/base/CHandlePool.h"
#include "zovm/base/CPtrPool.h"

// Holds one lock of a memory handle for a scope. Get() is null when the
// handle could not be locked (then nothing is unlocked at the end).
class TMemLock {
 public:
  explicit TMemLock(u32 handle) : handle(handle), address(handle ? static_cast<u8*>(MemHandleLock(handle)) : nullptr) {}
  ~TMemLock() {
    if (address) MemHandleUnlock(handle);
  }
  TMemLock(const TMemLock&) = delete;
  TMemLock& operator=(const TMemLock&) = delete;

  u8* Get() const { return address; }
  explicit operator bool() const { return address != nullptr; }

 private:
  u32 handle;
  u8* address;
};

// A scratch block from the default pointer pool, freed at the end of a scope.
// data is null when the pool had no memory.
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

  u8* data;
};
