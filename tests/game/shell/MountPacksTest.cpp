/*
 * Checks which pack folders are read out of a command line, then mounts real packs and reads files
 * back through the ordinary file calls to see which copy wins. The mounting tests build source
 * trees in a temporary folder, pack them into the current folder, mount them through a root object
 * and compare both its list of pack paths and the text that reads return. That list stands in
 * lookup order, first match first, and a loose file on disk comes before all of it. Packs must
 * exist before the mount, and the compressed-file hook, where a test installs it, stays in place
 * until the last read.
 */
#include "game/shell/MountPacks.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CPackWriter.h"
#include "tests/game/shell/DebugCapture.h"

namespace {

// A piece counts only once its semicolon is reached, so "a/;b/" gives just "a/". Each switch reads
// on to the end of the text: with two switches the first also yields " -packs=b/" as a folder,
// leading space included, before the second yields "b/". The longest piece taken is 255
// characters; one of 256 is dropped without ending the scan.
TEST(ParsePackFolders, TakesOnlyPiecesFollowedBySemicolons) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"none", "-edit", {}},
      {"last piece ignored", "-packs=a/;b/", {"a/"}},
      {"both with final semicolon", "-packs=a/;b/;", {"a/", "b/"}},
      {"lower-cased", "-PACKS=Mods/;", {"mods/"}},
      {"empty pieces skipped", "-packs=;;x/;", {"x/"}},
      {"two switches in order", "-packs=a/; -packs=b/;", {"a/", " -packs=b/", "b/"}},
      {"overlong piece refused", "-packs=" + std::string(256, 'x') + ";ok/;", {"ok/"}},
      {"longest piece taken", "-packs=" + std::string(255, 'y') + ";", {std::string(255, 'y')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParsePackFolders(c.text.c_str()), c.want);
  }
}

// Runs each test inside a fresh folder, as the program runs in its own.
using CVXRootFileSystemTest = CurrentFolderTest;

// Gives the file's text, or the error word in angle brackets, so that one string comparison covers
// both a read and an expected failure such as "<FILENOTFOUND>".
std::string ReadAll(const char* path) {
  u32 size = 0;
  TErrorId err = nullptr;
  char* data = FileReadAll(path, &err, &size);
  if (!data) return std::string("<") + (err ? err : "null") + ">";
  std::string text(data, size);
  // The buffer belongs to the caller and goes back to the default pool, after the text has been
  // copied out.
  GetDefaultPtrPool()->Free(data);
  return text;
}

// "both.txt" is in both packs and comes from b, the later name; "two.txt" is in b and on disk and
// comes from disk. The upper-case path shows that lookup in packs ignores case.
TEST_F(CVXRootFileSystemTest, DiskThenLaterPacksThenEarlierPacks) {
  TempDir src;
  src.Write("a/data/one.txt", "from a");
  src.Write("a/data/both.txt", "loses to b");
  src.Write("b/data/both.txt", "b wins");
  src.Write("b/data/two.txt", "from b");
  std::filesystem::create_directory("Packs");
  InstallCompressedFileHook();
  ASSERT_EQ(PackCreate("Packs/a.pak", (src / "a").c_str(), EPackCompression::NONE), nullptr);
  ASSERT_EQ(PackCreate("Packs/b.pak", (src / "b").c_str(), EPackCompression::LZIS), nullptr);
  dir.Write("data/two.txt", "from disk");

  CVXRootFileSystem root;
  ASSERT_EQ(root.MountPacks("zvgame", nullptr), nullptr);
  EXPECT_EQ(root.GetPackPaths(), (std::vector<std::string>{"Packs/b.pak", "Packs/a.pak"}));
  EXPECT_EQ(ReadAll("data/one.txt"), "from a");
  EXPECT_EQ(ReadAll("DATA/BOTH.TXT"), "b wins");
  EXPECT_EQ(ReadAll("data/two.txt"), "from disk");
  root.Unmount();
  // This file exists only in pack a, so finding it here would mean the pack outlived the unmount.
  EXPECT_EQ(ReadAll("data/one.txt"), "<FILENOTFOUND>");
  RemoveCompressedFileHook();
}

TEST_F(CVXRootFileSystemTest, LookupOrderAcrossFolders) {
  // Each folder holds a pack with "where.txt" naming its pack; a file is
  // taken from the first place in the lookup order that has it.
  TempDir src;
  InstallCompressedFileHook();
  auto makePack = [&](const std::string& path, const std::string& text) {
    src.Write(path + "/where.txt", text);
    // A second file under the pack's own name stays readable even where another pack hides
    // "where.txt", which shows that the pack is mounted at all.
    src.Write(path + "/" + text + ".txt", text);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(PackCreate((path).c_str(), (src / path).c_str(), EPackCompression::NONE), nullptr);
  };
  makePack("mods/one/m.pak", "mods-one");
  makePack("mods/two/m.pak", "mods-two");
  makePack("Patches/p.pak", "patch");
  makePack("Local/english1.pak", "english");
  makePack("Local/german1.pak", "german");
  makePack("Packs/pak1.pak", "pak1");
  makePack("Packs/pak2.pak", "pak2");
  struct Case {
    const char* name;
    const char* text;
    const char* language;
    const char* where;
    std::vector<std::string> packs;
  };
  const Case cases[] = {
      {"-packs= without the final ';' mounts only the first", "-packs=mods/one/;mods/two/", "English", "mods-one",
       {"mods/one/m.pak", "Patches/p.pak", "Local/english1.pak", "Packs/pak2.pak", "Packs/pak1.pak"}},
      {"-packs= with the final ';' mounts both in order", "-packs=mods/two/;mods/one/;", "english", "mods-two",
       {"mods/two/m.pak", "mods/one/m.pak", "Patches/p.pak", "Local/english1.pak", "Packs/pak2.pak",
        "Packs/pak1.pak"}},
      {"patches before the language and the main packs; pak2 hides pak1", "zvgame", "German", "patch",
       {"Patches/p.pak", "Local/german1.pak", "Packs/pak2.pak", "Packs/pak1.pak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case: the German case expects "english.txt" to be missing, so the
    // packs of the case before must be gone by then.
    CVXRootFileSystem root;
    ASSERT_EQ(root.MountPacks(c.text, c.language), nullptr);
    EXPECT_EQ(root.GetPackPaths(), c.packs);
    EXPECT_EQ(ReadAll("where.txt"), c.where);
    EXPECT_EQ(ReadAll("pak1.txt"), "pak1");
    EXPECT_EQ(ReadAll("english.txt"), std::string(c.language) == "German" ? "<FILENOTFOUND>" : "english");
  }
  // Written only after the loop, since a copy on disk would hide "where.txt" of every pack in the
  // cases above.
  dir.Write("where.txt", "disk");
  CVXRootFileSystem root;
  ASSERT_EQ(root.MountPacks("-packs=mods/one/;", "English"), nullptr);
  EXPECT_EQ(ReadAll("where.txt"), "disk");
  RemoveCompressedFileHook();
}

TEST_F(CVXRootFileSystemTest, BrokenPacksAreLeftOutAndLogged) {
  TempDir src;
  src.Write("good/data/one.txt", "from the good pack");
  std::filesystem::create_directory("Packs");
  ASSERT_EQ(PackCreate("Packs/good.pak", (src / "good").c_str(), EPackCompression::NONE), nullptr);
  const std::string whole = dir.Read("Packs/good.pak");
  dir.Write("Packs/cut.pak", whole.substr(0, 6));                  // shorter than the header
  dir.Write("Packs/short.pak", whole.substr(0, 42));  // the directory runs past the end
  dir.Write("Packs/text.pak", "this is no pack, only words, and more of them than a header holds");

  // Capturing starts before the mount, which is when the refusals are logged.
  DebugCapture capture;
  CVXRootFileSystem root;
  // A pack that can't be mounted does not fail the whole call.
  ASSERT_EQ(root.MountPacks("zvgame", nullptr), nullptr);
  EXPECT_EQ(root.GetPackPaths(), (std::vector<std::string>{"Packs/good.pak"}));
  EXPECT_EQ(ReadAll("data/one.txt"), "from the good pack");
  for (const std::string& line : {std::string("Pack Packs/cut.pak not mounted: EOF"),
                                  std::string("Pack Packs/short.pak not mounted: INVALIDFORMAT"),
                                  std::string("Pack Packs/text.pak not mounted: ") + ERR_UNKNOWN}) {
    EXPECT_NE(capture.text.find(line), std::string::npos) << line << " in:\n" << capture.text;
  }
  EXPECT_EQ(capture.text.find("good.pak"), std::string::npos);
}

}  // namespace
