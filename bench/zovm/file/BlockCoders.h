/*
 * Puts LZIS and zlib behind one interface, so the same benchmark loop can drive either. The caller
 * passes the target's capacity in targetLength and reads the produced length back from it. True
 * means success.
 */
#pragma once

#include <zlib.h>

#include "zovm/file/CLzis.h"

// One coder's view of a block, for the benchmarks that set the game's coders
// beside their peers: compress into a buffer, or decompress from one.
struct TCoder {
  virtual ~TCoder() = default;
  virtual bool Compress(const u8* source, u32 length, u8* target, u32& targetLength) = 0;
  virtual bool Decompress(const u8* source, u32 length, u8* target, u32& targetLength) = 0;
};

struct TLzisCoder : TCoder {
  // The level matters to Compress alone; LzisDecompress takes none of these parameters.
  explicit TLzisCoder(u32 level) { LzisGetLevel(level, parameters); }
  bool Compress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    // LzisCompress returns zero on success, hence the negation.
    return !LzisCompress(source, length, target, targetLength, parameters.ringBits, parameters.goodLength,
                         parameters.lazyLimit);
  }
  bool Decompress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    return !LzisDecompress(source, length, target, targetLength);
  }
  TLzisLevel parameters{};
};

struct TZlibCoder : TCoder {
  explicit TZlibCoder(int newLevel) : level(newLevel) {}
  bool Compress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    // uLongf can be wider than u32, so zlib gets a local of its own type, and targetLength changes
    // only on success.
    uLongf out = targetLength;
    if (compress2(target, &out, source, length, level) != Z_OK) return false;
    targetLength = static_cast<u32>(out);
    return true;
  }
  bool Decompress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    uLongf out = targetLength;
    if (uncompress(target, &out, source, length) != Z_OK) return false;
    targetLength = static_cast<u32>(out);
    return true;
  }
  int level;
};
