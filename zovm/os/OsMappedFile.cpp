/*
 * Keeps address and size as one pair, set only once mmap has succeeded, so a failed Map leaves the
 * object empty.
 */
#include "zovm/os/OsMappedFile.h"

#include <sys/mman.h>

#include <cerrno>

COsMapping::~COsMapping() { Unmap(); }

void COsMapping::Unmap() {
  if (data) ::munmap(const_cast<u8*>(data), size);
  data = nullptr;
  size = 0;
}

int COsMapping::Map(int fd, u64 bytes) {
  Unmap();
  if (fd < 0 || bytes == 0) return EINVAL;
  void* view = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) return errno ? errno : EIO;
  data = static_cast<const u8*>(view);
  size = bytes;
  return 0;
}
