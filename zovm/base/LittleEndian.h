#pragma once

#include "zovm/base/Types.h"

// Field-by-field little-endian encoding of persisted values and file fields:
// the one reader and writer set of the program.
namespace little_endian {

inline void PutU16(u8* out, u16 value) {
  out[0] = static_cast<u8>(value);
  out[1] = static_cast<u8>(value >> 8);
}

inline void PutU32(u8* out, u32 value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<u8>(value >> (8 * i));
}

inline u16 GetU16(const u8* in) { return static_cast<u16>(in[0] | (in[1] << 8)); }

inline u32 GetU32(const u8* in) {
  return static_cast<u32>(in[0]) | (static_cast<u32>(in[1]) << 8) | (static_cast<u32>(in[2]) << 16) |
         (static_cast<u32>(in[3]) << 24);
}

inline i16 GetI16(const u8* in) { return static_cast<i16>(GetU16(in)); }
inline i32 GetI32(const u8* in) { return static_cast<i32>(GetU32(in)); }

}  // namespace little_endian
