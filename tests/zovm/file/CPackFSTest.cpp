/*
 * Builds pack images in memory, mounts them and checks lookup, reading, listing and the refusal of
 * malformed directories. Well-formed packs come from PackBuild, while RawPack lays out header and
 * entries by hand so that a rule can be broken on purpose. A pack stores its names in upper case
 * with "\" between the parts, sorted by byte value, each entry keeping only what differs from the
 * name before it. Most tests talk to the service directly and must check the mount result first;
 * the last ones go through the global mount table and the file API.
 */
#include "zovm/file/CPackFS.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/zovm/file/FileTestSupport.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CPackWriter.h"

namespace {

using Bytes = std::vector<u8>;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A failed build is reported but does not stop the test, so the returned pack may then be
// incomplete. Compression is off, which lets tests predict offsets and compare data byte for byte.
Bytes Build(const std::vector<TPackSource>& sources) {
  Bytes pack;
  EXPECT_EQ(PackBuild(sources, EPackCompression::NONE, pack), nullptr);
  return pack;
}

// Stores the low byte first, so 39 becomes 39, 0, 0, 0. The four bytes must already exist, as
// nothing is appended.
void PutU32(Bytes& bytes, size_t at, u32 value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(value >> (8 * i));
}

// A directory entry written by hand, for packs the writer would never make.
struct RawEntry {
  // Length of the full name, including the part taken from the previous entry.
  u8 length;
  // Number of leading characters taken over from the previous name. "A\XZ" after "A\X" is written
  // as length 4, shared 3, rest "Z".
  u8 shared;
  // The stored characters. A valid entry has exactly length - shared of them, but nothing here
  // enforces that.
  std::string rest;
  // Counted from the start of the pack, not from the start of the data.
  u32 offset;
  u32 size;
};

// Header, the entries, then `data`. count is written as given.
Bytes RawPack(const std::vector<RawEntry>& entries, u32 count, const std::string& data = "0123456789") {
  // An entry takes 10 bytes plus its stored characters. With the 40-byte header, one entry named
  // "A" puts the data at 40 + 11 = 51, and two such entries put it at 62; the offsets in the tests
  // are worked out this way.
  Bytes directory;
  for (const RawEntry& e : entries) {
    directory.push_back(e.length);
    directory.push_back(e.shared);
    directory.insert(directory.end(), e.rest.begin(), e.rest.end());
    for (u32 v : {e.offset, e.size}) {
      for (int i = 0; i < 4; ++i) directory.push_back(static_cast<u8>(v >> (8 * i)));
    }
  }
  // Sized once and filled in place: GCC 12 at -O2 takes the inserts at the
  // end of the header for writes past it (a false -Warray-bounds).
  Bytes pack(PACK_HEADER_SIZE + directory.size() + data.size(), 0);
  std::copy(PACK_MAGIC, PACK_MAGIC + PACK_MAGIC_SIZE, pack.begin());
  // Not compared with the number of entries, so a test can claim too many, or pass 0 to have them
  // counted at mount.
  PutU32(pack, PACK_COUNT_OFFSET, count);
  PutU32(pack, PACK_DIRECTORY_SIZE_OFFSET, static_cast<u32>(directory.size()));
  std::copy(directory.begin(), directory.end(), pack.begin() + PACK_HEADER_SIZE);
  std::copy(data.begin(), data.end(), pack.begin() + PACK_HEADER_SIZE + directory.size());
  return pack;
}

// A service over pack bytes held in memory.
struct MountedPack {
  // Keeps the service even when mounting fails, so a test can check how it behaves afterwards. The
  // file gets its own copy of the bytes, so the argument may be a temporary.
  explicit MountedPack(const Bytes& bytes) : fs(std::make_unique<CPackFS>()) {
    error = fs->Mount(std::make_unique<TMemFile>(Text(bytes)));
  }
  std::unique_ptr<CPackFS> fs;
  TErrorId error = nullptr;
};

std::string ReadWholeFile(CFile* file) {
  std::string out(file->GetSize(), '\0');
  // On an empty entry even a read of zero bytes answers ERR_EOF, so there is nothing to call.
  // Reading starts at the current position, which means the file must be freshly opened.
  if (!out.empty()) {
    EXPECT_EQ(file->Read(out.data(), static_cast<u32>(out.size()), nullptr), nullptr);
  }
  return out;
}

struct Listed {
  std::string name;
  u32 attributes;
};

// The whole listing of a folder straight from the service, and its end word.
std::vector<Listed> List(CPackFS& fs, const char* folder, TErrorId* end) {
  std::vector<Listed> out;
  TFindData find;
  TErrorId err = fs.FindFirst(find, folder);
  while (!err) {
    // The name is copied into a string, since FindNext fills the same record again.
    out.push_back({find.name, find.attributes});
    err = fs.FindNext(find);
  }
  *end = err;
  // A search that never opened leaves no service in the record, and then there is nothing to
  // close.
  if (find.service) {
    EXPECT_EQ(fs.FindClose(find), nullptr);
  }
  return out;
}

// Names whose front coding shares prefixes of every length.
std::vector<TPackSource> ManySources(int count) {
  std::vector<TPackSource> sources;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "data/d%d/file%04d.txt", i % 7, i);
    // Sizes cycle from 0 to 4, so every fifth entry is empty. For i = 8 this gives
    // "data/d1/file0008.txt" with three bytes of value 8.
    sources.push_back({name, Bytes(static_cast<size_t>(i % 5), static_cast<u8>(i))});
  }
  return sources;
}

// Turns a source name into the form stored in the pack: "data/a.txt" becomes "DATA\A.TXT". Only
// the letters a to z are changed.
std::string PackNameOf(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '/') c = '\\';
  }
  return out;
}

TEST(CPackFS, WriterGoldenBytes) {
  // The sources are given out of order and in mixed case, so the expected bytes also prove the
  // sorting and the conversion to upper case.
  const Bytes pack = Build({{"b.txt", {'B'}}, {"A/x", {'x', 'y'}}, {"a/xz", {}}});
  Bytes want(PACK_MAGIC, PACK_MAGIC + PACK_MAGIC_SIZE);
  want.resize(32, 0);
  // Three entries, then the directory size: 13 + 11 + 15 = 39 bytes. The data therefore starts at
  // 40 + 39 = 79.
  const u8 counts[] = {3, 0, 0, 0, 39, 0, 0, 0};
  want.insert(want.end(), counts, counts + 8);
  const u8 directory[] = {
      3, 0, 'A', '\\', 'X', 79, 0, 0, 0, 2, 0, 0, 0,  // A\X at 79, 2 bytes
      4, 3, 'Z', 81, 0, 0, 0, 0, 0, 0, 0,             // A\XZ shares 3, empty
      5, 0, 'B', '.', 'T', 'X', 'T', 81, 0, 0, 0, 1, 0, 0, 0};
  want.insert(want.end(), directory, directory + sizeof directory);
  // Data follows in directory order, not source order. The empty entry takes no room, so it and
  // B.TXT both have offset 81.
  want.insert(want.end(), {'x', 'y', 'B'});
  EXPECT_EQ(pack, want);
}

TEST(CPackFS, ReadsEveryEntryByteExactWhateverTheSpelling) {
  const std::vector<TPackSource> sources = {
      {"data/Maps/x.xml", {'<', 'x', '/', '>'}}, {"data/a.txt", {'a'}}, {"Readme", {}},
      {"data/maps/big.bin", Bytes(70000, 0x5A)}};
  MountedPack pack(Build(sources));
  ASSERT_EQ(pack.error, nullptr);
  for (const TPackSource& source : sources) {
    const std::string lower = [&] {
      std::string s = source.name;
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    }();
    // Each entry is opened as spelled in the source, as stored in the pack and in lower case; all
    // three must lead to the same bytes.
    for (const std::string& path : {source.name, PackNameOf(source.name), lower}) {
      SCOPED_TRACE(path);
      // Starts as an error, so the check below proves that a successful open clears it.
      TErrorId err = ERR_UNKNOWN;
      TFilePtr file(pack.fs->Open(path.c_str(), FILE_MODE_READ_SHARED, &err));
      ASSERT_EQ(err, nullptr);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->openFlag, 1u);
      EXPECT_EQ(ReadWholeFile(file.get()), Text(source.data));
    }
  }
  TErrorId err = nullptr;
  // One character short of an existing name: a lookup must match the whole name, not just its
  // beginning.
  EXPECT_EQ(pack.fs->Open("data/Maps/x.xm", FILE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  // Leading separators and "." keep their meaning as bytes of the name.
  EXPECT_EQ(pack.fs->Open("/data/a.txt", FILE_READ, &err), nullptr);
  EXPECT_EQ(pack.fs->Open("data/./a.txt", FILE_READ, &err), nullptr);
}

TEST(CPackFS, AllReadModesOpenAndWriteModesAreRefused) {
  MountedPack pack(Build({{"a.txt", {'a'}}}));
  ASSERT_EQ(pack.error, nullptr);
  // None of these modes has bit 0x02 set, while every mode in the refused list below does. Mode 0
  // also opens for reading.
  for (u16 mode : {0x01, 0x41, 0xD1, 0x21, 0xC1, 0x00}) {
    TErrorId err = ERR_UNKNOWN;
    TFilePtr file(pack.fs->Open("a.txt", mode, &err));
    EXPECT_NE(file, nullptr) << mode;
    EXPECT_EQ(err, nullptr) << mode;
  }
  for (u16 mode : {0x02, 0x03, 0x0F, 0xC3, 0xCF}) {
    TErrorId err = nullptr;
    EXPECT_EQ(pack.fs->Open("a.txt", mode, &err), nullptr) << mode;
    EXPECT_EQ(err, ERR_PFBADMODE) << mode;
  }
  TErrorId err = nullptr;
  // The mode is judged before the name: a missing file asked for with a write mode gives
  // ERR_PFBADMODE, not ERR_FILENOTFOUND.
  EXPECT_EQ(pack.fs->Open("missing", 0x02, &err), nullptr);
  EXPECT_EQ(err, ERR_PFBADMODE);
  EXPECT_EQ(pack.fs->Delete("a.txt"), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(pack.fs->Rename("a.txt", "b.txt"), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(pack.fs->MakeDir("", "x"), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(pack.fs->RemoveDir("", "x"), ERR_NOTIMPLEMENTED);
}

TEST(CPackFS, ListsFoldersWithImpliedSubfoldersOnce) {
  // No folder is an entry of its own; folders exist only as leading parts of names. Three entries
  // lie under "data/sub", yet its parent must list it once.
  MountedPack pack(Build({{"data/a.txt", {}},
                          {"data/sub/b.txt", {}},
                          {"data/sub/c.txt", {}},
                          {"data/sub/deep/d.txt", {}},
                          {"data/z.txt", {}},
                          {"data2/q", {}},
                          {"top.ini", {}}}));
  ASSERT_EQ(pack.error, nullptr);
  struct Case {
    const char* folder;
    std::vector<std::string> names;
    // Files carry 0x01 and implied folders 0x11, which adds the directory bit.
    std::vector<u32> attributes;
  };
  const Case cases[] = {
      {"DATA", {"A.TXT", "SUB", "Z.TXT"}, {0x01, 0x11, 0x01}},
      {"data/", {"A.TXT", "SUB", "Z.TXT"}, {0x01, 0x11, 0x01}},
      {"Data\\Sub", {"B.TXT", "C.TXT", "DEEP"}, {0x01, 0x01, 0x11}},
      // Directory order: "DATA2\Q" sorts before "DATA\A.TXT" ("2" < "\").
      {"", {"DATA2", "DATA", "TOP.INI"}, {0x11, 0x11, 0x01}},
      {"data/sub/deep", {"D.TXT"}, {0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TErrorId end = nullptr;
    const std::vector<Listed> listed = List(*pack.fs, c.folder, &end);
    // Stops the test on a mismatch, because the loop below indexes both lists by the same number.
    ASSERT_EQ(listed.size(), c.names.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, c.names[i]);
      EXPECT_EQ(listed[i].attributes, c.attributes[i]);
    }
    // The end of a pack listing is FILENOTFOUND, not NOMOREFILES.
    EXPECT_EQ(end, ERR_FILENOTFOUND);
  }
  // "DAT" is only the beginning of a folder's name, and the last two are files. Each gives an
  // empty listing with the same end word as a real folder.
  for (const char* missing : {"DAT", "nothing", "data/a.txt", "top.ini"}) {
    TErrorId end = nullptr;
    EXPECT_TRUE(List(*pack.fs, missing, &end).empty()) << missing;
    EXPECT_EQ(end, ERR_FILENOTFOUND) << missing;
  }
  // A record that no FindFirst has filled gets an error of its own, distinct from the end of a
  // listing.
  TFindData never;
  EXPECT_EQ(pack.fs->FindNext(never), ERR_ALLOCFAIL);
}

TEST(CPackFS, FindsEveryNameAtEachIndexSize) {
  struct Case {
    int entries;
    bool countInHeader;
    // The cases expect one index record per full hundred entries: none for 99, one for 100 and
    // 101, two for 250. The sizes sit on both sides of that step.
    u32 indexRecords;
  };
  const Case cases[] = {{1, true, 0}, {99, true, 0}, {100, true, 1}, {101, true, 1},
                        {250, true, 2}, {250, false, 2}, {99, false, 0}, {0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << (c.countInHeader ? " counted in header" : " counted by walk"));
    const std::vector<TPackSource> sources = ManySources(c.entries);
    Bytes bytes = Build(sources);
    // A count of 0 makes the mount walk the directory and count for itself. The result must be the
    // same as with the count in the header.
    if (!c.countInHeader) PutU32(bytes, PACK_COUNT_OFFSET, 0);
    MountedPack pack(bytes);
    ASSERT_EQ(pack.error, nullptr);
    const CPackDirectory* directory = pack.fs->GetDirectory();
    EXPECT_EQ(directory->GetCount(), static_cast<u32>(c.entries));
    EXPECT_EQ(directory->GetIndexCount(), c.indexRecords);
    for (const TPackSource& source : sources) {
      u32 offset = 0;
      // Every name is looked up, not a sample, so entries just before and after an index record
      // are covered too.
      ASSERT_EQ(pack.fs->GetEntryOffset(source.name.c_str(), &offset), nullptr) << source.name;
      TFilePtr file(pack.fs->Open(source.name.c_str(), FILE_READ, nullptr));
      ASSERT_NE(file, nullptr) << source.name;
      EXPECT_EQ(ReadWholeFile(file.get()), Text(source.data));
      EXPECT_EQ(file->GetSize(), source.data.size());
      // One past the end of each name, and each name cut short, are absent.
      for (const std::string& absent : {source.name + "0", source.name.substr(0, source.name.size() - 1)}) {
        TErrorId err = nullptr;
        EXPECT_EQ(pack.fs->Open(absent.c_str(), FILE_READ, &err), nullptr) << absent;
        EXPECT_EQ(err, ERR_FILENOTFOUND);
      }
    }
    // Before the first name, after the last, and between index records.
    for (const char* absent : {"", "A", "DATA", "DATA\\D0", "DATA\\D3\\FILE0000.TXT", "DATA\\D9", "ZZZ", "\xFF"}) {
      // Starts nonzero to show that a failed lookup clears the offset.
      u32 offset = 7;
      EXPECT_EQ(pack.fs->GetEntryOffset(absent, &offset), ERR_FILENOTFOUND) << absent;
      EXPECT_EQ(offset, 0u);
    }
  }
}

TEST(CPackFS, EntryFileReadsAndSeeksWithinItsRange) {
  // The data of "z" comes right after that of "a" in the pack, so a read that ran past its entry
  // would return 'Z' instead of stopping.
  MountedPack pack(Build({{"a", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}}, {"empty", {}}, {"z", {'Z'}}}));
  ASSERT_EQ(pack.error, nullptr);
  TFilePtr file(pack.fs->Open("a", FILE_READ, nullptr));
  ASSERT_NE(file, nullptr);
  char buffer[16] = {};
  u32 done = 99;
  // Four back from the end of ten bytes is position 6.
  ASSERT_EQ(file->Seek(-4, SEEK_FROM_END), nullptr);
  // Ten bytes are asked for and four remain. With a place to report the count, a short read
  // succeeds.
  EXPECT_EQ(file->Read(buffer, 10, &done), nullptr);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->Read(buffer, 1, &done), ERR_EOF);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(file->Seek(6, SEEK_FROM_START), nullptr);
  // The same short read without a count pointer is an error, since the caller could not learn how
  // much arrived. The position stays at 6.
  EXPECT_EQ(file->Read(buffer, 10, nullptr), ERR_EOF);
  EXPECT_EQ(file->GetPosition(), 6u);
  EXPECT_EQ(file->ReadAt(buffer, 2, 3, &done), nullptr);
  EXPECT_EQ(std::string(buffer, 3), "234");
  // ReadAt moved the position to 2 + 3 = 5, so one step back gives 4.
  EXPECT_EQ(file->Seek(-1, SEEK_FROM_CURRENT), nullptr);
  EXPECT_EQ(file->GetPosition(), 4u);
  // This would land at -1; the seek is refused and the position kept.
  EXPECT_EQ(file->Seek(-5, SEEK_FROM_CURRENT), ERR_UNKNOWN);
  EXPECT_EQ(file->GetPosition(), 4u);
  // Seeking past the end is allowed. The read that follows is what reports the end.
  EXPECT_EQ(file->Seek(100, SEEK_FROM_START), nullptr);
  EXPECT_EQ(file->Read(buffer, 1, &done), ERR_EOF);
  EXPECT_EQ(file->Write("x", 1, &done), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(file->WriteAt("x", 0, 1, &done), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(file->Truncate(), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(file->Flush(), nullptr);

  TFilePtr empty(pack.fs->Open("EMPTY", FILE_READ, nullptr));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetSize(), 0u);
  EXPECT_EQ(empty->Read(buffer, 1, &done), ERR_EOF);
  EXPECT_EQ(empty->Read(buffer, 0, &done), ERR_EOF);
}

TEST(CPackFS, ExistsAnswersForEntriesAndTheirLeadingParts) {
  MountedPack pack(Build({{"data/x.xml", {}}, {"data/sub/y", {}}}));
  ASSERT_EQ(pack.error, nullptr);
  // Exists compares only the beginning of names, so "dat" and the empty path count as present
  // though neither can be opened.
  for (const char* present : {"data/x.xml", "DATA\\X.XML", "data", "DATA/SUB", "dat", ""}) {
    EXPECT_NE(pack.fs->Exists(present), 0) << present;
  }
  for (const char* absent : {"data/x.xmlz", "other", "data/z"}) EXPECT_EQ(pack.fs->Exists(absent), 0) << absent;
  // A service without a pack answers like one that lacks the file.
  CPackFS unmounted;
  EXPECT_EQ(unmounted.Exists("data"), 0);
  TErrorId err = nullptr;
  EXPECT_EQ(unmounted.Open("data/x.xml", FILE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
}

TEST(CPackFS, LongPathsAreNotFound) {
  // The length is stored in one byte, so 255 characters is the longest name an entry can have.
  const std::string longest(255, 'N');
  MountedPack pack(Build({{longest, {'L'}}}));
  ASSERT_EQ(pack.error, nullptr);
  TFilePtr file(pack.fs->Open(longest.c_str(), FILE_READ, nullptr));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadWholeFile(file.get()), "L");
  const std::string tooLong = longest + "N";
  TErrorId err = nullptr;
  EXPECT_EQ(pack.fs->Open(tooLong.c_str(), FILE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  u32 offset = 1;
  EXPECT_EQ(pack.fs->GetEntryOffset(tooLong.c_str(), &offset), ERR_FILENOTFOUND);
  EXPECT_EQ(offset, 0u);
  // Listing patterns are cut at 255 characters; 255 plus the added "\" matches nothing.
  TErrorId end = nullptr;
  EXPECT_TRUE(List(*pack.fs, tooLong.c_str(), &end).empty());
  EXPECT_EQ(end, ERR_FILENOTFOUND);
}

TEST(CPackFS, RefusesBrokenPacks) {
  struct Case {
    const char* name;
    Bytes pack;
    TErrorId want;
  };
  Bytes badMagic = RawPack({{1, 0, "A", 40 + 11, 1}}, 1);
  // The last byte of the header that is compared; bytes 18 to 31 may hold anything.
  badMagic[17] = 'x';
  Bytes shortMagic = badMagic;
  // Copied from badMagic, so byte 17 still holds 'x' behind the cleared byte.
  shortMagic[16] = 0;
  Bytes dirPastEnd = RawPack({{1, 0, "A", 40 + 11, 1}}, 1);
  PutU32(dirPastEnd, PACK_DIRECTORY_SIZE_OFFSET, 1000);
  Bytes hugeDir = dirPastEnd;
  // In 32 bits, adding the 40-byte header to this size wraps to 24, which would look as if it
  // fitted into the pack.
  PutU32(hugeDir, PACK_DIRECTORY_SIZE_OFFSET, 0xFFFFFFF0);
  // Each case breaks one step of mounting, and the error tells which: ERR_EOF for a short header,
  // ERR_UNKNOWN for the magic, ERR_INVALIDFORMAT for the directory. "AB" and "AC" share one
  // character, so storing 0 is refused. In "data past the end", 51 + 11 = 62 while the pack has 61
  // bytes. In "data offset wraps", 0xFFFFFFFF + 2 becomes 1 in 32 bits and would seem to lie
  // inside.
  const Case cases[] = {
      {"empty file", {}, ERR_EOF},
      {"cut header", [] { Bytes b = RawPack({}, 0, ""); b.pop_back(); return b; }(), ERR_EOF},
      {"magic byte 17 set", badMagic, ERR_UNKNOWN},
      {"magic cut short", shortMagic, ERR_UNKNOWN},
      {"directory past the end", dirPastEnd, ERR_INVALIDFORMAT},
      {"directory size near 4 GiB", hugeDir, ERR_INVALIDFORMAT},
      {"count above entries", RawPack({{1, 0, "A", 51, 1}}, 2), ERR_INVALIDFORMAT},
      {"count huge", RawPack({{1, 0, "A", 51, 1}}, 0xFFFFFFFF), ERR_INVALIDFORMAT},
      {"entry cut in its name", RawPack({{1, 0, "A", 62, 1}, {9, 0, "B", 0, 0}}, 0), ERR_INVALIDFORMAT},
      {"lone length byte", [] { Bytes b = RawPack({}, 0, ""); b.push_back(3); PutU32(b, 36, 1); return b; }(),
       ERR_INVALIDFORMAT},
      {"first entry shares", RawPack({{2, 1, "A", 52, 1}}, 0), ERR_INVALIDFORMAT},
      {"shares more than the previous name", RawPack({{1, 0, "A", 62, 1}, {3, 2, "B", 62, 1}}, 0),
       ERR_INVALIDFORMAT},
      {"shares its whole length", RawPack({{2, 0, "AB", 63, 1}, {2, 2, "", 63, 1}}, 0), ERR_INVALIDFORMAT},
      {"out of order", RawPack({{1, 0, "B", 62, 1}, {1, 0, "A", 62, 1}}, 0), ERR_INVALIDFORMAT},
      {"equal names", RawPack({{1, 0, "A", 62, 1}, {1, 0, "A", 62, 1}}, 0), ERR_INVALIDFORMAT},
      {"shared count too small", RawPack({{2, 0, "AB", 64, 1}, {2, 0, "AC", 64, 1}}, 0), ERR_INVALIDFORMAT},
      {"NUL in a name", RawPack({{2, 0, std::string("A\0", 2), 52, 1}}, 0), ERR_INVALIDFORMAT},
      {"data past the end", RawPack({{1, 0, "A", 51, 11}}, 1), ERR_INVALIDFORMAT},
      {"data offset wraps", RawPack({{1, 0, "A", 0xFFFFFFFF, 2}}, 1), ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MountedPack pack(c.pack);
    EXPECT_EQ(pack.error, c.want);
    // A refused mount leaves no directory behind. Even the empty path, present in a mounted pack,
    // is then reported absent.
    EXPECT_EQ(pack.fs->GetDirectory(), nullptr);
    EXPECT_EQ(pack.fs->Open("A", FILE_READ, nullptr), nullptr);
    EXPECT_EQ(pack.fs->Exists(""), 0);
  }
}

TEST(CPackFS, AcceptsWhatTheFormatAllows) {
  // Bytes 18-31 are not read; a zero-length entry ends the directory and is
  // counted; entries may point anywhere inside the pack; lower-case names
  // mount but no path reaches them.
  Bytes anyFiller = RawPack({{1, 0, "A", 40 + 11, 1}}, 1, "x");
  for (int i = 18; i < 32; ++i) anyFiller[i] = static_cast<u8>(i * 7);
  MountedPack filler(anyFiller);
  ASSERT_EQ(filler.error, nullptr);
  TFilePtr a(filler.fs->Open("a", FILE_READ, nullptr));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ReadWholeFile(a.get()), "x");

  // The entry of length zero ends the directory, so B is never reached, and the count is 2: A and
  // the terminator. A points at offset 0, so reading it returns the first bytes of the pack's own
  // header.
  Bytes terminated = RawPack({{1, 0, "A", 0, 4}, {0, 0, "", 0, 0}, {1, 0, "B", 0, 4}}, 0);
  MountedPack ended(terminated);
  ASSERT_EQ(ended.error, nullptr);
  EXPECT_EQ(ended.fs->GetDirectory()->GetCount(), 2u);
  TFilePtr header(ended.fs->Open("A", FILE_READ, nullptr));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(ReadWholeFile(header.get()), "ZORS");
  EXPECT_EQ(ended.fs->Open("B", FILE_READ, nullptr), nullptr);

  // Paths are turned to upper case before the search, so even "a.txt" looks for "A.TXT" and misses
  // the stored name.
  MountedPack lower(RawPack({{5, 0, "a.txt", 0, 1}}, 1));
  ASSERT_EQ(lower.error, nullptr);
  for (const char* path : {"a.txt", "A.TXT"}) EXPECT_EQ(lower.fs->Open(path, FILE_READ, nullptr), nullptr);

  // A bare 40-byte header is a valid pack without entries.
  MountedPack none(RawPack({}, 0, ""));
  ASSERT_EQ(none.error, nullptr);
  TErrorId end = nullptr;
  EXPECT_TRUE(List(*none.fs, "", &end).empty());
  EXPECT_EQ(end, ERR_FILENOTFOUND);
}

TEST(CPackFS, MountsAgainDroppingThePreviousPack) {
  CPackFS fs;
  ASSERT_EQ(fs.Mount(std::make_unique<TMemFile>(Text(Build({{"one", {'1'}}})))), nullptr);
  // The second mount replaces the first pack instead of adding to it, so "one" can no longer be
  // found.
  ASSERT_EQ(fs.Mount(std::make_unique<TMemFile>(Text(Build({{"two", {'2'}}})))), nullptr);
  EXPECT_EQ(fs.Open("one", FILE_READ, nullptr), nullptr);
  TFilePtr two(fs.Open("two", FILE_READ, nullptr));
  EXPECT_NE(two, nullptr);
  // Mounting nothing is an error, but the pack mounted before is dropped all the same.
  EXPECT_EQ(fs.Mount(nullptr), ERR_UNKNOWN);
  EXPECT_EQ(fs.GetDirectory(), nullptr);
}

class CPackFSMountTest : public MountTableTest {};

TEST_F(CPackFSMountTest, MountedPackReadsThroughTheFileApi) {
  const std::vector<TPackSource> sources = {{"data/Maps/x.xml", {'<', '/', '>'}}, {"data/Const.ini", {'k'}}};
  ASSERT_EQ(MountPackFile(std::make_unique<TMemFile>(Text(Build(sources))), "pak/"), nullptr);
  // The prefix is matched by the mount table, which ignores case but needs its "/" as written.
  // Only the part behind it reaches the pack, where both separators are accepted.
  for (const char* path : {"pak/data/Maps/x.xml", "PAK/DATA\\MAPS\\X.XML", "Pak/data\\maps/X.xml"}) {
    TErrorId err = ERR_UNKNOWN;
    TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED, &err));
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(ReadWholeFile(file.get()), "</>");
  }
  EXPECT_NE(FileExists("pak/data/const.ini"), 0);
  TErrorId end = nullptr;
  // Listings show the stored upper-case names, whatever spelling the sources had.
  EXPECT_EQ(ListNames("pak/data", &end), (std::vector<std::string>{"CONST.INI", "MAPS"}));
  EXPECT_EQ(end, ERR_FILENOTFOUND);
  EXPECT_EQ(ListNames("pak/", &end), (std::vector<std::string>{"DATA"}));
  TErrorId err = nullptr;
  EXPECT_EQ(FileOpen("pak/data/Const.ini", FILE_MODE_EDIT_SHARED, &err), nullptr);
  EXPECT_EQ(err, ERR_PFBADMODE);

  // Unmounting a prefix that is not a pack's changes nothing.
  UnmountPackFile("pak/data/");
  // Unmounting needs the exact prefix, so neither a longer path below it nor the empty one touches
  // the pack.
  UnmountPackFile("");
  EXPECT_NE(FileExists("pak/data/const.ini"), 0);
  UnmountPackFile("PAK/");
  EXPECT_EQ(FileExists("pak/data/const.ini"), 0);
}

TEST_F(CPackFSMountTest, MountPackFileRefusesUnusableFiles) {
  EXPECT_EQ(MountPackFile(nullptr, "pak/"), ERR_UNKNOWN);
  auto unopened = std::make_unique<TMemFile>(Text(Build({{"a", {}}})));
  // The content is a valid pack, so the cleared flag alone must cause the refusal.
  unopened->openFlag = 0;
  EXPECT_EQ(MountPackFile(std::move(unopened), "pak/"), ERR_UNKNOWN);
  // Longer than the 40-byte header, so mounting gets as far as the magic and fails with
  // ERR_UNKNOWN; a shorter text would give ERR_EOF.
  EXPECT_EQ(MountPackFile(std::make_unique<TMemFile>("not a pack at all, but long enough for a header"), "pak/"), ERR_UNKNOWN);
  // None of the refused files may leave a service registered under the prefix.
  EXPECT_EQ(FileExists("pak/a"), 0);
  // A memory-buffer file keeps its open flag clear.
  Bytes bytes = Build({{"a", {}}});
  EXPECT_EQ(MountPackFile(std::make_unique<CBufFile>(bytes.data(), static_cast<u32>(bytes.size())), "pak/"), ERR_UNKNOWN);
}

}  // namespace
