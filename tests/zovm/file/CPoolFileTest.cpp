/*
 * Exercises a block pool kept in a file, whose handles are byte offsets, and an indexed pool
 * layered on it, whose handles are small stable numbers. A block is a 4-byte size word followed by
 * its data, rounded up to the granularity; blocks start right after the 36-byte header, so the
 * first handle is 40. Flush writes the header and the table of free ranges, and a later Open
 * rebuilds the pool from them. Some tests keep the file in a TMemFile to check or patch exact
 * offsets, while others use paths on disk to check what Flush commits.
 */
#include "zovm/file/CPoolFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "tests/zovm/file/ContainerTestSupport.h"

namespace {

using TRanges = std::vector<std::pair<u32, u32>>;
// Flattens the free list into plain pairs so that a whole layout can be compared in one
// expectation and printed when it differs.
TRanges Ranges(const CFileHandlePool& pool) {
  TRanges out;
  for (const auto& range : pool.GetFreeRanges()) out.emplace_back(range.offset, range.length);
  return out;
}
// Length that marks the last free range as open-ended: it starts where the used part of the file
// stops and has no size of its own.
constexpr u32 TAIL = CFileHandlePool::OPEN_TAIL;

// Log shared by the relocation callbacks, together with the answer they give. A test sets refuse
// before the call whose move should be turned down.
struct TMoves {
  std::vector<std::pair<TPoolHandle, TPoolHandle>> told;
  bool refuse = false;
};
// The move is logged before the answer is given, so a refused move appears in told as well. Null
// accepts the move; an error makes the pool give it up.
TErrorId RecordMove(TPoolHandle from, TPoolHandle to, void* user) {
  auto* moves = static_cast<TMoves*>(user);
  moves->told.emplace_back(from, to);
  return moves->refuse ? ERR_UNKNOWN : nullptr;
}


}  // namespace

TEST(CFileHandlePool, GranularityFreeRangesAndFileEnd) {
  TMemFile bytes;
  CFileHandlePool pool;
  ASSERT_EQ(pool.Create(std::make_unique<TBorrowedFile>(bytes), 16), nullptr);
  ASSERT_EQ(pool.Flush(), nullptr);
  EXPECT_EQ(bytes.bytes.size(), 44u);  // the header and the one-range table
  // A handle points past the size word: the block starts at 36 and its data at 40. With the size
  // word, 12 bytes fill 16 exactly, 13 bytes need 17 and take 32, and an empty block still takes
  // 16.
  EXPECT_EQ(pool.Alloc(12), 40u);       // 16 bytes
  EXPECT_EQ(pool.Alloc(13), 56u);       // 32 bytes
  EXPECT_EQ(pool.Alloc(0), 88u);        // 16 bytes
  const TPoolHandle last = pool.Alloc(100);
  EXPECT_EQ(last, 104u);
  // The last block starts at 100 and takes 104 bytes rounded up to 112, so the tail begins at 212.
  EXPECT_EQ(Ranges(pool), (TRanges{{212, TAIL}}));
  // Two neighbours freed make one range; the last block joins the tail.
  pool.Free(56);
  pool.Free(88);
  EXPECT_EQ(Ranges(pool), (TRanges{{52, 48}, {212, TAIL}}));
  ASSERT_EQ(pool.Flush(), nullptr);
  // The table (16 bytes) fits the hole: the file ends at the tail.
  EXPECT_EQ(LE32(bytes.bytes, 4), 52u);
  EXPECT_EQ(bytes.bytes.size(), 212u);
  pool.Free(last);
  // The freed block at 100..212 touches both the hole at 52..100 and the tail, so all three become
  // one open range.
  EXPECT_EQ(Ranges(pool), (TRanges{{52, TAIL}}));
  pool.Free(40);
  EXPECT_EQ(Ranges(pool), (TRanges{{36, TAIL}}));
  ASSERT_EQ(pool.Flush(), nullptr);
  EXPECT_EQ(bytes.bytes.size(), 44u);  // the table went into the tail
}

TEST(CFileHandlePool, GrowingInPlaceOrByMoving) {
  TMemFile bytes;
  CFileHandlePool pool;
  ASSERT_EQ(pool.Create(std::make_unique<TBorrowedFile>(bytes), 16), nullptr);
  TMoves moves;
  pool.SetRelocate(RecordMove, &moves);
  const TPoolHandle a = pool.Alloc(12);
  const TPoolHandle b = pool.Alloc(12);
  const TPoolHandle c = pool.Alloc(12);
  ASSERT_EQ(pool.WriteData(a, "twelve bytes", 0, 12), nullptr);
  // The three blocks sit at 36, 52 and 68, 16 bytes each. Freeing the middle one leaves exactly
  // the room for 28 bytes plus the size word, 32 in all, so the next Realloc need not move.
  pool.Free(b);
  // The free block after a makes room: same handle.
  EXPECT_EQ(pool.Realloc(a, 28), a);
  EXPECT_TRUE(moves.told.empty());
  // No room after a any more: it moves, and the callback is told first.
  const TPoolHandle moved = pool.Realloc(a, 60);
  // 60 bytes need a 64-byte block, but c starts 32 bytes after a. The pool must find another
  // place, carry the old contents there and return the new handle.
  ASSERT_NE(moved, a);
  EXPECT_EQ(moves.told, (std::vector<std::pair<TPoolHandle, TPoolHandle>>{{a, moved}}));
  EXPECT_EQ(ReadAll(pool, moved).substr(0, 12), "twelve bytes");
  // A refused move leaves the block where it was.
  moves.refuse = true;
  // 200 bytes cannot fit in place because the moved block follows c directly. With the callback
  // refusing, Realloc returns 0 and the old handle stays valid with its old size.
  EXPECT_EQ(pool.Realloc(c, 200), 0u);
  EXPECT_EQ(pool.GetSize(c), 12u);
  // Shrinking gives the end back.
  moves.refuse = false;
  EXPECT_EQ(pool.Realloc(moved, 4), moved);
  EXPECT_EQ(pool.GetSize(moved), 4u);
}

TEST(CFileHandlePool, TransfersAreBoundedByTheBlock) {
  TMemFile bytes;
  CFileHandlePool pool;
  ASSERT_EQ(pool.Create(std::make_unique<TBorrowedFile>(bytes), 8), nullptr);
  const TPoolHandle handle = pool.Alloc(6);
  char buffer[8] = {};
  ASSERT_EQ(pool.WriteData(handle, "\0\0", 0, 2), nullptr);
  // Only 4 of the 8 bytes fit behind offset 2 in a 6-byte block. Those 4 are written and the call
  // still reports ERR_OUTOFRANGE, as the next read shows.
  EXPECT_EQ(pool.WriteData(handle, "abcdefgh", 2, 8), ERR_OUTOFRANGE);
  // A read that is too long is cut to the block's 6 bytes and counts as success, which is what
  // keeps it inside the 8-byte buffer. Only a start past the end, such as offset 7 below, is an
  // error.
  EXPECT_EQ(pool.ReadData(handle, buffer, 0, 0xFFFFFFFF), nullptr);
  EXPECT_EQ(std::string(buffer, 6), std::string("\0\0abcd", 6));
  EXPECT_EQ(pool.ReadData(handle, buffer, 7, 1), ERR_OUTOFRANGE);
  char* copy = static_cast<char*>(pool.Lock(handle));
  ASSERT_NE(copy, nullptr);
  copy[0] = 'Z';
  pool.Unlock(handle, TUnlock::CLEAN);  // written back whatever the flag says
  EXPECT_EQ(ReadAll(pool, handle)[0], 'Z');
  // The first Unlock ended the lock, so a second one finds no locked copy and reports through
  // GetLastError.
  pool.Unlock(handle, TUnlock::CLEAN);
  EXPECT_EQ(pool.GetLastError(), ERR_NOTFOUND);
  CFileHandlePool closed;
  EXPECT_EQ(closed.ReadData(40, buffer, 0, 1), ERR_NOTCREATED);
  EXPECT_EQ(closed.Alloc(1), 0u);
}

TEST(CIndexedHandlePool, StableIndicesAcrossCompactionAndReopening) {
  TMemFile bytes;
  {
    auto* file = new CFileHandlePool();
    ASSERT_EQ(file->Create(std::make_unique<TBorrowedFile>(bytes), 16), nullptr);
    // The raw file pool is handed over and not deleted by the test. Flush is not called in this
    // scope either, so the indexed pool's destruction has to save everything that the reopening
    // below expects.
    CIndexedHandlePool pool(file);
    EXPECT_EQ(pool.Alloc(10), 1u);
    EXPECT_EQ(pool.Alloc(10), 2u);
    EXPECT_EQ(pool.Alloc(10), 3u);
    pool.Free(2);
    pool.Free(1);
    EXPECT_EQ(pool.Alloc(30), 1u);  // the lowest free index
    ASSERT_EQ(pool.WriteData(3, "three", 0, 5), nullptr);
    ASSERT_EQ(pool.WriteData(1, "one", 0, 3), nullptr);
    pool.SetRoot(77);
    // Compaction moves blocks down; indices keep naming the same data.
    while (!pool.Compact()) {
    }
    EXPECT_EQ(ReadAll(pool, 3).substr(0, 5), "three");
    // Index 2 was freed and the read also passes a null buffer; index 9 was never handed out. The
    // two calls are told apart by their errors.
    EXPECT_EQ(pool.ReadData(2, nullptr, 0, 1), ERR_BADPARAMS);
    EXPECT_EQ(pool.WriteData(9, "x", 0, 1), ERR_UNKNOWN);
  }
  auto* file = new CFileHandlePool();
  ASSERT_EQ(file->Open(std::make_unique<TBorrowedFile>(bytes), nullptr, nullptr, nullptr, EPoolAccess::WRITABLE), nullptr);
  CIndexedHandlePool pool(file);
  // The root set on the indexed pool comes back unchanged, although the header's own root word at
  // offset 32 is taken by the handle of the index table.
  EXPECT_EQ(pool.GetRoot(), 77u);
  EXPECT_EQ(ReadAll(pool, 1).substr(0, 3), "one");
  EXPECT_EQ(ReadAll(pool, 3).substr(0, 5), "three");
}

// A table block whose size word passes the used part of the file: the index
// table is refused (nothing read, nothing allocated for it) and never saved.
TEST(CIndexedHandlePool, RefusesABrokenIndexTable) {
  TMemFile bytes;
  {
    auto* file = new CFileHandlePool();
    ASSERT_EQ(file->Create(std::make_unique<TBorrowedFile>(bytes), 16), nullptr);
    CIndexedHandlePool pool(file);
    ASSERT_EQ(pool.Alloc(20), 1u);
  }
  const std::string before = bytes.bytes;
  // Header offset 32 holds the index table's handle, so the table's size word lies 4 bytes before
  // it. The patched size reaches far beyond the file.
  const u32 table = LE32(bytes.bytes, 32);
  PutLE32(bytes.bytes, table - 4, 0x68000000);
  const std::string broken = bytes.bytes;
  auto* file = new CFileHandlePool();
  ASSERT_EQ(file->Open(std::make_unique<TBorrowedFile>(bytes), nullptr, nullptr, nullptr, EPoolAccess::WRITABLE), nullptr);
  {
    CIndexedHandlePool pool(file);
    EXPECT_EQ(pool.GetLastError(), ERR_INVALIDFORMAT);
    EXPECT_EQ(pool.GetSize(1), 0u);
    // The error found on construction sticks: Flush repeats it instead of saving an empty table
    // over the old one. The header check after this scope covers the destructor too.
    EXPECT_EQ(pool.Flush(), ERR_INVALIDFORMAT);
  }
  EXPECT_EQ(LE32(bytes.bytes, 32), table);
}

TEST(CIndexedHandlePool, RandomOperationsMatchAModelAcrossReopening) {
  TMemFile bytes;
  std::map<TPoolHandle, std::string> model;
  TTestRandom random{777};
  // EXPECT is used here because gtest's ASSERT macros need a function that returns void, and this
  // lambda returns the pool.
  auto open = [&bytes](bool create) {
    auto* file = new CFileHandlePool();
    if (create) {
      EXPECT_EQ(file->Create(std::make_unique<TBorrowedFile>(bytes), 8), nullptr);
    } else {
      EXPECT_EQ(file->Open(std::make_unique<TBorrowedFile>(bytes), nullptr, nullptr, nullptr, EPoolAccess::WRITABLE), nullptr);
    }
    return std::make_unique<CIndexedHandlePool>(file);
  };
  auto pool = open(true);
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(step);
    if (random.Below(12) == 0) {
      (void)pool->Compact();
    } else {
      RandomModelStep(*pool, model, random, TModelSizes{3000, 3000, 5000, 5000});
      // A failed ASSERT inside the helper only leaves the helper, so the test has to stop itself
      // before it flushes and reopens a pool that no longer matches the model.
      if (HasFatalFailure()) return;
    }
    // The Flush must come before the reopening: the assignment opens the new pool first and
    // destroys the old one afterwards, so a save by the old destructor would come too late.
    ASSERT_EQ(pool->Flush(), nullptr);
    pool = open(false);
    // Comparing all the data at each step would be slow, so it is done at every 50th step and
    // after each of the last 49.
    if (step % 50 == 0 || step > 1450) {
      for (const auto& [index, data] : model) ASSERT_EQ(ReadAll(*pool, index), data) << index;
    }
  }
}

TEST(CFileHandlePool, RefusesBrokenFiles) {
  TMemFile good;
  TPoolHandle kept = 0;
  {
    CFileHandlePool pool;
    ASSERT_EQ(pool.Create(std::make_unique<TBorrowedFile>(good), 16), nullptr);
    const TPoolHandle a = pool.Alloc(20);
    kept = pool.Alloc(20);
    pool.Alloc(20);
    pool.Free(a);
    ASSERT_EQ(pool.Flush(), nullptr);
  }
  const std::string bytes = good.bytes;  // ranges {36, 32}, {132, tail}; table in the hole
  ASSERT_EQ(LE32(bytes, 8), 2u);
  const u32 table = LE32(bytes, 4);
  // Changes one 32-bit word in a copy, so each case differs from the good file in a single field.
  // The words used are the table offset at 4, the range count at 8, the block count at 12 and the
  // granularity at 28.
  auto patched = [&bytes](u32 at, u32 value) {
    std::string b = bytes;
    PutLE32(b, at, value);
    return b;
  };
  struct Case {
    const char* name;
    std::string file;
    TErrorId want;
  };
  // The range table holds {offset, length} pairs, so table + 8 is the second offset and table + 12
  // the second length. The hole covers 36..68: a second range at 48 overlaps it, and 40 is not a
  // multiple of 16 past 36. 0x20000000 ranges of 8 bytes make 0x100000000, which wraps to 0 in 32
  // bits, so the size check must not rely on a 32-bit product.
  const Case cases[] = {
      {"magic", patched(0, 0x4C4F4F51), ERR_NOTPOOLFILE},
      {"short header", bytes.substr(0, 30), ERR_EOF},
      {"granularity 0", patched(28, 0), ERR_INVALIDFORMAT},
      {"granularity 3", patched(28, 3), ERR_INVALIDFORMAT},
      {"granularity huge", patched(28, 1u << 24), ERR_INVALIDFORMAT},
      {"no ranges", patched(8, 0), ERR_INVALIDFORMAT},
      {"table past the end", patched(4, 0x10000), ERR_INVALIDFORMAT},
      {"more ranges than bytes", patched(8, 0x20000000), ERR_INVALIDFORMAT},
      {"bounded last range", patched(table + 12, 64), ERR_UNKNOWN},
      {"overlapping ranges", patched(table + 8, 48), ERR_INVALIDFORMAT},
      {"misaligned range", patched(table, 40), ERR_INVALIDFORMAT},
      {"range in the header", patched(table, 4), ERR_INVALIDFORMAT},
      {"tail past the file", patched(table + 8, 0x100000), ERR_INVALIDFORMAT},
      {"block count beyond the file", patched(12, 1000), ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemFile file(c.file);
    CFileHandlePool pool;
    EXPECT_EQ(pool.Open(std::make_unique<TBorrowedFile>(file), nullptr, nullptr, nullptr, EPoolAccess::WRITABLE), c.want);
    // A refused Open must leave the pool unusable, so allocation fails as it does on a pool that
    // was never opened.
    EXPECT_EQ(pool.Alloc(1), 0u);
  }
  struct HandleCase {
    const char* name;
    std::string file;
    TPoolHandle handle;
  };
  // These files open without error, since only the handle or one block's size word is bad; each
  // access has to check that itself. Handle 40 belonged to the freed block a, and a size of 0x1000
  // at 72 runs past the tail at 132.
  const HandleCase handles[] = {
      {"inside the header", bytes, 8},
      {"not on a block boundary", bytes, kept + 4},
      {"in free space", bytes, 40},
      {"past the used part", bytes, 0x10000},
      {"size word past the tail", patched(static_cast<u32>(kept) - 4, 0x1000), kept},
  };
  for (const HandleCase& c : handles) {
    SCOPED_TRACE(c.name);
    TMemFile file(c.file);
    CFileHandlePool pool;
    ASSERT_EQ(pool.Open(std::make_unique<TBorrowedFile>(file), nullptr, nullptr, nullptr, EPoolAccess::WRITABLE), nullptr);
    char buffer[4];
    EXPECT_NE(pool.ReadData(c.handle, buffer, 0, 4), nullptr);
    EXPECT_NE(pool.WriteData(c.handle, buffer, 0, 4), nullptr);
    EXPECT_EQ(pool.Realloc(c.handle, 100), 0u);
    // Free returns nothing to check here, so an unchanged free list is the sign that the bad
    // handle was ignored.
    const TRanges before = Ranges(pool);
    pool.Free(c.handle);
    EXPECT_EQ(Ranges(pool), before);
  }
}

TEST(CFileHandlePool, KilledWriterLeavesTheOldOrTheNewState) {
  TempDir dir;
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  const std::string path = dir / "state.pool";
  {
    // The Flush puts an empty pool on disk, which OpenPath needs in the first round.
    CFileHandlePool file;
    ASSERT_EQ(file.CreatePath(path.c_str(), 16), nullptr);
    ASSERT_EQ(file.Flush(), nullptr);
  }
  // Contents follow from index and generation alone, so the parent can check them without hearing
  // from the child. Sizes change with each generation to force blocks to grow, shrink and move:
  // index 2 in generation 41 has 500 + 600 + 7 = 1107 bytes of value 125.
  auto expected = [](u32 index, u32 generation) {
    return std::string(500 + 300 * index + 7 * (generation % 40), static_cast<char>(generation * 3 + index));
  };
  TTestRandom random{5};
  u32 lastSeen = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    RunAndKill(
        [&] {
          auto* file = new CFileHandlePool();
          if (file->OpenPath(path.c_str())) _exit(3);
          CIndexedHandlePool pool(file);
          // Continues after the last committed generation and has no normal end: the kill stops
          // it, or _exit with a code that names the failed step.
          for (u32 generation = static_cast<u32>(pool.GetRoot()) + 1;; ++generation) {
            for (u32 index = 1; index <= 5; ++index) {
              const std::string data = expected(index, generation);
              // Indices are allocated only in generation 1. If the kill came before its Flush, the
              // next round finds root 0 and must get indices 1 to 5 afresh.
              if (generation == 1 && pool.Alloc(0) != index) _exit(4);
              if (!pool.Realloc(index, static_cast<u32>(data.size()))) _exit(5);
              if (pool.WriteData(index, data.data(), 0, static_cast<u32>(data.size()))) _exit(6);
            }
            (void)pool.Compact();
            // The root is set before the Flush so that the generation number and the data it
            // describes are committed together.
            pool.SetRoot(generation);
            if (pool.Flush()) _exit(7);
          }
        },
        30000 + random.Below(300000));
    auto* file = new CFileHandlePool();
    ASSERT_EQ(file->OpenPath(path.c_str()), nullptr);
    CIndexedHandlePool pool(file);
    const u32 generation = static_cast<u32>(pool.GetRoot());
    // A kill may lose the generation being written but not one that was already committed, so the
    // number cannot go back between rounds.
    EXPECT_GE(generation, lastSeen);
    lastSeen = generation;
    // Generation 0 means that nothing has been committed yet, so there are no blocks to compare.
    for (u32 index = 1; generation && index <= 5; ++index) ASSERT_EQ(ReadAll(pool, index), expected(index, generation));
  }
  // Without one committed generation the rounds would have compared no data at all.
  EXPECT_GT(lastSeen, 0u);
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

// A pool opened by path commits whole at Flush: every way of changing a
// block's bytes after a Flush must reach the disk at the next one.
TEST_F(FileSystemTest, PoolFileByPathKeepsChangesAfterAFlush) {
  struct Case {
    const char* name;
    void (*change)(CFileHandlePool& pool, TPoolHandle handle);
  };
  const Case cases[] = {
      {"WriteData", [](CFileHandlePool& pool, TPoolHandle handle) {
         ASSERT_EQ(pool.WriteData(handle, "NEW", 2, 3), nullptr);
       }},
      {"Lock and Unlock", [](CFileHandlePool& pool, TPoolHandle handle) {
         auto* copy = static_cast<char*>(pool.Lock(handle));
         ASSERT_NE(copy, nullptr);
         std::memcpy(copy + 2, "NEW", 3);
         pool.Unlock(handle, TUnlock::DIRTY);
       }},
      {"WriteData into a locked copy", [](CFileHandlePool& pool, TPoolHandle handle) {
         ASSERT_NE(pool.Lock(handle), nullptr);
         // Unlock writes the locked copy back even when told CLEAN, so WriteData has to reach that
         // copy as well; otherwise the old bytes would return.
         ASSERT_EQ(pool.WriteData(handle, "NEW", 2, 3), nullptr);
         pool.Unlock(handle, TUnlock::CLEAN);
       }},
  };
  TempDir dir;
  const std::string path = dir / "data.pool";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPoolHandle handle = 0;
    {
      CFileHandlePool pool;
      ASSERT_EQ(pool.CreatePath(path.c_str(), 16), nullptr);
      handle = pool.Alloc(8);
      ASSERT_EQ(pool.WriteData(handle, "old data", 0, 8), nullptr);
      ASSERT_EQ(pool.Flush(), nullptr);
      c.change(pool, handle);
      ASSERT_EQ(pool.Flush(), nullptr);
      // Read back from the disk while the pool is still open: the Flush itself
      // must have written, not the destructor.
      CFileHandlePool reader;
      ASSERT_EQ(reader.OpenPath(path.c_str()), nullptr);
      EXPECT_EQ(ReadAll(reader, handle), "olNEWata");
    }
  }
}

// Creating over an existing file leaves it as it is on disk until the first
// Flush replaces it.
TEST_F(FileSystemTest, PoolFileCreateOverAFileKeepsItUntilTheFirstFlush) {
  TempDir dir;
  const std::string path = dir / "kept.pool";
  dir.Write("kept.pool", "precious old contents");
  {
    CFileHandlePool pool;
    ASSERT_EQ(pool.CreatePath(path.c_str(), 16), nullptr);
    ASSERT_EQ(pool.WriteData(pool.Alloc(5), "fresh", 0, 5), nullptr);
    EXPECT_EQ(dir.Read("kept.pool"), "precious old contents");
    ASSERT_EQ(pool.Flush(), nullptr);
  }
  CFileHandlePool pool;
  ASSERT_EQ(pool.OpenPath(path.c_str()), nullptr);
  // The first block of a new pool has handle 40, so the data can be found without storing the
  // handle.
  EXPECT_EQ(ReadAll(pool, 40), "fresh");
}

// A commit the disk refuses (full) is tried again by the next Flush; until
// then the file on disk keeps its old bytes.
TEST_F(FileSystemTest, PoolFileFlushRetriesAFailedCommit) {
  TempDir dir;
  CFailingFileService* service = CFailingFileService::Register(dir.Path());
  ASSERT_NE(service, nullptr);
  service->AnswerFullPaths(true);  // commit files replace in one step
  const std::string path = dir / "data.pool";
  const std::string old(100, 'o');
  const std::string fresh(100, 'n');
  // Lifts the budget first so that building the old file cannot run out of space, then leaves a
  // committed pool whose block at 40 holds the old bytes.
  auto makeOld = [&](CFileHandlePool& pool) {
    service->SetBudget(CFailingFileService::UNLIMITED);
    ASSERT_EQ(pool.CreatePath(path.c_str(), 16), nullptr);
    const TPoolHandle handle = pool.Alloc(100);
    ASSERT_EQ(handle, 40u);
    ASSERT_EQ(pool.WriteData(handle, old.data(), 0, 100), nullptr);
    const TErrorId flushed = pool.Flush();
    ASSERT_EQ(flushed, nullptr) << flushed;
  };
  // A trial run measures how many bytes the second Flush writes. It must count that Flush alone,
  // because every budget below the total is expected to run out during it.
  u64 total = 0;
  {
    CFileHandlePool pool;
    makeOld(pool);
    ASSERT_EQ(pool.WriteData(40, fresh.data(), 0, 100), nullptr);
    service->SetBudget(CFailingFileService::UNLIMITED);
    ASSERT_EQ(pool.Flush(), nullptr);
    total = service->GetWritten();
    ASSERT_GT(total, 0u);
  }
  // Steps of 7 bytes make the disk fill up at many different points of the commit, starting with
  // the very first byte.
  for (u64 budget = 0; budget < total; budget += 7) {
    SCOPED_TRACE(budget);
    CFileHandlePool pool;
    makeOld(pool);
    const std::string oldFile = dir.Read("data.pool");
    ASSERT_EQ(pool.WriteData(40, fresh.data(), 0, 100), nullptr);
    service->SetBudget(budget);
    EXPECT_EQ(pool.Flush(), ERR_DISKFULL);
    EXPECT_EQ(dir.Read("data.pool"), oldFile);
    service->SetBudget(CFailingFileService::UNLIMITED);
    // Nothing is written to the pool between the two calls, so it must still know after the
    // failure that its changes are not on disk.
    ASSERT_EQ(pool.Flush(), nullptr);
    CFileHandlePool reader;
    ASSERT_EQ(reader.OpenPath(path.c_str()), nullptr);
    EXPECT_EQ(ReadAll(reader, 40), fresh);
  }
}

namespace {

// Blocks wanted in the order of `wanted` (handles kept current through the
// relocation callback, which can refuse).
struct TOrdered {
  std::vector<TPoolHandle> wanted;
  TMoves moves;
  int refuseAfter = -1;  // calls accepted before one is refused
  // Returns the handle that belongs at this place, and 0 past the end of the list.
  static TPoolHandle Order(u32 index, void* user) {
    auto* self = static_cast<TOrdered*>(user);
    return index < self->wanted.size() ? self->wanted[index] : 0;
  }
  static TErrorId Relocate(TPoolHandle from, TPoolHandle to, void* user) {
    auto* self = static_cast<TOrdered*>(user);
    // The counter is compared before it drops: starting at 1, the first call passes and the second
    // is refused. Below zero it does not match again, so -1 or -1000 refuses nothing, and the
    // calls that undo a move after a refusal are accepted.
    self->moves.refuse = self->refuseAfter-- == 0;
    if (TErrorId err = RecordMove(from, to, &self->moves)) return err;
    // Reached only for accepted moves. Order reads this list again, so it must name the current
    // handles at all times.
    for (TPoolHandle& handle : self->wanted) {
      if (handle == from) handle = to;
    }
    return nullptr;
  }
};

}  // namespace

TEST(CFileHandlePool, CompactionPlacesBlocksInIndexOrder) {
  TMemFile bytes;
  CFileHandlePool pool;
  ASSERT_EQ(pool.Create(std::make_unique<TBorrowedFile>(bytes), 16), nullptr);
  // Each block takes 16 bytes, which gives handles 40, 56 and 72 with the tail at 84.
  const TPoolHandle a = pool.Alloc(3), b = pool.Alloc(3), c = pool.Alloc(3);
  ASSERT_EQ(pool.WriteData(a, "AAA", 0, 3), nullptr);
  ASSERT_EQ(pool.WriteData(b, "BBB", 0, 3), nullptr);
  ASSERT_EQ(pool.WriteData(c, "CCC", 0, 3), nullptr);
  TOrdered ordered{{c, a, b}, {}, -1};
  pool.SetOrder(TOrdered::Order, &ordered);
  pool.SetRelocate(TOrdered::Relocate, &ordered);

  // A refused move is undone: nothing changes in the file.
  const std::string before = bytes.bytes;
  ordered.refuseAfter = 1;
  EXPECT_EQ(pool.Compact(), ERR_UNKNOWN);
  // A goes to 88, B's move to 104 is refused, and A is then announced back to 40. B never left its
  // place, so it needs no undo call.
  EXPECT_EQ(ordered.moves.told, (std::vector<std::pair<TPoolHandle, TPoolHandle>>{{40, 88}, {56, 104}, {88, 40}}));
  EXPECT_EQ(ordered.wanted, (std::vector<TPoolHandle>{c, a, b}));
  EXPECT_EQ(bytes.bytes, before);
  EXPECT_EQ(Ranges(pool), (TRanges{{84, TAIL}}));

  // A and B make way past C's room, then C, A and B move to the front as one run.
  ordered.moves = {};
  ordered.refuseAfter = -1000;
  EXPECT_EQ(pool.Compact(), nullptr);
  EXPECT_EQ(ordered.moves.told,
            (std::vector<std::pair<TPoolHandle, TPoolHandle>>{{40, 88}, {56, 104}, {72, 40}, {88, 56}, {104, 72}}));
  // C, A and B now hold the first three places in the wanted order. The temporary places behind 84
  // are free again, so the tail is where it was before.
  EXPECT_EQ(ordered.wanted, (std::vector<TPoolHandle>{40, 56, 72}));
  EXPECT_EQ(Ranges(pool), (TRanges{{84, TAIL}}));
  // Null means that a call did some work; ERR_COMPACTED means that nothing was left to do, which
  // is how callers end their loop.
  EXPECT_EQ(pool.Compact(), ERR_COMPACTED);
  EXPECT_EQ(ReadAll(pool, 40), "CCC");
  EXPECT_EQ(ReadAll(pool, 56), "AAA");
  EXPECT_EQ(ReadAll(pool, 72), "BBB");
}

// Random sizes, moves and frees, then compaction to the end: the file holds
// the index table and then every block in index order, back to back.
TEST(CIndexedHandlePool, CompactionLeavesBlocksInIndexOrder) {
  TMemFile bytes;
  TTestRandom random{31};
  std::map<TPoolHandle, std::string> model;
  auto* file = new CFileHandlePool();
  ASSERT_EQ(file->Create(std::make_unique<TBorrowedFile>(bytes), 8), nullptr);
  {
    CIndexedHandlePool pool(file);
    auto fill = [&](TPoolHandle index, u32 size) {
      std::string data(size, '\0');
      for (char& ch : data) ch = static_cast<char>('a' + random.Below(26));
      ASSERT_EQ(pool.WriteData(index, data.data(), 0, size), nullptr);
      model[index] = data;
    };
    for (u32 i = 1; i <= 60; ++i) {
      const u32 size = random.Below(5) == 0 ? 1000 + random.Below(1500) : 1 + random.Below(200);
      ASSERT_EQ(pool.Alloc(size), i);
      fill(i, size);
    }
    for (u32 step = 0; step < 40; ++step) {
      const TPoolHandle index = 1 + random.Below(60);
      const u32 size = 1 + random.Below(random.Below(3) == 0 ? 2000 : 300);
      ASSERT_EQ(pool.Realloc(index, size), index);
      fill(index, size);
    }
    // Frees the highest indices, so compaction has holes to close while the remaining indices stay
    // 1 to 50.
    for (TPoolHandle index = 51; index <= 60; ++index) {
      pool.Free(index);
      model.erase(index);
    }
    ASSERT_EQ(pool.Flush(), nullptr);  // the index table gets its block
    u32 steps = 0;
    TErrorId result = nullptr;
    // The step limit guards against a compaction that never finishes: the loop then leaves result
    // null and the next expectation fails.
    while ((result = pool.Compact()) == nullptr && ++steps < 10000) {
    }
    EXPECT_EQ(result, ERR_COMPACTED);
    for (const auto& [index, data] : model) ASSERT_EQ(ReadAll(pool, index), data) << index;
  }
  // Walk the file: the table (index 0), then indices 1..50 in order.
  const u32 tableOffset = LE32(bytes.bytes, 4);
  u32 at = CFileHandlePool::HEADER_SIZE;
  const u32 tableSize = LE32(bytes.bytes, at);
  // The table keeps a 4-byte slot for each index up to 60 plus slot 0, so freeing 51 to 60 does
  // not shrink it.
  EXPECT_EQ(tableSize, 4u * 61);
  // Rounds size word plus data up to the granularity of 8: 244 + 4 is exactly 248, while a 5-byte
  // block takes 16.
  at += 8 * ((8 + tableSize + 3) / 8);
  // std::map iterates in ascending key order, which is the index order the blocks should have on
  // disk.
  for (const auto& [index, data] : model) {
    const u32 size = LE32(bytes.bytes, at);
    ASSERT_EQ(size, data.size()) << index;
    EXPECT_EQ(bytes.bytes.substr(at + 4, size), data) << index;
    at += 8 * ((8 + size + 3) / 8);
  }
  EXPECT_EQ(tableOffset, at);  // nothing but the tail after the last block
  // The single remaining free range takes 8 bytes in the table, and these end the file.
  EXPECT_EQ(bytes.bytes.size(), at + 8u);
}
