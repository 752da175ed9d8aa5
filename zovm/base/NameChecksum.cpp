#include "zovm/base/NameChecksum.h"

u16 StrHash16(const char* text, u16 start) {
  u32 h = start;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<u8>(*p);
    const u32 rotated = ((h >> 1) | (h << 15)) & 0xFFFF;
    // Bytes from 0x80 on count as negative: each adds 0xFFFF, that is -1.
    const u32 t = c < 0x80 ? 2u * c : 0xFFFFu;
    h = (rotated + h + t) & 0xFFFF;
  }
  return static_cast<u16>(h);
}
