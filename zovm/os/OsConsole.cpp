#include "zovm/os/OsConsole.h"

#include <cerrno>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

i32 OsReadWaiting(char* buffer, u32 size, i32 fd) {
  pollfd input{fd, POLLIN, 0};
  // A poll that fails reads nothing this time; only the input's end ends it.
  if (::poll(&input, 1, 0) <= 0) return 0;
  ssize_t n = 0;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n <= 0 ? -1 : static_cast<i32>(n);
}

void OsStopProcess() { (void)::raise(SIGSTOP); }
