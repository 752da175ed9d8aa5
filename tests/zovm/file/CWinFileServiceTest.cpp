/*
 * Runs the file API functions (open, read, write, rename, delete, list, folders, file information)
 * against real files in a temporary folder and checks both the error id and what is left on disk.
 * A null id means success, and ids double as C strings, which lets a failed read be compared as a
 * word such as "<FILENOTFOUND>". The fixture's two helpers open and close a file within one call,
 * while the sharing tests hold files open on purpose. Many steps build on files left by the steps
 * before them, so lines within a test cannot be reordered freely.
 */
#include "zovm/file/CWinFileService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/FileTestSupport.h"
#include "zovm/base/CPtrPool.h"

namespace {

// gtest builds a new fixture object for each test, so each test starts with its own dir and no
// files from another one.
class WinFileService : public MountTableTest {
 protected:
  std::string P(const std::string& relative) const { return dir / relative; }

  // The whole file through the file API, or "<error word>".
  std::string ReadVia(const std::string& path) {
    TErrorId err = nullptr;
    // The text comes from the default pool and is the caller's to free. On failure the pointer is
    // null and there is nothing to free.
    char* text = FileReadAll(path.c_str(), &err);
    if (!text) return std::string("<") + (err ? err : "null") + ">";
    // Copied before the free below. The copy ends at the first zero byte, so this helper suits
    // text files only.
    std::string s = text;
    GetDefaultPtrPool()->Free(text);
    return s;
  }

  // Opens, writes once and closes: the file is closed when the TFilePtr leaves scope, so a later
  // open in the same test meets no sharing conflict from here. Returns null on success.
  TErrorId WriteVia(const std::string& path, const std::string& bytes, u16 mode = FILE_MODE_CREATE_ALWAYS) {
    TErrorId err = nullptr;
    TFilePtr file(FileOpen(path.c_str(), mode, &err));
    // A refused open returns its own id, so a test can tell FILEEXIST from SHARING without
    // touching the file object.
    if (!file) return err;
    return file->Write(bytes.data(), static_cast<u32>(bytes.size()), nullptr);
  }

  TempDir dir;
};

TEST_F(WinFileService, FileLifeThroughTheApi) {
  std::string a = P("a.txt");
  std::string b = P("b.txt");
  ASSERT_EQ(WriteVia(a, "alpha"), nullptr);
  EXPECT_EQ(ReadVia(a), "alpha");
  EXPECT_EQ(FileExists(a.c_str()), 1);

  // Creating a file that exists (mode 0x04) fails; 0x0C replaces it.
  EXPECT_EQ(WriteVia(a, "x", FILE_READ | FILE_WRITE | FILE_CREATE), ERR_FILEEXIST);
  ASSERT_EQ(WriteVia(b, "beta"), nullptr);
  EXPECT_EQ(WriteVia(b, "gamma", FILE_WRITE | FILE_CREATE | FILE_TRUNCATE), nullptr);
  EXPECT_EQ(ReadVia(b), "gamma");

  // Rename never replaces.
  EXPECT_EQ(FileRename(a.c_str(), b.c_str()), ERR_ALREADYEXISTS);
  // The refused rename must leave both files as they were, source and target.
  EXPECT_EQ(ReadVia(a), "alpha");
  EXPECT_EQ(ReadVia(b), "gamma");
  // From here on a.txt is gone and c.txt holds its text. The next renames need this: the old name
  // now gives FILENOTFOUND, and a target in a missing folder gives PATHNOTFOUND.
  EXPECT_EQ(FileRename(a.c_str(), P("c.txt").c_str()), nullptr);
  EXPECT_EQ(FileExists(a.c_str()), 0);
  EXPECT_EQ(FileRename(a.c_str(), P("d.txt").c_str()), ERR_FILENOTFOUND);
  EXPECT_EQ(FileRename(P("c.txt").c_str(), P("no/d.txt").c_str()), ERR_PATHNOTFOUND);

  // c.txt is still listed, so the rename into the missing folder did not lose its source.
  EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"b.txt", "c.txt"}));

  EXPECT_EQ(FileDelete(b.c_str()), nullptr);
  // A missing name in an existing folder and a missing folder give different ids, for deleting as
  // for reading.
  EXPECT_EQ(FileDelete(b.c_str()), ERR_FILENOTFOUND);
  EXPECT_EQ(FileDelete(P("no/b.txt").c_str()), ERR_PATHNOTFOUND);
  EXPECT_EQ(ReadVia(b), "<FILENOTFOUND>");
  EXPECT_EQ(ReadVia(P("no/b.txt")), "<PATHNOTFOUND>");
  EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"c.txt"}));
}

TEST_F(WinFileService, OpenModes) {
  std::string f = P("f.bin");
  TErrorId err = nullptr;
  // 0x08 alone opens an existing file only.
  EXPECT_EQ(FileOpen(f.c_str(), FILE_READ | FILE_TRUNCATE, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  dir.Write("f.bin", "0123456789");
  TFilePtr file(FileOpen(f.c_str(), FILE_READ | FILE_WRITE | FILE_TRUNCATE, &err));
  ASSERT_NE(file, nullptr);
  // err still held FILENOTFOUND from the failed open above, so null here shows that a successful
  // open clears it.
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(file->GetSize(), 10u);  // not truncated
  EXPECT_EQ(file->openMode, FILE_READ | FILE_WRITE | FILE_TRUNCATE);
  EXPECT_EQ(file->openFlag, 1u);
  // Starts at -1 so that a value of 0 or more proves the property call filled it in.
  int fd = -1;
  EXPECT_EQ(file->GetProperty(FILE_PROP_OS_HANDLE, &fd, 0), nullptr);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(file->GetProperty(0x42, &fd, 0), ERR_UNKNOWNPID);
}

// Two opens of one file in this process follow the share bits: each open must
// share what the other does, else the later one fails with SHARING.
TEST_F(WinFileService, ShareBitsRuleSecondOpens) {
  constexpr u16 R = FILE_READ;
  constexpr u16 W = FILE_WRITE;
  constexpr u16 SR = FILE_SHARE_READ;
  constexpr u16 SW = FILE_SHARE_WRITE;
  struct Case {
    const char* name;
    u16 first;
    u16 second;
    TErrorId want;
  };
  // Both directions count. With W|SR first and R|SR second, the first shares the reading that the
  // second wants, but the second does not share the writing that the first does, so it fails. With
  // R|SW as the second, both conditions hold and it opens.
  const Case cases[] = {
      {"two shared readers", R | SR, R | SR, nullptr},
      {"reader without share, then a reader", R, R | SR, ERR_SHARING},
      {"reader, then a reader that shares nothing", R | SR, R, ERR_SHARING},
      {"second writer of a file open for writing", R | W, R | W | SR | SW, ERR_SHARING},
      {"second writer, first shares reading only", R | W | SR, W | SR | SW, ERR_SHARING},
      {"two writers sharing both ways", R | W | SR | SW, R | W | SR | SW, nullptr},
      {"writer after a reader that shares reading only", R | SR, W | SR | SW, ERR_SHARING},
      {"writer after a reader that shares writing", R | SR | SW, W | SR, nullptr},
      {"reader after a writer that shares reading", W | SR, R | SW, nullptr},
      {"reader after a writer that shares reading, reader lacks share-write", W | SR, R | SR, ERR_SHARING},
      {"replacing a file open for reading", R | SR, FILE_MODE_CREATE_SHARED, ERR_SHARING},
      {"replacing a file open with full sharing", FILE_MODE_EDIT_SHARED, FILE_MODE_CREATE_SHARED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, as a replacement that succeeds changes the contents. Both
    // handles of the previous case are closed by now, so no share claim carries over.
    dir.Write("shared.bin", "0123456789");
    const std::string path = P("shared.bin");
    TErrorId err = nullptr;
    TFilePtr first(FileOpen(path.c_str(), c.first, &err));
    ASSERT_NE(first, nullptr) << err;
    // first must still be open here, as the two sets of share bits are compared only while both
    // opens overlap.
    TFilePtr second(FileOpen(path.c_str(), c.second, &err));
    EXPECT_EQ(err, c.want);
    EXPECT_EQ(second != nullptr, c.want == nullptr);
    // A refused replacement leaves the contents alone.
    if (c.want) {
      // If the file were emptied before the share bits were checked, the size would be 0 here and
      // not 10.
      EXPECT_EQ(first->GetSize(), 10u);
    }
  }
}

TEST_F(WinFileService, ClosingAFileEndsItsSharing) {
  const std::string path = P("log.txt");
  TErrorId err = nullptr;
  TFilePtr writer(FileOpen(path.c_str(), FILE_MODE_CREATE_ALWAYS, &err));
  ASSERT_NE(writer, nullptr);
  // The same open is tried again after the writer is closed, so the only difference between
  // failure and success is the open writer.
  EXPECT_EQ(TFilePtr(FileOpen(path.c_str(), FILE_MODE_EDIT_SHARED, &err)), nullptr);
  EXPECT_EQ(err, ERR_SHARING);
  // Existence and file information do not open for sharing.
  EXPECT_EQ(FileExists(path.c_str()), 1);
  writer.reset();
  // again has to stay open until the end of the test: it is what makes the open of LOG.TXT below
  // fail.
  TFilePtr again(FileOpen(path.c_str(), FILE_MODE_EDIT_SHARED, &err));
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(err, nullptr);
  // The same name through another spelling is the same file.
  TFilePtr other(FileOpen(P("LOG.TXT").c_str(), FILE_MODE_CREATE_ALWAYS, &err));
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(err, ERR_SHARING);
}

TEST_F(WinFileService, ReadWriteSeek) {
  dir.Write("f.bin", "0123456789");
  TFilePtr file(FileOpen(P("f.bin").c_str(), FILE_MODE_EDIT_SHARED));
  ASSERT_NE(file, nullptr);
  char buffer[16] = {};
  u32 done = 0;
  // From offset 6 of ten bytes, four are left: "6789".
  ASSERT_EQ(file->Seek(6, SEEK_FROM_START), nullptr);
  // 10 bytes asked, 4 left: EOF with the count.
  EXPECT_EQ(file->Read(buffer, 10, &done), ERR_EOF);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->Read(buffer, 1, nullptr), ERR_EOF);
  EXPECT_EQ(file->GetPosition(), 10u);

  // The position is 10, so -11 would land at -1, before the start. A refused seek, like one with
  // an unknown origin, leaves the position where it was.
  EXPECT_EQ(file->Seek(-11, SEEK_FROM_CURRENT), ERR_SEEKFAIL);
  EXPECT_EQ(file->Seek(0, 7), ERR_SEEKFAIL);
  EXPECT_EQ(file->GetPosition(), 10u);
  // Three back from the end of ten bytes is 7.
  EXPECT_EQ(file->Seek(-3, SEEK_FROM_END), nullptr);
  EXPECT_EQ(file->GetPosition(), 7u);

  // Turns "0123456789" into "01ab456789". Reading three bytes from offset 1 then gives "1ab".
  EXPECT_EQ(file->WriteAt("ab", 2, 2, &done), nullptr);
  EXPECT_EQ(file->ReadAt(buffer, 1, 3, &done), nullptr);
  EXPECT_EQ(std::string(buffer, 3), "1ab");
  // Copies the first five bytes, "01ab4", over the last five, which gives "01ab401ab4".
  EXPECT_EQ(file->MoveRange(5, 0, 5, 2, nullptr), nullptr);
  EXPECT_EQ(file->Seek(8, SEEK_FROM_START), nullptr);
  // Cuts at the current position, so the seek to 8 must come first. What remains is "01ab401a".
  EXPECT_EQ(file->Truncate(), nullptr);
  EXPECT_EQ(file->Flush(), nullptr);
  // Closes the file before its contents are checked on disk.
  file.reset();
  EXPECT_EQ(dir.Read("f.bin"), "01ab401a");

  // A file opened for reading only cannot be written.
  file = FileOpen(P("f.bin").c_str(), FILE_MODE_READ_SHARED);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(file->Write("x", 1, nullptr), nullptr);
}

TEST_F(WinFileService, NamesResolveCaseInsensitively) {
  dir.Write("MenuIni/Options.ini", "opts");
  dir.Write("data/Settings.ini", "set");
  // Case-insensitive per component, "\" and doubled separators accepted.
  EXPECT_EQ(ReadVia(P("menuini/options.INI")), "opts");
  EXPECT_EQ(ReadVia(P("MENUINI\\OPTIONS.ini")), "opts");
  EXPECT_EQ(ReadVia(P("menuini//Options.ini")), "opts");
  EXPECT_EQ(FileExists(P("DATA/settings.ini").c_str()), 1);
  // A new file is created beside the existing case variant of its folder.
  EXPECT_EQ(WriteVia(P("MENUINI/new.ini"), "n"), nullptr);
  EXPECT_EQ(dir.Read("MenuIni/new.ini"), "n");
  // Creating over an existing case variant writes that file.
  EXPECT_EQ(WriteVia(P("data/SETTINGS.INI"), "replaced"), nullptr);
  EXPECT_EQ(dir.Read("data/Settings.ini"), "replaced");
  // One name in the listing shows that the other spelling did not create a second file, which a
  // case-sensitive disk would allow.
  EXPECT_EQ(ListNames(P("data")), std::vector<std::string>{"Settings.ini"});
  // Renaming to a case variant of another file is refused; a file may change
  // its own case.
  EXPECT_EQ(FileRename(P("MenuIni/new.ini").c_str(), P("menuini/OPTIONS.INI").c_str()), ERR_ALREADYEXISTS);
  // The source and the target name the same file, so the check for an existing target must not
  // refuse it.
  EXPECT_EQ(FileRename(P("menuini/new.ini").c_str(), P("menuini/NEW.ini").c_str()), nullptr);
  EXPECT_EQ(ListNames(P("MENUINI")), (std::vector<std::string>{"NEW.ini", "Options.ini"}));
}

TEST_F(WinFileService, DirectoriesAreNotFiles) {
  dir.Write("sub/f", "");
  TErrorId err = nullptr;
  EXPECT_EQ(FileOpen(P("sub").c_str(), FILE_MODE_READ_SHARED, &err), nullptr);
  EXPECT_EQ(err, ERR_ACCESSDENIED);
  // A folder counts as no file, so 0 does not mean that the name is free.
  EXPECT_EQ(FileExists(P("sub").c_str()), 0);
  // The refusal must also leave the folder's contents alone, as the check of sub/f shows.
  EXPECT_EQ(FileDelete(P("sub").c_str()), ERR_ACCESSDENIED);
  EXPECT_TRUE(std::filesystem::exists(P("sub/f")));
}

TEST_F(WinFileService, MakeAndRemoveDirectories) {
  struct Case {
    const char* parent;
    const char* name;
    TErrorId want;
  };
  std::string root = dir.Path();
  std::string rootSlash = root + "/";
  std::string missing = root + "/none";
  // The rows run in order and share one folder: "MADE" is refused because the first row has made
  // "made". The parent pointers refer to the strings above, which must stay alive and unchanged
  // while the rows are used.
  const Case cases[] = {
      {root.c_str(), "made", nullptr},
      {rootSlash.c_str(), "made2", nullptr},
      {root.c_str(), "MADE", ERR_ALREADYEXISTS},
      {root.c_str(), "a\\b", ERR_BADPARAMS},
      {root.c_str(), "c:d", ERR_BADPARAMS},
      {root.c_str(), "", ERR_BADPARAMS},
      {missing.c_str(), "x", ERR_PATHNOTFOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileMakeDir(c.parent, c.name), c.want);
  }
  CWinFileService service;
  EXPECT_EQ(service.MakeDir(nullptr, "x"), ERR_BADPARAMS);
  // The refused names left nothing behind.
  EXPECT_EQ(ListNames(root), (std::vector<std::string>{"made", "made2"}));

  dir.Write("made/f", "");
  EXPECT_EQ(FileRemoveDir(root.c_str(), "made"), ERR_FILE);  // not empty
  // Finds "made2" in spite of the other spelling, so the next call no longer finds it.
  EXPECT_EQ(FileRemoveDir(root.c_str(), "Made2"), nullptr);
  EXPECT_EQ(FileRemoveDir(root.c_str(), "made2"), ERR_FILENOTFOUND);
}

TEST_F(WinFileService, Listings) {
  // Names are made out of order and in mixed case to test the sorting. Upper-casing puts "_x"
  // last, since '_' (0x5F) comes after 'Z' (0x5A). Compared in lower case it would come before the
  // letters.
  dir.Write("b", "");
  dir.Write("_x", "");
  dir.Write("A", "");
  dir.Write("sub/inner", "");
  dir.Write("ro", "");
  chmod(P("ro").c_str(), 0444);
  ASSERT_EQ(symlink("sub", P("link").c_str()), 0);
  // A link without a target must be listed too, so a listing cannot depend on following links.
  ASSERT_EQ(symlink("nowhere", P("dangling").c_str()), 0);

  TFindData find;
  ASSERT_EQ(FileFindFirst(find, dir.Path().c_str()), nullptr);
  std::vector<std::pair<std::string, u32>> got;
  TErrorId err = nullptr;
  // FileFindFirst has already filled in the first entry, so it is taken before FileFindNext
  // overwrites it.
  do got.emplace_back(find.name, find.attributes);
  while (!(err = FileFindNext(find)));
  EXPECT_EQ(err, ERR_NOMOREFILES);
  // Asking again past the end gives the same answer, and the search still has to be closed.
  EXPECT_EQ(FileFindNext(find), ERR_NOMOREFILES);
  EXPECT_EQ(FileFindClose(find), nullptr);
  EXPECT_EQ(find.service, nullptr);
  // Sorted bytewise by upper-cased name; links are files; no "." or "..".
  const std::vector<std::pair<std::string, u32>> want = {
      {"A", FILE_ATTR_NORMAL},   {"b", FILE_ATTR_NORMAL},          {"dangling", FILE_ATTR_NORMAL},
      {"link", FILE_ATTR_NORMAL}, {"ro", FILE_ATTR_READONLY},      {"sub", FILE_ATTR_DIRECTORY},
      {"_x", FILE_ATTR_NORMAL},
  };
  EXPECT_EQ(got, want);

  TErrorId end = nullptr;
  // sub/inner is a file. Listing it fails in the same way as listing a folder that does not exist.
  EXPECT_TRUE(ListNames(P("sub/inner"), &end).empty());
  EXPECT_EQ(end, ERR_PATHNOTFOUND);
  EXPECT_TRUE(ListNames(P("none"), &end).empty());
  EXPECT_EQ(end, ERR_PATHNOTFOUND);
  // Writing a file and removing it leaves an empty folder. Its listing ends with NOMOREFILES,
  // which sets it apart from a missing folder.
  dir.Write("empty/.keep", "");
  std::filesystem::remove(P("empty/.keep"));
  EXPECT_TRUE(ListNames(P("empty"), &end).empty());
  EXPECT_EQ(end, ERR_NOMOREFILES);
  EXPECT_EQ(ListNames(P("SUB/")), std::vector<std::string>{"inner"});

  // With a name filter only the names it takes are listed (a folder too:
  // the filter sees names alone); none taken ends the search at once.
  const auto startsWithS = [](const char* name, const void* context) {
    return name[0] == *static_cast<const char*>(context);
  };
  const char letters[] = {'s', 'q'};
  // Taken by reference because the address of letter is handed to the filter, and must stay valid
  // for the whole search.
  for (const char& letter : letters) {
    SCOPED_TRACE(letter);
    TFindData filtered;
    // Set before FileFindFirst, which already applies the filter: 's' takes only "sub", while for
    // 'q' the first call itself returns NOMOREFILES.
    filtered.wanted = startsWithS;
    filtered.wantedContext = &letter;
    std::vector<std::string> names;
    TErrorId first = FileFindFirst(filtered, dir.Path().c_str());
    for (TErrorId step = first; !step; step = FileFindNext(filtered)) names.emplace_back(filtered.name);
    // Only a search that found a first entry is closed.
    if (!first) {
      EXPECT_EQ(FileFindClose(filtered), nullptr);
    }
    EXPECT_EQ(names, letter == 's' ? std::vector<std::string>{"sub"} : std::vector<std::string>{});
    EXPECT_EQ(first, letter == 's' ? nullptr : ERR_NOMOREFILES);
  }

  CWinFileService service;
  // Never passed through a successful FindFirst, so neither stepping nor closing accepts it.
  TFindData blank;
  EXPECT_EQ(service.FindFirst(blank, nullptr), ERR_BADPARAMS);
  EXPECT_EQ(service.FindNext(blank), ERR_BADPARAMS);
  EXPECT_EQ(service.FindClose(blank), ERR_BADPARAMS);
}

TEST_F(WinFileService, Info) {
  dir.Write("f", "x");
  char full[256];
  // Asked for as "F", the answer carries the spelling on disk, "f". The name "new" below does not
  // exist, and still gets a full path from its folder.
  EXPECT_EQ(FileGetInfo(P("F").c_str(), FILE_INFO_FULL_PATH, full), nullptr);
  EXPECT_EQ(std::filesystem::path(full), std::filesystem::canonical(P("f")));
  EXPECT_EQ(FileGetInfo(P("new").c_str(), FILE_INFO_FULL_PATH, full), nullptr);
  EXPECT_EQ(std::string(full), std::filesystem::canonical(dir.Path()).string() + "/new");
  // At 300 letters the name alone is longer than the 256 bytes of full.
  std::string longName = P(std::string(300, 'n'));
  EXPECT_EQ(FileGetInfo(longName.c_str(), FILE_INFO_FULL_PATH, full), ERR_UNKNOWN);

  u64 created = 0;
  EXPECT_EQ(FileGetInfo(P("f").c_str(), FILE_INFO_CREATION_TIME, &created), nullptr);
  // After 2001 in 100 ns steps since 1601.
  EXPECT_GT(created, 126000000000000000ull);
  EXPECT_EQ(FileGetInfo(P("none").c_str(), FILE_INFO_CREATION_TIME, &created), ERR_NOTFOUND);
  EXPECT_EQ(FileGetInfo(P("f").c_str(), 0x77, full), ERR_NOTIMPLEMENTED);

  TSystemTime time;
  EXPECT_EQ(FileGetModifiedTime(P("f").c_str(), &time), nullptr);
  EXPECT_GE(time.year, 2020);
  EXPECT_GE(time.month, 1);
  EXPECT_LE(time.month, 12);
  // The same missing file gives NOTFOUND when asked for its creation time, but UNKNOWN here.
  EXPECT_EQ(FileGetModifiedTime(P("none").c_str(), &time), ERR_UNKNOWN);
}

// A file without its write bit is protected from deletion, as the read-only
// attribute protects it; giving the bit back lets it go.
TEST_F(WinFileService, AFileWithoutItsWriteBitIsNotDeleted) {
  const std::string path = P("kept.sav");
  ASSERT_EQ(WriteVia(path, "kept"), nullptr);
  ASSERT_EQ(FileSetInfo(path.c_str(), FILE_INFO_ATTRIBUTES, FILE_ATTR_READONLY), nullptr);
  // POSIX lets a file be unlinked by the permissions of its folder, whatever its own bits are, so
  // the file API has to look at the write bit itself.
  EXPECT_EQ(FileDelete(path.c_str()), ERR_WRITEPROTECTED);
  EXPECT_EQ(ReadVia(path), "kept");
  ASSERT_EQ(FileSetInfo(path.c_str(), FILE_INFO_ATTRIBUTES, FILE_ATTR_NORMAL), nullptr);
  EXPECT_EQ(FileDelete(path.c_str()), nullptr);
  EXPECT_EQ(FileExists(path.c_str()), 0);
}

TEST_F(WinFileService, OverLongPathsFailCleanly) {
  std::string deep = dir.Path();
  // Adds 40 times 201 characters, 8040 in all, which exceeds the 4096 of Linux's PATH_MAX, while
  // each name of 200 stays within the usual limit of 255. The checks ask for some error, not for a
  // particular one.
  for (int i = 0; i < 40; ++i) deep += "/" + std::string(200, 'd');
  TErrorId err = nullptr;
  EXPECT_EQ(FileOpen(deep.c_str(), FILE_MODE_CREATE_ALWAYS, &err), nullptr);
  EXPECT_NE(err, nullptr);
  EXPECT_EQ(FileExists(deep.c_str()), 0);
  EXPECT_NE(FileDelete(deep.c_str()), nullptr);
  EXPECT_NE(FileRename(deep.c_str(), (deep + "x").c_str()), nullptr);
  EXPECT_NE(FileMakeDir(deep.c_str(), "x"), nullptr);
  std::string longName(100000, 'x');
  EXPECT_EQ(FileOpen(longName.c_str(), FILE_MODE_READ_SHARED, &err), nullptr);
  EXPECT_NE(err, nullptr);
}

TEST_F(WinFileService, RelativePathsAreTakenFromTheCurrentFolder) {
  // The current folder belongs to the whole process, so it is put back at the end. The checks
  // between are EXPECTs, which do not leave the test early when they fail.
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  dir.Write("Rel.txt", "r");
  EXPECT_EQ(ReadVia("rel.TXT"), "r");
  // An empty path lists the current folder.
  EXPECT_EQ(ListNames(""), std::vector<std::string>{"Rel.txt"});
  std::filesystem::current_path(old);
}

}  // namespace
