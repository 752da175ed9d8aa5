/*
 * Checks the directory walker, tree copy and delete, single-file copy, folder lookup, wildcard
 * matching and number conversion. The tree tests build small folders through the fixture's dir and
 * pass the same relative paths to the functions under test, so both sides must see one current
 * folder. Results are then read back from the disk with std::filesystem or dir, not through the
 * functions being tested. One case walks a mounted pack as well, because its listing ends with a
 * different error than a disk folder's.
 */
#include "zovm/file/FileTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"

namespace fs = std::filesystem;

namespace {

class FileTreeTest : public CurrentFolderTest {
 protected:
  // src/a.txt, src/b.xml, src/sub/c.xml, src/sub/deep/d.xml
  void MakeTree() {
    dir.Write("src/a.txt", "A");
    dir.Write("src/b.xml", "BB");
    dir.Write("src/sub/c.xml", "CCC");
    dir.Write("src/sub/deep/d.xml", "DDDD");
  }
  // Every path the walker visits, "*" marking the matched ones.
  std::vector<std::string> Walk(const char* root, const char* pattern, bool directories, i16 depth,
                                TErrorId* end = nullptr) {
    std::vector<std::string> seen;
    // The constructor already stands on the first entry, hence the do-while: calling Next before
    // the first GetPath would lose src/a.txt. An error at this point means there is no entry to
    // read.
    CDirWalker walker(root, pattern, directories, depth);
    if (!walker.GetError()) {
      do {
        seen.push_back(std::string(walker.IsMatched() ? "*" : "") + walker.GetPath());
      } while (walker.Next());
    }
    // Read after the loop, so a caller can tell a finished walk (null) from a root that gave
    // nothing (NOMOREFILES).
    if (end) *end = walker.GetError();
    return seen;
  }
};

TEST_F(FileTreeTest, WalkerVisitsToItsDepth) {
  MakeTree();
  using V = std::vector<std::string>;
  // Depth 0 lists the root's own entries only: src/sub is visited but not entered, and with
  // directories off it is not marked.
  EXPECT_EQ(Walk("src", "*.xml", false, 0), (V{"src/a.txt", "*src/b.xml", "src/sub"}));
  // With directories on, folders count as matched although "sub" does not fit *.xml. Depth 1
  // enters src/sub but not src/sub/deep, and the slash ending the root is not doubled in the
  // paths.
  EXPECT_EQ(Walk("src/", "*.xml", true, 1),
            (V{"src/a.txt", "*src/b.xml", "*src/sub", "*src/sub/c.xml", "*src/sub/deep"}));
  EXPECT_EQ(Walk("src", "?.*", false, 5),
            (V{"*src/a.txt", "*src/b.xml", "src/sub", "*src/sub/c.xml", "src/sub/deep", "*src/sub/deep/d.xml"}));
  TErrorId end = nullptr;
  // A negative depth acts like 0: the same three entries, and a clean end.
  EXPECT_EQ(Walk("src", "*", false, -3, &end).size(), 3u);
  EXPECT_EQ(end, nullptr);
}

TEST_F(FileTreeTest, WalkerEndsAtEitherEndOfListing) {
  // Writing a file and deleting it again leaves an empty folder behind.
  dir.Write("empty/.keep", "");
  ASSERT_EQ(FileDelete("empty/.keep"), nullptr);
  {
    CDirWalker walker("empty", "*", false, 3);
    EXPECT_EQ(walker.GetError(), ERR_NOMOREFILES);
    EXPECT_EQ(walker.Next(), 0);
  }
  // A pack lists its folders ending with FILENOTFOUND: the walk still goes on
  // past a subfolder.
  MakeTree();
  ASSERT_EQ(PackCreate("data.pak", "src", EPackCompression::NONE), nullptr);
  // The pack's names come back in upper case, so the walk below expects pak/SUB/C.XML for
  // src/sub/c.xml.
  ASSERT_EQ(MountPackFile(FileOpen("data.pak", FILE_MODE_READ_SHARED), "pak/"), nullptr);
  EXPECT_EQ(Walk("pak", "*.XML", false, 4),
            (std::vector<std::string>{"pak/A.TXT", "*pak/B.XML", "pak/SUB", "*pak/SUB/C.XML", "pak/SUB/DEEP",
                                      "*pak/SUB/DEEP/D.XML"}));
  EXPECT_EQ(DirExists("pak/sub/deep"), 1);
  UnmountPackFile("pak/");
}

TEST_F(FileTreeTest, CopyTreeAndDeleteTree) {
  MakeTree();
  ASSERT_EQ(CopyTree("src", "flat", false), nullptr);
  EXPECT_EQ(dir.Read("flat/b.xml"), "BB");
  // Without recursion the subfolder is not even created empty.
  EXPECT_FALSE(fs::exists(dir / "flat/sub"));
  ASSERT_EQ(CopyTree("src", "all", true), nullptr);
  EXPECT_EQ(dir.Read("all/sub/deep/d.xml"), "DDDD");
  // The target must not exist yet.
  EXPECT_EQ(CopyTree("src", "all", true), ERR_ALREADYEXISTS);
  // A missing source gives an empty target.
  ASSERT_EQ(CopyTree("nothing", "fromNothing", true), nullptr);
  EXPECT_TRUE(fs::is_directory(dir / "fromNothing"));

  // Without recursion only the files go, and the folder stays.
  EXPECT_NE(DeleteTree("all", true, false), nullptr);
  EXPECT_FALSE(fs::exists(dir / "all/a.txt"));
  EXPECT_TRUE(fs::exists(dir / "all/sub/c.xml"));
  // The second argument decides whether the root folder itself goes, the third whether subfolders
  // are entered. Here both are set, so nothing of the tree remains; with the second off, as for
  // flat below, the root stays but is emptied.
  ASSERT_EQ(DeleteTree("all", true, true), nullptr);
  EXPECT_FALSE(fs::exists(dir / "all"));
  ASSERT_EQ(DeleteTree("flat", false, true), nullptr);
  EXPECT_TRUE(fs::is_directory(dir / "flat"));
  EXPECT_TRUE(fs::is_empty(dir / "flat"));
}

TEST_F(FileTreeTest, TreesNeverLeaveThroughLinks) {
  dir.Write("outside/keep.txt", "precious");
  dir.Write("outside/folder/inner.txt", "also precious");
  dir.Write("tree/own.txt", "own");
  // Two links lead out of the tree, one to a file and one to a folder. Following either while
  // deleting would destroy data under outside/.
  fs::create_symlink(dir / "outside/keep.txt", dir / "tree/fileLink");
  fs::create_symlink(dir / "outside/folder", dir / "tree/folderLink");
  // Links to the tree's own folders (the root among them) are left out too;
  // the rest is copied.
  dir.Write("tree/sub/deep.txt", "deep");
  fs::create_symlink(dir / "tree/sub", dir / "tree/ownFolderLink");
  // This link closes a loop: a copy that followed it would meet tree/sub/rootLink again inside
  // itself.
  fs::create_symlink(dir / "tree", dir / "tree/sub/rootLink");
  ASSERT_EQ(CopyTree("tree", "copied", true), nullptr);
  EXPECT_EQ(dir.Read("copied/own.txt"), "own");
  EXPECT_EQ(dir.Read("copied/sub/deep.txt"), "deep");
  EXPECT_FALSE(fs::exists(dir / "copied/fileLink"));
  EXPECT_FALSE(fs::exists(dir / "copied/folderLink"));
  EXPECT_FALSE(fs::exists(dir / "copied/ownFolderLink"));
  EXPECT_FALSE(fs::exists(dir / "copied/sub/rootLink"));
  // The walker does not enter a linked folder either.
  EXPECT_EQ(Walk("tree", "*", true, 5).size(), 7u);
  // The links must be removed as entries of their own, or the folders holding them could not go;
  // their targets stay, as the reads below check.
  ASSERT_EQ(DeleteTree("tree", true, true), nullptr);
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(dir.Read("outside/keep.txt"), "precious");
  EXPECT_EQ(dir.Read("outside/folder/inner.txt"), "also precious");
}

TEST_F(FileTreeTest, FileCopyAndDirExists) {
  // 3003 bytes, no multiple of the 1000 passed to FileCopy, so an uneven tail of 3 bytes has to
  // arrive too.
  dir.Write("one.bin", std::string(3000, 'x') + "end");
  ASSERT_EQ(FileCopy("one.bin", "two.bin", 1000), nullptr);
  EXPECT_EQ(dir.Read("two.bin"), dir.Read("one.bin"));
  // An empty source has no bytes to write, yet the target must still be created.
  dir.Write("zero", "");
  ASSERT_EQ(FileCopy("zero", "zero.copy", 1000), nullptr);
  EXPECT_TRUE(fs::exists(dir / "zero.copy"));
  EXPECT_EQ(FileCopy("missing", "x", 10), ERR_FILENOTFOUND);

  dir.Write("maps/file", "");
  struct Case {
    const char* path;
    int want;
  };
  // Case does not matter, one closing slash is allowed, and a plain file is no folder. The empty
  // path and "/" count as existing.
  const Case cases[] = {{"maps", 1}, {"maps/", 1}, {"MAPS", 1}, {"maps/file", 0}, {"nope", 0}, {"", 1}, {"/", 1}};
  for (const Case& c : cases) EXPECT_EQ(DirExists(c.path), c.want) << c.path;
}

TEST(FileTree, WildcardsAndNumbers) {
  struct Case {
    const char* name;
    const char* pattern;
    int want;
  };
  // A dot in the pattern needs a dot in the name, so "abc" fails *.* while "a." passes with an
  // empty second star. At the end of the name one star may match nothing, but not two: "a" fits a*
  // and not a**. For "abcbd" against a*b? the first b leads nowhere, so the star has to grow to
  // "bc".
  const Case cases[] = {
      {"a.xml", "*.xml", 1},  {"A.XML", "*.xml", 1},   {"a.xmlx", "*.xml", 0}, {"abc", "*.*", 0},
      {"a.b", "*.*", 1},      {"a.", "*.*", 1},        {"", "*", 1},           {"", "*x", 0},
      {"ab", "a?", 1},        {"a", "a?", 0},          {"a", "a*", 1},         {"a", "a**", 0},
      {"abcbd", "a*b?", 1},   {"cmd.xml", "c*d.x*", 1}, {"x", "", 0},          {"", "", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.want) << c.name << " " << c.pattern;
  // Many stars against a long name stay quick.
  EXPECT_EQ(WildcardMatch(std::string(255, 'a').c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*b"), 0);

  // Just enough for the longest result: the 11 characters of -2147483648 and the terminating zero.
  char buffer[12];
  EXPECT_STREQ(IntToStr(-5, buffer), "-5");
  EXPECT_STREQ(IntToStr(-2147483647 - 1, buffer), "-2147483648");
  struct Number {
    const char* text;
    i32 want;
  };
  // Leading blanks and a sign are accepted, and reading stops at the first character that is no
  // digit. Values out of range stick at the i32 limits instead of wrapping.
  const Number numbers[] = {{"12abc", 12}, {"abc", 0}, {"  -42", -42}, {"+7", 7}, {"99999999999", 2147483647},
                            {"-99999999999", -2147483647 - 1}, {"", 0}};
  for (const Number& n : numbers) EXPECT_EQ(StrToInt(n.text), n.want) << n.text;
}

}  // namespace
