#include "zovm/file/CLzis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/zovm/file/LzTestData.h"

namespace {

// Builds bit streams most significant bit first, as the coder writes them.
struct TBits {
  std::vector<u8> bytes;
  u64 count = 0;
  TBits& Put(u32 value, u32 n) {
    for (u32 i = n; i-- > 0;) {
      if (count % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= u8(0x80 >> (count % 8));
      ++count;
    }
    return *this;
  }
  // A code-length table of width code w, the listed symbols having the lengths.
  TBits& Table(u32 w, u32 symbols, std::vector<std::pair<u32, u32>> lengths) {
    Put(w, 2);
    for (u32 s = 0; s < symbols; ++s) {
      u32 l = 0;
      for (auto [symbol, length] : lengths) l = symbol == s ? length : l;
      Put(l, w + 2);
    }
    return *this;
  }
};

// Reads the two code-length tables at the start of a stream.
struct TTables {
  u32 literalWidth = 0;
  u32 distanceWidth = 0;
  std::vector<u32> literal;
  std::vector<u32> distance;
  u64 bitsUsed = 0;
};

TTables ReadTables(const std::vector<u8>& stream) {
  TTables t;
  u64 bit = 0;
  auto get = [&](u32 n) {
    u32 v = 0;
    for (u32 i = 0; i < n; ++i, ++bit) v = (v << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  };
  t.literalWidth = get(2);
  for (u32 s = 0; s < LZIS_LITERAL_SYMBOLS; ++s) t.literal.push_back(get(t.literalWidth + 2));
  t.distanceWidth = get(2);
  for (u32 s = 0; s < LZIS_DISTANCE_SYMBOLS; ++s) t.distance.push_back(get(t.distanceWidth + 2));
  t.bitsUsed = bit;
  return t;
}

std::vector<u8> Compress(const std::vector<u8>& data, u32 level) {
  TLzisLevel p;
  EXPECT_TRUE(LzisGetLevel(level, p));
  std::vector<u8> out(218 + data.size() * 4 / 3);
  u32 length = u32(out.size());
  EXPECT_EQ(LzisCompress(data.data(), u32(data.size()), out.data(), length, p.ringBits, p.goodLength, p.lazyLimit),
            nullptr);
  out.resize(length);
  return out;
}

TErrorId Decompress(const std::vector<u8>& stream, std::vector<u8>& out, u32 capacity) {
  out.assign(capacity + 1, 0);
  u32 length = capacity;
  TErrorId err = LzisDecompress(stream.data(), u32(stream.size()), out.data(), length);
  if (!err) out.resize(length);
  return err;
}

TEST(CLzis, LevelsAndTheirParameters) {
  TLzisLevel p;
  ASSERT_TRUE(LzisGetLevel(1, p));
  EXPECT_EQ(p.ringBits, 1u);
  EXPECT_EQ(p.goodLength, 0u);
  EXPECT_EQ(p.lazyLimit, 0u);
  ASSERT_TRUE(LzisGetLevel(2, p));
  EXPECT_EQ(p.ringBits, 5u);
  EXPECT_EQ(p.goodLength, 50u);
  EXPECT_EQ(p.lazyLimit, 4u);
  ASSERT_TRUE(LzisGetLevel(3, p));
  EXPECT_EQ(p.ringBits, 8u);
  EXPECT_EQ(p.goodLength, 255u);
  EXPECT_EQ(p.lazyLimit, 255u);
  EXPECT_FALSE(LzisGetLevel(0, p));
  EXPECT_FALSE(LzisGetLevel(4, p));
}

TEST(CLzis, LengthAndDistanceSymbols) {
  struct LengthCase {
    u32 length, symbol, bits, value;
  };
  const LengthCase lengths[] = {{3, 256, 0, 0},    {10, 263, 0, 0},   {11, 264, 1, 0},   {12, 264, 1, 1},
                                {226, 282, 5, 31}, {227, 283, 5, 0},  {257, 283, 5, 30}, {258, 284, 0, 0}};
  for (const LengthCase& c : lengths) {
    SCOPED_TRACE(c.length);
    u32 bits, value;
    EXPECT_EQ(LzisLengthSymbol(c.length, bits, value), c.symbol);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(value, c.value);
  }
  struct DistanceCase {
    u32 distance, symbol, bits, value;
  };
  const DistanceCase distances[] = {{1, 0, 0, 0},      {4, 6, 0, 0},    {5, 8, 0, 0},        {6, 9, 0, 0},
                                    {7, 10, 0, 0},     {8, 11, 0, 0},   {9, 12, 1, 0},       {12, 13, 1, 1},
                                    {257, 32, 6, 0},   {384, 33, 6, 63}, {32768, 59, 12, 4095}, {24577, 58, 12, 0}};
  for (const DistanceCase& c : distances) {
    SCOPED_TRACE(c.distance);
    u32 bits, value;
    EXPECT_EQ(LzisDistanceSymbol(c.distance, bits, value), c.symbol);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(value, c.value);
  }
}

TEST(CLzis, CodeLengths) {
  struct Case {
    const char* name;
    std::vector<u32> counts;
    std::vector<u8> lengths;
  };
  const Case cases[] = {
      {"nothing used", {0, 0, 0, 0}, {0, 0, 0, 0}},
      // One used symbol gets a 1-bit partner: the next record in count order.
      {"one used", {0, 0, 7, 0}, {1, 0, 1, 0}},
      {"two", {3, 5, 0}, {1, 1, 0}},
      {"skewed", {1, 1, 2, 4, 8}, {4, 4, 3, 2, 1}},
      {"even", {5, 5, 5, 5}, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> lengths(c.counts.size(), 0xEE);
    LzisBuildCodeLengths(c.counts.data(), u32(c.counts.size()), lengths.data());
    EXPECT_EQ(lengths, c.lengths);
  }
  // No limit applies: Fibonacci counts give one length per rank.
  std::vector<u32> fibonacci = {1, 1};
  while (fibonacci.size() < 40) fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
  std::vector<u8> lengths(40);
  LzisBuildCodeLengths(fibonacci.data(), 40, lengths.data());
  EXPECT_EQ(lengths[0], 39u);
  EXPECT_EQ(lengths[39], 1u);
}

// The merge the coder's tables follow, written plainly: records sorted by
// count, largest first (ties by symbol, unused symbols last); the last two
// merge, every symbol of both one bit longer, and the merged record goes
// behind every record at least as large. Streams written earlier hold tables
// made so, ties included.
std::vector<u8> PlainCodeLengths(const std::vector<u32>& counts) {
  struct TRecord {
    u64 count;
    std::vector<u32> symbols;
  };
  std::vector<TRecord> records;
  for (u32 s = 0; s < counts.size(); ++s) {
    if (counts[s]) records.push_back({counts[s], {s}});
  }
  std::stable_sort(records.begin(), records.end(), [](const TRecord& a, const TRecord& b) { return a.count > b.count; });
  std::vector<u8> lengths(counts.size(), 0);
  if (records.empty()) return lengths;
  if (records.size() == 1 && counts.size() > 1) {
    u32 partner = 0;
    while (counts[partner]) ++partner;
    records.push_back({1, {partner}});
  }
  while (records.size() > 1) {
    TRecord b = records.back();
    records.pop_back();
    TRecord a = records.back();
    records.pop_back();
    for (u32 s : a.symbols) ++lengths[s];
    for (u32 s : b.symbols) ++lengths[s];
    a.symbols.insert(a.symbols.end(), b.symbols.begin(), b.symbols.end());
    a.count += b.count;
    auto at = std::find_if(records.begin(), records.end(), [&a](const TRecord& r) { return r.count < a.count; });
    records.insert(at, a);
  }
  return lengths;
}

TEST(CLzis, CodeLengthsFollowThePlainMerge) {
  u32 state = 7;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (u32 round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const u32 symbols = round % 2 ? LZIS_DISTANCE_SYMBOLS : LZIS_LITERAL_SYMBOLS;
    // Few or many symbols used; counts from a narrow range (many ties), a
    // wide one, or doubling runs (deep trees).
    const u32 usedOneIn = 1 + next() % 8;
    const u32 kind = next() % 3;
    std::vector<u32> counts(symbols, 0);
    for (u32 s = 0; s < symbols; ++s) {
      if (next() % usedOneIn) continue;
      counts[s] = kind == 0 ? 1 + next() % 3 : kind == 1 ? 1 + next() % 100000 : 1u << (next() % 20);
    }
    std::vector<u8> lengths(symbols, 0xEE);
    LzisBuildCodeLengths(counts.data(), symbols, lengths.data());
    ASSERT_EQ(lengths, PlainCodeLengths(counts));
  }
}

TEST(CLzis, CanonicalCodes) {
  // Lengths 3,3,3,3,3,2,4,4 give 010 011 100 101 110 00 1110 1111.
  const u8 lengths[] = {3, 3, 3, 3, 3, 2, 4, 4};
  u32 codes[8];
  ASSERT_EQ(LzisAssignCodes(lengths, 8, codes), nullptr);
  const u32 want[] = {2, 3, 4, 5, 6, 0, 14, 15};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(codes[i], want[i]) << i;

  struct Case {
    const char* name;
    std::vector<u8> lengths;
    TErrorId want;
  };
  const Case cases[] = {
      {"no codes", {0, 0, 0}, nullptr},
      {"one 1-bit code", {1, 0, 0}, ERR_INVALIDFORMAT},
      {"too many", {1, 1, 1}, ERR_INVALIDFORMAT},
      {"gap", {1, 2, 0}, ERR_INVALIDFORMAT},
      {"full", {1, 2, 2}, nullptr},
      {"longer than 31", {1, 32, 32}, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 out[3];
    EXPECT_EQ(LzisAssignCodes(c.lengths.data(), 3, out), c.want);
  }
}

TEST(CLzis, EmptyBlock) {
  u8 target[16] = {};
  u32 length = 16;
  ASSERT_EQ(LzisCompress(target, 0, target, length, 5, 50, 4), nullptr);
  EXPECT_EQ(length, 0u);
  length = 16;
  ASSERT_EQ(LzisDecompress(target, 0, target, length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(CLzis, RepeatedByteTables) {
  const std::vector<u8> data(1000, 'q');
  const std::vector<u8> stream = Compress(data, 2);
  const TTables t = ReadTables(stream);
  // Codes for the byte, the length symbols used and the end symbol, nothing else.
  for (u32 s = 0; s < LZIS_LITERAL_SYMBOLS; ++s) {
    if (s == 'q' || s == LZIS_END_SYMBOL || s == 284) {
      EXPECT_GT(t.literal[s], 0u) << s;
    } else if (s < 256) {
      EXPECT_EQ(t.literal[s], 0u) << s;
    }
  }
  // Distance 1 only: symbol 0 and a 1-bit partner.
  EXPECT_EQ(t.distance[0], 1u);
  u32 used = 0;
  for (u32 s = 0; s < LZIS_DISTANCE_SYMBOLS; ++s) used += t.distance[s] ? 1 : 0;
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(t.distanceWidth, 0u);
  std::vector<u8> back;
  ASSERT_EQ(Decompress(stream, back, 1000), nullptr);
  EXPECT_EQ(back, data);
}

TEST(CLzis, BlockWithoutMatches) {
  const std::vector<u8> data = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  const std::vector<u8> stream = Compress(data, 3);
  const TTables t = ReadTables(stream);
  // The distance table: a 2-bit 0, then 60 zero lengths of 2 bits.
  EXPECT_EQ(t.distanceWidth, 0u);
  for (u32 s = 0; s < LZIS_DISTANCE_SYMBOLS; ++s) EXPECT_EQ(t.distance[s], 0u);
  // Nine used symbols (8 literals and the end): lengths of at most 4 bits, w = 1.
  EXPECT_EQ(t.literalWidth, 1u);
  EXPECT_EQ(t.bitsUsed, 2 + 286 * 3 + 2 + 60 * 2u);
  std::vector<u8> back;
  ASSERT_EQ(Decompress(stream, back, 8), nullptr);
  EXPECT_EQ(back, data);
}

TEST(CLzis, HandMadeStream) {
  // 'A' 1 bit (0), length symbol 256 2 bits (10), end 2 bits (11); distance
  // symbols 0 (0) and 2 (1). Tokens: 'A', length 3 at distance 1, end.
  const TBits tables = TBits().Table(0, 286, {{'A', 1}, {256, 2}, {285, 2}}).Table(0, 60, {{0, 1}, {2, 1}});
  TBits good = tables;
  good.Put(0, 1).Put(2, 2).Put(0, 1).Put(3, 2);
  std::vector<u8> out;
  ASSERT_EQ(Decompress(good.bytes, out, 16), nullptr);
  EXPECT_EQ(out, (std::vector<u8>{'A', 'A', 'A', 'A'}));
  ASSERT_EQ(Decompress(good.bytes, out, 4), nullptr);
  EXPECT_EQ(Decompress(good.bytes, out, 3), ERR_BUFFERTOOSMALL);

  struct Case {
    const char* name;
    std::vector<u8> stream;
    TErrorId want;
  };
  std::vector<u8> extraByte = good.bytes;
  extraByte.push_back(0);
  std::vector<u8> twoExtra = extraByte;
  twoExtra.push_back(0);
  const Case cases[] = {
      {"ends in the last byte", good.bytes, nullptr},
      // The end symbol ends mid-byte, so a further byte is a byte too many.
      {"one byte after the end", extraByte, ERR_INVALIDFORMAT},
      {"two bytes after the end", twoExtra, ERR_INVALIDFORMAT},
      {"cut inside the tokens", std::vector<u8>(good.bytes.begin(), good.bytes.end() - 1), ERR_INVALIDFORMAT},
      {"cut inside the tables", std::vector<u8>(good.bytes.begin(), good.bytes.begin() + 40), ERR_INVALIDFORMAT},
      {"match before the output", TBits(tables).Put(2, 2).Put(0, 1).Put(3, 2).bytes, ERR_INVALIDFORMAT},
      {"end symbol first", TBits(tables).Put(3, 2).bytes, ERR_INVALIDFORMAT},
      {"incomplete literal code",
       TBits().Table(0, 286, {{'A', 1}, {285, 2}}).Table(0, 60, {}).Put(0, 1).Put(2, 2).bytes, ERR_INVALIDFORMAT},
      {"over-full distance code",
       TBits().Table(0, 286, {{'A', 1}, {256, 2}, {285, 2}}).Table(0, 60, {{0, 1}, {2, 1}, {4, 1}}).Put(0, 1).bytes,
       ERR_INVALIDFORMAT},
      {"a match without distance codes",
       TBits().Table(0, 286, {{'A', 1}, {256, 2}, {285, 2}}).Table(0, 60, {}).Put(0, 1).Put(2, 2).Put(3, 2).bytes,
       ERR_INVALIDFORMAT},
      {"distance symbol 1",
       TBits(TBits().Table(0, 286, {{'A', 1}, {256, 2}, {285, 2}}).Table(0, 60, {{0, 1}, {1, 1}}))
           .Put(0, 1).Put(0, 1).Put(2, 2).Put(1, 1).Put(3, 2).bytes,
       ERR_INVALIDFORMAT},
      {"five bytes", std::vector<u8>(5, 0), ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompress(c.stream, out, 64), c.want);
  }
}

TEST(CLzis, EndOnAByteBoundaryMayHaveOneMoreByte) {
  // Tables of 696 bits, then 'A' (0), 'A' (0), end (11): 700 bits. With four
  // more literal bits the end lands on bit 704, a byte boundary.
  TBits bits = TBits().Table(0, 286, {{'A', 1}, {256, 2}, {285, 2}}).Table(0, 60, {});
  bits.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(3, 2);
  ASSERT_EQ(bits.count % 8, 0u);
  std::vector<u8> out;
  ASSERT_EQ(Decompress(bits.bytes, out, 16), nullptr);
  EXPECT_EQ(out.size(), 6u);
  bits.bytes.push_back(0);
  EXPECT_EQ(Decompress(bits.bytes, out, 16), nullptr);
  bits.bytes.push_back(0);
  EXPECT_EQ(Decompress(bits.bytes, out, 16), ERR_INVALIDFORMAT);
}

TEST(CLzis, RoundTripsEveryLevel) {
  const std::vector<u8> mixed = LzMixedData(200000);
  std::vector<size_t> sizes;
  for (u32 level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    for (u32 size : {1u, 2u, 3u, 4u, 5u, 6u, 259u, 40000u, 200000u}) {
      const std::vector<u8> data(mixed.begin(), mixed.begin() + size);
      const std::vector<u8> stream = Compress(data, level);
      std::vector<u8> back;
      ASSERT_EQ(Decompress(stream, back, size), nullptr) << size;
      EXPECT_EQ(back, data) << size;
      if (size == 200000) sizes.push_back(stream.size());
    }
  }
  // Longer searches and the lazy check find more.
  EXPECT_LT(sizes[1], sizes[0]);
  EXPECT_LE(sizes[2], sizes[1]);
  EXPECT_LT(sizes[0], 200000u * 3 / 4);
}

// The coded bytes of a fixed block at each level, pinned by length and an
// FNV-1a hash: files written earlier hold them, and any change of the match
// search (which candidates, in which order, where the walk stops) shows here
// even when the stream still decodes.
TEST(CLzis, LevelsCodeAFixedBlockToTheSameBytes) {
  struct Case {
    u32 level;
    size_t length;
    u64 hash;
  };
  const Case cases[] = {
      {1, 27877, 0x75c2e13cae008375ull},
      {2, 28339, 0x9850c99a26544da6ull},
      {3, 27415, 0xb891fba1f4f9c595ull},
  };
  const std::vector<u8> data = LzMixedData(70000, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const std::vector<u8> stream = Compress(data, c.level);
    u64 hash = 14695981039346656037ull;
    for (u8 b : stream) hash = (hash ^ b) * 1099511628211ull;
    EXPECT_EQ(stream.size(), c.length);
    EXPECT_EQ(hash, c.hash);
  }
}

// The stream does not depend on what the target held: a buffer of ones
// codes to the same bytes as a cleared one, and nothing past the stream changes.
// Nor on the caller's work memory (rings and chains alike): filled with ones
// at first, then holding what the calls before left in it.
TEST(CLzis, CodesTheSameIntoAnyBuffer) {
  const std::vector<u8> mixed = LzMixedData(40000, 3);
  u32 most = 0;
  for (u32 ringBits = 1; ringBits <= 8; ++ringBits) most = std::max(most, LzisWorkSize(40000, ringBits));
  std::vector<u32> work(most / 4 + 1, 0xFFFFFFFFu);
  for (u32 level = 1; level <= 3; ++level) {
    TLzisLevel p;
    ASSERT_TRUE(LzisGetLevel(level, p));
    for (u32 size : {40000u, 1u, 7u, 1000u}) {
      SCOPED_TRACE(testing::Message() << level << " " << size);
      const std::vector<u8> data(mixed.begin(), mixed.begin() + size);
      const std::vector<u8> expected = Compress(data, level);
      std::vector<u8> out(218 + data.size() * 4 / 3, 0xFF);
      u32 length = u32(out.size());
      ASSERT_EQ(LzisCompress(data.data(), size, out.data(), length, p.ringBits, p.goodLength, p.lazyLimit), nullptr);
      EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + length), expected);
      EXPECT_TRUE(std::all_of(out.begin() + length, out.end(), [](u8 b) { return b == 0xFF; }));
      ASSERT_LE(LzisWorkSize(size, p.ringBits), work.size() * 4);
      std::vector<u8> inWork(out.size());
      length = u32(inWork.size());
      ASSERT_EQ(LzisCompress(data.data(), size, inWork.data(), length, p.ringBits, p.goodLength, p.lazyLimit,
                             reinterpret_cast<u8*>(work.data())),
                nullptr);
      EXPECT_EQ(std::vector<u8>(inWork.begin(), inWork.begin() + length), expected);
    }
  }
}

TEST(CLzis, LongRunsAndFarMatches) {
  // Runs longer than 258 and a repeat 32768 bytes back, the window's edge.
  std::vector<u8> data(1000, 7);
  const std::vector<u8> noise = LzMixedData(40000, 5);
  data.insert(data.end(), noise.begin(), noise.end());
  const std::vector<u8> repeat(data.end() - 32768, data.end() - 32768 + 600);
  data.insert(data.end(), repeat.begin(), repeat.end());
  for (u32 level = 1; level <= 3; ++level) {
    std::vector<u8> back;
    ASSERT_EQ(Decompress(Compress(data, level), back, u32(data.size())), nullptr);
    EXPECT_EQ(back, data);
  }
}

TEST(CLzis, CompressRejectsBadCalls) {
  const std::vector<u8> data(100, 1);
  std::vector<u8> out(400);
  struct Case {
    const char* name;
    const u8* source;
    u8* target;
    u32 capacity, ringBits, good, lazy;
    TErrorId want;
  };
  const Case cases[] = {
      {"null source", nullptr, out.data(), 400, 5, 50, 4, ERR_BADPARAMS},
      {"null target", data.data(), nullptr, 400, 5, 50, 4, ERR_BADPARAMS},
      {"ring bits 0", data.data(), out.data(), 400, 0, 50, 4, ERR_BADPARAMS},
      {"ring bits 9", data.data(), out.data(), 400, 9, 50, 4, ERR_BADPARAMS},
      {"good below lazy", data.data(), out.data(), 400, 5, 3, 4, ERR_BADPARAMS},
      {"five bytes of room", data.data(), out.data(), 5, 5, 50, 4, ERR_BUFFERTOOSMALL},
      {"no room for the tables", data.data(), out.data(), 60, 5, 50, 4, ERR_BUFFERTOOSMALL},
      {"other parameters", data.data(), out.data(), 400, 2, 10, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 length = c.capacity;
    EXPECT_EQ(LzisCompress(c.source, 100, c.target, length, c.ringBits, c.good, c.lazy), c.want);
  }
  u32 length = 4;
  EXPECT_EQ(LzisDecompress(nullptr, 10, out.data(), length), ERR_BADPARAMS);
}

TEST(CLzis, SurvivesGarbageAndDamage) {
  // Damaged real streams and random bytes decode or fail cleanly.
  const std::vector<u8> data = LzMixedData(3000, 11);
  const std::vector<u8> stream = Compress(data, 2);
  u32 state = 5;
  for (int round = 0; round < 400; ++round) {
    std::vector<u8> damaged = stream;
    state = state * 1103515245u + 12345u;
    damaged[(state >> 8) % damaged.size()] ^= u8(1 + (state >> 20) % 255);
    if (round % 3 == 0) damaged.resize((state >> 4) % damaged.size());
    std::vector<u8> out;
    TErrorId err = Decompress(damaged, out, 3000);
    EXPECT_TRUE(err == nullptr || err == ERR_INVALIDFORMAT || err == ERR_BUFFERTOOSMALL);
  }
}

}  // namespace
