#pragma once

#include "zovm/base/CHandlePool.h"

// Holds one lock of a memory handle for a scope. Get() is null when the
// handle could not be locked (then nothing is unlocked at the end); handle 0
// is never locked.
class TMemLock {
 public:
  explicit TMemLock(u32 newHandle)
      : handle(newHandle), address(newHandle ? static_cast<u8*>(MemHandleLock(newHandle)) : nullptr) {}
  ~TMemLock() {
    if (address) MemHandleUnlock(handle);
  }
  TMemLock(const TMemLock&) = delete;
  TMemLock& operator=(const TMemLock&) = delete;

  u8* Get() const { return address; }
  // The block as an array of records.
  template <typename T>
  T* As() const {
    return static_cast<T*>(static_cast<void*>(address));
  }
  explicit operator bool() const { return address != nullptr; }

 private:
  u32 handle;
  u8* address;
};
