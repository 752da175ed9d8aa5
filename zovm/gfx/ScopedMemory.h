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

