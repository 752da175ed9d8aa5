#pragma once

#include <memory>
#include <string>

#include "zovm/base/CObject.h"

class COsInstanceLock;

// The lock file of a name: name + ".lock" in the user's runtime folder
// ($XDG_RUNTIME_DIR); without one, name + "-" + the user's id + ".lock" in
// $TMPDIR, else in "/tmp".
std::string InstanceLockPath(const char* name);

// The single-instance check: a lock file that one process at a time holds,
// dropped by the system when the holder ends (also after a crash).
class CSingleInstanceLock {
 public:
  CSingleInstanceLock();
  ~CSingleInstanceLock();
  CSingleInstanceLock(const CSingleInstanceLock&) = delete;
  CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

  // True when another process holds the lock of that name (InstanceLockPath);
  // a file that cannot be made counts as no other copy.
  bool OtherInstanceRuns(const char* name);
  void Release();

 private:
  std::unique_ptr<COsInstanceLock> lock;
};
