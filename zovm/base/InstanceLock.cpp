#include "zovm/base/InstanceLock.h"

#include <cstdlib>
#include <string>

#include "zovm/os/OsInstanceLock.h"

CSingleInstanceLock::CSingleInstanceLock() : lock(std::make_unique<COsInstanceLock>()) {}

CSingleInstanceLock::~CSingleInstanceLock() = default;

std::string InstanceLockPath(const char* name) {
  const std::string file = name ? name : "zvgame";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/" + file + ".lock";
  }
  // The temporary folder is shared by every user: the user's id keeps one
  // user's copy from shutting out another's.
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  return std::string(folder) + "/" + file + "-" + std::to_string(OsUserId()) + ".lock";
}

bool CSingleInstanceLock::OtherInstanceRuns(const char* name) {
  return lock->Acquire(InstanceLockPath(name).c_str()) == 1;
}

void CSingleInstanceLock::Release() { lock->Release(); }
