/*
 * Serves file calls from plain memory; besides the bytes, the position is the state that Read,
 * Write and Seek share. In CBufFile the position never passes size, so size - position cannot
 * wrap, but it may equal size after the last byte. In CGrowFile it may lie past the end, so Read
 * tests for that before subtracting.
 */
#include "zovm/file/CBufFile.h"

#include <algorithm>
#include <cstring>

CBufFile::CBufFile(void* newBuffer, u32 newSize) : buffer(static_cast<u8*>(newBuffer)), size(newSize) {}

TErrorId CBufFile::Read(void* out, u32 length, u32* done) {
  const u32 left = size - position;
  if (!done) {
    if (length > left) return ERR_READFAIL;
  } else if (length > left) {
    length = left;
  }
  if (length) std::memcpy(out, buffer + position, length);
  position += length;
  if (done) *done = length;
  return nullptr;
}

TErrorId CBufFile::Write(const void* in, u32 length, u32* done) {
  const u32 left = size - position;
  if (!done) {
    if (length > left) return ERR_WRITEFAIL;
  } else if (length > left) {
    length = left;
  }
  if (length) std::memcpy(buffer + position, in, length);
  position += length;
  if (done) *done = length;
  return nullptr;
}

TErrorId CBufFile::Seek(i32 offset, u16 origin) {
  const i64 end = size;
  switch (origin) {
    case SEEK_FROM_START:
      if (offset < 0 || offset >= end) return ERR_SEEKFAIL;
      position = static_cast<u32>(offset);
      return nullptr;
    case SEEK_FROM_CURRENT: {
      const i64 target = static_cast<i64>(position) + offset;
      // With size 10, staying at position 10 with offset 0 is accepted, while offset 1 from
      // position 9 reaches the same target and fails.
      if (target < 0 || (target >= end && offset > 0)) return ERR_SEEKFAIL;
      position = static_cast<u32>(target);
      return nullptr;
    }
    case SEEK_FROM_END:
      if (offset < 0 || offset >= end) return ERR_SEEKFAIL;
      // With size 10, offset 0 gives 9 and offset 9 gives 0.
      position = static_cast<u32>(end - 1 - offset);
      return nullptr;
    default:
      return nullptr;
  }
}

TErrorId CBufFile::Truncate() { return ERR_TRUNCFAIL; }

TErrorId CBufFile::MoveRange(u32 target, u32 source, u32 length, u32 chunkSize, void* chunk) {
  // 64-bit sums: a range near the top of u32 must not wrap into the block.
  if (static_cast<u64>(source) + length > size || static_cast<u64>(target) + length > size) {
    return ERR_READFAIL;
  }
  if (length) std::memmove(buffer + target, buffer + source, length);
  return nullptr;
}

CGrowFile::CGrowFile() { openFlag = 1; }

TErrorId CGrowFile::Read(void* buffer, u32 length, u32* done) {
  const u32 left = position < bytes.size() ? static_cast<u32>(bytes.size()) - position : 0;
  const u32 n = std::min(length, left);
  if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
  position += n;
  if (done) *done = n;
  return n < length ? ERR_EOF : nullptr;
}

TErrorId CGrowFile::Write(const void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  // Once this 64-bit sum has passed, position + length below cannot wrap.
  if (static_cast<u64>(position) + length > 0xFFFFFFFF) return ERR_WRITEFAIL;
  // Writing 2 bytes at position 8 of a 5-byte file resizes it to 10; bytes 5 to 7 become zeros.
  if (bytes.size() < position + length) bytes.resize(position + length);
  if (length > 0) std::memcpy(bytes.data() + position, buffer, length);
  position += length;
  if (done) *done = length;
  return nullptr;
}

TErrorId CGrowFile::Seek(i32 offset, u16 origin) {
  i64 target = offset;
  if (origin == SEEK_FROM_CURRENT) target += position;
  // Counts from the end itself, so offset 0 is the place to append, unlike in CBufFile.
  if (origin == SEEK_FROM_END) target += static_cast<i64>(bytes.size());
  if (target < 0 || target > 0xFFFFFFFF) return ERR_SEEKFAIL;
  position = static_cast<u32>(target);
  return nullptr;
}

TErrorId CGrowFile::Truncate() {
  // The minimum keeps a position past the end from growing the file.
  bytes.resize(std::min<size_t>(bytes.size(), position));
  return nullptr;
}
