#include "zovm/file/CLzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/zovm/file/LzTestData.h"

namespace {

constexpr u8 ALL_PARAMETERS[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xB1, 0xB2, 0xB3,
                                 0xB4, 0xB5, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};

std::vector<u8> CompressWith(const std::vector<u8>& data, u8 parameter) {
  std::vector<u8> out(data.size() * 9 / 8 + 2);
  u32 length = u32(out.size());
  EXPECT_EQ(LzssCompress(data.data(), u32(data.size()), out.data(), length, parameter), nullptr);
  out.resize(length);
  return out;
}

TErrorId DecompressWith(const std::vector<u8>& stream, u8 parameter, std::vector<u8>& out, u32 capacity) {
  out.assign(capacity, 0xEE);
  u32 length = capacity;
  TErrorId err = LzssDecompress(stream.data(), u32(stream.size()), out.data(), length, parameter);
  if (!err) out.resize(length);
  return err;
}

TEST(CLzss, GoldenStreams) {
  struct Case {
    const char* name;
    std::vector<u8> data;
    u8 parameter;
    std::vector<u8> stream;
  };
  const Case cases[] = {
      // 1, the byte 0x41, seven zero bits.
      {"one byte", {0x41}, 0xA4, {0xA0, 0x80}},
      // Literal 0x41, then a match: 0, 1023 (window - distance 1), 5 (length 7 - 2).
      {"run of eight", std::vector<u8>(8, 0x41), 0xA4, {0xA0, 0xBF, 0xF5}},
      // A run of 40 with longest match 5: the literal, seven matches of 5 and one of 4.
      {"run past the longest match",
       std::vector<u8>(40, 'x'),
       0xA2,
       {0xBC, 0x3F, 0xFD, 0xFF, 0xEF, 0xFF, 0x7F, 0xFB, 0xFF, 0xDF, 0xFE, 0xFF, 0xF7, 0xFF, 0x00}},
      // Distinct bytes: literals only, 9 bits each.
      {"no match", {1, 2, 3}, 0xC5, {0x80, 0xC0, 0xA0, 0x60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u8> stream = CompressWith(c.data, c.parameter);
    EXPECT_EQ(stream, c.stream);
    std::vector<u8> back;
    ASSERT_EQ(DecompressWith(stream, c.parameter, back, 64), nullptr);
    EXPECT_EQ(back, c.data);
  }
}

// The stream does not depend on what the target held: a buffer of ones
// codes to the same bytes as a cleared one, and nothing past the stream changes.
// Nor on the caller's work memory: filled with ones at first, then holding
// what the calls before left in it.
TEST(CLzss, CodesTheSameIntoAnyBuffer) {
  const std::vector<u8> mixed = LzMixedData(5000, 3);
  std::vector<u32> work(LzssWorkSize(5000, 0xC5) / 4 + 1, 0xFFFFFFFFu);
  for (u8 parameter : {u8(0xA1), u8(0xB3), u8(0xC5)}) {
    for (u32 size : {5000u, 1u, 7u, 1000u}) {
      SCOPED_TRACE(testing::Message() << int(parameter) << " " << size);
      const std::vector<u8> data(mixed.begin(), mixed.begin() + size);
      const std::vector<u8> expected = CompressWith(data, parameter);
      std::vector<u8> out(data.size() * 9 / 8 + 2, 0xFF);
      u32 length = u32(out.size());
      ASSERT_EQ(LzssCompress(data.data(), size, out.data(), length, parameter), nullptr);
      EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + length), expected);
      EXPECT_TRUE(std::all_of(out.begin() + length, out.end(), [](u8 b) { return b == 0xFF; }));
      ASSERT_LE(LzssWorkSize(size, parameter), work.size() * 4);
      std::vector<u8> inWork(out.size());
      length = u32(inWork.size());
      ASSERT_EQ(LzssCompress(data.data(), size, inWork.data(), length, parameter,
                             reinterpret_cast<u8*>(work.data())),
                nullptr);
      EXPECT_EQ(std::vector<u8>(inWork.begin(), inWork.begin() + length), expected);
    }
  }
}

TEST(CLzss, RoundTripsEveryParameter) {
  const std::vector<u8> mixed = LzMixedData(100000);
  for (u8 parameter : ALL_PARAMETERS) {
    SCOPED_TRACE(int(parameter));
    for (u32 size : {0u, 1u, 2u, 3u, 17u, 4096u, 100000u}) {
      const std::vector<u8> data(mixed.begin(), mixed.begin() + size);
      const std::vector<u8> stream = CompressWith(data, parameter);
      EXPECT_LE(stream.size(), size * 9 / 8 + 2);
      std::vector<u8> back;
      ASSERT_EQ(DecompressWith(stream, parameter, back, size), nullptr) << size;
      EXPECT_EQ(back, data) << size;
    }
  }
}

TEST(CLzss, CompressesRepetitiveData) {
  const std::vector<u8> data = LzMixedData(65536, 7);
  EXPECT_LT(CompressWith(data, 0xC4).size(), data.size() * 3 / 4);
}

TEST(CLzss, RejectsUnknownParameters) {
  const std::vector<u8> stream = {0xA0, 0x80};
  for (u8 parameter : {0xA6, 0xD1, 0xA0, 0x94, 0x00, 0xFF}) {
    SCOPED_TRACE(int(parameter));
    std::vector<u8> out(8, 0xEE);
    u32 length = 8;
    EXPECT_EQ(LzssDecompress(stream.data(), 2, out.data(), length, parameter), ERR_NOSUCHBITLENGTHS);
    EXPECT_EQ(out, std::vector<u8>(8, 0xEE));  // nothing written
    u32 capacity = 8;
    EXPECT_EQ(LzssCompress(stream.data(), 2, out.data(), capacity, parameter), ERR_NOSUCHBITLENGTHS);
  }
}

TEST(CLzss, CompressionNeedsRoom) {
  const std::vector<u8> data = LzMixedData(5000, 3);
  u8 out[8];
  u32 length = 1;
  EXPECT_EQ(LzssCompress(data.data(), 1, out, length, 0xA4), ERR_BUFFERTOOSMALL);
  std::vector<u8> small(100);
  length = 100;
  EXPECT_EQ(LzssCompress(data.data(), u32(data.size()), small.data(), length, 0xA4), ERR_BUFFERTOOSMALL);
}

TEST(CLzss, RejectsCorruptStreams) {
  struct Case {
    const char* name;
    std::vector<u8> stream;
    u8 parameter;
    u32 capacity;
  };
  const Case cases[] = {
      // 0, 1023, 5: a match of distance 1 before any output.
      {"match before the output", {0x7F, 0xEA, 0x00}, 0xA4, 64},
      // The literal and the match of "run of eight" into room for 4 bytes.
      {"output past the capacity", {0xA0, 0xBF, 0xF5}, 0xA4, 4},
      // An 18-bit match token starting in the first of two bytes.
      {"token cut off", {0x00, 0x00}, 0xC5, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> out;
    EXPECT_EQ(DecompressWith(c.stream, c.parameter, out, c.capacity), ERR_INVALIDFORMAT);
  }
}

TEST(CLzss, DecodesEdgeStreams) {
  std::vector<u8> out;
  // No source: nothing produced. A single byte holds no complete token.
  ASSERT_EQ(DecompressWith({}, 0xA4, out, 4), nullptr);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(DecompressWith({0xA0}, 0xA4, out, 4), nullptr);
  EXPECT_TRUE(out.empty());
  // A window-distance field of 0 skips its length; the skipped bytes read as zero.
  // Literal 0x41, then 0, offset 0, length field 1 (3 bytes), then a last byte.
  ASSERT_EQ(DecompressWith({0xA0, 0x80, 0x01, 0x00}, 0xA4, out, 16), nullptr);
  EXPECT_EQ(out, (std::vector<u8>{0x41, 0, 0, 0}));
}

TEST(CLzss, SurvivesGarbage) {
  // Random streams must decode or fail cleanly (the sanitizers watch the bounds).
  u32 state = 99;
  for (int round = 0; round < 300; ++round) {
    std::vector<u8> stream(1 + round % 64);
    for (u8& b : stream) {
      state = state * 1103515245u + 12345u;
      b = u8(state >> 16);
    }
    for (u8 parameter : ALL_PARAMETERS) {
      std::vector<u8> out(200);
      u32 length = 200;
      TErrorId err = LzssDecompress(stream.data(), u32(stream.size()), out.data(), length, parameter);
      EXPECT_TRUE(err == nullptr || err == ERR_INVALIDFORMAT);
      if (!err) {
        EXPECT_LE(length, 200u);
      }
    }
  }
}

}  // namespace
