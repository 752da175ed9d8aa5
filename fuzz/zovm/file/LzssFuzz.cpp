// Decodes the bytes as an LZSS stream (the first byte picks the parameter);
// what decodes must code and decode back to the same bytes. The output may
// be at most 8 times the input (and 256 KiB): coding costs what the output
// holds, and a longer one takes the full-buffer path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zovm/file/CLzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const u8 PARAMETERS[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xB1, 0xB2, 0xB3,
                                  0xB4, 0xB5, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
  if (size < 1 || size > (1u << 16)) return 0;
  // A high first bit picks a valid parameter; otherwise the byte is used as it is.
  const u8 parameter = (data[0] & 0x80) ? PARAMETERS[data[0] % 15] : data[0];
  // Up to 256 KiB of output, made once per process: per input only what
  // decodes is touched.
  static std::vector<u8>& out = *new std::vector<u8>(1u << 18);
  u32 length = u32(std::min<size_t>(out.size(), size * 8));
  if (LzssDecompress(data + 1, u32(size - 1), out.data(), length, parameter)) return 0;
  std::vector<u8> packed(length * 9 / 8 + 2);
  u32 packedLength = u32(packed.size());
  if (LzssCompress(out.data(), length, packed.data(), packedLength, parameter)) std::abort();
  std::vector<u8> back(length);
  u32 backLength = length;
  if (LzssDecompress(packed.data(), packedLength, back.data(), backLength, parameter) || backLength != length ||
      !std::equal(back.begin(), back.end(), out.begin())) {
    std::abort();
  }
  return 0;
}
