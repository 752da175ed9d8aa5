// Decodes the bytes as an LZIS stream; what decodes must code and decode back
// to the same bytes at a level picked from the input's size. The output may
// be at most 8 times the input (and 64 KiB): coding costs what the output
// holds, and a longer one takes the full-buffer path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/zovm/file/FuzzScratchBuffer.h"
#include "zovm/file/CLzis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // Up to 64 KiB of output, room for its coded and decoded copies and the
  // coder's work memory, made once per process: per input only what it gives
  // the coder is touched.
  static CFuzzScratchBuffer& out = *new CFuzzScratchBuffer(1u << 16);
  static CFuzzScratchBuffer& packed = *new CFuzzScratchBuffer(218 + out.Capacity() * 4 / 3);
  static CFuzzScratchBuffer& back = *new CFuzzScratchBuffer(out.Capacity());
  // The coder's work memory for the largest output at any level.
  static CFuzzScratchBuffer& work = *new CFuzzScratchBuffer([] {
    u32 most = 0;
    for (u32 l = 1; l <= 3; ++l) {
      TLzisLevel level;
      if (LzisGetLevel(l, level)) most = std::max(most, LzisWorkSize(u32(out.Capacity()), level.ringBits));
    }
    return most;
  }());
  u32 length = u32(std::min<size_t>(out.Capacity(), size * 8));
  u8* decoded = out.Take(length);
  if (LzisDecompress(data, u32(size), decoded, length)) return 0;
  TLzisLevel level;
  LzisGetLevel(u32(size % 3) + 1, level);
  u32 packedLength = 218 + length * 4 / 3;
  u8* coded = packed.Take(packedLength);
  u8* workData = work.Take(LzisWorkSize(length, level.ringBits));
  if (LzisCompress(decoded, length, coded, packedLength, level.ringBits, level.goodLength, level.lazyLimit,
                   workData)) {
    std::abort();
  }
  u32 backLength = length;
  u8* again = back.Take(length);
  if (LzisDecompress(coded, packedLength, again, backLength) || backLength != length ||
      !std::equal(again, again + length, decoded)) {
    std::abort();
  }
  return 0;
}
