#pragma once

#include <memory>

#include "zovm/base/CObject.h"

class COsInstanceLock;

// The single-instance check: a lock file that one process at a time holds,
// dropped by the system when the holder ends (also after a crash).
class CSingleInstanceLock {
 public:
  CSingleInstanceLock();
  ~CSingleInstanceLock();
  CSingleInstanceLock(const CSingleInstanceLock&) = delete;
  CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

  // True when another process holds the lock of that name. The lock file is
  // name + ".lock" in $XDG_RUNTIME_DIR, else in the temporary folder; a file
  // that cannot be made counts as no other copy.
  bool OtherInstanceRuns(const char* name);
  void Release();

 private:
  std::unique_ptr<COsInstanceLock> lock;
};
