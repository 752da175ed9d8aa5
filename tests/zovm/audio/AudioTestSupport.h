#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/os/ByteStream.h"

inline std::string SoundFixture(const std::string& name) { return FixtureDir() + "/sound/" + name; }

// The stream's bytes from its current position to the end, read in one call.
inline std::vector<u8> ReadToEnd(IByteStream& stream, u32 size) {
  std::vector<u8> bytes(size);
  u32 done = 0;
  (void)stream.Read(bytes.data(), size, &done);
  bytes.resize(done);
  return bytes;
}

inline u64 SeekTo(IByteStream& stream, i64 move, u32 origin = STREAM_SEEK_SET) {
  u64 reached = ~u64{0};
  EXPECT_EQ(stream.Seek(move, origin, &reached), S_OK);
  return reached;
}

// Holds one reference to a stream for the length of a test.
class TStreamRef {
 public:
  explicit TStreamRef(IByteStream* newStream) : stream(newStream) {
    if (stream) stream->AddRef();
  }
  ~TStreamRef() {
    if (stream) stream->Release();
  }
  TStreamRef(const TStreamRef&) = delete;
  TStreamRef& operator=(const TStreamRef&) = delete;
  IByteStream* operator->() const { return stream; }
  IByteStream& operator*() const { return *stream; }
  IByteStream* get() const { return stream; }

 private:
  IByteStream* stream;
};
