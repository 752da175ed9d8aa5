#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/os/ByteStream.h"

// A RIFF WAVE file of `frames` frames of PCM: 8-bit samples all `fill8`,
// 16-bit ones alternating 0 and 0x10 in their bytes.
inline std::string PcmWave(u32 frames, u32 rate, u16 bits = 16, u16 channels = 2, u8 fill8 = 0xA0) {
  const u32 align = channels * bits / 8u;
  const u32 data = frames * align;
  std::string out;
  auto le = [&out](u32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  out += "RIFF";
  le(36 + data, 4);
  out += "WAVEfmt ";
  le(16, 4);
  le(1, 2);
  le(channels, 2);
  le(rate, 4);
  le(rate * align, 4);
  le(align, 2);
  le(bits, 2);
  out += "data";
  le(data, 4);
  for (u32 i = 0; i < data; ++i) out.push_back(bits == 8 ? static_cast<char>(fill8) : static_cast<char>(i % 2 ? 0x10 : 0));
  return out;
}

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
