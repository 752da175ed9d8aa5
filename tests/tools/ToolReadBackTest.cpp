// The tools read what they write back as the engine does: an output the
// engine would refuse, or that could not be written whole, fails the command
// and leaves the earlier file as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace {

struct TRun {
  int status;
  std::string errors;
};

TRun RunTool(const TempDir& dir, const std::string& tool, const std::string& arguments) {
  const std::string command = tool + " " + arguments + " >/dev/null 2>" + (dir / "stderr.txt");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.Read("stderr.txt")};
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A command that blocks the temporary name with a folder cannot write its
// output: it fails and the file already at the name stays as it was.
void ExpectBlockedTemporaryKeepsTheOldFile(const TempDir& dir, const std::string& tool, const std::string& arguments,
                                           const std::string& out) {
  dir.Write(out, "old bytes");
  std::filesystem::create_directories(dir / (out + ".tmp/inside"));
  const TRun run = RunTool(dir, tool, arguments);
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_FALSE(run.errors.empty());
  EXPECT_TRUE(dir.Read(out) == "old bytes") << "the old file was replaced";
}

TEST(ZlzReadBack, CompressedFilesAreKeptOnlyWhenTheyReadBack) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i % 977) + "\n";
  dir.Write("in.txt", text);
  for (const char* coder : {"--lzis", "--lzss"}) {
    SCOPED_TRACE(coder);
    const std::string arguments = std::string("compress ") + coder + " " + (dir / "in.txt") + " " + (dir / "out.z");
    TRun run = RunTool(dir, ZV_ZLZ, arguments);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(Exists(dir / "out.z.tmp"));
    run = RunTool(dir, ZV_ZLZ, "decompress " + (dir / "out.z") + " " + (dir / "back.txt"));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(dir.Read("back.txt"), text);

    ExpectBlockedTemporaryKeepsTheOldFile(dir, ZV_ZLZ, arguments, "out.z");
    std::filesystem::remove_all(dir / "out.z.tmp");

    // The name taken by a folder: nothing is written, no temporary is left.
    std::filesystem::remove(dir / "out.z");
    std::filesystem::create_directories(dir / "out.z/inside");
    run = RunTool(dir, ZV_ZLZ, arguments);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_FALSE(Exists(dir / "out.z.tmp"));
    std::filesystem::remove_all(dir / "out.z");
  }
}

TEST(ZpakReadBack, BlockFileIsKeptOnlyWhenEveryFileReadsBack) {
  TempDir dir;
  dir.Write("src/a.txt", "A");
  dir.Write("src/maps/deep/x.xml", std::string(5000, 'x'));
  const std::string arguments = "block " + (dir / "g.bfzp") + " " + (dir / "src");
  TRun run = RunTool(dir, ZV_ZPAK, arguments);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(dir.Read("g.bfzp").substr(0, 4), "ZPFS");
  EXPECT_FALSE(Exists(dir / "g.bfzp.tmp"));

  ExpectBlockedTemporaryKeepsTheOldFile(dir, ZV_ZPAK, arguments, "g.bfzp");
  std::filesystem::remove_all(dir / "g.bfzp.tmp");

  // Two names the block file holds as one: the engine would read one file
  // where the folder has two.
  dir.Write("src/A.TXT", "another");
  run = RunTool(dir, ZV_ZPAK, arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("reading back"), std::string::npos) << run.errors;
  EXPECT_TRUE(dir.Read("g.bfzp") == "old bytes") << "the old file was replaced";
  EXPECT_FALSE(Exists(dir / "g.bfzp.tmp"));
}

TEST(ZimgReadBack, ImagesTheEngineRefusesFailTheCommand) {
  TempDir dir;
  const std::string tree = dir / "tree";
  TRun run = RunTool(dir, ZV_ZIMG, std::string("entity ") + ZV_ENTITY_SOURCE + " " + tree);
  ASSERT_EQ(run.status, 0) << run.errors;
  std::string broken;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
    if (entry.path().extension() == ".rle") broken = entry.path().string();
  }
  ASSERT_FALSE(broken.empty());
  run = RunTool(dir, ZV_ZIMG, "mmap " + tree);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(Exists(broken + ".mmp"));

  // An image cut short: the engine refuses it, so the tree is not one the
  // game can load.
  const std::string bytes = dir.Read(std::filesystem::relative(broken, dir.Path()).string());
  dir.Write(std::filesystem::relative(broken, dir.Path()).string(), bytes.substr(0, 40));
  std::filesystem::remove(broken + ".mmp");
  run = RunTool(dir, ZV_ZIMG, "mmap " + tree);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find(std::filesystem::path(broken).filename().string()), std::string::npos) << run.errors;
}

// Entities of several source trees go into one tree; a path that two trees
// hold (the file system compares names ignoring case) would have one
// overwrite the other, and fails the command.
TEST(ZimgReadBack, EntityTreesMergeAndTheSamePathTwiceFails) {
  TempDir dir;
  const std::string rocks = std::string(ZV_ENTITY_SOURCE) + "/MapObjects/Rocks/";
  for (const char* root : {"a/MapObjects/Rocks", "b/Extra/Stones", "c/mapobjects/rocks"}) {
    std::filesystem::create_directories(dir / root);
    for (const char* file : {"Rock.ent.xml", "rock.bmp", "rock.pass.grid"}) {
      std::filesystem::copy_file(rocks + file, dir / (std::string(root) + "/" + file));
    }
  }
  TRun run = RunTool(dir, ZV_ZIMG, "entity " + (dir / "a") + " " + (dir / "b") + " " + (dir / "out"));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(Exists(dir / "out/MapObjects/Rocks/Rock.ent.xml"));
  EXPECT_TRUE(Exists(dir / "out/MapObjects/Rocks/rock.rle"));
  EXPECT_TRUE(Exists(dir / "out/Extra/Stones/Rock.ent.xml"));
  EXPECT_TRUE(Exists(dir / "out/Extra/Stones/rock.rle"));

  run = RunTool(dir, ZV_ZIMG, "entity " + (dir / "a") + " " + (dir / "c") + " " + (dir / "out2"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("is in both"), std::string::npos) << run.errors;
  // A tree without entities is refused as before.
  std::filesystem::create_directories(dir / "empty");
  run = RunTool(dir, ZV_ZIMG, "entity " + (dir / "a") + " " + (dir / "empty") + " " + (dir / "out3"));
  EXPECT_EQ(run.status, 1);
}

}  // namespace
