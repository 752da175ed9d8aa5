#include "zovm/base/InstanceLock.h"

#include <cstdlib>
#include <string>

#include "zovm/os/OsInstanceLock.h"

CSingleInstanceLock::CSingleInstanceLock() : lock(std::make_unique<COsInstanceLock>()) {}

CSingleInstanceLock::~CSingleInstanceLock() = default;

bool CSingleInstanceLock::OtherInstanceRuns(const char* name) {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (!folder || !*folder) folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  const std::string path = std::string(folder) + "/" + (name ? name : "zvgame") + ".lock";
  return lock->Acquire(path.c_str()) == 1;
}

void CSingleInstanceLock::Release() { lock->Release(); }
