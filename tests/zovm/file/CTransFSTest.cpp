/*
 * Tests aliases: prefixes such as loc/ whose operations go to another folder or mounted service,
 * with the target folder put in front of the rest of the path. The tests call the global file
 * functions or the alias itself, then look at the real folder, or at the paths a recording service
 * was given, to see where a call arrived. Mounting needs a service that already owns the target,
 * so that owner is registered first and removed after the alias.
 */
#include "zovm/file/CTransFS.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/file/FileTestSupport.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"

namespace {

std::string ReadText(const char* path) {
  TErrorId error = nullptr;
  TFilePtr file = FileOpen(path, FILE_READ | FILE_SHARE_READ, &error);
  // A failed open is returned as its error in angle brackets, so a failing comparison shows the
  // reason.
  if (!file) return std::string("<") + (error ? error : "null") + ">";
  std::string text(file->GetSize(), '\0');
  u32 done = 0;
  (void)file->Read(text.data(), static_cast<u32>(text.size()), &done);
  return text.substr(0, done);
}

// Unregisters and destroys an alias mounted by MountTransFS.
void UnmountAlias(const char* prefix) { delete UnregisterFileService(prefix); }

using TransFSTest = CurrentFolderTest;

TEST_F(TransFSTest, OperationsReachTheTargetFolder) {
  dir.Write("Local/English/text.xml", "<english/>");
  dir.Write("Local/English/old.txt", "moved");
  ASSERT_EQ(MountTransFS("loc/", "Local/English/"), nullptr);

  EXPECT_EQ(ReadText("loc/text.xml"), "<english/>");
  EXPECT_NE(FileExists("loc/text.xml"), 0);
  EXPECT_EQ(FileExists("loc/none.xml"), 0);
  // Both paths of a rename are translated.
  EXPECT_EQ(FileRename("loc/old.txt", "loc/new.txt"), nullptr);
  // Read by its real path, not through the alias, to show that the new name was translated too.
  EXPECT_EQ(ReadText("Local/English/new.txt"), "moved");
  // Folders: the parent is joined, the name passed as it stands.
  EXPECT_EQ(FileMakeDir("loc/", "Sub"), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Local/English/Sub"));
  EXPECT_EQ(FileRemoveDir("loc/", "Sub"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "Local/English/Sub"));
  EXPECT_EQ(FileDelete("loc/new.txt"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "Local/English/new.txt"));
  UnmountAlias("loc/");
}

TEST_F(TransFSTest, ListingGoesOnAfterTheAliasIsUnmounted) {
  dir.Write("Local/a.txt", "a");
  dir.Write("Local/b.txt", "b");
  ASSERT_EQ(MountTransFS("loc/", "Local/"), nullptr);
  TFindData find;
  ASSERT_EQ(FileFindFirst(find, "loc/"), nullptr);
  // Copied now, because the next search step reuses find.
  std::string first = find.name;
  // This deletes the alias in the middle of the search, so the steps below can work only if the
  // search belongs to the target.
  UnmountAlias("loc/");
  std::string names = first;
  while (FileFindNext(find) == nullptr) names += std::string(",") + find.name;
  (void)FileFindClose(find);
  EXPECT_NE(names.find("a.txt"), std::string::npos) << names;
  EXPECT_NE(names.find("b.txt"), std::string::npos) << names;
}

// A merged view that lists an alias goes on with the search its target
// answers (an alias keeps no searches): every name of the folder, and the
// target's search closed at the end.
TEST_F(TransFSTest, AMergedViewListsAnAliasWhole) {
  for (const char* name : {"Local/a.txt", "Local/b.txt", "Local/c.txt"}) dir.Write(name, "x");
  TErrorId error = nullptr;
  // The unique_ptr remains the owner while the list holds a bare pointer. Declared first, the
  // alias outlives both the list and the merged view.
  std::unique_ptr<CTransFS> alias(MakeTransFS("Local/", &error));
  ASSERT_NE(alias, nullptr) << error;
  CPtrList list;
  ASSERT_NE(list.AddTail(alias.get()), nullptr);
  CMountFS merged(&list, false);
  TFindData find;
  ASSERT_EQ(merged.FindFirst(find, ""), nullptr);
  std::set<std::string> names{find.name};
  while (FileFindNext(find) == nullptr) names.insert(find.name);
  EXPECT_EQ(FileFindClose(find), nullptr);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(names.count(name), 1u) << name;
}

TEST_F(TransFSTest, EntryOffsetIsZeroEvenOverAPack) {
  dir.Write("src/data/one.txt", "one");
  ASSERT_EQ(PackCreate((dir / "x.pak").c_str(), (dir / "src").c_str(), EPackCompression::NONE), nullptr);
  ASSERT_EQ(MountPackFile(FileOpen((dir / "x.pak").c_str(), FILE_MODE_READ_SHARED), "pk/"), nullptr);
  ASSERT_EQ(MountTransFS("alias/", "pk/data/"), nullptr);
  // Two translations follow each other: alias/ONE.TXT becomes pk/data/ONE.TXT, and the pack finds
  // its entry data/one.txt without regard to case.
  EXPECT_EQ(ReadText("alias/ONE.TXT"), "one");
  const char* rest = "alias/one.txt";
  u16 limit = 0xFFFF, index = 0;
  CFileService* alias = FindFileService(&rest, &limit, &index);
  ASSERT_NE(alias, nullptr);
  // A value other than 0 shows that the call really sets the offset.
  u32 offset = 123;
  EXPECT_EQ(alias->GetEntryOffset(rest, &offset), nullptr);
  EXPECT_EQ(offset, 0u);
  // The alias goes first, since it reaches its files through the pack.
  UnmountAlias("alias/");
  UnmountPackFile("pk/");
}

// A joined path longer than the limit is refused, never cut to another path.
TEST_F(TransFSTest, OverlongPathsAreRefused) {
  TRecordingService target;
  const std::string folder(200, 'f');
  CTransFS alias((folder + "/").c_str(), &target);
  // Folder, slash and name together come to exactly MAX_JOINED characters, the longest path
  // allowed; over is one longer.
  const std::string fits(CTransFS::MAX_JOINED - folder.size() - 1, 'n');
  const std::string over = fits + "x";
  TErrorId error = nullptr;
  EXPECT_EQ(alias.Open(fits.c_str(), FILE_READ, &error), nullptr);
  // This error is the target's answer and so proves that the call got there; the alias itself
  // refuses with ERR_PATHNOTFOUND.
  EXPECT_EQ(error, ERR_FILENOTFOUND);
  ASSERT_EQ(target.paths.size(), 1u);
  EXPECT_EQ(target.paths[0], folder + "/" + fits);
  EXPECT_EQ(alias.Open(over.c_str(), FILE_READ, &error), nullptr);
  EXPECT_EQ(error, ERR_PATHNOTFOUND);
  EXPECT_EQ(alias.Exists(over.c_str()), 0);
  EXPECT_EQ(alias.Rename("a", over.c_str()), ERR_PATHNOTFOUND);
  // Still the one path from the first open: none of the refused calls reached the target, not even
  // the rename whose first name was short enough.
  EXPECT_EQ(target.paths.size(), 1u);
}

TEST(TransFS, MountNeedsAnOwnerOfTheTarget) {
  ASSERT_EQ(FileSystemInit(32), nullptr);
  EXPECT_EQ(MountTransFS("loc/", "nowhere/x/"), ERR_NOTFOUND);
  EXPECT_EQ(MountTransFS(nullptr, "x/"), ERR_BADPARAMS);
  TRecordingService owner;
  static char prefix[] = "mem/";
  ASSERT_EQ(RegisterFileService(prefix, &owner), nullptr);
  // The folder is one character too long even without mem/, and is refused at mounting rather than
  // at the first use.
  EXPECT_EQ(MountTransFS("long/", ("mem/" + std::string(CTransFS::MAX_TARGET + 1, 'x')).c_str()), ERR_BADPARAMS);
  ASSERT_EQ(MountTransFS("loc/", "mem/Local/"), nullptr);
  EXPECT_EQ(FileExists("loc/a.txt"), 0);
  ASSERT_EQ(owner.paths.size(), 1u);
  // The alias keeps Local/ as its folder, so loc/a.txt arrives as Local/a.txt.
  EXPECT_EQ(owner.paths[0], "Local/a.txt");  // past the owner's own prefix
  UnmountAlias("loc/");
  // The owner lives on the stack, so it is only unregistered and never passed to UnmountAlias,
  // which deletes.
  EXPECT_EQ(UnregisterFileService(prefix), &owner);
  (void)FileSystemShutdown();
}

}  // namespace
