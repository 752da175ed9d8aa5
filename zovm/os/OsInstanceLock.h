#pragma once

#include "zovm/base/Types.h"

// The real user id of the process, which names a per-user lock file where
// no runtime folder of the user's own exists.
u32 OsUserId();

// An exclusive lock on a file held by at most one process: the kernel drops
// it when the process ends, also after a crash. Main thread only.
class COsInstanceLock {
 public:
  COsInstanceLock() = default;
  ~COsInstanceLock();
  COsInstanceLock(const COsInstanceLock&) = delete;
  COsInstanceLock& operator=(const COsInstanceLock&) = delete;

  // 0: taken; 1: another process holds it; -1: the file cannot be made.
  i32 Acquire(const char* path);
  void Release();

 private:
  i32 fd = -1;
};
