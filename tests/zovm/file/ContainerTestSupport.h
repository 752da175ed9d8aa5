#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <map>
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

// Upper bounds of the sizes a random sequence asks for; the large bound is
// taken one time in four (allocations) or three (resizes).
struct TModelSizes {
  u32 allocSmall;
  u32 allocLarge;
  u32 resizeSmall;
  u32 resizeLarge;
};

// One random operation on a handle pool and on a model of every handle's
// bytes: allocate, free, resize or overwrite a range. Grown bytes get a value
// at once, as a pool leaves them undefined.
inline void RandomModelStep(CHandlePool& pool, std::map<TPoolHandle, std::string>& model, TTestRandom& random,
                            const TModelSizes& sizes) {
  const u32 op = random.Below(10);
  if (model.empty() || op < 2) {
    const u32 size = random.Below(4) == 0 ? random.Below(sizes.allocLarge) : random.Below(sizes.allocSmall);
    const TPoolHandle handle = pool.Alloc(size);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(model.count(handle), 0u);
    model[handle] = std::string(size, '\x33');
    if (size) {
      ASSERT_EQ(pool.WriteData(handle, model[handle].data(), 0, size), nullptr);
    }
    return;
  }
  auto it = model.begin();
  std::advance(it, random.Below(static_cast<u32>(model.size())));
  std::string& data = it->second;
  if (op < 3) {
    pool.Free(it->first);
    model.erase(it);
  } else if (op < 5) {
    const u32 size = random.Below(3) == 0 ? random.Below(sizes.resizeLarge) : random.Below(sizes.resizeSmall);
    ASSERT_EQ(pool.Realloc(it->first, size), it->first);
    const u32 old = static_cast<u32>(data.size());
    data.resize(size, '\x5A');
    if (size > old) {
      ASSERT_EQ(pool.WriteData(it->first, data.data() + old, old, size - old), nullptr);
    }
  } else if (!data.empty()) {
    const u32 at = random.Below(static_cast<u32>(data.size()));
    const u32 length = 1 + random.Below(static_cast<u32>(data.size()) - at);
    std::string chunk(length, '\0');
    for (char& c : chunk) c = static_cast<char>(random.Next());
    ASSERT_EQ(pool.WriteData(it->first, chunk.data(), at, length), nullptr);
    data.replace(at, length, chunk);
  }
}
