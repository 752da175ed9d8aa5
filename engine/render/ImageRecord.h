#pragma once

#include <initializer_list>

#include "zovm/base/LittleEndian.h"
#include "zovm/file/CFile.h"

// Field writers and readers of the image records: whole transfers or an
// error word (a short transfer is WRITEFAIL or the stream's READFAIL / EOF).
namespace image_record {

[[nodiscard]] inline TErrorId WriteBytes(CFile& file, const void* bytes, u32 size) {
  u32 done = 0;
  if (TErrorId err = file.Write(bytes, size, &done)) return err;
  return done == size ? nullptr : ERR_WRITEFAIL;
}

// Up to eight little-endian 32-bit words.
[[nodiscard]] inline TErrorId WriteWords(CFile& file, std::initializer_list<u32> words) {
  u8 bytes[32];
  u32 at = 0;
  for (u32 word : words) {
    if (at == sizeof bytes) break;
    little_endian::PutU32(bytes + at, word);
    at += 4;
  }
  return WriteBytes(file, bytes, at);
}

[[nodiscard]] inline TErrorId ReadBytes(CFile& file, void* bytes, u32 size) {
  u32 done = 0;
  if (TErrorId err = file.Read(bytes, size, &done)) return err;
  return done == size ? nullptr : ERR_READFAIL;
}

// The bytes from the position to the end: what counts read from a record
// are bounded by.
inline u32 BytesLeft(CFile& file) {
  const u32 size = file.GetSize();
  const u32 position = file.GetPosition();
  return size > position ? size - position : 0;
}

}  // namespace image_record
