/*
 * Tests a view of a file that keeps changes in a separate store until Commit carries them to the
 * underlying file or Discard drops them, then a store with a size limit and a file replaced whole
 * by Flush. Most tests write through the view, read all of it back with ReadView and compare it
 * with a string given the same edits. The store and the underlying bytes are checked beside it to
 * show where a change went. The block size decides how far a write is widened before it is stored,
 * so the cases use several.
 */
#include "zovm/file/CShadowFile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/ContainerTestSupport.h"

namespace {

// The period of 23 shares no factor with the block sizes, so bytes taken from a neighbouring block
// differ: 1024 places on, the pattern is 12 letters further.
std::string Pattern(u32 length, char first) {
  std::string out(length, '\0');
  for (u32 i = 0; i < length; ++i) out[i] = static_cast<char>(first + i % 23);
  return out;
}

std::string ReadView(CFile& file) {
  std::string out(file.GetSize(), '\0');
  u32 done = 0;
  // An empty file isn't read, since a read at the end answers ERR_EOF; done then stays 0, which
  // matches the size.
  if (!out.empty()) {
    EXPECT_EQ(file.ReadAt(out.data(), 0, file.GetSize(), &done), nullptr);
  }
  EXPECT_EQ(done, out.size());
  return out;
}

// A store that can be cut, as the shadow file empties it, and that refuses
// its writes from the `failFrom`th on (counted from 0), as a full disk does.
class TStoreFile : public TMemFile {
 public:
  TErrorId Truncate() override {
    // The cut is made at the current position, so a caller has to seek before it truncates.
    bytes.resize(position);
    return nullptr;
  }
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    if (done) *done = 0;
    // Refused writes are counted too, so once failFrom is reached the store goes on refusing until
    // the test raises it. With 2, writes 0 and 1 pass and the third fails.
    if (writeCount++ >= failFrom) return ERR_DISKFULL;
    return TMemFile::Write(buffer, length, done);
  }
  u32 writeCount = 0;
  u32 failFrom = 0xFFFFFFFF;
};

struct TShadow {
  explicit TShadow(const std::string& bytes, u32 block) : underlying(bytes) {
    auto* storeFile = new TStoreFile();
    store = storeFile;
    shadow = std::make_unique<CShadowFile>(TFilePtr(storeFile), TFilePtr(new TBorrowedFile(underlying)), block);
  }
  // Declared before shadow so that it is destroyed after it: the view works on this object through
  // a borrowed file.
  TMemFile underlying;
  // Owned by shadow and kept here just to inspect it and make it fail; it must not be deleted.
  TStoreFile* store = nullptr;
  std::unique_ptr<CShadowFile> shadow;
};

}  // namespace

TEST(CShadowFile, ChangesStayInTheViewUntilCommitted) {
  const std::string original = Pattern(3000, 'a');
  TShadow t(original, 1024);
  EXPECT_EQ(ReadView(*t.shadow), original);
  u32 done = 7;
  char byte;
  // The file is 3000 bytes long, so offset 3000 is already its end. Presetting done to 7 shows
  // that a failed read clears it.
  EXPECT_EQ(t.shadow->ReadAt(&byte, 3000, 1, &done), ERR_EOF);
  EXPECT_EQ(done, 0u);

  // 10 bytes at 1500 make one whole block 1024..2047 in the store.
  ASSERT_EQ(t.shadow->WriteAt("0123456789", 1500, 10, nullptr), nullptr);
  ASSERT_EQ(t.shadow->GetRangeCount(), 1u);
  EXPECT_EQ(t.shadow->GetRange(0).start, 1024u);
  EXPECT_EQ(t.shadow->GetRange(0).length, 1024u);
  std::string want = original;
  want.replace(1500, 10, "0123456789");
  // The store begins with the range, so its byte 0 is byte 1024 of the view. The rest of the block
  // around the ten new bytes is copied from the underlying file.
  EXPECT_EQ(t.store->bytes, want.substr(1024, 1024));
  EXPECT_EQ(ReadView(*t.shadow), want);
  EXPECT_EQ(t.underlying.bytes, original);

  // A write continuing at the store's end extends the same range.
  ASSERT_EQ(t.shadow->WriteAt("x", 2048, 1, nullptr), nullptr);
  EXPECT_EQ(t.shadow->GetRangeCount(), 1u);
  want[2048] = 'x';

  // Writing past the end makes the gap part of the change; it reads as zeros.
  ASSERT_EQ(t.shadow->WriteAt("tail", 3100, 4, nullptr), nullptr);
  EXPECT_EQ(t.shadow->GetSize(), 3104u);
  // The file ended at 3000, so 100 zeros come before the four bytes at 3100.
  want += std::string(100, '\0') + "tail";
  EXPECT_EQ(ReadView(*t.shadow), want);

  ASSERT_EQ(t.shadow->Commit(), nullptr);
  EXPECT_EQ(t.underlying.bytes, want);
  EXPECT_EQ(t.shadow->GetRangeCount(), 0u);
  // After a commit the view reads everything from the underlying file again, so neither ranges nor
  // stored bytes may remain.
  EXPECT_EQ(t.store->bytes.size(), 0u);
  EXPECT_EQ(ReadView(*t.shadow), want);
}

// A write the store refuses leaves the view as it was: no range stands for
// bytes the store never got.
TEST(CShadowFile, FailedStoreWriteLeavesTheViewUnchanged) {
  struct Case {
    const char* name;
    u32 block;
    u32 at;       // where the refused write goes
    u32 failFrom;  // store writes that still succeed
  };
  // The last number picks the step that fails. With blocks of 64, the write at 100 to 109 is
  // widened to 64 to 127: its head and tail are stored first, so 2 lets both through and refuses
  // the ten bytes themselves.
  const Case cases[] = {
      {"new range, bytes", 1, 100, 0},
      {"new aligned range, after its head and tail", 64, 100, 2},
      {"range growing the one before", 1, 10, 0},
      {"past the end, after the gap's zeros", 1, 400, 1},
      {"aligned past the end, after the gap's zeros", 64, 400, 3},
  };
  const std::string original = Pattern(300, 'a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TShadow t(original, c.block);
    ASSERT_EQ(t.shadow->WriteAt("0123456789", 0, 10, nullptr), nullptr);
    std::string want = original;
    want.replace(0, 10, "0123456789");
    const u32 ranges = t.shadow->GetRangeCount();
    // The first write has already used the counter; resetting it makes failFrom count from the
    // write under test.
    t.store->writeCount = 0;
    t.store->failFrom = c.failFrom;
    u32 done = 99;
    EXPECT_NE(t.shadow->WriteAt("ABCDEFGHIJ", c.at, 10, &done), nullptr);
    // No bytes are reported as written, even in the cases where a head, a tail or zeros had
    // reached the store.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(t.shadow->GetRangeCount(), ranges);
    t.store->failFrom = 0xFFFFFFFF;
    EXPECT_EQ(ReadView(*t.shadow), want);
    // The next write reuses the store and the view follows it.
    ASSERT_EQ(t.shadow->WriteAt("xy", 50, 2, nullptr), nullptr);
    want.replace(50, 2, "xy");
    EXPECT_EQ(ReadView(*t.shadow), want);
  }
}

TEST(CShadowFile, DiscardTruncateAndSeek) {
  const std::string original = Pattern(50, 'A');
  TShadow t(original, 1);
  ASSERT_EQ(t.shadow->WriteAt("wxyz", 100, 4, nullptr), nullptr);
  EXPECT_EQ(t.shadow->GetSize(), 104u);
  ASSERT_EQ(t.shadow->Discard(), nullptr);
  EXPECT_EQ(ReadView(*t.shadow), original);
  EXPECT_EQ(t.store->bytes.size(), 0u);

  ASSERT_EQ(t.shadow->Seek(-5, SEEK_FROM_START), nullptr);
  // Seeking before the start succeeds and stops at 0.
  EXPECT_EQ(t.shadow->GetPosition(), 0u);
  // Cut the view, then grow it again: the cut bytes never come back.
  ASSERT_EQ(t.shadow->Seek(20, SEEK_FROM_START), nullptr);
  ASSERT_EQ(t.shadow->Truncate(), nullptr);
  EXPECT_EQ(t.shadow->GetSize(), 20u);
  ASSERT_EQ(t.shadow->WriteAt("!", 40, 1, nullptr), nullptr);
  // The underlying file still holds 50 bytes, so the view has to remember that only the first 20
  // count; otherwise 20 to 39 would show the old letters.
  EXPECT_EQ(ReadView(*t.shadow), original.substr(0, 20) + std::string(20, '\0') + "!");
  EXPECT_EQ(t.underlying.bytes, original);
  ASSERT_EQ(t.shadow->Commit(), nullptr);
  EXPECT_EQ(t.underlying.bytes, original.substr(0, 20) + std::string(20, '\0') + "!");
}

// Random writes, truncations, commits and discards against a model of the view
// and of the underlying file.
TEST(CShadowFile, RandomOperationsMatchAModel) {
  // The block size also seeds the random numbers, giving each size its own sequence.
  for (u32 block : {1u, 16u, 1024u}) {
    SCOPED_TRACE(block);
    TShadow t(Pattern(5000, 'k'), block);
    std::string view = t.underlying.bytes;
    std::string committed = view;
    TTestRandom random{block};
    for (int step = 0; step < 400; ++step) {
      const u32 op = random.Below(20);
      if (op < 14) {
        // A write may start beyond the end, so gaps occur here as well.
        const u32 at = random.Below(static_cast<u32>(view.size()) + 200);
        const std::string data = Pattern(1 + random.Below(700), static_cast<char>('a' + step % 20));
        ASSERT_EQ(t.shadow->WriteAt(data.data(), at, static_cast<u32>(data.size()), nullptr), nullptr);
        // The model grows first, because std::string::replace throws when its position lies past
        // the end.
        if (view.size() < at + data.size()) view.resize(at + data.size(), '\0');
        view.replace(at, data.size(), data);
      } else if (op < 16) {
        const u32 at = random.Below(static_cast<u32>(view.size()) + 1);
        ASSERT_EQ(t.shadow->Seek(static_cast<i32>(at), SEEK_FROM_START), nullptr);
        ASSERT_EQ(t.shadow->Truncate(), nullptr);
        view.resize(at);
      } else if (op < 18) {
        ASSERT_EQ(t.shadow->Commit(), nullptr);
        committed = view;
        ASSERT_EQ(t.underlying.bytes, committed);
      } else {
        ASSERT_EQ(t.shadow->Discard(), nullptr);
        // A discard also takes back truncations made since the last commit, so the whole model
        // returns to that state.
        view = committed;
      }
      ASSERT_EQ(ReadView(*t.shadow), view) << "step " << step;
    }
  }
}

// The store's writes inside, across and past its end: a gap reads as
// zeros, everything else as written; the limit refuses a write whole.
TEST(CStoreFile, WritesAnywhereAndFillsGapsWithZeros) {
  struct Case {
    const char* name;
    i32 at;
    std::string bytes;
    std::string want;
  };
  // Expected strings with zeros inside are built with their length, since a bare literal would end
  // at the first zero. The last case shows that even an empty write at 9 extends the file to 9
  // bytes.
  const std::string start = "abcdef";
  const Case cases[] = {
      {"inside", 1, "XY", "aXYdef"},
      {"up to the end", 4, "XY", "abcdXY"},
      {"across the end", 4, "XYZW", "abcdXYZW"},
      {"at the end", 6, "XY", "abcdefXY"},
      {"past the end", 8, "XY", std::string("abcdef\0\0XY", 10)},
      {"nothing past the end", 9, "", std::string("abcdef\0\0\0", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStoreFile file(16);
    ASSERT_EQ(file.Write(start.data(), static_cast<u32>(start.size()), nullptr), nullptr);
    ASSERT_EQ(file.Seek(c.at, SEEK_FROM_START), nullptr);
    u32 done = 99;
    ASSERT_EQ(file.Write(c.bytes.data(), static_cast<u32>(c.bytes.size()), &done), nullptr);
    EXPECT_EQ(done, c.bytes.size());
    EXPECT_EQ(file.GetPosition(), c.at + c.bytes.size());
    EXPECT_EQ(ReadView(file), c.want);
  }
  CStoreFile full(8);
  ASSERT_EQ(full.Write("abcdef", 6, nullptr), nullptr);
  u32 done = 99;
  // 6 + 3 bytes exceed the limit of 8. Two would still fit, but none are written.
  EXPECT_EQ(full.Write("XYZ", 3, &done), ERR_DISKFULL);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(ReadView(full), "abcdef");
}

TEST_F(FileSystemTest, CommitFileReplacesTheFileWhole) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  dir.Write("data.bin", "old contents");
  TErrorId error = nullptr;
  TFilePtr file(CCommitFile::Open(path.c_str(), false, &error));
  ASSERT_TRUE(file) << error;
  ASSERT_EQ(file->WriteAt("NEW", 0, 3, nullptr), nullptr);
  EXPECT_EQ(dir.Read("data.bin"), "old contents");
  ASSERT_EQ(file->Flush(), nullptr);
  EXPECT_EQ(dir.Read("data.bin"), "NEW contents");
  EXPECT_FALSE(FileExists((path + ".tmp").c_str()));
  // The object stays usable after a flush and goes on from the new contents: offset 12 is the end
  // of "NEW contents".
  ASSERT_EQ(file->WriteAt("!", 12, 1, nullptr), nullptr);
  ASSERT_EQ(file->Flush(), nullptr);
  EXPECT_EQ(dir.Read("data.bin"), "NEW contents!");
  EXPECT_FALSE(CCommitFile::Open((dir / "missing").c_str(), false, &error));
  EXPECT_NE(error, nullptr);
}
