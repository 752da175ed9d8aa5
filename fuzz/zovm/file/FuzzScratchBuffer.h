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
  explicit CFuzzScratchBuffer(size_t capacity) : bytes(capacity) {
    ASAN_POISON_MEMORY_REGION(bytes.data(), bytes.size());
  }

  // The first `used` bytes (at most the capacity), the rest out of bounds
  // until the next call. Only the stretch between the last call's length and
  // this one's changes state, so that a short input costs little.
  u8* Take(size_t used) {
    if (used > bytes.size()) used = bytes.size();
    if (used > taken) {
      ASAN_UNPOISON_MEMORY_REGION(bytes.data() + taken, used - taken);
    } else if (used < taken) {
      ASAN_POISON_MEMORY_REGION(bytes.data() + used, taken - used);
    }
    taken = used;
    return bytes.data();
  }
  size_t Capacity() const { return bytes.size(); }

 private:
  std::vector<u8> bytes;
  size_t taken = 0;  // the length of the open prefix
};
