#pragma once

// Process tests whose machines bind the fixed loopback addresses of the
// sample's network settings (127.0.0.2 and up) hold this lock while their
// machines run: CTest runs the test programs' shards side by side, and two
// such games at once answer each other's datagrams. The lock is a file lock,
// so it is released when the holder exits, however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class CLoopbackLock {
 public:
  CLoopbackLock() : fd(::open("/tmp/zv-test-loopback.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd >= 0) (void)::flock(fd, LOCK_EX);
  }
  ~CLoopbackLock() {
    if (fd >= 0) ::close(fd);
  }
  CLoopbackLock(const CLoopbackLock&) = delete;
  CLoopbackLock& operator=(const CLoopbackLock&) = delete;

 private:
  int fd;
};
