#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "zovm/file/CFile.h"

// A growable file in memory for the fuzz targets of writable containers: it
// starts with the input bytes and takes every write.
class CFuzzMemFile : public CFile {
 public:
  CFuzzMemFile(const u8* data, size_t size) : bytes(data, data + size) { openFlag = 1; }
  TErrorId Read(void* buffer, u32 length, u32* done) override {
    const u32 left = position < bytes.size() ? static_cast<u32>(bytes.size()) - position : 0;
    const u32 n = std::min(length, left);
    if (n) std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (done) *done = n;
    return n < length ? ERR_EOF : nullptr;
  }
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    // Bounded, so a file that asks to grow without end fails instead.
    if (u64{position} + length > (64u << 20)) return ERR_DISKFULL;
    if (bytes.size() < position + length) bytes.resize(position + length);
    if (length) std::memcpy(bytes.data() + position, buffer, length);
    position += length;
    if (done) *done = length;
    return nullptr;
  }
  TErrorId Seek(i32 offset, u16 origin) override {
    const i64 base = origin == SEEK_FROM_START ? 0 : origin == SEEK_FROM_CURRENT ? position : i64(bytes.size());
    if (base + offset < 0) return ERR_SEEKFAIL;
    position = static_cast<u32>(base + offset);
    return nullptr;
  }
  u32 GetSize() override { return static_cast<u32>(bytes.size()); }
  u32 GetPosition() override { return position; }
  TErrorId Truncate() override {
    bytes.resize(position);
    return nullptr;
  }

 private:
  std::vector<u8> bytes;
  u32 position = 0;
};
