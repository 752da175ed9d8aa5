#pragma once

#include <cstring>

#include "zovm/base/CPtrPool.h"

// Pieces shared by the two block coders (LZSS and LZIS): the
// most-significant-bit-first bit writer and the match copy.

// The coders' match searches (the tree descent, the candidate walks, the
// comparison of two strings) run per byte coded and only pick which earlier
// string a match copies: the tokens and tables that follow from the choice
// are coded outside them. A coverage build gives them no hooks: a comparison
// hook per byte compared cost more than the comparison and tells the fuzzer
// nothing the coded stream does not show. They are not inlined into covered
// callers there, where they would take the callers' hooks.
#if defined(__clang__)
#if __has_feature(coverage_sanitizer)
#define ZV_LZ_SEARCH __attribute__((no_sanitize("coverage"), noinline))
#endif
#endif
#ifndef ZV_LZ_SEARCH
#define ZV_LZ_SEARCH
#endif

// Appends fields most significant bit first, filling bytes from bit 7 down.
// Bytes are stored whole as they fill; the capacity is checked per field, so a
// field that needs a byte beyond it fails and nothing past the capacity is touched.
struct TLzBitWriter {
  u8* target;
  u32 capacity;
  u32 bytes = 0;   // whole bytes stored
  u64 pending = 0; // the low `count` bits wait for a byte
  u32 count = 0;

  // n <= 32. False when the field would touch a byte beyond the capacity.
  bool Put(u32 value, u32 n) {
    if (u64(bytes) * 8 + count + n > u64(capacity) * 8) return false;
    pending = (pending << n) | (value & ((u64(1) << n) - 1));
    count += n;
    while (count >= 8) {
      count -= 8;
      target[bytes++] = u8(pending >> count);
    }
    return true;
  }
  // Stores the partly used last byte (zero bits below the data); the stream length.
  u32 Finish() {
    if (count) target[bytes++] = u8(pending << (8 - count));
    count = 0;
    return bytes;
  }
};

// Copies a match of `length` bytes from `distance` bytes behind out, byte by byte
// in effect, so overlapping copies repeat the pattern. Never writes past
// out + length: the coded data may sit right behind the output.
inline void LzCopyMatch(u8* out, u32 distance, u32 length) {
  const u8* from = out - distance;
  if (distance >= 8 && length >= 8) {
    u32 done = 0;
    for (; done + 8 <= length; done += 8) std::memcpy(out + done, from + done, 8);
    if (done < length) std::memcpy(out + length - 8, from + length - 8, 8);
  } else if (distance == 1) {
    std::memset(out, *from, length);
  } else {
    for (u32 i = 0; i < length; ++i) out[i] = from[i];
  }
}

// The number of equal leading bytes of a and b, at most limit; both must have
// limit readable bytes. Words are compared 8 bytes at a time; on this
// little-endian target the lowest set bit of their difference marks the first
// differing byte.
ZV_LZ_SEARCH inline u32 LzMatchLength(const u8* a, const u8* b, u32 limit) {
  u32 k = 0;
  while (k + 8 <= limit) {
    u64 x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (u64 diff = x ^ y) return k + u32(__builtin_ctzll(diff) >> 3);
    k += 8;
  }
  while (k < limit && a[k] == b[k]) ++k;
  return k;
}

// The 8 bytes at p as a big-endian number.
inline u64 LzLoadBigEndian64(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline u32 LzLoadBigEndian32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
