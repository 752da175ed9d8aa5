// Decodes the bytes as an LZIS stream; what decodes must code and decode back
// to the same bytes at a level picked from the input's size. The output may
// be at most 8 times the input (and 64 KiB): coding costs what the output
// holds, and a longer one takes the full-buffer path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zovm/file/CLzis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // Up to 64 KiB of output, made once per process: per input only what
  // decodes is touched.
  static std::vector<u8>& out = *new std::vector<u8>(1u << 16);
  u32 length = u32(std::min<size_t>(1u << 16, size * 8));
  if (LzisDecompress(data, u32(size), out.data(), length)) return 0;
  TLzisLevel level;
  LzisGetLevel(u32(size % 3) + 1, level);
  std::vector<u8> packed(218 + length * 4 / 3);
  u32 packedLength = u32(packed.size());
  if (LzisCompress(out.data(), length, packed.data(), packedLength, level.ringBits, level.goodLength,
                   level.lazyLimit)) {
    std::abort();
  }
  std::vector<u8> back(length);
  u32 backLength = length;
  if (LzisDecompress(packed.data(), packedLength, back.data(), backLength) || backLength != length ||
      !std::equal(back.begin(), back.end(), out.begin())) {
    std::abort();
  }
  return 0;
}
