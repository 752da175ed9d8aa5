// Decodes the bytes as an LZSS stream (the first byte picks the parameter);
// what decodes must code and decode back to the same bytes. The output may
// be at most 8 times the input (and 256 KiB): coding costs what the output
// holds, and a longer one takes the full-buffer path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/zovm/file/FuzzScratchBuffer.h"
#include "zovm/file/CLzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const u8 PARAMETERS[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xB1, 0xB2, 0xB3,
                                  0xB4, 0xB5, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
  if (size < 1 || size > (1u << 16)) return 0;
  // A high first bit picks a valid parameter; otherwise the byte is used as it is.
  const u8 parameter = (data[0] & 0x80) ? PARAMETERS[data[0] % 15] : data[0];
  // Up to 256 KiB of output, room for its coded and decoded copies and the
  // coder's work memory (the largest window's), made once per process: per
  // input only what it gives the coder is touched.
  static CFuzzScratchBuffer& out = *new CFuzzScratchBuffer(1u << 18);
  static CFuzzScratchBuffer& packed = *new CFuzzScratchBuffer(out.Capacity() * 9 / 8 + 2);
  static CFuzzScratchBuffer& back = *new CFuzzScratchBuffer(out.Capacity());
  static CFuzzScratchBuffer& work = *new CFuzzScratchBuffer(LzssWorkSize(u32(out.Capacity()), 0xC1));
  u32 length = u32(std::min<size_t>(out.Capacity(), size * 8));
  u8* decoded = out.Take(length);
  if (LzssDecompress(data + 1, u32(size - 1), decoded, length, parameter)) return 0;
  u32 packedLength = length * 9 / 8 + 2;
  u8* coded = packed.Take(packedLength);
  u8* workData = work.Take(LzssWorkSize(length, parameter));
  if (LzssCompress(decoded, length, coded, packedLength, parameter, workData)) std::abort();
  u32 backLength = length;
  u8* again = back.Take(length);
  if (LzssDecompress(coded, packedLength, again, backLength, parameter) || backLength != length ||
      !std::equal(again, again + length, decoded)) {
    std::abort();
  }
  return 0;
}
