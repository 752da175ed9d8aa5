#include "zovm/os/OsInstanceLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

u32 OsUserId() { return static_cast<u32>(::getuid()); }

COsInstanceLock::~COsInstanceLock() { Release(); }

i32 COsInstanceLock::Acquire(const char* path) {
  Release();
  // Not through a link another user may have put in a shared folder.
  const int file = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return -1;
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    ::close(file);
    return reason == EWOULDBLOCK ? 1 : -1;
  }
  fd = file;
  return 0;
}

void COsInstanceLock::Release() {
  if (fd < 0) return;
  ::close(fd);  // closing drops the lock
  fd = -1;
}
