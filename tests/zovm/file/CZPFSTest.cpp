/*
 * Tests a file system of folders and files that lives inside a block file, mostly with the block
 * file's bytes held in memory. The fixture can drop the file system and attach a new one to the
 * same bytes, which separates what was stored from what was merely remembered. Some tests damage a
 * folder entry or the image itself and expect an error code instead of contents. The last two
 * parts mount the file system beside a pack and a disk folder, and put a counting pool under it to
 * measure how many reads and locks a path lookup costs.
 */
#include "zovm/file/CZPFS.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/ContainerTestSupport.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"

namespace {

// A file system over a block file in memory.
class ZPFSTest : public ::testing::Test {
 protected:
  void SetUp() override { fs = MakeFs(true); }
  // With create set, the pool lays out an empty block file with 256-byte blocks; otherwise it
  // attaches to what the bytes already hold. The block size matters later, where a test finds a
  // block in the image at its number times 256.
  std::unique_ptr<CZPFS> MakeFs(bool create) {
    auto* pool = new CBFZP();
    if (create) {
      EXPECT_EQ(pool->CreateOn(std::make_unique<TBorrowedFile>(bytes), 256, CBFZP::NO_LIMIT), nullptr);
    } else {
      EXPECT_EQ(pool->Attach(std::make_unique<TBorrowedFile>(bytes)), nullptr);
    }
    return std::make_unique<CZPFS>(pool);
  }
  // The flush has to come first, because the new pool sees nothing but the bytes. The new file
  // system is built before the assignment destroys the old one.
  void Reopen() {
    ASSERT_EQ(fs->GetPool()->Flush(), nullptr);
    fs = MakeFs(false);
  }
  void WriteFile(const char* path, const std::string& text) {
    TErrorId error = nullptr;
    TFilePtr file(fs->Open(path, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &error));
    ASSERT_TRUE(file) << path << " " << error;
    ASSERT_EQ(file->Write(text.data(), static_cast<u32>(text.size()), nullptr), nullptr);
  }
  // A failed open comes back as the error text in angle brackets, so a comparison with the
  // expected contents fails and prints the reason.
  std::string ReadFile(const char* path) {
    TErrorId error = nullptr;
    TFilePtr file(fs->Open(path, FILE_READ | FILE_SHARE_READ, &error));
    if (!file) return std::string("<") + error + ">";
    std::string text(file->GetSize(), '\0');
    u32 done = 0;
    EXPECT_EQ(file->Read(text.data(), static_cast<u32>(text.size()), &done), nullptr);
    return text;
  }
  // Gives the names in the order the search delivers them, folders marked with a trailing slash.
  // An empty list alone is ambiguous: end tells an empty folder (ERR_NOMOREFILES) from one that
  // could not be searched.
  std::vector<std::string> List(const char* folder, TErrorId* end = nullptr) {
    std::vector<std::string> names;
    TFindData find;
    TErrorId err = fs->FindFirst(find, folder);
    while (!err) {
      names.push_back(std::string(find.name) + (find.attributes & FILE_ATTR_DIRECTORY ? "/" : ""));
      err = fs->FindNext(find);
    }
    (void)fs->FindClose(find);
    if (end) *end = err;
    return names;
  }

  // Declared before fs, so it is destroyed after it; the pool's TBorrowedFile holds a reference to
  // these bytes.
  TMemFile bytes;
  std::unique_ptr<CZPFS> fs;
};

}  // namespace

TEST_F(ZPFSTest, PathsIgnoreCaseAndSeparatorsAndSurviveReopening) {
  ASSERT_EQ(fs->MakeDir("", "Data"), nullptr);
  ASSERT_EQ(fs->MakeDir("/Data", "Maps"), nullptr);
  WriteFile("Data/Maps/A.xml", "<map/>");
  EXPECT_EQ(ReadFile("data\\maps\\a.XML"), "<map/>");
  EXPECT_EQ(ReadFile("/DATA//MAPS/a.xml"), "<map/>");
  EXPECT_TRUE(fs->Exists("/Data"));
  EXPECT_TRUE(fs->Exists("data"));
  // The empty path names the root folder, which exists even without an entry of its own.
  EXPECT_TRUE(fs->Exists(""));
  EXPECT_FALSE(fs->Exists("Data/Maps/B.xml"));
  // A file in a folder that does not exist.
  TErrorId error = nullptr;
  EXPECT_FALSE(fs->Open("New/File.txt", FILE_WRITE | FILE_CREATE, &error));
  EXPECT_EQ(error, ERR_NOTFOUND);
  // Using a file as a folder, or opening a folder as a file, gives ERR_UNKNOWN; ERR_NOTFOUND is
  // kept for names that are not there.
  EXPECT_FALSE(fs->Open("Data/Maps/A.xml/x", FILE_READ, &error));
  EXPECT_EQ(error, ERR_UNKNOWN);
  EXPECT_FALSE(fs->Open("Data", FILE_READ, &error));
  EXPECT_EQ(error, ERR_UNKNOWN);
  // A long name resolves like any other.
  const std::string longName(120, 'n');
  WriteFile(("Data/" + longName).c_str(), "long");
  Reopen();
  EXPECT_EQ(ReadFile("DATA/MAPS/A.XML"), "<map/>");
  EXPECT_EQ(ReadFile(("data/" + longName).c_str()), "long");
  // Listing keeps the spelling given at creation, although lookups ignore case.
  EXPECT_EQ(List("Data"), (std::vector<std::string>{"Maps/", longName}));
}

// The second open succeeds when each side's access is covered by the other's share flags, so the
// check runs both ways. A writer with W | SR | SW lets a reader in, but a reader with R | SR does
// not share writing with the writer already there, and is refused.
TEST_F(ZPFSTest, ShareRules) {
  WriteFile("f.txt", "abc");
  struct Case {
    const char* name;
    u16 first;
    u16 second;
    bool opens;
  };
  const u16 R = FILE_READ, W = FILE_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  const Case cases[] = {
      {"two readers sharing read", R | SR, R | SR, true},
      {"second reader not sharing read", R | SR, R, false},
      {"first reader not sharing read", R, R | SR, false},
      {"writer then reader, both sharing", W | SR | SW, R | SR | SW, true},
      {"writer then reader not sharing write", W | SR | SW, R | SR, false},
      {"reader then writer, reader not sharing write", R | SR, W | SR | SW, false},
      {"two writers sharing both", R | W | SR | SW, R | W | SR | SW, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TErrorId error = nullptr;
    // Both files close at the end of the loop body, so no case sees the locks of the one before.
    // The second open spells the name in capitals, which shows that sharing follows the entry and
    // not the spelling of the path.
    TFilePtr first(fs->Open("f.txt", c.first, &error));
    ASSERT_TRUE(first);
    TFilePtr second(fs->Open("F.TXT", c.second, &error));
    EXPECT_EQ(second != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_EQ(error, ERR_UNKNOWN);
    }
  }
  // Once closed, any mode opens again.
  TFilePtr alone(fs->Open("f.txt", FILE_READ, nullptr));
  EXPECT_TRUE(alone);
  EXPECT_EQ(fs->Delete("f.txt"), ERR_UNKNOWN);  // still open
}

TEST_F(ZPFSTest, FolderOperations) {
  TErrorId end = nullptr;
  EXPECT_TRUE(List("", &end).empty());
  EXPECT_EQ(end, ERR_NOMOREFILES);
  WriteFile("A", "1");
  ASSERT_EQ(fs->MakeDir("", "B"), nullptr);
  EXPECT_EQ(List("", &end), (std::vector<std::string>{"A", "B/"}));
  EXPECT_EQ(end, ERR_NOMOREFILES);
  // The new name collides with B because case is ignored.
  EXPECT_EQ(fs->MakeDir("", "b"), ERR_UNKNOWN);
  // The second argument must be a single name; a path in it is refused as a bad parameter.
  EXPECT_EQ(fs->MakeDir("", "x/y"), ERR_BADPARAMS);
  TFindData onFile;
  EXPECT_EQ(fs->FindFirst(onFile, "A"), ERR_UNKNOWN);

  WriteFile("B/inner", "2");
  // A folder that still has entries cannot be removed.
  EXPECT_EQ(fs->RemoveDir("", "B"), ERR_UNKNOWN);
  // Renaming onto an existing name fails and moves the entry last.
  WriteFile("C", "3");
  EXPECT_EQ(fs->Rename("A", "c"), ERR_UNKNOWN);
  EXPECT_EQ(List(""), (std::vector<std::string>{"B/", "C", "A"}));
  EXPECT_EQ(fs->Rename("A", "B/moved"), nullptr);
  EXPECT_EQ(ReadFile("b/MOVED"), "1");
  // Moving a folder below itself would cut it off from the root, so it is refused. The root cannot
  // be renamed either, and Delete does not take folders.
  EXPECT_EQ(fs->Rename("B", "B/deeper"), ERR_UNKNOWN);
  EXPECT_EQ(fs->Rename("", "x"), ERR_UNKNOWN);
  EXPECT_EQ(fs->Delete("B"), ERR_UNKNOWN);
  EXPECT_EQ(fs->Delete("B/moved"), nullptr);
  EXPECT_EQ(fs->Delete("B/inner"), nullptr);
  // Works now because both entries of B, moved and inner, were deleted just before.
  EXPECT_EQ(fs->RemoveDir("", "B"), nullptr);
  EXPECT_EQ(fs->RemoveDir("", "B"), ERR_NOTFOUND);
  Reopen();
  EXPECT_EQ(List(""), (std::vector<std::string>{"C"}));
}

TEST_F(ZPFSTest, FileContentsFollowWritesSeeksAndTruncation) {
  TFilePtr file(fs->Open("f", FILE_READ | FILE_WRITE | FILE_CREATE, nullptr));
  ASSERT_TRUE(file);
  // Five bytes go to 0..4 and one to 10, so the size becomes 11 and the gap 5..9 must read as
  // zeros.
  ASSERT_EQ(file->Write("hello", 5, nullptr), nullptr);
  ASSERT_EQ(file->Seek(10, SEEK_FROM_START), nullptr);
  ASSERT_EQ(file->Write("!", 1, nullptr), nullptr);
  EXPECT_EQ(file->GetSize(), 11u);
  char got[16] = {};
  u32 done = 0;
  ASSERT_EQ(file->ReadAt(got, 0, 16, &done), nullptr);
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(std::string(got, 11), std::string("hello\0\0\0\0\0!", 11));
  ASSERT_EQ(file->ReadAt(got, 11, 4, &done), nullptr);
  EXPECT_EQ(done, 0u);
  // Bytes 8, 9 and 10 are left, one fewer than asked for. With a count pointer a short read
  // succeeds and reports its length, as the two reads above show; without one the caller could not
  // notice, so it is an error.
  EXPECT_EQ(file->ReadAt(got, 8, 4, nullptr), ERR_UNKNOWN);
  ASSERT_EQ(file->Seek(3, SEEK_FROM_START), nullptr);
  // Truncation cuts at the current position, here 3, and not at a size passed in.
  ASSERT_EQ(file->Truncate(), nullptr);
  EXPECT_EQ(file->GetSize(), 3u);
  file.reset();
  EXPECT_EQ(ReadFile("f"), "hel");
}

TEST_F(ZPFSTest, RefusesBrokenFolders) {
  WriteFile("name", "x");
  ASSERT_EQ(fs->GetPool()->Flush(), nullptr);
  // The root folder's single entry claims a name longer than the folder.
  CHandlePool* pool = fs->GetPool();
  const TPoolHandle root = fs->GetRootHandle();
  // The name length is the two-byte word at offset 6 of the entry, low byte first, so FF 00 claims
  // 255 characters where the real name has 4.
  const u8 length[2] = {0xFF, 0x00};
  ASSERT_EQ(pool->WriteData(root, length, 6, 2), nullptr);
  TErrorId end = nullptr;
  EXPECT_TRUE(List("", &end).empty());
  EXPECT_EQ(end, ERR_INVALIDFORMAT);
  // Exists has no way to report an error, so a damaged folder looks like a missing name; Open
  // tells the two apart.
  EXPECT_FALSE(fs->Exists("name"));
  TErrorId error = nullptr;
  EXPECT_FALSE(fs->Open("name", FILE_READ, &error));
  EXPECT_EQ(error, ERR_INVALIDFORMAT);
  // An entry whose handle names no block: the pool refuses it.
  const u8 handle[4] = {0xFF, 0xFF, 0x00, 0x00};
  const u8 fixed[2] = {4, 0};
  // The true length 4 goes back first, so that the handle at offset 0 is the one thing wrong with
  // the entry at the next open.
  ASSERT_EQ(pool->WriteData(root, fixed, 6, 2), nullptr);
  ASSERT_EQ(pool->WriteData(root, handle, 0, 4), nullptr);
  EXPECT_FALSE(fs->Open("name", FILE_READ, &error));
}

// A folder whose block claims nearly 4 GiB (within what its depth could
// hold) is refused before anything of that size is allocated, by a lookup
// and by the folder cache alike.
TEST_F(ZPFSTest, RefusesAFolderClaimingMoreThanTheFileHolds) {
  ASSERT_EQ(fs->MakeDir("", "sub"), nullptr);
  WriteFile("sub/file", "x");
  CZPFS::TEntry entry;
  TPoolHandle folder = 0;
  u32 offset = 0;
  // The entry's handle is needed as a number, since it gives the position of the folder's block in
  // the image.
  ASSERT_EQ(fs->Lookup("sub", entry, folder, offset), nullptr);
  const u32 sub = static_cast<u32>(entry.handle);
  ASSERT_EQ(fs->GetPool()->Flush(), nullptr);
  // The file system must be gone before the image is patched, or something it still writes could
  // cover the change.
  fs.reset();
  // The block starts with its data size, followed by its depth. 0xFFFFFFF0 is 16 bytes short of 4
  // GiB.
  PutLE32(bytes.bytes, sub * 256, 0xFFFFFFF0);
  PutLE32(bytes.bytes, sub * 256 + 4, 4);  // depth 4 holds a billion blocks
  fs = MakeFs(false);
  // Zero is also the size of an empty block, so the refusal shows in the last error.
  EXPECT_EQ(fs->GetPool()->GetSize(sub), 0u);
  EXPECT_EQ(fs->GetPool()->GetLastError(), ERR_INVALIDFORMAT);
  TErrorId error = nullptr;
  EXPECT_FALSE(fs->Open("sub/file", FILE_READ, &error));
  EXPECT_EQ(error, ERR_INVALIDFORMAT);
  TErrorId end = nullptr;
  EXPECT_TRUE(List("sub", &end).empty());
  EXPECT_EQ(end, ERR_INVALIDFORMAT);
  // A folder handle of 0 marks the slot as unused: the failed folder must not stay behind in the
  // cache.
  EXPECT_EQ(fs->GetCacheEntry(0).folder, 0u);
}

// The file system mounted beside a pack and a disk folder; paths resolve to
// the right one and the tree survives the program's restart.
// Reads of nothing succeed wherever the position stands, as on disk; a
// compressed file (the saves' kind) reads the empty first block of a new file
// that way, so it could not be written inside a pack before.
TEST_F(ZPFSTest, ReadsOfNothingSucceedAndCompressedFilesRoundTripInside) {
  WriteFile("short.bin", "abc");
  TErrorId error = nullptr;
  TFilePtr file(fs->Open("short.bin", FILE_READ | FILE_SHARE_READ, &error));
  ASSERT_TRUE(file) << error;
  char buffer[8] = {};
  struct Case {
    u32 position;
    u32 length;
    bool ok;
  };
  // The file holds bytes 0..2. Length 0 succeeds even at position 18, while 1+3 would need byte 3
  // and 3+1 starts at the end; with no count pointer both fail.
  for (const Case& c : {Case{0, 0, true}, Case{3, 0, true}, Case{18, 0, true}, Case{0, 3, true}, Case{1, 3, false},
                        Case{3, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.position << "+" << c.length);
    EXPECT_EQ(file->ReadAt(buffer, c.position, c.length, nullptr) == nullptr, c.ok);
  }
  file.reset();

  std::string text;
  // The letters run a, h, o, v, c and so on, and repeat after 26 because 7 and 26 share no factor.
  // The size check after reopening relies on text this repetitive.
  for (int i = 0; i < 40000; ++i) text += static_cast<char>('a' + (i * 7) % 26);
  {
    TFilePtr raw(fs->Open("packed.lzis", FILE_READ | FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &error));
    ASSERT_TRUE(raw) << error;
    // Works on raw without owning it. Being declared later, it is destroyed first, while raw is
    // still open, and both are closed before Reopen replaces the file system.
    CLzisFile packed(raw.get(), 0x4000, 1024, 2);
    ASSERT_EQ(packed.GetOpenError(), nullptr);
    u32 done = 0;
    ASSERT_EQ(packed.Write(text.data(), static_cast<u32>(text.size()), &done), nullptr);
    EXPECT_EQ(done, text.size());
    ASSERT_EQ(packed.Flush(), nullptr);
  }
  Reopen();
  TFilePtr raw(fs->Open("packed.lzis", FILE_READ | FILE_SHARE_READ, &error));
  ASSERT_TRUE(raw) << error;
  EXPECT_LT(raw->GetSize(), text.size()) << "stored compressed";
  CLzisFile packed(raw.get());
  ASSERT_EQ(packed.GetOpenError(), nullptr);
  std::string back(text.size(), '\0');
  ASSERT_EQ(packed.Read(back.data(), static_cast<u32>(back.size()), nullptr), nullptr);
  EXPECT_EQ(back, text);
}

TEST(ZPFSMount, ServesBesidePacksAndDiskFolders) {
  TempDir dir;
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  dir.Write("source/Readme.txt", "packed");
  dir.Write("disk/plain.txt", "on disk");
  ASSERT_EQ(PackCreate((dir / "data.pak").c_str(), (dir / "source").c_str(), EPackCompression::NONE), nullptr);
  TFilePtr pack(FileOpen((dir / "data.pak").c_str(), FILE_MODE_READ_SHARED));
  ASSERT_TRUE(pack);
  ASSERT_EQ(MountPackFile(std::move(pack), "pack/"), nullptr);
  // The first run creates the block file on disk and writes into it; the second opens the same
  // file with a new pool and file system, so the text it reads can come from nowhere but the disk.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto* pool = new CBFZP();
    if (run == 0) {
      ASSERT_EQ(pool->Create((dir / "save.bfzp").c_str(), 4096, CBFZP::NO_LIMIT), nullptr);
    } else {
      ASSERT_EQ(pool->Open((dir / "save.bfzp").c_str()), nullptr);
    }
    auto* zpfs = new CZPFS(pool);
    static char prefix[] = "save/";
    ASSERT_EQ(RegisterFileService(prefix, zpfs), nullptr);
    if (run == 0) {
      ASSERT_EQ(FileMakeDir("save/", "Maps"), nullptr);
      TFilePtr out(FileOpen("save/Maps/one.txt", FILE_WRITE | FILE_CREATE, nullptr));
      ASSERT_TRUE(out);
      ASSERT_EQ(out->Write("saved", 5, nullptr), nullptr);
    }
    char text[16] = {};
    // Case is ignored in the mount prefix as well as in the path below it.
    TFilePtr in(FileOpen("SAVE/maps\\ONE.TXT", FILE_READ, nullptr));
    ASSERT_TRUE(in);
    ASSERT_EQ(in->Read(text, 5, nullptr), nullptr);
    EXPECT_STREQ(text, "saved");
    in.reset();
    TFilePtr packed(FileOpen("pack/readme.txt", FILE_READ, nullptr));
    ASSERT_TRUE(packed);
    TFilePtr plain(FileOpen((dir / "disk/PLAIN.txt").c_str(), FILE_READ, nullptr));
    ASSERT_TRUE(plain);
    // Unregistering hands the service back, and the test deletes it. The file opened from it was
    // closed just before; the two still open belong to the pack and the disk folder.
    EXPECT_EQ(UnregisterFileService(prefix), zpfs);
    delete zpfs;
  }
  UnmountPackFile("pack/");
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

namespace {

// A handle pool that counts the folder reads of the file system above it and
// passes everything on to a block file in memory.
class TCountingPool : public CHandlePool {
 public:
  explicit TCountingPool(TMemFile& bytes) {
    EXPECT_EQ(inner.CreateOn(std::make_unique<TBorrowedFile>(bytes), 256, CBFZP::NO_LIMIT), nullptr);
  }
  TPoolHandle Alloc(u32 size) override { return inner.Alloc(size); }
  TPoolHandle Realloc(TPoolHandle handle, u32 size) override { return inner.Realloc(handle, size); }
  void Free(TPoolHandle handle) override { inner.Free(handle); }
  void* Lock(TPoolHandle handle) override {
    // Goes up here and down in Unlock, so the value is the number of locks held at the moment, not
    // a total.
    ++locked;
    return inner.Lock(handle);
  }
  void Unlock(TPoolHandle handle, TUnlock change) override {
    --locked;
    inner.Unlock(handle, change);
  }
  void* GetLockedAddress(TPoolHandle handle) override { return inner.GetLockedAddress(handle); }
  u32 GetSize(TPoolHandle handle) override { return inner.GetSize(handle); }
  TErrorId ReadData(TPoolHandle handle, void* buffer, u32 offset, u32 length) override {
    // Counts calls to ReadData alone; locking a block or asking for its size does not add to it.
    ++reads;
    return inner.ReadData(handle, buffer, offset, length);
  }
  TErrorId WriteData(TPoolHandle handle, const void* buffer, u32 offset, u32 length) override {
    return inner.WriteData(handle, buffer, offset, length);
  }
  TErrorId Flush() override { return inner.Flush(); }
  void SetRoot(TPoolHandle handle) override { inner.SetRoot(handle); }
  TPoolHandle GetRoot() override { return inner.GetRoot(); }

  CBFZP inner;
  u32 reads = 0;
  int locked = 0;
};

}  // namespace

TEST(ZPFSFolderCache, LookupsStartAtTheLastWalkedFolder) {
  TMemFile bytes;
  auto* pool = new TCountingPool(bytes);
  {
    CZPFS fs(pool);
    ASSERT_EQ(fs.MakeDir("", "Data"), nullptr);
    ASSERT_EQ(fs.MakeDir("Data", "Maps"), nullptr);
    for (const char* path : {"Data/Maps/A.xml", "Data/Maps/B.xml", "Data/top.txt"}) {
      ASSERT_TRUE(fs.Open(path, FILE_WRITE | FILE_CREATE, nullptr)) << path;
    }
    // A walk through three folders; afterwards the last one is cached, locked.
    EXPECT_TRUE(fs.Exists("/Data/Maps/A.xml"));
    // The cached path has lost its leading slash. The folder's block stays locked between lookups,
    // hence the one lock expected next.
    EXPECT_EQ(fs.GetCacheEntry(0).path, "Data/Maps");
    EXPECT_EQ(pool->locked, 1);
    const u32 uses = fs.GetCacheEntry(0).uses;
    pool->reads = 0;
    EXPECT_TRUE(fs.Exists("data\\MAPS\\b.XML"));  // either separator, any case
    // Walking from the root would have read Data and the root folder too.
    EXPECT_EQ(pool->reads, 1u);                    // only the cached folder is read
    EXPECT_EQ(fs.GetCacheEntry(0).uses, uses + 1);
    EXPECT_FALSE(fs.Exists("Data/Maps/C.xml"));

    // A new entry in the cached folder drops it, and the entry is found.
    ASSERT_TRUE(fs.Open("Data/Maps/C.xml", FILE_WRITE | FILE_CREATE, nullptr));
    EXPECT_TRUE(fs.Exists("Data/Maps/C.xml"));
    // Still one: the dropped folder was unlocked when the fresh copy took its place.
    EXPECT_EQ(pool->locked, 1);

    // A moved folder's old paths stop resolving.
    ASSERT_EQ(fs.Rename("Data", "Old"), nullptr);
    EXPECT_FALSE(fs.Exists("Data/Maps/A.xml"));
    EXPECT_TRUE(fs.Exists("Old/Maps/A.xml"));
    EXPECT_EQ(fs.Delete("Old/Maps/A.xml"), nullptr);
    EXPECT_FALSE(fs.Exists("Old/Maps/A.xml"));

    // Long folder paths resolve but are not cached.
    const std::string longName(90, 'L');
    ASSERT_EQ(fs.MakeDir("Old", longName.c_str()), nullptr);
    // The folder part is 94 characters long, while the 9 of Data/Maps were cached above.
    const std::string longFile = "Old/" + longName + "/f.txt";
    ASSERT_TRUE(fs.Open(longFile.c_str(), FILE_WRITE | FILE_CREATE, nullptr));
    EXPECT_TRUE(fs.Exists(longFile.c_str()));
    EXPECT_NE(fs.GetCacheEntry(0).path, "Old/" + longName);
    // Trailing and doubled separators name the same entries.
    EXPECT_TRUE(fs.Exists("Old//Maps/B.xml"));
    EXPECT_TRUE(fs.Exists("Old/Maps//"));
  }
}
