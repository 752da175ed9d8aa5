/*
 * Exercises a file object laid over a caller's memory block of fixed size. Reads, writes, seeks
 * and range moves run against small blocks, and the tests then compare the error, the position and
 * the bytes. Two rules run through them: a transfer without a count pointer is all or nothing,
 * while one with it is cut to what is left. Seek accepts only positions of existing bytes, so the
 * position equal to the size is reached by transferring data.
 */
#include "zovm/file/CBufFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CBufFile, ReadsAndWritesInsideTheBlock) {
  char block[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  CBufFile file(block, sizeof block);
  EXPECT_EQ(file.GetClassId(), CBufFile::CLASS_ID);
  EXPECT_EQ(file.openFlag, 0u);
  ASSERT_EQ(file.Seek(8, SEEK_FROM_START), nullptr);
  char out[4] = {};
  // Without a count the whole length must fit.
  EXPECT_EQ(file.Read(out, 4, nullptr), ERR_READFAIL);
  // The refused read must not move the position, or the counted read below would not find the last
  // two bytes.
  EXPECT_EQ(file.GetPosition(), 8u);
  // A value no read here can return, so the 2 below must have been stored by the call.
  u32 done = 99;
  EXPECT_EQ(file.Read(out, 4, &done), nullptr);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(std::string(out, 2), "89");
  EXPECT_EQ(file.Read(out, 4, &done), nullptr);
  EXPECT_EQ(done, 0u);

  // Three bytes remain from 7, so the four-byte write fails whole without a count and stores "abc"
  // with one.
  ASSERT_EQ(file.Seek(7, SEEK_FROM_START), nullptr);
  EXPECT_EQ(file.Write("abcd", 4, nullptr), ERR_WRITEFAIL);
  EXPECT_EQ(file.Write("abcd", 4, &done), nullptr);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(block, 10), "0123456abc");
  EXPECT_EQ(file.GetSize(), 10u);
  EXPECT_EQ(file.Truncate(), ERR_TRUNCFAIL);
  EXPECT_EQ(file.Flush(), nullptr);
  EXPECT_EQ(file.GetProperty(1, nullptr, 0), ERR_UNKNOWNPID);
}

TEST(CBufFile, SeekRules) {
  struct Case {
    const char* name;
    u32 start;
    i32 offset;
    u16 origin;
    TErrorId want;
    u32 position;
  };
  // From the end, the target is size - 1 - offset: offset 9 gives 10 - 1 - 9 = 0, and offset 10
  // would fall before the block. An unknown origin reports success and leaves the position alone.
  const Case cases[] = {
      {"start", 0, 9, SEEK_FROM_START, nullptr, 9},
      {"start at the size", 3, 10, SEEK_FROM_START, ERR_SEEKFAIL, 3},
      {"start negative", 3, -1, SEEK_FROM_START, ERR_SEEKFAIL, 3},
      {"end counts back from the last byte", 0, 0, SEEK_FROM_END, nullptr, 9},
      {"end, offset 9", 0, 9, SEEK_FROM_END, nullptr, 0},
      {"end, offset 10", 4, 10, SEEK_FROM_END, ERR_SEEKFAIL, 4},
      {"current forward", 2, 3, SEEK_FROM_CURRENT, nullptr, 5},
      {"current forward to the size", 2, 8, SEEK_FROM_CURRENT, ERR_SEEKFAIL, 2},
      {"current back", 5, -5, SEEK_FROM_CURRENT, nullptr, 0},
      {"current back before 0", 5, -6, SEEK_FROM_CURRENT, ERR_SEEKFAIL, 5},
      {"other origin", 5, 1, 7, nullptr, 5},
  };
  char block[10] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBufFile file(block, sizeof block);
    ASSERT_EQ(file.Seek(static_cast<i32>(c.start), SEEK_FROM_START), nullptr);
    EXPECT_EQ(file.Seek(c.offset, c.origin), c.want);
    EXPECT_EQ(file.GetPosition(), c.position);
  }
  // At the end of the data, a zero or backward move is still allowed.
  CBufFile file(block, sizeof block);
  // Seek refuses position 10, so a counted read of all ten bytes gets there.
  u32 done = 0;
  ASSERT_EQ(file.Read(block, 10, &done), nullptr);
  EXPECT_EQ(file.Seek(0, SEEK_FROM_CURRENT), nullptr);
  EXPECT_EQ(file.Seek(-1, SEEK_FROM_CURRENT), nullptr);
  EXPECT_EQ(file.GetPosition(), 9u);
  // With size 0 even offset 0 is already at the size, so no start position is valid.
  CBufFile empty(nullptr, 0);
  EXPECT_EQ(empty.Seek(0, SEEK_FROM_START), ERR_SEEKFAIL);
}

TEST(CBufFile, MoveRange) {
  struct Case {
    const char* name;
    u32 target, source, length;
    TErrorId want;
    const char* after;
  };
  // The ranges overlap, so copy direction matters: moving "01234" from 0 to 2 byte by byte from
  // the front would give "0101010789". In the last row 1 + 0xFFFFFFFF wraps to 0 in 32 bits, which
  // a plain end check would accept. Refused moves leave the block unchanged.
  const Case cases[] = {
      {"overlapping forward", 2, 0, 5, nullptr, "0101234789"},
      {"overlapping backward", 0, 3, 5, nullptr, "3456756789"},
      {"source past the end", 0, 6, 5, ERR_READFAIL, "0123456789"},
      {"target past the end", 6, 0, 5, ERR_READFAIL, "0123456789"},
      {"length that wraps", 1, 0, 0xFFFFFFFF, ERR_READFAIL, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The eleventh byte is the terminator EXPECT_STREQ needs; the file is given only ten.
    char block[11] = "0123456789";
    CBufFile file(block, 10);
    EXPECT_EQ(file.MoveRange(c.target, c.source, c.length, 0, nullptr), c.want);
    EXPECT_STREQ(block, c.after);
  }
}

// Network records are decoded through this file: no length or offset, however
// large, may wrap a bound and reach outside the block.
TEST(CBufFile, BoundsNeverWrap) {
  struct Case {
    const char* name;
    u32 start;
    u32 length;
    bool counted;
    TErrorId want;
    // Compared only in counted rows, since the others pass no pointer.
    u32 done;
    u32 position;
  };
  // A check of start + length in 32 bits would pass some of these: 9 + 0xFFFFFFF8 wraps to 1,
  // which is below 10. Comparing the length with the bytes left cannot wrap.
  const Case cases[] = {
      {"whole block", 0, 10, false, nullptr, 10, 10},
      {"one past the end", 0, 11, false, ERR_READFAIL, 0, 0},
      {"largest length", 3, 0xFFFFFFFFu, false, ERR_READFAIL, 0, 3},
      {"largest length, counted", 3, 0xFFFFFFFFu, true, nullptr, 7, 10},
      {"length that wraps past zero", 9, 0xFFFFFFF8u, false, ERR_READFAIL, 0, 9},
      {"at the end, counted", 10, 1, true, nullptr, 0, 10},
      {"at the end, uncounted", 10, 1, false, ERR_READFAIL, 0, 10},
      {"nothing at the end", 10, 0, false, nullptr, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char block[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    char guard[16] = {};
    CBufFile file(block, sizeof block);
    // Seek would refuse 10, so these rows read their way to the end.
    if (c.start == 10) {
      u32 skipped = 0;
      ASSERT_EQ(file.Read(guard, 10, &skipped), nullptr);
    } else {
      ASSERT_EQ(file.Seek(static_cast<i32>(c.start), SEEK_FROM_START), nullptr);
    }
    std::string out(16, '.');
    u32 done = 0;
    // Any length is safe to ask for: a counted read copies at most what is
    // left (never more than 10 bytes here), a refused one nothing.
    EXPECT_EQ(file.Read(out.data(), c.length, c.counted ? &done : nullptr), c.want);
    if (c.counted) {
      EXPECT_EQ(done, c.done);
    }
    if (c.want) {
      EXPECT_EQ(out, std::string(16, '.'));
    }
    EXPECT_EQ(file.GetPosition(), c.position);
    // Writes follow the same bounds.
    CBufFile writer(block, sizeof block);
    // Seek cannot reach 10, so those rows write from the last byte instead.
    ASSERT_EQ(writer.Seek(static_cast<i32>(c.start < 10 ? c.start : 9), SEEK_FROM_START), nullptr);
    // The source holds 16 bytes, so the refusal has to come before any copying.
    EXPECT_EQ(writer.Write(guard, 0xFFFFFFFFu, nullptr), ERR_WRITEFAIL);
  }
  // Seeks with the extreme offsets.
  char block[10] = {};
  CBufFile file(block, sizeof block);
  ASSERT_EQ(file.Seek(5, SEEK_FROM_START), nullptr);
  // 5 + 0x7FFFFFFF does not fit in a signed 32-bit value; it must count as past the end, not as
  // negative.
  EXPECT_EQ(file.Seek(0x7FFFFFFF, SEEK_FROM_CURRENT), ERR_SEEKFAIL);
  EXPECT_EQ(file.Seek(-0x7FFFFFFF - 1, SEEK_FROM_CURRENT), ERR_SEEKFAIL);
  // Subtracting the smallest offset from the last byte lands far past the end.
  EXPECT_EQ(file.Seek(-0x7FFFFFFF - 1, SEEK_FROM_END), ERR_SEEKFAIL);
  EXPECT_EQ(file.Seek(0x7FFFFFFF, SEEK_FROM_END), ERR_SEEKFAIL);
  EXPECT_EQ(file.GetPosition(), 5u);
  // ReadAt at or past the end is refused by its seek.
  char out[4];
  EXPECT_EQ(file.ReadAt(out, 0xFFFFFFF0u, 4, nullptr), ERR_SEEKFAIL);
}
