/*
 * Writes block-compressed files through the wrappers onto memory files, then checks the stored
 * bytes and what a fresh wrapper reads back. The stored form is a 14-byte header, a table with one
 * 32-bit offset per block, and the blocks behind it; the helpers decode it without the classes
 * under test. A wrapper holds changed data until a flush, a move to another block or its
 * destructor, so tests flush or end an inner scope before they judge a finished file. The later
 * tests install the open hook and use real files in a temporary folder.
 */
#include "zovm/file/CCompressedFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/FileTestSupport.h"
#include "tests/zovm/file/LzTestData.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CLzis.h"
#include "zovm/file/CLzss.h"

namespace {

// A growable memory file that can also be cut, with switches for failing moves.
class TCutMemFile : public TMemFile {
 public:
  using TMemFile::TMemFile;
  // Reads past the end, as a disk file does, find nothing.
  TErrorId Read(void* buffer, u32 length, u32* done) override {
    // A position equal to the size is left to the base class. Beyond it, asking for zero bytes
    // still succeeds, and the count is set to 0 either way.
    if (position > bytes.size()) {
      if (done) *done = 0;
      return length ? ERR_EOF : nullptr;
    }
    return TMemFile::Read(buffer, length, done);
  }
  TErrorId Truncate() override {
    bytes.resize(position);
    return nullptr;
  }
  TErrorId MoveRange(u32 target, u32 source, u32 length, u32 chunkSize, void* buffer) override {
    if (failMoves) return ERR_WRITEFAIL;
    ++moves;
    return CFile::MoveRange(target, source, length, chunkSize, buffer);
  }
  bool failMoves = false;
  int moves = 0;
};

std::string Str(const std::vector<u8>& v) { return std::string(v.begin(), v.end()); }

// The cast to u8 comes first because char may be signed: the byte A4 would otherwise widen to
// FFFFFFA4 and spoil the higher bytes.
u32 U32At(const std::string& bytes, u32 at) {
  return u32(u8(bytes[at])) | u32(u8(bytes[at + 1])) << 8 | u32(u8(bytes[at + 2])) << 16 |
         u32(u8(bytes[at + 3])) << 24;
}

std::string LE32(u32 v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The whole stream of an opened compressed file.
std::string ReadAll(CFile& file) {
  // With no count pointer a short read is an error, so a size that promises too much does not pass
  // unnoticed.
  std::string out(file.GetSize(), '\0');
  EXPECT_EQ(file.Seek(0, SEEK_FROM_START), nullptr);
  EXPECT_EQ(file.Read(out.data(), u32(out.size()), nullptr), nullptr);
  return out;
}

// The stored form is consistent: data right behind the table, blocks in order,
// the last ending at the end of the file.
void ExpectTidy(const std::string& stored) {
  // The smallest stored file is the header plus one table entry. A failed ASSERT leaves this
  // helper, not the calling test.
  ASSERT_GE(stored.size(), 18u);
  const u32 size = U32At(stored, 4);
  const u32 blockSize = U32At(stored, 8);
  // Rounds up without adding blockSize to size, which could overflow: 1510 bytes in blocks of 1000
  // give 1509 / 1000 + 1 = 2. An empty stream still has one block, and size - 1 would wrap for it.
  const u32 count = size == 0 ? 1 : (size - 1) / blockSize + 1;
  EXPECT_EQ(U32At(stored, 14), 14 + 4 * count);
  for (u32 i = 1; i < count; ++i) EXPECT_LE(U32At(stored, 14 + 4 * (i - 1)), U32At(stored, 14 + 4 * i));
  EXPECT_LE(U32At(stored, 14 + 4 * (count - 1)), stored.size());
}

TEST(CCompressedFile, EmptyFileAfterFlush) {
  TCutMemFile mem("old contents are cut");
  {
    // The constructor with a block size begins a new file and empties the one beneath. Without a
    // block size, as further down, it opens what is there and takes the settings from the header.
    CLzisFile file(&mem, 0x20000, 1024, 2);
    ASSERT_EQ(file.openFlag, 1u);
    EXPECT_EQ(mem.bytes, "");  // nothing written before the first flush
    EXPECT_EQ(file.GetSize(), 0u);
    ASSERT_EQ(file.Flush(), nullptr);
  }
  // The pair in braces is two characters, the coder parameter and a zero byte, not a repeat count.
  // The single table entry is 14 + 4 = 18, which is also the end of the file.
  const std::string want = "LZIS" + LE32(0) + LE32(0x20000) + std::string{2, 0} + LE32(18);
  EXPECT_EQ(mem.bytes, want);

  CLzisFile again(&mem);
  ASSERT_EQ(again.openFlag, 1u);
  EXPECT_EQ(again.GetSize(), 0u);
  char c;
  // Preset so that the 0 below must have been stored by the read. At the end of the stream a
  // caller that passes a count gets success and 0; one that passes none gets ERR_EOF.
  u32 done = 7;
  EXPECT_EQ(again.Read(&c, 1, &done), nullptr);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(again.Read(&c, 1, nullptr), ERR_EOF);
}

TEST(CCompressedFile, GoldenLzssFile) {
  // Block 0 (eight 'A') codes into 3 bytes; block 1 ("xyz") would need 4, so it
  // is stored raw with its exact length.
  TCutMemFile mem;
  {
    CLzssFile file(&mem, 8, 0, 0xA4);
    ASSERT_EQ(file.Write("AAAAAAAAxyz", 11, nullptr), nullptr);
  }
  // Two table entries put the data at 14 + 2 * 4 = 22, and block 1 follows 3 bytes later at 25. No
  // Flush was called: the destructor at the end of the scope wrote the rest.
  const std::string want = "LZSS" + LE32(11) + LE32(8) + std::string{char(0xA4), 0} + LE32(22) + LE32(25) +
                           std::string{char(0xA0), char(0xBF), char(0xF5)} + "xyz";
  EXPECT_EQ(mem.bytes, want);
  CLzssFile again(&mem);
  EXPECT_EQ(ReadAll(again), "AAAAAAAAxyz");
}

TEST(CCompressedFile, RoundTripsEveryLevel) {
  const std::vector<u8> data = LzMixedData(300000, 3);
  struct Case {
    const char* name;
    u32 magic;
    u8 parameter;
    u32 blockSize;
  };
  const Case cases[] = {
      {"lzis 1", COMPRESSED_MAGIC_LZIS, 1, 0x20000}, {"lzis 2", COMPRESSED_MAGIC_LZIS, 2, 0x20000},
      {"lzis 3", COMPRESSED_MAGIC_LZIS, 3, 0x20000}, {"lzis 2 small blocks", COMPRESSED_MAGIC_LZIS, 2, 1000},
      {"lzss A4", COMPRESSED_MAGIC_LZSS, 0xA4, 0x8000}, {"lzss B2", COMPRESSED_MAGIC_LZSS, 0xB2, 0x8000},
      {"lzss C5", COMPRESSED_MAGIC_LZSS, 0xC5, 0x20000}, {"lzss C4 one-byte blocks", COMPRESSED_MAGIC_LZSS, 0xC4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One-byte blocks cost four table bytes for each data byte, so 3000 bytes already need a table
    // of 12000. This is also why the size check below leaves them out.
    const u32 size = c.blockSize == 1 ? 3000 : u32(data.size());
    TCutMemFile mem;
    {
      std::unique_ptr<CCompressedFile> file;
      if (c.magic == COMPRESSED_MAGIC_LZIS) {
        file = std::make_unique<CLzisFile>(&mem, c.blockSize, 0, c.parameter);
      } else {
        file = std::make_unique<CLzssFile>(&mem, c.blockSize, 0, c.parameter);
      }
      // Uneven pieces, so writes start and end inside blocks.
      for (u32 at = 0, step = 1; at < size; at += step, step = step * 3 + 7) {
        // The steps grow 1, 10, 37, 118, 361, 1090, and the last piece is cut to what is left: of
        // 3000 bytes 1617 are written by then, and the next step of 3277 becomes 1383.
        const u32 n = size - at < step ? size - at : step;
        u32 done = 0;
        ASSERT_EQ(file->Write(data.data() + at, n, &done), nullptr);
        EXPECT_EQ(done, n);
      }
      ASSERT_EQ(file->Flush(), nullptr);
    }
    ExpectTidy(mem.bytes);
    if (c.blockSize > 1) {
      EXPECT_LT(mem.bytes.size(), size * 3 / 4);
    }
    std::unique_ptr<CCompressedFile> file;
    if (c.magic == COMPRESSED_MAGIC_LZIS) {
      file = std::make_unique<CLzisFile>(&mem);
    } else {
      file = std::make_unique<CLzssFile>(&mem);
    }
    ASSERT_EQ(file->openFlag, 1u);
    EXPECT_EQ(file->GetCoderParameter(), c.parameter);
    EXPECT_EQ(ReadAll(*file), Str(std::vector<u8>(data.begin(), data.begin() + size)));
  }
}

TEST(CCompressedFile, WriteBeyondTheEnd) {
  TCutMemFile mem;
  CLzisFile file(&mem, 1000, 0, 2);
  // Block 0 gets no data of its own: the write at 1500 has to supply its 1000 zeros and the first
  // 500 of block 1.
  ASSERT_EQ(file.Seek(1500, SEEK_FROM_START), nullptr);
  ASSERT_EQ(file.Write("0123456789", 10, nullptr), nullptr);
  EXPECT_EQ(file.GetSize(), 1510u);
  EXPECT_EQ(file.GetBlockCount(), 2u);
  EXPECT_EQ(ReadAll(file), std::string(1500, '\0') + "0123456789");
  ASSERT_EQ(file.Flush(), nullptr);
  CLzisFile again(&mem);
  EXPECT_EQ(ReadAll(again), std::string(1500, '\0') + "0123456789");
}

TEST(CCompressedFile, RewriteThatCompressesWorseMovesLaterBlocks) {
  const std::vector<u8> noise = LzMixedData(4096, 17);
  TCutMemFile mem;
  std::string expect(4 * 4096, 'z');
  {
    CLzisFile file(&mem, 4096, 0, 2);
    ASSERT_EQ(file.Write(expect.data(), u32(expect.size()), nullptr), nullptr);
  }
  const size_t before = mem.bytes.size();
  const u32 block1Before = U32At(mem.bytes, 18);
  {
    CLzisFile file(&mem);
    ASSERT_EQ(file.openFlag, 1u);
    // Overwrite block 0 with noise, then move on so that it is written back.
    ASSERT_EQ(file.Write(noise.data(), 4096, nullptr), nullptr);
    // The write ended at 4096, so this read needs block 1, and block 0 must be stored first. The
    // noise takes more room than the run of 'z' did, so blocks move before any flush.
    char c;
    ASSERT_EQ(file.Read(&c, 1, nullptr), nullptr);
    EXPECT_GT(mem.moves, 0);
    ASSERT_EQ(file.Flush(), nullptr);
  }
  expect.replace(0, 4096, Str(noise));
  EXPECT_GT(mem.bytes.size(), before);
  EXPECT_GT(U32At(mem.bytes, 18), block1Before);
  ExpectTidy(mem.bytes);
  CLzisFile again(&mem);
  EXPECT_EQ(ReadAll(again), expect);
  // And back: a better-compressing rewrite moves them towards the table and cuts the file.
  {
    CLzisFile file(&mem);
    ASSERT_EQ(file.Write(std::string(4096, 'z').data(), 4096, nullptr), nullptr);
  }
  // The same contents and parameter code to the same bytes, so the old size must return exactly; a
  // surplus would mean a gap or a tail was left.
  EXPECT_EQ(mem.bytes.size(), before);
  ExpectTidy(mem.bytes);
}

TEST(CCompressedFile, TruncateDropsTrailingBlocks) {
  const std::vector<u8> data = LzMixedData(10000, 23);
  TCutMemFile mem;
  {
    CLzssFile file(&mem, 1024, 0, 0xB4);
    ASSERT_EQ(file.Write(data.data(), 10000, nullptr), nullptr);
  }
  const size_t full = mem.bytes.size();
  {
    CLzssFile file(&mem);
    // Position 2500 lies 452 bytes into block 2, so three of the ten blocks stay and seven are
    // dropped.
    ASSERT_EQ(file.Seek(2500, SEEK_FROM_START), nullptr);
    ASSERT_EQ(file.Truncate(), nullptr);
    EXPECT_EQ(file.GetSize(), 2500u);
    EXPECT_EQ(file.GetBlockCount(), 3u);
    EXPECT_LT(mem.bytes.size(), full / 2);  // the dropped blocks left at once
    // Growing again shows zeros, not the cut bytes.
    ASSERT_EQ(file.Seek(3000, SEEK_FROM_START), nullptr);
    // Offset 3000 is still in block 2, which held data up to there before the cut. The block's
    // tail must therefore be cleared, or the 500 bytes in between would show it.
    ASSERT_EQ(file.Write("!", 1, nullptr), nullptr);
  }
  ExpectTidy(mem.bytes);
  CLzssFile again(&mem);
  EXPECT_EQ(ReadAll(again), Str(std::vector<u8>(data.begin(), data.begin() + 2500)) + std::string(500, '\0') + "!");
}

TEST(CCompressedFile, RandomEditsMatchAModel) {
  // Writes, reads, seeks and truncations at random against a plain buffer,
  // reopening the file now and then.
  const std::vector<u8> source = LzMixedData(20000, 29);
  TCutMemFile mem;
  std::string model;
  u32 state = 41;
  // The fixed start value makes each run take the same steps, so the traced step number finds a
  // failure again. The lowest 8 bits are dropped because they repeat with short periods in such a
  // generator.
  auto next = [&state](u32 n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  auto file = std::make_unique<CLzisFile>(&mem, 300, 0, 1);
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const u32 op = next(10);
    const u32 at = next(u32(model.size()) + 400);
    if (op < 5) {
      const u32 n = 1 + next(900);
      const u32 from = next(u32(source.size()) - n);
      ASSERT_EQ(file->Seek(i32(at), SEEK_FROM_START), nullptr);
      ASSERT_EQ(file->Write(source.data() + from, n, nullptr), nullptr);
      if (model.size() < at + n) model.resize(at + n, '\0');
      model.replace(at, n, reinterpret_cast<const char*>(source.data() + from), n);
    } else if (op < 8) {
      const u32 n = next(700);
      std::string got(n, '?');
      u32 done = 0;
      ASSERT_EQ(file->Seek(i32(at), SEEK_FROM_START), nullptr);
      TErrorId err = file->Read(got.data(), n, &done);
      // Starting past the end is an error even when a count is passed, unlike starting exactly at
      // the end. Comparing with substr also checks done, since substr stops at the model's end.
      if (at > model.size()) {
        EXPECT_EQ(err, ERR_EOF);
      } else {
        ASSERT_EQ(err, nullptr);
        EXPECT_EQ(got.substr(0, done), model.substr(at, n));
      }
    } else if (op == 8) {
      const u32 to = next(u32(model.size()) + 1);
      ASSERT_EQ(file->Seek(i32(to), SEEK_FROM_START), nullptr);
      ASSERT_EQ(file->Truncate(), nullptr);
      model.resize(to);
    } else {
      // Reset first: assigning the new object directly would open the file before the old wrapper
      // had written back its changes.
      file.reset();
      ExpectTidy(mem.bytes);
      file = std::make_unique<CLzisFile>(&mem);
      ASSERT_EQ(file->openFlag, 1u);
    }
    ASSERT_EQ(file->GetSize(), model.size());
  }
  EXPECT_EQ(ReadAll(*file), model);
}

TEST(CCompressedFile, SeekRules) {
  TCutMemFile mem;
  CLzisFile file(&mem, 16, 0, 1);
  ASSERT_EQ(file.Write("0123456789", 10, nullptr), nullptr);
  struct Case {
    i32 offset;
    u16 origin;
    u32 want;
  };
  // The cases build on each other, starting from ten bytes: 4, then 4 + 3 = 7, then 7 - 20 held at
  // 0, 10 - 2 = 8 and 10 + 100 = 110. The unknown origin 9 reports success and leaves the position
  // alone.
  const Case cases[] = {{4, SEEK_FROM_START, 4}, {3, SEEK_FROM_CURRENT, 7},   {-20, SEEK_FROM_CURRENT, 0},
                        {-2, SEEK_FROM_END, 8},  {100, SEEK_FROM_END, 110}, {5, 9, 110}};
  for (const Case& c : cases) {
    EXPECT_EQ(file.Seek(c.offset, c.origin), nullptr);
    EXPECT_EQ(file.GetPosition(), c.want);
  }
  char buffer[4];
  u32 done = 9;
  EXPECT_EQ(file.Read(buffer, 4, &done), ERR_EOF);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(file.Seek(8, SEEK_FROM_START), nullptr);
  EXPECT_EQ(file.Read(buffer, 4, nullptr), ERR_EOF);
  ASSERT_EQ(file.Seek(8, SEEK_FROM_START), nullptr);
  EXPECT_EQ(file.Read(buffer, 4, &done), nullptr);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
}

// A valid LZSS file of two 8-byte blocks, to break in the tests below.
std::string TwoBlockFile() {
  TCutMemFile mem;
  {
    CLzssFile file(&mem, 8, 0, 0xA4);
    // EXPECT is used because ASSERT needs a function that returns void. The scope must end before
    // the bytes are copied out.
    EXPECT_EQ(file.Write("AAAAAAAAxyzxyzxy", 16, nullptr), nullptr);
  }
  return mem.bytes;
}

TEST(CCompressedFile, RejectsBrokenHeaders) {
  const std::string good = TwoBlockFile();
  auto with = [&good](u32 at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    TErrorId want;
  };
  // The good file has its table at bytes 14 to 21 and its blocks at 22 and 25, so 17 points into
  // the table and 21 puts block 1 before block 0. The size FFFFFFF0 in blocks of 8 would need over
  // 500 million table entries. "LZIS" is a valid magic, but for the other coder.
  const Case cases[] = {
      {"short header", good.substr(0, 13), ERR_EOF},
      {"other magic", with(0, "LZIS"), ERR_BADFILEFORMAT},
      {"block size 0", with(8, LE32(0)), ERR_INVALIDFORMAT},
      {"huge block size", with(8, LE32(0x40000000)), ERR_INVALIDFORMAT},
      {"table past the file", with(4, LE32(0xFFFFFFF0)), ERR_INVALIDFORMAT},
      {"block inside the table", with(14, LE32(17)), ERR_INVALIDFORMAT},
      {"blocks out of order", with(18, LE32(21)), ERR_INVALIDFORMAT},
      {"block past the end", with(18, LE32(1000)), ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCutMemFile mem(c.bytes);
    CLzssFile file(&mem);
    EXPECT_EQ(file.openFlag, 0u);
    EXPECT_EQ(file.GetOpenError(), c.want);
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4, nullptr), c.want);
    EXPECT_EQ(file.Write("x", 1, nullptr), c.want);
    EXPECT_EQ(file.GetSize(), 0u);
  }
}

TEST(CCompressedFile, RejectsBrokenBlocks) {
  const std::string good = TwoBlockFile();
  ASSERT_EQ(U32At(good, 14), 22u);
  const u32 block1 = U32At(good, 18);
  struct Case {
    const char* name;
    std::string bytes;
    TErrorId want;
  };
  std::string corrupt = good;
  corrupt[22] = char(0x7F);  // block 0 starts with a match before any output
  // The last block runs to the end of the file, so ten extra bytes make it longer than 8 whatever
  // it held.
  std::string longRaw = good + "0123456789";  // the last block stored longer than a block
  const Case cases[] = {
      {"corrupt stream", corrupt, ERR_INVALIDFORMAT},
      {"stored longer than a block", longRaw, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCutMemFile mem(c.bytes);
    CLzssFile file(&mem);
    // The header is in order, so opening succeeds and the fault shows when its block is loaded.
    // Sixteen bytes span both blocks.
    ASSERT_EQ(file.openFlag, 1u);
    char buffer[16];
    EXPECT_EQ(file.Read(buffer, 16, nullptr), c.want);
  }
  // A stored length above the block size rejects only its own block.
  TCutMemFile mem(longRaw);
  CLzssFile file(&mem);
  char buffer[8];
  ASSERT_EQ(file.Read(buffer, 8, nullptr), nullptr);
  EXPECT_EQ(std::string(buffer, 8), "AAAAAAAA");
  EXPECT_EQ(block1, 25u);
}

TEST(CCompressedFile, PassesErrorsOn) {
  // A level the coder does not know: the write-back fails and the block stays dirty.
  TCutMemFile mem;
  {
    CLzisFile file(&mem, 64, 0, 4);
    ASSERT_EQ(file.Write("abc", 3, nullptr), nullptr);
    EXPECT_EQ(file.Flush(), ERR_BADPARAMS);
    EXPECT_EQ(file.Flush(), ERR_BADPARAMS);
  }
  // Failing writes and moves of the underlying file reach the caller.
  TCutMemFile failing;
  {
    CLzisFile file(&failing, 64, 0, 2);
    ASSERT_EQ(file.Write("abc", 3, nullptr), nullptr);
    failing.failWrites = true;
    EXPECT_EQ(file.Flush(), ERR_WRITEFAIL);
    failing.failWrites = false;
  }
  const std::vector<u8> data = LzMixedData(1000, 2);
  TCutMemFile moving;
  {
    // Ten blocks need a table of 40 bytes and twenty need 80, so the second batch has to push the
    // stored blocks 40 bytes back.
    CLzisFile file(&moving, 100, 0, 2);
    ASSERT_EQ(file.Write(data.data(), 1000, nullptr), nullptr);
    ASSERT_EQ(file.Flush(), nullptr);
    // Growing the table needs the blocks moved behind it at the next flush.
    ASSERT_EQ(file.Write(data.data(), 1000, nullptr), nullptr);
    moving.failMoves = true;
    EXPECT_EQ(file.Flush(), ERR_WRITEFAIL);
    moving.failMoves = false;
    EXPECT_EQ(file.Flush(), nullptr);
  }
  ExpectTidy(moving.bytes);
  CLzisFile again(&moving);
  EXPECT_EQ(ReadAll(again), Str(data) + Str(data));
}

class CompressedFileHook : public MountTableTest {
 protected:
  // The hook replaces an entry of the shared FileApi, so it goes in after the base set-up and
  // comes out before the base tear-down. Left in place, it would act on later tests.
  void SetUp() override {
    MountTableTest::SetUp();
    InstallCompressedFileHook();
  }
  void TearDown() override {
    RemoveCompressedFileHook();
    MountTableTest::TearDown();
  }

  // The wrapper takes over the disk file with the move, so both are gone on return and the path
  // can be opened again.
  void WriteLzis(const std::string& path, const std::string& text) {
    TErrorId err = nullptr;
    TFilePtr raw(FileOpen(path.c_str(), FILE_MODE_CREATE_ALWAYS, &err));
    ASSERT_NE(raw, nullptr) << err;
    CLzisFile file(std::move(raw), 0x20000, 1024, 2);
    ASSERT_EQ(file.Write(text.data(), u32(text.size()), nullptr), nullptr);
    ASSERT_EQ(file.Flush(), nullptr);
  }

  TempDir dir;
};

TEST_F(CompressedFileHook, OpensCompressedFilesPlain) {
  const std::string text = Str(LzMixedData(300000, 8));
  WriteLzis(dir / "data.bin", text);
  TErrorId err = nullptr;
  char* all = FileReadAll((dir / "data.bin").c_str(), &err);
  ASSERT_NE(all, nullptr) << err;
  // The explicit length is needed because the data may hold zero bytes. The buffer belongs to the
  // default pool and is freed there.
  EXPECT_EQ(std::string(all, text.size()), text);
  EXPECT_EQ(all[text.size()], '\0');
  GetDefaultPtrPool()->Free(all);

  TFilePtr file(FileOpen((dir / "data.bin").c_str(), FILE_MODE_READ_SHARED, &err));
  ASSERT_NE(file, nullptr);
  EXPECT_NE(ObjectCast<CLzisFile>(file.get()), nullptr);
  EXPECT_EQ(file->GetSize(), text.size());
  // Without the read bit the stored bytes come back as they are. (The reader
  // above does not share writing: it goes first.)
  file.reset();
  file = FileOpen((dir / "data.bin").c_str(), FILE_WRITE, &err);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ObjectCast<CCompressedFile>(file.get()), nullptr);
  EXPECT_LT(file->GetSize(), text.size());
}

TEST_F(CompressedFileHook, LeavesOtherFilesAlone) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // "LZI" is shorter than a magic, so looking for one meets the end of the file; that must not
  // fail the open. The position check shows that the look left no trace.
  const Case cases[] = {
      {"plain", "plain text"}, {"three bytes", "LZI"}, {"empty", ""}, {"other magic", "LZXX and more"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("f", c.bytes);
    TErrorId err = nullptr;
    TFilePtr file(FileOpen((dir / "f").c_str(), FILE_MODE_READ_SHARED, &err));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ObjectCast<CCompressedFile>(file.get()), nullptr);
    EXPECT_EQ(file->GetPosition(), 0u);
    std::string got(c.bytes.size(), '\0');
    EXPECT_EQ(file->Read(got.data(), u32(got.size()), nullptr), nullptr);
    EXPECT_EQ(got, c.bytes);
  }
  TErrorId err = nullptr;
  EXPECT_EQ(FileOpen((dir / "missing").c_str(), FILE_MODE_READ_SHARED, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
}

TEST_F(CompressedFileHook, BrokenCompressedFileFailsOnRead) {
  // "LZSS" and a header that does not fit the file: the wrapper comes back
  // unopened, and its reads fail instead of answering garbage.
  dir.Write("bad", "LZSS" + LE32(100000) + LE32(16) + std::string{char(0xA4), 0});
  // The header claims 100000 bytes in blocks of 16, which takes 6250 table entries or 25000 bytes,
  // while the file has 14.
  TErrorId err = nullptr;
  TFilePtr file(FileOpen((dir / "bad").c_str(), FILE_MODE_READ_SHARED, &err));
  ASSERT_NE(file, nullptr);
  CLzssFile* lzss = ObjectCast<CLzssFile>(file.get());
  ASSERT_NE(lzss, nullptr);
  EXPECT_EQ(lzss->openFlag, 0u);
  char c;
  EXPECT_EQ(file->Read(&c, 1, nullptr), ERR_INVALIDFORMAT);
}

TEST_F(CompressedFileHook, InstallsOnceAndRemoves) {
  EXPECT_EQ(FileApi.open, &OpenDecompressing);
  // A second install must not keep the hook as its own predecessor.
  InstallCompressedFileHook();
  // One removal undoes both installs. Had the second install saved the hook as the entry to call
  // next, the hook would end up calling itself.
  RemoveCompressedFileHook();
  EXPECT_NE(FileApi.open, &OpenDecompressing);
  WriteLzis(dir / "c.bin", "hello");
  TFilePtr file(FileOpen((dir / "c.bin").c_str(), FILE_MODE_READ_SHARED));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ObjectCast<CCompressedFile>(file.get()), nullptr);
  RemoveCompressedFileHook();
  EXPECT_NE(FileApi.open, &OpenDecompressing);
}

}  // namespace
