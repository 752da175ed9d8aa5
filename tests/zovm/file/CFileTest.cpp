/*
 * Checks the base file class, the file functions that go through the replaceable FileApi entries,
 * and the stream wrapper over them. Memory files and recording services are used where calls or
 * bytes alone matter; the last two tests use real files in a temporary folder. Tests that call
 * FileSystemInit end with FileSystemShutdown, since the file functions share one service table.
 */
#include "zovm/file/CFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/FileTestSupport.h"
#include "zovm/base/CPtrPool.h"

namespace {

// Gives the letters a to z over and over, so a piece moved by a wrong distance shows unless the
// error is a multiple of 26.
std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// What a move through a separate copy gives.
std::string MovedByCopy(std::string bytes, u32 target, u32 source, u32 length) {
  if (source > bytes.size()) return bytes;
  if (source + length > bytes.size()) length = static_cast<u32>(bytes.size()) - source;
  // Taking the piece out first makes overlap harmless, which gives the answer that a move in
  // chunks must match.
  std::string piece = bytes.substr(source, length);
  if (bytes.size() < target + length) bytes.resize(target + length);
  bytes.replace(target, length, piece);
  return bytes;
}

TEST(CFile, MoveRangeMatchesACopy) {
  struct Case {
    const char* name;
    u32 target, source, length, chunk;
  };
  // Moving from 4 to 10 in chunks of 7 from the front would overwrite byte 10 before it is read,
  // so that case needs the back first; moving from 9 to 3 needs the front first. The last case
  // ends at 45 + 10 = 55, five bytes past the old end.
  const Case cases[] = {
      {"overlap, target after source", 10, 4, 30, 7},
      {"overlap, target before source", 3, 9, 30, 7},
      {"chunk larger than length", 5, 0, 12, 100},
      {"length cut at the end", 2, 40, 100, 8},
      {"one-byte chunks", 1, 0, 49, 1},
      {"beyond the end grows the file", 45, 0, 10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemFile file(Digits(50));
    std::string want = MovedByCopy(file.bytes, c.target, c.source, c.length);
    EXPECT_EQ(file.MoveRange(c.target, c.source, c.length, c.chunk, nullptr), nullptr);
    EXPECT_EQ(file.bytes, want);
  }
}

TEST(CFile, MoveRangeEdges) {
  TMemFile file(Digits(20));
  // Source at the size: nothing moves, even with a zero chunk.
  EXPECT_EQ(file.MoveRange(0, 20, 5, 0, nullptr), nullptr);
  EXPECT_EQ(file.MoveRange(0, 25, 5, 4, nullptr), nullptr);
  EXPECT_EQ(file.bytes, Digits(20));
  EXPECT_TRUE(file.writes.empty());
  // A zero chunk would never end.
  EXPECT_EQ(file.MoveRange(0, 5, 5, 0, nullptr), ERR_BADPARAMS);
  // A caller's buffer is used as given.
  char buffer[3];
  EXPECT_EQ(file.MoveRange(0, 10, 6, sizeof(buffer), buffer), nullptr);
  EXPECT_EQ(file.bytes.substr(0, 6), Digits(20).substr(10, 6));
  // The first write error stops the move.
  file.failWrites = true;
  EXPECT_EQ(file.MoveRange(0, 10, 6, 2, nullptr), ERR_WRITEFAIL);
}

TEST(CFile, LoadRangeCountsBuffers) {
  TMemFile file("0123456789");
  void* buffer = nullptr;
  ASSERT_EQ(file.LoadRange(3, 4, &buffer), nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), 4), "3456");
  // A successful load is paired with ReleaseBuffer, and the counter shows what is still out.
  EXPECT_EQ(file.loadedBufferCount, 1);
  EXPECT_EQ(file.ReleaseBuffer(buffer), nullptr);
  EXPECT_EQ(file.loadedBufferCount, 0);
  // A range past the end fails with the read's word and leaves nothing behind.
  EXPECT_EQ(file.LoadRange(8, 4, &buffer), ERR_EOF);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(file.loadedBufferCount, 0);
}

TEST(CFile, BaseOperations) {
  CFile file;
  char byte = 0;
  // Preset so that the 0 is seen to be stored. A plain CFile with nothing inside reads nothing yet
  // reports success.
  u32 done = 99;
  EXPECT_EQ(file.Read(&byte, 1, &done), nullptr);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.GetProperty(0x1234, &byte, 0), ERR_UNKNOWNPID);
  EXPECT_EQ(file.SetProperty(0x1234, 0, 0), ERR_UNKNOWNPID);
  EXPECT_EQ(file.GetProperty(FILE_PROP_OS_HANDLE, &byte, 0), ERR_UNKNOWNPID);

  CFileService service;
  TErrorId err = nullptr;
  EXPECT_EQ(service.Open("x", FILE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_NOTIMPLEMENTED);
  EXPECT_EQ(service.Exists("x"), 0);
  EXPECT_EQ(service.Delete("x"), ERR_NOTIMPLEMENTED);
  u32 offset = 7;
  EXPECT_EQ(service.GetEntryOffset("x", &offset), nullptr);
  EXPECT_EQ(offset, 0u);
}

TEST(CFile, OwnedInnerFileGoesWithItsOwner) {
  // ASan reports a leak when the inner file is not destroyed.
  CFile outer(std::make_unique<TMemFile>("inner"));
  // A raw pointer is borrowed, the unique_ptr above is owned. This file lives on the stack, so a
  // borrower that destroyed it would end it twice.
  TMemFile kept("kept");
  { CFile borrower(&kept); }
  EXPECT_EQ(kept.bytes, "kept");
}

TEST(FileApi, WithoutAnOwningService) {
  ASSERT_EQ(FileSystemInit(4), nullptr);
  TErrorId err = nullptr;
  EXPECT_EQ(FileOpen("x", FILE_MODE_READ_SHARED, &err), nullptr);
  EXPECT_EQ(err, ERR_FILE);
  EXPECT_EQ(FileExists("x"), 0);
  EXPECT_EQ(FileDelete("x"), ERR_FILE);
  EXPECT_EQ(FileMakeDir("", "x"), ERR_FILE);
  EXPECT_EQ(FileRemoveDir("", "x"), ERR_FILE);
  EXPECT_EQ(FileGetInfo("x", FILE_INFO_FULL_PATH, nullptr), ERR_FILE);
  EXPECT_EQ(FileSetInfo("x", 1, 0), ERR_FILE);
  // Unlike its neighbours, a rename answers ERR_NOTIMPLEMENTED here, the same as for paths of two
  // different services.
  EXPECT_EQ(FileRename("x", "y"), ERR_NOTIMPLEMENTED);
  TFindData find;
  find.service = reinterpret_cast<CFileService*>(&find);  // FindFirst must clear it
  EXPECT_EQ(FileFindFirst(find, "x"), ERR_FILE);
  EXPECT_EQ(find.service, nullptr);
  // A record FindFirst never filled.
  EXPECT_EQ(FileFindNext(find), ERR_FILE);
  EXPECT_EQ(FileFindClose(find), ERR_FILE);
  EXPECT_EQ(FileReadAll("x", &err), nullptr);
  EXPECT_EQ(err, ERR_FILE);
  (void)FileSystemShutdown();
}

TEST(FileApi, RenameNeverCrossesServices) {
  ASSERT_EQ(FileSystemInit(4), nullptr);
  auto* a = new TRecordingService();
  auto* b = new TRecordingService();
  ASSERT_EQ(RegisterFileService("a/", a), nullptr);
  ASSERT_EQ(RegisterFileService("b/", b), nullptr);
  EXPECT_EQ(FileRename("a/x", "b/x"), ERR_NOTIMPLEMENTED);
  EXPECT_TRUE(a->paths.empty());
  EXPECT_TRUE(b->paths.empty());
  // Prefixes match in any letter case and are taken off before the service sees the paths, so it
  // gets "x" and "y".
  EXPECT_EQ(FileRename("A/x", "a/y"), nullptr);
  EXPECT_EQ(a->paths, std::vector<std::string>{"x>y"});
  (void)FileSystemShutdown();
}

// Replacing an entry: the replacement calls the previous one and puts it back.
TEST(FileApi, EntriesCanBeReplaced) {
  ASSERT_EQ(FileSystemInit(4), nullptr);
  auto* service = new TRecordingService();
  ASSERT_EQ(RegisterFileService("", service), nullptr);
  // Static because the lambda must capture nothing to convert to a plain function pointer. FileApi
  // outlives the test, so the old entry is put back before the end.
  static TFileOpenFn previous = nullptr;
  static int calls = 0;
  previous = FileApi.open;
  FileApi.open = [](const char* path, u16 mode, TErrorId* error) -> TFilePtr {
    ++calls;
    return previous(path, mode, error);
  };
  TErrorId err = nullptr;
  EXPECT_EQ(FileOpen("p", FILE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  EXPECT_EQ(calls, 1);
  FileApi.open = previous;
  (void)FileSystemShutdown();
}

using FileReadAllTest = MountTableTest;

TEST_F(FileReadAllTest, ReadsWholeFilesWithTerminator) {
  TempDir dir;
  dir.Write("empty", "");
  dir.Write("text", std::string("ab\0cd", 5));
  // Preset to an error so that success is seen to clear it.
  TErrorId err = ERR_UNKNOWN;
  u32 size = 99;
  char* empty = FileReadAll((dir / "empty").c_str(), &err, &size);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(empty[0], 0);
  // One byte more than the contents is allocated, for the terminator, and the caller gives the
  // block back to the default pool.
  EXPECT_EQ(GetDefaultPtrPool()->GetSize(empty), 1u);
  GetDefaultPtrPool()->Free(empty);

  char* text = FileReadAll((dir / "text").c_str(), &err, &size);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, 6), std::string("ab\0cd\0", 6));
  EXPECT_EQ(size, 5u);
  GetDefaultPtrPool()->Free(text);

  EXPECT_EQ(FileReadAll((dir / "missing").c_str(), &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
}

TEST_F(FileReadAllTest, FileStreamAnswersTruthValues) {
  TempDir dir;
  CFileStream stream;
  EXPECT_EQ(stream.Read(nullptr, 0, nullptr), 0);  // nothing open yet
  EXPECT_EQ(stream.Open((dir / "s.bin").c_str(), FILE_MODE_CREATE_ALWAYS), 1);
  u32 done = 0;
  EXPECT_EQ(stream.Write("hello", 5, &done), 1);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(stream.Seek(1, SEEK_FROM_START), 1u);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 3, &done), 1);
  EXPECT_EQ(std::string(buffer), "ell");
  // The short read answers 0 although a count was passed, and the byte it did get is still
  // counted.
  EXPECT_EQ(stream.Read(buffer, 3, &done), 0);  // one byte left: EOF
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(stream.GetSize(), 5u);
  EXPECT_EQ(stream.Seek(-3, SEEK_FROM_END), 2u);
  EXPECT_EQ(stream.Truncate(), 1);
  EXPECT_EQ(stream.Flush(), 1);
  EXPECT_EQ(stream.GetSize(), 2u);
  // A failed open also lets go of the file that was open before.
  EXPECT_EQ(stream.Open((dir / "missing").c_str(), FILE_MODE_READ_SHARED), 0);
  EXPECT_EQ(stream.GetFile(), nullptr);
}

}  // namespace
