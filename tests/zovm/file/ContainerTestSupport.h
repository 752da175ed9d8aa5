#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/zovm/file/FileTestSupport.h"
#include "zovm/base/CHandlePool.h"

// A file that works on a TMemFile owned elsewhere, so a container can be
// destroyed and attached again to the same bytes.
class TBorrowedFile : public CFile {
 public:
  explicit TBorrowedFile(TMemFile& bytes) : target(bytes) { openFlag = 1; }
  TErrorId Read(void* buffer, u32 length, u32* done) override {
    if (position >= target.GetSize()) {
      if (done) *done = 0;
      return length ? ERR_EOF : nullptr;
    }
    target.position = position;
    TErrorId err = target.Read(buffer, length, done);
    position = target.position;
    return err;
  }
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    target.position = position;
    TErrorId err = target.Write(buffer, length, done);
    position = target.position;
    return err;
  }
  TErrorId Seek(i32 offset, u16 origin) override {
    target.position = position;
    TErrorId err = target.Seek(offset, origin);
    position = target.position;
    return err;
  }
  u32 GetSize() override { return target.GetSize(); }
  u32 GetPosition() override { return position; }
  TErrorId Truncate() override {
    target.bytes.resize(position);
    return nullptr;
  }

 private:
  TMemFile& target;
  u32 position = 0;
};

// A small deterministic generator for operation sequences.
struct TTestRandom {
  u64 state;
  u32 Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<u32>(state >> 33);
  }
  u32 Below(u32 n) { return n ? Next() % n : 0; }
};

// Runs `writer` in a forked child and kills it with SIGKILL after a delay (in
// microseconds). The child must loop until killed; it never returns.
inline void RunAndKill(const std::function<void()>& writer, u32 delayMicroseconds) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writer();
    _exit(0);
  }
  usleep(delayMicroseconds);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // A writer that stopped by itself met an error.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer exited with status " << WEXITSTATUS(status);
}

// Little-endian words of a file image.
inline u32 LE32(const std::string& bytes, u32 at) {
  return u32{u8(bytes[at])} | u32{u8(bytes[at + 1])} << 8 | u32{u8(bytes[at + 2])} << 16 | u32{u8(bytes[at + 3])} << 24;
}
inline void PutLE32(std::string& bytes, u32 at, u32 v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// The whole data of a handle.
inline std::string ReadAll(CHandlePool& pool, TPoolHandle handle) {
  std::string out(pool.GetSize(handle), '\0');
  if (!out.empty()) {
    EXPECT_EQ(pool.ReadData(handle, out.data(), 0, 0xFFFFFFFF), nullptr);
  }
  return out;
}
