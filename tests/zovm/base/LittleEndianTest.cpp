#include "zovm/base/LittleEndian.h"

#include <gtest/gtest.h>

#include "zovm/base/SyncHash.h"

namespace {

// The readers every file format and saved field goes through: lowest byte
// first, the signed forms the same bits.
TEST(LittleEndian, ReadsLowestByteFirstAndSignedAsTheSameBits) {
  const u8 bytes[] = {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80};
  EXPECT_EQ(little_endian::GetU16(bytes), 0x1234u);
  EXPECT_EQ(little_endian::GetI16(bytes + 2), -2);
  EXPECT_EQ(little_endian::GetU16(bytes + 4), 0x8000u);
  EXPECT_EQ(little_endian::GetI16(bytes + 4), -32768);
  EXPECT_EQ(little_endian::GetU32(bytes), 0xFFFE1234u);
  EXPECT_EQ(little_endian::GetI32(bytes + 2), static_cast<i32>(0x8000FFFEu));
  u8 out[4] = {};
  little_endian::PutU32(out, 0xFFFE1234u);
  EXPECT_EQ(little_endian::GetU32(out), 0xFFFE1234u);
  little_endian::PutU16(out, 0xBEEF);
  EXPECT_EQ(out[0], 0xEF);
  EXPECT_EQ(out[1], 0xBE);
}

// Every synchronisation word folds the same way: rotate left by one, then
// mix in; several values fold in order.
TEST(SyncHashMix, RotatesThenMixesEachValueInOrder) {
  struct Case {
    u32 hash;
    u32 value;
    u32 want;
  };
  const Case cases[] = {
      {0, 0x501, 0x501},
      {0x501, 0x502, 0xF00},
      {0x80000000u, 0, 1},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MixSyncWord(c.hash, c.value), c.want) << c.hash << " " << c.value;
  EXPECT_EQ(MixSyncWords(7u, 1, -1, u16{0xFFFF}), MixSyncWord(MixSyncWord(MixSyncWord(7u, 1), 0xFFFFFFFFu), 0xFFFFu));
  EXPECT_EQ(MixSyncWords(7u), 7u);
}

}  // namespace
