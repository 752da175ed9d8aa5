#pragma once
// A buffer made once per process for outputs of varying size. Each input
// takes a prefix of it; under AddressSanitizer the rest is poisoned, so a
// reader writing past the room it was given fails as it would past a buffer
// of exactly that size.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <vector>

#include "zovm/base/Types.h"

class CFuzzScratchBuffer {
 public:
  explicit CFuzzScratchBuffer(size_t capacity) : bytes(capacity) {}

  // The first `used` bytes (at most the capacity), the rest out of bounds
  // until the next call.
  u8* Take(size_t used) {
    ASAN_UNPOISON_MEMORY_REGION(bytes.data(), bytes.size());
    if (used < bytes.size()) ASAN_POISON_MEMORY_REGION(bytes.data() + used, bytes.size() - used);
    return bytes.data();
  }
  size_t Capacity() const { return bytes.size(); }

 private:
  std::vector<u8> bytes;
};
