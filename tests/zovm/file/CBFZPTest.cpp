#include "zovm/file/CBFZP.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/ContainerTestSupport.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

TEST(CBFZP, NewFileAndDepthGrowth) {
  TMemFile bytes;
  CBFZP pool;
  ASSERT_EQ(pool.CreateOn(std::make_unique<TBorrowedFile>(bytes), 4096, CBFZP::NO_LIMIT), nullptr);
  ASSERT_EQ(pool.Flush(), nullptr);
  EXPECT_EQ(bytes.bytes.size(), 32u);
  EXPECT_EQ(bytes.bytes.substr(0, 4), "ZPFS");
  EXPECT_EQ(LE32(bytes.bytes, 4), 4096u);
  EXPECT_EQ(LE32(bytes.bytes, 8), 1u);
  EXPECT_EQ(LE32(bytes.bytes, 12), 0xFFFFFFFFu);
  EXPECT_EQ(LE32(bytes.bytes, 24), 8u);

  const TPoolHandle handle = pool.Alloc(1022 * 4096);
  ASSERT_EQ(handle, 1u);
  EXPECT_EQ(pool.GetDepth(handle), 0u);
  EXPECT_EQ(pool.GetNextBlock(), 1024u);
  // The 1023rd data block moves the root's words into a level-1 block.
  ASSERT_EQ(pool.Realloc(handle, 1022 * 4096 + 1), handle);
  EXPECT_EQ(pool.GetDepth(handle), 1u);
  EXPECT_EQ(pool.GetNextBlock(), 1026u);
  // Data written at both ends survives the move.
  ASSERT_EQ(pool.WriteData(handle, "first", 0, 5), nullptr);
  ASSERT_EQ(pool.WriteData(handle, "L", 1022 * 4096, 1), nullptr);
  char got[6] = {};
  ASSERT_EQ(pool.ReadData(handle, got, 0, 5), nullptr);
  EXPECT_STREQ(got, "first");
  ASSERT_EQ(pool.ReadData(handle, got, 1022 * 4096, 0xFFFFFFFF), nullptr);
  EXPECT_EQ(got[0], 'L');
  EXPECT_EQ(pool.ReadData(handle, got, 1022 * 4096 + 1, 1), ERR_BADPARAMS);
  // Shrinking to 0 frees every block under the root and the depth returns to 0.
  ASSERT_EQ(pool.Realloc(handle, 0), handle);
  EXPECT_EQ(pool.GetDepth(handle), 0u);
}

TEST(CBFZP, FreeBlocksShortenTheFileOrJoinTheFreeList) {
  TMemFile bytes;
  CBFZP pool;
  // B = 64: 16 block numbers a block, 15 free numbers per full list block.
  ASSERT_EQ(pool.CreateOn(std::make_unique<TBorrowedFile>(bytes), 64, CBFZP::NO_LIMIT), nullptr);
  std::vector<TPoolHandle> handles;
  for (int i = 0; i < 20; ++i) handles.push_back(pool.Alloc(0));
  const TPoolHandle last = pool.Alloc(64);
  ASSERT_EQ(pool.WriteData(last, std::string(64, 'x').data(), 0, 64), nullptr);
  ASSERT_EQ(pool.Flush(), nullptr);
  EXPECT_EQ(bytes.bytes.size(), 23u * 64);
  // Its data block, then its root, are the last blocks: the file shrinks.
  pool.Free(last);
  EXPECT_EQ(pool.GetNextBlock(), 21u);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  EXPECT_EQ(bytes.bytes.size(), 21u * 64);

  // 17 blocks freed in the middle: the head list block fills and a second starts.
  std::vector<u32> released;
  for (int i = 0; i < 17; ++i) {
    released.push_back(static_cast<u32>(handles[i]));
    pool.Free(handles[i]);
  }
  EXPECT_EQ(pool.GetFreeCount(), 17u);
  EXPECT_EQ(pool.GetNextBlock(), 21u);
  ASSERT_EQ(pool.Flush(), nullptr);
  // Allocation takes them back newest first.
  std::vector<u32> again;
  for (int i = 0; i < 17; ++i) again.push_back(static_cast<u32>(pool.Alloc(0)));
  EXPECT_EQ(again, std::vector<u32>(released.rbegin(), released.rend()));
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  EXPECT_EQ(pool.Alloc(0), 21u);
}

TEST(CBFZP, BlockLimitRefusesGrowthAndKeepsTheHandle) {
  TMemFile bytes;
  CBFZP pool;
  ASSERT_EQ(pool.CreateOn(std::make_unique<TBorrowedFile>(bytes), 64, 6), nullptr);
  const TPoolHandle handle = pool.Alloc(100);  // root + 2 data blocks: N = 4
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(pool.WriteData(handle, "abc", 0, 3), nullptr);
  EXPECT_EQ(pool.Realloc(handle, 64 * 5), 0u);
  EXPECT_EQ(pool.GetSize(handle), 100u);
  EXPECT_EQ(pool.Realloc(handle, 64 * 4), handle);
  EXPECT_EQ(pool.Alloc(1), 0u);
  char got[4] = {};
  ASSERT_EQ(pool.ReadData(handle, got, 0, 3), nullptr);
  EXPECT_STREQ(got, "abc");
}

TEST(CBFZP, LocksCopyAndWriteBackWhenChanged) {
  TMemFile bytes;
  CBFZP pool;
  ASSERT_EQ(pool.CreateOn(std::make_unique<TBorrowedFile>(bytes), 64, CBFZP::NO_LIMIT), nullptr);
  const TPoolHandle handle = pool.Alloc(200);
  auto* copy = static_cast<char*>(pool.Lock(handle));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(pool.Lock(handle), copy);
  EXPECT_EQ(pool.HandleFromAddress(copy), handle);
  copy[150] = 'Q';
  pool.Unlock(handle, TUnlock::DIRTY);
  EXPECT_EQ(pool.GetLockedAddress(handle), copy);
  pool.Unlock(handle, TUnlock::CLEAN);
  EXPECT_EQ(pool.GetLockedAddress(handle), nullptr);
  EXPECT_EQ(ReadAll(pool, handle)[150], 'Q');
}

// Random operations against an in-memory model; the pool is flushed,
// destroyed and attached again after every operation.
TEST(CBFZP, RandomOperationsMatchAModelAcrossReopening) {
  TMemFile bytes;
  std::map<TPoolHandle, std::string> model;
  TTestRandom random{12345};
  auto pool = std::make_unique<CBFZP>();
  ASSERT_EQ(pool->CreateOn(std::make_unique<TBorrowedFile>(bytes), 64, CBFZP::NO_LIMIT), nullptr);
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(step);
    RandomModelStep(*pool, model, random, TModelSizes{600, 40000, 2000, 60000});
    if (HasFatalFailure()) return;
    ASSERT_EQ(pool->Flush(), nullptr);
    pool = std::make_unique<CBFZP>();
    ASSERT_EQ(pool->Attach(std::make_unique<TBorrowedFile>(bytes)), nullptr);
    if (step % 50 == 0 || step > 1400) {
      for (const auto& [handle, data] : model) ASSERT_EQ(ReadAll(*pool, handle), data) << handle;
    }
  }
  for (const auto& [handle, data] : model) pool->Free(handle);
  ASSERT_EQ(pool->Flush(), nullptr);
  // With everything freed the file shrinks back towards its header.
  EXPECT_EQ(pool->GetNextBlock() - pool->GetFreeCount(), 1u);
}

TEST(CBFZP, RefusesBrokenFiles) {
  TMemFile good;
  TPoolHandle handle = 0;
  {
    CBFZP pool;
    ASSERT_EQ(pool.CreateOn(std::make_unique<TBorrowedFile>(good), 64, CBFZP::NO_LIMIT), nullptr);
    handle = pool.Alloc(64 * 20);  // depth 1: root, level-1 block, 20 data blocks
    ASSERT_EQ(pool.WriteData(handle, std::string(64 * 20, 'd').data(), 0, 64 * 20), nullptr);
    const TPoolHandle a = pool.Alloc(0);
    const TPoolHandle b = pool.Alloc(0);
    (void)pool.Alloc(64);  // keeps a and b in the middle
    pool.Free(a);
    pool.Free(b);
    ASSERT_EQ(pool.Flush(), nullptr);
    ASSERT_EQ(pool.GetFreeCount(), 2u);
  }
  const std::string bytes = good.bytes;
  const u32 rootAt = static_cast<u32>(handle) * 64;
  const u32 freeHead = LE32(bytes, 20);
  auto patched = [&bytes](u32 at, u32 value, u32 at2 = 0, u32 value2 = 0) {
    std::string b = bytes;
    PutLE32(b, at, value);
    if (at2) PutLE32(b, at2, value2);
    return b;
  };
  struct Case {
    const char* name;
    std::string file;
    TErrorId attach;  // then reading the handle answers `read`
    TErrorId read;
  };
  const Case cases[] = {
      {"magic", patched(0, 0x5346505A ^ 1), ERR_INVALIDFORMAT, nullptr},
      {"short header", bytes.substr(0, 20), ERR_EOF, nullptr},
      {"block size 0", patched(4, 0), ERR_INVALIDFORMAT, nullptr},
      {"block size not a multiple of 4", patched(4, 66), ERR_INVALIDFORMAT, nullptr},
      {"block size huge", patched(4, 1u << 30), ERR_INVALIDFORMAT, nullptr},
      {"next block 0", patched(8, 0), ERR_INVALIDFORMAT, nullptr},
      {"next block past 4 GiB", patched(8, 0x08000000), ERR_INVALIDFORMAT, nullptr},
      {"more free blocks than blocks", patched(16, 100000), ERR_INVALIDFORMAT, nullptr},
      {"free head out of range", patched(20, 0x7FFFFF), ERR_INVALIDFORMAT, nullptr},
      {"free head is the header", patched(20, 0), ERR_INVALIDFORMAT, nullptr},
      {"free number out of range", patched(freeHead * 64 + 4, 0xFFFFFF), ERR_INVALIDFORMAT, nullptr},
      {"depth above 5", patched(rootAt + 4, 7), nullptr, ERR_BADPARAMS},
      {"size beyond the depth", patched(rootAt, 0x7FFFFFFF), nullptr, ERR_INVALIDFORMAT},
      // Depth 3 holds 57,344 blocks; the file has 27, two of them free.
      {"size beyond the blocks of the file", patched(rootAt, 64 * 50000, rootAt + 4, 3), nullptr, ERR_INVALIDFORMAT},
      {"one block more than the file has", patched(rootAt, 64 * 24, rootAt + 4, 2), nullptr, ERR_INVALIDFORMAT},
      {"index block number out of range", patched(rootAt + 8, 0xFFFFF), nullptr, ERR_INVALIDFORMAT},
      {"index block number 0", patched(rootAt + 8, 0), nullptr, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemFile file(c.file);
    CBFZP pool;
    ASSERT_EQ(pool.Attach(&file), c.attach);  // borrowed: the bytes stay ours on failure
    if (c.attach) continue;
    char buffer[64 * 20];
    EXPECT_EQ(pool.ReadData(handle, buffer, 0, sizeof buffer), c.read);
    EXPECT_EQ(pool.WriteData(handle, buffer, 0, sizeof buffer), c.read);
    EXPECT_EQ(pool.Realloc(handle, 0), 0u);  // shrinking walks every index block
  }
  // Handles that name no block are refused.
  TMemFile file(bytes);
  CBFZP pool;
  ASSERT_EQ(pool.Attach(std::make_unique<TBorrowedFile>(file)), nullptr);
  char buffer[4];
  EXPECT_EQ(pool.ReadData(0, buffer, 0, 4), ERR_BADPARAMS);
  EXPECT_EQ(pool.ReadData(pool.GetNextBlock(), buffer, 0, 4), ERR_BADPARAMS);
  EXPECT_EQ(pool.GetSize(0xFFFFFFFF), 0u);
}

// A writer killed at a random point while it flushes leaves the file as it
// was before or after that flush, never a mix.
TEST(CBFZP, KilledWriterLeavesTheOldOrTheNewState) {
  TempDir dir;
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  const std::string path = dir / "state.bfzp";
  {
    CBFZP pool;
    ASSERT_EQ(pool.Create(path.c_str(), 512, CBFZP::NO_LIMIT), nullptr);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(pool.Alloc(0), static_cast<TPoolHandle>(i + 1));
  }
  // Generation g: handle i holds (1000 + 700 * i + 13 * g) bytes of g + i.
  auto expected = [](u32 handle, u32 generation) {
    return std::string(1000 + 700 * handle + 13 * (generation % 50), static_cast<char>(generation + handle));
  };
  TTestRandom random{99};
  u32 lastSeen = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    RunAndKill(
        [&] {
          CBFZP pool;
          if (pool.Open(path.c_str())) _exit(3);
          for (u32 generation = static_cast<u32>(pool.GetRoot()) + 1;; ++generation) {
            for (u32 handle = 1; handle <= 6; ++handle) {
              const std::string data = expected(handle, generation);
              if (!pool.Realloc(handle, static_cast<u32>(data.size()))) _exit(4);
              if (pool.WriteData(handle, data.data(), 0, static_cast<u32>(data.size()))) _exit(5);
            }
            pool.SetRoot(generation);
            if (pool.Flush()) _exit(6);
          }
        },
        30000 + random.Below(300000));
    CBFZP pool;
    ASSERT_EQ(pool.Open(path.c_str()), nullptr);
    const u32 generation = static_cast<u32>(pool.GetRoot());
    EXPECT_GE(generation, lastSeen);
    lastSeen = generation;
    if (generation == 0) continue;
    for (u32 handle = 1; handle <= 6; ++handle) ASSERT_EQ(ReadAll(pool, handle), expected(handle, generation));
  }
  EXPECT_GT(lastSeen, 0u);
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

namespace {

// A pool of 64-byte blocks on bytes whose root holds "block"; the pool stays
// open for the caller's further steps.
void WriteBlockPool(TMemFile& bytes, CBFZP& pool) {
  ASSERT_EQ(pool.CreateOn(&bytes, 64, CBFZP::NO_LIMIT), nullptr);
  const TPoolHandle handle = pool.Alloc(5);
  ASSERT_EQ(pool.WriteData(handle, "block", 0, 5), nullptr);
  pool.SetRoot(handle);
}

}  // namespace

TEST(CBFZP, BorrowedFileOutlivesThePool) {
  // A borrowed file is flushed into but never closed: it stays usable for
  // the next pool, and a failed attach leaves it untouched.
  TMemFile bytes;
  {
    CBFZP pool;
    WriteBlockPool(bytes, pool);
  }
  TMemFile junk(std::string(40, 'j'));
  CBFZP pool;
  EXPECT_EQ(pool.Attach(&junk), ERR_INVALIDFORMAT);
  EXPECT_EQ(junk.bytes, std::string(40, 'j'));
  ASSERT_EQ(pool.Attach(&bytes), nullptr);
  char got[6] = {};
  ASSERT_EQ(pool.ReadData(pool.GetRoot(), got, 0, 5), nullptr);
  EXPECT_STREQ(got, "block");
}

TEST(CBFZP, FlushSyncsTheFileOnlyAfterWrites) {
  TMemFile bytes;
  {
    CBFZP pool;
    WriteBlockPool(bytes, pool);
    ASSERT_EQ(pool.Flush(), nullptr);
    EXPECT_EQ(bytes.flushedAfterWrites.size(), 1u);
  }
  // Opened and read, the pool has nothing to sync; a write makes it sync again.
  bytes.flushedAfterWrites.clear();
  CBFZP pool;
  ASSERT_EQ(pool.Attach(&bytes), nullptr);
  char got[6] = {};
  ASSERT_EQ(pool.ReadData(pool.GetRoot(), got, 0, 5), nullptr);
  ASSERT_EQ(pool.Flush(), nullptr);
  EXPECT_TRUE(bytes.flushedAfterWrites.empty());
  ASSERT_EQ(pool.WriteData(pool.GetRoot(), "B", 0, 1), nullptr);
  ASSERT_EQ(pool.Flush(), nullptr);
  ASSERT_EQ(pool.Flush(), nullptr);
  EXPECT_EQ(bytes.flushedAfterWrites.size(), 1u);
}

// Large blocks make the capacity of deep trees pass 64 bits; such depths are
// refused instead of walked with a wrapped span.
TEST(CBFZP, RefusesDepthsWhoseCapacityOverflows) {
  struct Case {
    u32 blockSize;
    u32 depth;
    TErrorId read;
  };
  const Case cases[] = {
      {8192, 5, ERR_INVALIDFORMAT},  // 2046 * 2048^5 blocks
      {16384, 5, ERR_INVALIDFORMAT},
      {32768, 4, ERR_INVALIDFORMAT},
      {65536, 4, ERR_INVALIDFORMAT},
      {65536, 5, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blockSize << " depth " << c.depth);
    TMemFile bytes;
    TPoolHandle handle = 0;
    {
      CBFZP pool;
      ASSERT_EQ(pool.CreateOn(&bytes, c.blockSize, CBFZP::NO_LIMIT), nullptr);
      handle = pool.Alloc(c.blockSize * 3);
      ASSERT_EQ(handle, 1u);
      // Data blocks 2, 3 and 4 name each other in their first word: read as
      // index blocks, they lead the walk down every level.
      for (u32 block = 2; block <= 4; ++block) {
        std::string word(4, '\0');
        PutLE32(word, 0, block == 4 ? 2 : block + 1);
        ASSERT_EQ(pool.WriteData(handle, word.data(), (block - 2) * c.blockSize, 4), nullptr);
      }
    }
    PutLE32(bytes.bytes, static_cast<u32>(handle) * c.blockSize + 4, c.depth);
    CBFZP pool;
    ASSERT_EQ(pool.Attach(&bytes), nullptr);
    char buffer[16];
    EXPECT_EQ(pool.ReadData(handle, buffer, c.blockSize * 2, sizeof buffer), c.read);
    EXPECT_EQ(pool.WriteData(handle, buffer, c.blockSize * 2, sizeof buffer), c.read);
    EXPECT_EQ(pool.Realloc(handle, 1), 0u);
    EXPECT_EQ(pool.Realloc(handle, c.blockSize * 20), 0u);
  }
}

// A folder block claiming nearly 4 GiB is refused before anything of that
// size is allocated: neither a lock nor a read may trust it.
TEST(CBFZP, RefusesSizesPastTheFileBeforeAllocating) {
  TMemFile bytes;
  TPoolHandle handle = 0;
  {
    CBFZP pool;
    ASSERT_EQ(pool.CreateOn(&bytes, 4096, CBFZP::NO_LIMIT), nullptr);
    handle = pool.Alloc(10);
    ASSERT_EQ(pool.WriteData(handle, "0123456789", 0, 10), nullptr);
  }
  PutLE32(bytes.bytes, static_cast<u32>(handle) * 4096, 0xFFFFFFF0);
  PutLE32(bytes.bytes, static_cast<u32>(handle) * 4096 + 4, 2);  // depth 2 could hold it
  CBFZP pool;
  ASSERT_EQ(pool.Attach(&bytes), nullptr);
  EXPECT_EQ(pool.GetSize(handle), 0u);
  EXPECT_EQ(pool.GetLastError(), ERR_INVALIDFORMAT);
  EXPECT_EQ(pool.Lock(handle), nullptr);
  char buffer[10];
  EXPECT_EQ(pool.ReadData(handle, buffer, 0, 10), ERR_INVALIDFORMAT);
}

// Flush pads the file to whole blocks, so a file cut inside a block is
// refused. A cut at a block boundary opens (blocks taken but never written
// read as zeros), but no handle may count blocks past the end as its data.
TEST(CBFZP, RefusesAFileCutInsideABlock) {
  TMemFile bytes;
  const std::string data(64 * 3 + 10, 'd');
  {
    CBFZP pool;
    ASSERT_EQ(pool.CreateOn(&bytes, 64, CBFZP::NO_LIMIT), nullptr);
    ASSERT_EQ(pool.Alloc(static_cast<u32>(data.size())), 1u);  // data blocks 2..5
    ASSERT_EQ(pool.WriteData(1, data.data(), 0, static_cast<u32>(data.size())), nullptr);
    ASSERT_EQ(pool.Alloc(0), 6u);
    ASSERT_EQ(pool.Alloc(0), 7u);
    ASSERT_EQ(pool.Flush(), nullptr);
  }
  ASSERT_EQ(bytes.bytes.size(), 8u * 64);
  const std::string whole = bytes.bytes;
  for (u32 length = 32; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    TMemFile cut(whole.substr(0, length));
    CBFZP pool;
    if (length % 64 != 0) {
      EXPECT_EQ(pool.Attach(std::make_unique<TBorrowedFile>(cut)), ERR_INVALIDFORMAT);
      continue;
    }
    ASSERT_EQ(pool.Attach(std::make_unique<TBorrowedFile>(cut)), nullptr);
    std::string got(data.size(), '\0');
    if (length >= 6 * 64) {
      ASSERT_EQ(pool.ReadData(1, got.data(), 0, static_cast<u32>(got.size())), nullptr);
      EXPECT_EQ(got, data);
      EXPECT_EQ(pool.GetSize(7), 0u);  // its root lies past the end: zeros
      EXPECT_EQ(pool.GetLastError(), nullptr);
    } else {
      EXPECT_EQ(pool.ReadData(1, got.data(), 0, static_cast<u32>(got.size())), ERR_INVALIDFORMAT);
    }
  }
}

// Creating over an existing file leaves it as it is on disk until the first
// Flush replaces it: a writer killed before then loses nothing.
TEST(CBFZP, CreateOverAFileKeepsItUntilTheFirstFlush) {
  TempDir dir;
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  const std::string path = dir / "kept.bfzp";
  dir.Write("kept.bfzp", "precious old contents");
  {
    CBFZP pool;
    ASSERT_EQ(pool.Create(path.c_str(), 64, CBFZP::NO_LIMIT), nullptr);
    const TPoolHandle handle = pool.Alloc(5);
    ASSERT_EQ(pool.WriteData(handle, "fresh", 0, 5), nullptr);
    EXPECT_EQ(dir.Read("kept.bfzp"), "precious old contents");
    ASSERT_EQ(pool.Flush(), nullptr);
  }
  CBFZP pool;
  ASSERT_EQ(pool.Open(path.c_str()), nullptr);
  EXPECT_EQ(ReadAll(pool, 1), "fresh");
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}
