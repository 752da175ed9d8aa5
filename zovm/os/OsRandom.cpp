/*
 * Loops because getrandom may give fewer bytes than asked: each pass requests only the rest, from
 * where the last ended.
 */
#include "zovm/os/OsRandom.h"

#include <sys/random.h>

#include <cerrno>

bool OsRandomBytes(void* out, u32 size) {
  auto* bytes = static_cast<unsigned char*>(out);
  u32 done = 0;
  while (done < size) {
    const ssize_t got = getrandom(bytes + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<u32>(got);
  }
  return true;
}
