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

namespace {

TEST(ParsePackFolders, TakesOnlyPiecesFollowedBySemicolons) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"none", "-edit", {}},
      {"last piece ignored", "-packs=a/;b/", {"a/"}},
      {"both with final semicolon", "-packs=a/;b/;", {"a/", "b/"}},
      {"lower-cased", "-PACKS=Mods/;", {"mods/"}},
      {"empty pieces skipped", "-packs=;;x/;", {"x/"}},
      {"two switches in order", "-packs=a/; -packs=b/;", {"a/", " -packs=b/", "b/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParsePackFolders(c.text), c.want);
  }
}

// Runs each test inside a fresh folder, as the program runs in its own.
class CVXRootFileSystemTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    FileSystemTest::TearDown();
  }
  TempDir dir;
  std::filesystem::path old;
};

std::string ReadAll(const char* path) {
  u32 size = 0;
  TErrorId err = nullptr;
  char* data = FileReadAll(path, &err, &size);
  if (!data) return std::string("<") + (err ? err : "null") + ">";
  std::string text(data, size);
  GetDefaultPtrPool()->Free(data);
  return text;
}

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
  EXPECT_EQ(ReadAll("data/one.txt"), "<FILENOTFOUND>");
  RemoveCompressedFileHook();
}

}  // namespace
