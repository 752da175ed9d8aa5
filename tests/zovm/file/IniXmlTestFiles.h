#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"

// A file over a string, for the INI and XML reader tests. Reads behave like
// the operating-system file: a short read with a count pointer reports EOF
// (shortReadIsEof), or, like the memory-buffer file, returns 0. Writes append
// to `written` until failAfterBytes bytes have gone, then fail with WRITEFAIL.
// With readLimit a read takes at most that many bytes, as a pipe does, and
// reports nothing more.
class TTestMemoryFile : public CFile {
 public:
  explicit TTestMemoryFile(std::string newBytes = {}, bool newShortReadIsEof = true)
      : bytes(std::move(newBytes)), shortReadIsEof(newShortReadIsEof) {}

  TErrorId Read(void* buffer, u32 length, u32* done) override {
    if (readFailAt && reads++ == readFailAt - 1) return ERR_READFAIL;
    const u32 left = static_cast<u32>(bytes.size()) - position;
    const u32 n = std::min({length, left, readLimit ? readLimit : length});
    if (readLimit && done && n > 0) {
      std::memcpy(buffer, bytes.data() + position, n);
      position += n;
      *done = n;
      return nullptr;
    }
    if (!done && n < length) return ERR_EOF;
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (done) *done = n;
    return n < length && shortReadIsEof ? ERR_EOF : nullptr;
  }
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    u32 n = length;
    if (written.size() + length > failAfterBytes) n = static_cast<u32>(failAfterBytes - written.size());
    written.append(static_cast<const char*>(buffer), n);
    if (done) *done = n;
    return n < length ? ERR_WRITEFAIL : nullptr;
  }
  u32 GetSize() override { return static_cast<u32>(bytes.size()); }
  u32 GetPosition() override { return position; }

  std::string bytes;
  bool shortReadIsEof = true;
  u32 position = 0;
  u32 readFailAt = 0;  // the n-th read (from 1) fails with READFAIL; 0 never
  u32 reads = 0;
  u32 readLimit = 0;  // most bytes a read takes; 0 any
  std::string written;
  size_t failAfterBytes = static_cast<size_t>(-1);
};

// A pool over the default pool whose allocation number failAt (from 1) and
// every later one fail, for checking that each failure is reported.
class TTestFailingPool : public CPtrPool {
 public:
  explicit TTestFailingPool(u32 newFailAt) : failAt(newFailAt) {}

  void* Alloc(u32 size) override { return Fails() ? nullptr : GetDefaultPtrPool()->Alloc(size); }
  void* Realloc(void* block, u32 size) override {
    return Fails() ? nullptr : GetDefaultPtrPool()->Realloc(block, size);
  }
  void Free(void* block) override { GetDefaultPtrPool()->Free(block); }

  u32 failAt = 0;  // 0: never fail
  u32 calls = 0;

 private:
  bool Fails() { return ++calls >= failAt && failAt != 0; }
};
