// The pack tool's operations: create from a folder, list and extract through
// the pack reader and the file API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/FileTestSupport.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/file/CZPFS.h"

namespace {

using Tree = std::map<std::string, std::string>;

// Every file below root, by "/" separated relative path.
Tree ReadTree(const std::string& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Folders themselves are passed over, so an empty one leaves no entry in the tree. The
    // comparisons with packs rely on this, because a pack does not record empty folders either.
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    tree[relative] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return tree;
}

// Changes ASCII letters alone, 'a' (97) to 'A' (65), and leaves "/" and all other bytes as they
// are. The tests use it to turn a source path into the name it has in a pack.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

class ZpakTest : public MountTableTest {
 protected:
  // The sample covers mixed-case folders, a one-byte file, nested folders, binary data, a large
  // file that compresses well, an empty file and an empty folder. Tests list these names and
  // sizes, so a change here has to be carried into their expectations.
  void WriteSample() {
    dir.Write("src/data/Maps/x.xml", "<map size=\"64\"/>\n");
    dir.Write("src/data/a.txt", "A");
    // The length is given because the data starts with a zero byte; built from the literal alone,
    // the string would be empty.
    dir.Write("src/data/sub/deep/b.bin", std::string("\0\1\2\3", 4));
    dir.Write("src/Z.TXT", std::string(300000, 'z'));
    dir.Write("src/empty", "");
    std::filesystem::create_directories(dir / "src/data/nothing");
  }
  std::string Path(const std::string& relative) const { return dir / relative; }

  TempDir dir;
};

TEST_F(ZpakTest, CreateListExtractRoundTrip) {
  WriteSample();
  std::string where;
  // The folder has a trailing slash here and none in the other tests, so both forms are covered.
  ASSERT_EQ(PackCreate(Path("p.pak").c_str(), Path("src/").c_str(), EPackCompression::NONE, &where), nullptr)
      << where;

  std::vector<TPackListEntry> entries;
  ASSERT_EQ(PackList(Path("p.pak").c_str(), entries, &where), nullptr) << where;
  std::vector<std::string> names;
  for (const TPackListEntry& entry : entries) {
    names.push_back(entry.name);
    // Without compression an entry takes exactly its own size in the pack.
    EXPECT_EQ(entry.size, entry.storedSize);
  }
  // Depth first in directory order; the empty folder leaves no trace.
  EXPECT_EQ(names, (std::vector<std::string>{"DATA/A.TXT", "DATA/MAPS/X.XML", "DATA/SUB/DEEP/B.BIN", "EMPTY",
                                             "Z.TXT"}));
  EXPECT_EQ(entries.back().size, 300000u);

  ASSERT_EQ(PackExtract(Path("p.pak").c_str(), Path("out").c_str(), &where), nullptr) << where;
  Tree want;
  // Extraction yields the upper-case names the pack stores, so the expected tree is the source
  // with its paths folded and its contents unchanged.
  for (const auto& [name, bytes] : ReadTree(Path("src"))) want[Upper(name)] = bytes;
  EXPECT_EQ(ReadTree(Path("out")), want);

  // Packing the extracted tree gives the same pack again.
  ASSERT_EQ(PackCreate(Path("q.pak").c_str(), Path("out").c_str(), EPackCompression::NONE, &where), nullptr);
  // The bytes agree although out has upper-case names and lacks the empty folder, so neither the
  // original case nor that folder may leave a mark in the pack.
  EXPECT_EQ(dir.Read("q.pak"), dir.Read("p.pak"));
  // The mount made for the listing is gone again.
  EXPECT_EQ(FileExists((std::string(PACK_TOOL_PREFIX) + "Z.TXT").c_str()), 0);
}

TEST_F(ZpakTest, PackMountsUnderAPrefixAndReadsInAnySpelling) {
  WriteSample();
  ASSERT_EQ(PackCreate(Path("p.pak").c_str(), Path("src").c_str(), EPackCompression::NONE, nullptr), nullptr);
  ASSERT_EQ(MountPackFile(FileOpen(Path("p.pak").c_str(), FILE_MODE_READ_SHARED), "game/"), nullptr);
  // The spellings vary the case of prefix, folders and file name and mix "/" with "\", so the
  // lookup has to treat both kinds of difference as equal.
  for (const char* path : {"game/data/Maps/x.xml", "GAME/DATA\\MAPS\\X.XML", "game/DATA/maps\\X.xml"}) {
    TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED));
    ASSERT_NE(file, nullptr) << path;
    std::string bytes(file->GetSize(), '\0');
    ASSERT_EQ(file->Read(bytes.data(), static_cast<u32>(bytes.size()), nullptr), nullptr);
    EXPECT_EQ(bytes, "<map size=\"64\"/>\n");
  }
  // Each file opened in the loop is gone by now, so none is still reading from the mount when it
  // is removed.
  UnmountPackFile("game/");
}

TEST_F(ZpakTest, BlockFileHoldsTheFolderAndIsTheSameEachTime) {
  WriteSample();
  std::string where;
  ASSERT_EQ(BlockPackCreate(Path("g.BFZP").c_str(), Path("src").c_str(), 512, &where), nullptr) << where;
  EXPECT_EQ(dir.Read("g.BFZP").substr(0, 4), "ZPFS");
  auto* pool = new CBFZP();
  ASSERT_EQ(pool->Open(Path("g.BFZP").c_str()), nullptr);
  CZPFS fs(pool);
  // Names are passed in the case they have on disk, without the folding used for the other pack
  // format.
  for (const auto& [name, bytes] : ReadTree(Path("src"))) {
    TFilePtr file(fs.Open(name.c_str(), FILE_MODE_READ_SHARED, nullptr));
    ASSERT_NE(file, nullptr) << name;
    std::string read(file->GetSize(), '\0');
    // The sample has an empty file; for it there is nothing to read, and the comparison with an
    // empty string is enough.
    if (!read.empty()) {
      ASSERT_EQ(file->Read(read.data(), static_cast<u32>(read.size()), nullptr), nullptr);
    }
    EXPECT_EQ(read, bytes) << name;
  }
  ASSERT_EQ(BlockPackCreate(Path("h.BFZP").c_str(), Path("src").c_str(), 512, &where), nullptr) << where;
  // Two builds of one folder must match byte for byte, so nothing that changes between runs, such
  // as the time, may enter the file.
  EXPECT_EQ(dir.Read("h.BFZP"), dir.Read("g.BFZP"));
  // Built in memory from the same files, in another order, it is the same file.
  std::vector<TPackSource> sources;
  for (const auto& [name, bytes] : ReadTree(Path("src"))) {
    // Inserting at the front reverses the sorted order of the map: a, b, c arrives as c, b, a. The
    // builder has to put the sources in order itself to reach the same bytes.
    sources.insert(sources.begin(), TPackSource{name, std::vector<u8>(bytes.begin(), bytes.end())});
  }
  std::vector<u8> built;
  ASSERT_EQ(BlockPackBuild(sources, 512, built, &where), nullptr) << where;
  EXPECT_EQ(std::string(built.begin(), built.end()), dir.Read("g.BFZP"));
  // The same sources were accepted with 512 just above, so it is the 510 that is refused and not
  // the content.
  EXPECT_EQ(BlockPackBuild(sources, 510, built), ERR_BADPARAMS);
  // A folder that does not exist leaves no file.
  EXPECT_NE(BlockPackCreate(Path("i.BFZP").c_str(), Path("none").c_str(), 512, &where), nullptr);
  EXPECT_FALSE(std::filesystem::exists(Path("i.BFZP")));
}

// Installs the compressed-file hook for one test.
struct HookScope {
  // Removal sits in the destructor because a failing ASSERT returns from the test early; otherwise
  // the hook would stay installed for the tests that follow.
  HookScope() { InstallCompressedFileHook(); }
  ~HookScope() { RemoveCompressedFileHook(); }
};

TEST_F(ZpakTest, CompressedEntriesReadBackPlainThroughTheHook) {
  WriteSample();
  std::string noise;
  // Repeatable noise that the compressors cannot shrink. The u32 arithmetic wraps, and the top
  // byte is taken because the low bits of such a generator repeat quickly. Starting from 1, the
  // first x is 1103527590, whose top byte is 65.
  for (u32 x = 1, i = 0; i < 3000; ++i) noise.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
  dir.Write("src/noise.bin", noise);
  struct Case {
    EPackCompression compression;
    const char* magic;
  };
  for (const Case& c : {Case{EPackCompression::LZSS, "LZSS"}, Case{EPackCompression::LZIS, "LZIS"}}) {
    SCOPED_TRACE(c.magic);
    // The magic goes into the names of the pack and of the output folder, so the two rounds do not
    // write over each other's files.
    const std::string pak = Path(std::string(c.magic) + ".pak");
    ASSERT_EQ(PackCreate(pak.c_str(), Path("src").c_str(), c.compression, nullptr), nullptr);
    {
      // The hook lives as long as this block. Listing and extraction need it to see plain sizes
      // and contents, and the raw read after the block needs it gone.
      HookScope hook;
      std::vector<TPackListEntry> entries;
      ASSERT_EQ(PackList(pak.c_str(), entries, nullptr), nullptr);
      std::map<std::string, TPackListEntry> byName;
      for (const TPackListEntry& entry : entries) byName[entry.name] = entry;
      // Compressed where that helps; stored plain where it does not.
      EXPECT_EQ(byName["Z.TXT"].size, 300000u);
      // One byte repeated 300000 times must shrink below 75000 bytes, while size still reports the
      // plain length.
      EXPECT_LT(byName["Z.TXT"].storedSize, 300000u / 4);
      // Stored size equal to plain size shows that the entry was kept uncompressed; the same holds
      // for the one-byte file below.
      EXPECT_EQ(byName["NOISE.BIN"].storedSize, 3000u);
      EXPECT_EQ(byName["DATA/A.TXT"].storedSize, 1u);
      ASSERT_EQ(PackExtract(pak.c_str(), Path(std::string("out") + c.magic).c_str(), nullptr), nullptr);
    }
    Tree want;
    for (const auto& [name, bytes] : ReadTree(Path("src"))) want[Upper(name)] = bytes;
    EXPECT_EQ(ReadTree(Path(std::string("out") + c.magic)), want);
    // Without the hook the entry's stored bytes come out.
    ASSERT_EQ(MountPackFile(FileOpen(pak.c_str(), FILE_MODE_READ_SHARED), "c/"), nullptr);
    TFilePtr raw(FileOpen("c/z.txt", FILE_READ));
    ASSERT_NE(raw, nullptr);
    char magic[4] = {};
    ASSERT_EQ(raw->Read(magic, 4, nullptr), nullptr);
    EXPECT_EQ(std::string(magic, 4), c.magic);
    // The file is closed before its mount is removed, so that no open file depends on it.
    raw.reset();
    UnmountPackFile("c/");
  }
}

TEST_F(ZpakTest, CreateRefusesWhatNoPackCanHold) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    TErrorId want;
  };
  // Names are compared after folding: a.txt and A.TXT are one name, and "data" would have to be
  // both a file and the folder DATA. The long path counts 200 + 1 + 60 = 261 bytes, over the limit
  // although neither part alone exceeds it.
  const Case cases[] = {
      {"names equal but for case", {"a.txt", "A.TXT"}, ERR_ALREADYEXISTS},
      {"a file named like a folder", {"data", "DATA/x"}, ERR_ALREADYEXISTS},
      {"name over 255 bytes", {std::string(200, 'd') + "/" + std::string(60, 'f')}, ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps the files of one from causing the refusal of the next.
    // The first case needs a file system that tells a.txt from A.TXT.
    TempDir src;
    for (const std::string& file : c.files) src.Write(file, "x");
    EXPECT_EQ(PackCreate(Path("bad.pak").c_str(), src.Path().c_str(), EPackCompression::NONE, nullptr), c.want);
    EXPECT_FALSE(std::filesystem::exists(Path("bad.pak")));
  }
  std::string where;
  EXPECT_EQ(PackCreate(Path("x.pak").c_str(), Path("missing").c_str(), EPackCompression::NONE, &where),
            ERR_PATHNOTFOUND);
  // On failure where names the path that caused it, here the source folder and not the pack.
  EXPECT_EQ(where, Path("missing"));
  dir.Write("src/a", "a");
  EXPECT_NE(PackCreate(Path("no/such/folder/x.pak").c_str(), Path("src").c_str(), EPackCompression::NONE, &where),
            nullptr);
}

TEST(PackBuild, RefusesBadNames) {
  // An empty name, empty parts from a leading, trailing or doubled slash, "." and ".." as whole
  // parts, and a name one byte over the limit of 255.
  const std::string bad[] = {"", "/a", "a/", "a//b", "./a", "a/../b", "a/.", "..", std::string(256, 'n')};
  for (const std::string& name : bad) {
    std::vector<u8> pack;
    EXPECT_EQ(PackBuild({{name, {}}}, EPackCompression::NONE, pack), ERR_BADPARAMS) << name;
  }
  std::vector<u8> pack;
  // The explicit length keeps the zero byte inside the name; without it the name would be a plain
  // "a" and be accepted.
  EXPECT_EQ(PackBuild({{std::string("a\0b", 3), {}}}, EPackCompression::NONE, pack), ERR_BADPARAMS);
  // Backslash and slash count as the same separator and case is folded, so these two names
  // collide.
  EXPECT_EQ(PackBuild({{"a\\b", {}}, {"A/B", {}}}, EPackCompression::NONE, pack), ERR_ALREADYEXISTS);
  // The accepted side of both rules: exactly 255 bytes, and a part that begins with dots but is
  // not "." or "..".
  EXPECT_EQ(PackBuild({{std::string(255, 'n'), {}}, {"...x", {}}}, EPackCompression::NONE, pack), nullptr);
}

TEST_F(ZpakTest, ListAndExtractRefuseBrokenPacks) {
  std::string where;
  std::vector<TPackListEntry> entries;
  EXPECT_EQ(PackList(Path("missing.pak").c_str(), entries, &where), ERR_FILENOTFOUND);
  dir.Write("junk.pak", "this is not a pack file, although it is long enough");
  EXPECT_EQ(PackList(Path("junk.pak").c_str(), entries, &where), ERR_UNKNOWN);
  EXPECT_EQ(PackExtract(Path("junk.pak").c_str(), Path("out").c_str(), &where), ERR_UNKNOWN);
  // A refused pack must not even leave the target folder behind.
  EXPECT_FALSE(std::filesystem::exists(Path("out")));

  // Names a pack may hold but no extraction may write: they would leave the
  // target folder. Nothing is written for them.
  for (const char* name : {"..\\ESCAPE", "A\\..\\..\\ESCAPE", "A\\.\\B", "C:X", "A\\\\B", "A/B"}) {
    SCOPED_TRACE(name);
    // PackBuild refuses names like these, so the pack is put together by hand: a zeroed header
    // with its magic, then one directory record. The names hold ".." and "." parts, a colon, an
    // empty part and a "/" where the others separate with "\".
    std::vector<u8> pack(PACK_HEADER_SIZE, 0);
    std::copy(PACK_MAGIC, PACK_MAGIC + PACK_MAGIC_SIZE, pack.begin());
    const std::string entry = name;
    pack[PACK_COUNT_OFFSET] = 1;
    // The record is one length byte, one zero byte, the name and eight more zero bytes, which
    // makes the name plus 10: "C:X" gives 13.
    pack[PACK_DIRECTORY_SIZE_OFFSET] = static_cast<u8>(entry.size() + 10);
    pack.push_back(static_cast<u8>(entry.size()));
    pack.push_back(0);
    pack.insert(pack.end(), entry.begin(), entry.end());
    for (int i = 0; i < 8; ++i) pack.push_back(0);
    dir.Write("evil.pak", std::string(pack.begin(), pack.end()));
    // The target lies one folder down on purpose. From out/x, a name that steps up once would land
    // in out, and one that steps up twice beside it; the two checks below cover both places.
    EXPECT_EQ(PackExtract(Path("evil.pak").c_str(), Path("out/x").c_str(), &where), ERR_INVALIDFORMAT);
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
    EXPECT_FALSE(std::filesystem::exists(Path("ESCAPE")));
  }
}

TEST_F(ZpakTest, EmptyFolderMakesAnEmptyPack) {
  std::filesystem::create_directories(Path("src"));
  ASSERT_EQ(PackCreate(Path("e.pak").c_str(), Path("src").c_str(), EPackCompression::NONE, nullptr), nullptr);
  // With no entries the pack is the header and nothing else.
  EXPECT_EQ(std::filesystem::file_size(Path("e.pak")), PACK_HEADER_SIZE);
  std::vector<TPackListEntry> entries;
  EXPECT_EQ(PackList(Path("e.pak").c_str(), entries, nullptr), nullptr);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(PackExtract(Path("e.pak").c_str(), Path("out").c_str(), nullptr), nullptr);
  // Unlike a refused pack, a valid empty one does create the target folder.
  EXPECT_TRUE(std::filesystem::is_directory(Path("out")));
}

}  // namespace
