#pragma once

#include "zovm/base/Types.h"

// A read-only private mapping of a whole open file, unmapped with the object.
class COsMapping {
 public:
  COsMapping() = default;
  ~COsMapping();
  COsMapping(const COsMapping&) = delete;
  COsMapping& operator=(const COsMapping&) = delete;

  // Maps size bytes of the descriptor from offset 0. A size of 0 maps nothing
  // and fails (EINVAL); otherwise 0 or the errno value.
  int Map(int fd, u64 size);
  const u8* Data() const { return data; }
  u64 Size() const { return size; }

 private:
  void Unmap();
  const u8* data = nullptr;
  u64 size = 0;
};
