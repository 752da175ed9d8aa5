/*
 * Checks which registered service a path goes to and how several services answer as one merged
 * tree. FileSystemInit prepares a global mount table and FileSystemShutdown destroys the services
 * still in it, so a test deletes a service itself only after unregistering it. Recording services
 * show which owner was asked and with what remainder of the path, while folder services over a
 * temporary directory supply real files for the merged mounts. A merged mount is built by looking
 * up prefixes, so those must be registered before it.
 */
#include "zovm/file/CMountFS.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/FileTestSupport.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"

namespace {

class MountTable : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test runs on a table that
  // was not initialized.
  void SetUp() override { ASSERT_EQ(FileSystemInit(32), nullptr); }
  void TearDown() override { (void)FileSystemShutdown(); }

  // The table keeps the service while the caller gets a plain pointer to inspect it. That pointer
  // is good until shutdown, or until the test unregisters the service and deletes it.
  TRecordingService* Mount(const char* prefix) {
    auto* service = new TRecordingService();
    EXPECT_EQ(RegisterFileService(prefix, service), nullptr);
    return service;
  }
};

TEST_F(MountTable, LongestPrefixOwnsThePath) {
  // The prefixes nest on purpose: "DATA/MAPS/x.xml" matches all three and must go to the longest.
  // The empty prefix matches any path, so root takes whatever the other two leave.
  TRecordingService* root = Mount("");
  TRecordingService* data = Mount("data/");
  TRecordingService* maps = Mount("data/maps/");
  struct Case {
    const char* path;
    TRecordingService* owner;
    const char* rest;
  };
  const Case cases[] = {
      {"DATA/MAPS/x.xml", maps, "x.xml"},
      {"data/x.xml", data, "x.xml"},
      {"other/x", root, "other/x"},
      {"data/", data, ""},
      {"data", root, "data"},           // the prefix is longer than the path
      {"database/x", root, "database/x"},
      {"data\\x", root, "data\\x"},     // "\" is another byte than "/"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The lookup moves the pointer it is given past the prefix, so it works on a copy and c.path
    // stays whole for the checks below.
    const char* path = c.path;
    u16 limit = 0xFFFF;
    u16 index = 0;
    EXPECT_EQ(FindFileService(&path, &limit, &index), c.owner);
    EXPECT_STREQ(path, c.rest);
    // The limit comes back as the length of the matched prefix: 15 - 5 = 10 for "DATA/MAPS/x.xml",
    // and 0 where root owns the path.
    EXPECT_EQ(limit, StrLength(c.path) - StrLength(c.rest));
    // Through the file API the service sees the remainder.
    c.owner->paths.clear();
    EXPECT_EQ(FileExists(c.path), 0);
    // Root owns four of the cases, so its record is emptied before each call; otherwise paths of
    // earlier cases would still be in it.
    EXPECT_EQ(c.owner->paths, std::vector<std::string>{c.rest});
  }
}

TEST_F(MountTable, NothingOwnsAPathWithoutAMatchingPrefix) {
  Mount("data/");
  const char* path = "other/x";
  u16 limit = 0xFFFF;
  u16 index = 0;
  // No empty prefix is registered here, so the lookup can fail. It must then leave the path
  // pointer where it was.
  EXPECT_EQ(FindFileService(&path, &limit, &index), nullptr);
  EXPECT_STREQ(path, "other/x");
  EXPECT_EQ(index, 0);
}

TEST_F(MountTable, FirstOfEqualPrefixesWins) {
  // The two prefixes differ only in case and count as equal, yet registering the second is not
  // refused; it is merely hidden behind the first.
  TRecordingService* first = Mount("Data/");
  TRecordingService* second = Mount("data/");
  (void)FileExists("DATA/f");
  EXPECT_EQ(first->paths.size(), 1u);
  EXPECT_TRUE(second->paths.empty());
  // Unregistering removes the first; then the second owns the paths.
  EXPECT_EQ(UnregisterFileService("data/"), first);
  // Unregistering hands the service back to the caller, and the shutdown in TearDown no longer
  // reaches it.
  delete first;
  (void)FileExists("data/f");
  EXPECT_EQ(second->paths.size(), 1u);
}

TEST_F(MountTable, UnregisterNeedsTheWholePrefix) {
  TRecordingService* data = Mount("data/");
  // One character short of the prefix is as much a miss as one too many; only case may differ, as
  // the "DATA/" call below shows.
  EXPECT_EQ(UnregisterFileService("data"), nullptr);
  EXPECT_EQ(UnregisterFileService("data/x"), nullptr);
  EXPECT_EQ(UnregisterFileService("other/"), nullptr);
  (void)FileExists("data/f");
  EXPECT_EQ(data->paths.size(), 1u);  // still registered
  EXPECT_EQ(UnregisterFileService("DATA/"), data);
  delete data;
  // With no service left to ask, the file API answers 0.
  EXPECT_EQ(FileExists("data/f"), 0);
}

TEST(MountTableCapacity, GrowsPastItsInitialSize) {
  // Does its own init instead of using the fixture, because the table has to start far smaller
  // than the 300 prefixes put into it.
  ASSERT_EQ(FileSystemInit(2), nullptr);
  std::vector<std::string> prefixes;
  // The closing "/" keeps the prefixes distinct: without it "p1" would also match the start of
  // "p10/f".
  for (int i = 0; i < 300; ++i) prefixes.push_back("p" + std::to_string(i) + "/");
  std::vector<TRecordingService*> services;
  for (const std::string& prefix : prefixes) {
    services.push_back(new TRecordingService());
    ASSERT_EQ(RegisterFileService(prefix.c_str(), services.back()), nullptr);
  }
  // The lookups start only after the last registration, so an entry lost or moved while the table
  // grew would show up here.
  for (size_t i = 0; i < prefixes.size(); ++i) {
    std::string path = prefixes[i] + "f";
    const char* rest = path.c_str();
    // Reset in each round, since the lookup writes the matched length into it.
    u16 limit = 0xFFFF;
    u16 index = 0;
    ASSERT_EQ(FindFileService(&rest, &limit, &index), services[i]) << path;
    EXPECT_STREQ(rest, "f");
  }
  // Shutdown destroys every registered service (ASan checks nothing leaks).
  (void)FileSystemShutdown();
  // Registering before any init grows a table of its own.
  auto* late = new TRecordingService();
  EXPECT_EQ(RegisterFileService("x/", late), nullptr);
  (void)FileSystemShutdown();
}

TEST_F(MountTable, OneServiceUnderTwoPrefixesIsDestroyedOnce) {
  auto* shared = new TRecordingService();
  ASSERT_EQ(RegisterFileService("a/", shared), nullptr);
  ASSERT_EQ(RegisterFileService("b/", shared), nullptr);
  // TearDown's shutdown must not free it twice (ASan).
}

TEST(CPtrList, Operations) {
  int a = 0, b = 0, c = 0;
  CPtrList list;
  EXPECT_EQ(list.First(), nullptr);
  // Next is asked before any element exists and must give null.
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.AddTail(&b), &b);
  // Add puts the element in front, unlike AddTail, so the list now runs a, b and, after the next
  // call, c.
  EXPECT_EQ(list.Add(&a), &a);
  EXPECT_EQ(list.AddTail(&c), &c);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.GetAt(0), &a);
  EXPECT_EQ(list.GetAt(2), &c);
  EXPECT_EQ(list.GetAt(3), nullptr);
  EXPECT_EQ(list.First(), &a);
  EXPECT_EQ(list.Next(), &b);
  EXPECT_EQ(list.Next(), &c);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Next(), nullptr);  // again after the end
  EXPECT_EQ(list.Remove(&b), &b);
  // Remove searches by pointer and returns null once the element is gone.
  EXPECT_EQ(list.Remove(&b), nullptr);
  // The list holds a and c at this point, so the head that goes is a.
  list.RemoveHead();
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(list.First(), &c);
  list.RemoveHead();
  list.RemoveHead();  // empty: nothing happens
  EXPECT_EQ(list.GetCount(), 0u);
}

// A disk folder as a service: paths are taken below root.
class TFolderService : public CWinFileService {
 public:
  explicit TFolderService(std::string newRoot) : root(std::move(newRoot)) {}
  // The calls name the base class explicitly, as a plain call would come back to this override.
  // The string made by In lives until the end of the full expression, which covers the whole call.
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override {
    return CWinFileService::Open(In(path).c_str(), mode, error);
  }
  int Exists(const char* path) override { return CWinFileService::Exists(In(path).c_str()); }
  TErrorId Delete(const char* path) override { return CWinFileService::Delete(In(path).c_str()); }
  // Only the parent is placed below root; the new folder's name goes on unchanged.
  TErrorId MakeDir(const char* parent, const char* name) override {
    return CWinFileService::MakeDir(In(parent).c_str(), name);
  }
  // Only the start of a search names a folder, so the later steps need no override.
  TErrorId FindFirst(TFindData& find, const char* directory) override {
    return CWinFileService::FindFirst(find, In(directory).c_str());
  }

 private:
  // An empty path becomes root plus "/", which is how a listing of the mount itself reaches the
  // folder.
  std::string In(const char* path) const { return root + "/" + path; }
  std::string root;
};

// The services mounted at the prefixes, merged into one.
CMountFS* MergedServices(std::initializer_list<const char*> prefixes) {
  // The order of the prefixes becomes the order in which the services are asked. Each prefix is
  // looked up as if it were a path, so it must be registered already; an unknown one would put a
  // null service into the list.
  auto* list = new CPtrList();
  for (const char* item : prefixes) {
    const char* path = item;
    u16 limit = 0xFFFF;
    u16 index = 0;
    list->AddTail(FindFileService(&path, &limit, &index));
  }
  return new CMountFS(list, true);
}

class MultiMount : public MountTable {
 protected:
  void SetUp() override {
    MountTable::SetUp();
    // Both folders hold the shared file in different case and a "sub" with an "x", so merging has
    // to drop duplicates by name without regard to case.
    dir.Write("a/shared.txt", "from a");
    dir.Write("a/only-a.txt", "a");
    dir.Write("a/sub/x", "");
    dir.Write("b/SHARED.TXT", "from b");
    dir.Write("b/only-b.txt", "b");
    dir.Write("b/sub/y", "");
    dir.Write("b/sub/x", "");
    ASSERT_EQ(RegisterFileService("a/", new TFolderService(dir / "a")), nullptr);
    ASSERT_EQ(RegisterFileService("b/", new TFolderService(dir / "b")), nullptr);
    // As a "Multi" mount of a/,b/ builds it.
    ASSERT_EQ(RegisterFileService("m/", MergedServices({"a/", "b/"})), nullptr);
  }
  // Members outlive TearDown, so the folder still exists while the shutdown destroys the services
  // that point into it.
  TempDir dir;
};

TEST_F(MultiMount, OpensFromTheFirstServiceThatHasTheFile) {
  TErrorId err = nullptr;
  char* text = FileReadAll("m/shared.txt", &err);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "from a");
  // The text comes from the default pool and has to go back there.
  GetDefaultPtrPool()->Free(text);
  text = FileReadAll("m/only-b.txt", &err);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "b");
  GetDefaultPtrPool()->Free(text);
  EXPECT_EQ(FileReadAll("m/none", &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);  // what the last service said
  EXPECT_EQ(FileExists("m/only-b.txt"), 1);
  EXPECT_EQ(FileExists("m/none"), 0);
}

TEST_F(MultiMount, ListsEachNameOnce) {
  TErrorId end = nullptr;
  // The names of a/ come first, then what b/ adds. "SHARED.TXT" and the second "sub" are dropped,
  // and the spelling of the first service stays.
  EXPECT_EQ(ListNames("m/", &end), (std::vector<std::string>{"only-a.txt", "shared.txt", "sub", "only-b.txt"}));
  EXPECT_EQ(end, ERR_NOMOREFILES);
  EXPECT_EQ(ListNames("m/sub"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(MultiMount, NestedListingsStayApart) {
  // A tree walk keeps the outer search open while it lists a folder inside.
  std::vector<std::string> seen;
  TFindData outer;
  TErrorId err = FileFindFirst(outer, "m/");
  while (!err) {
    // Copied because FileFindNext reuses the same record for the next entry.
    std::string name = outer.name;
    seen.push_back(name);
    if (outer.attributes & FILE_ATTR_DIRECTORY) {
      // The inner listing runs to its end before the outer one moves on. If both shared one search
      // state, "only-b.txt" could not follow reliably.
      for (const std::string& inner : ListNames("m/" + name)) seen.push_back(name + "/" + inner);
    }
    err = FileFindNext(outer);
  }
  EXPECT_EQ(err, ERR_NOMOREFILES);
  EXPECT_EQ(FileFindClose(outer), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"only-a.txt", "shared.txt", "sub", "sub/x", "sub/y", "only-b.txt"}));
}

TEST_F(MultiMount, WritesGoToTheFirstServiceThatSucceeds) {
  // a/ does not have this file, so the deletion has to get past its failure and reach b/.
  EXPECT_EQ(FileDelete("m/only-b.txt"), nullptr);
  EXPECT_EQ(FileExists("m/only-b.txt"), 0);
  EXPECT_EQ(FileDelete("m/none"), ERR_FILENOTFOUND);
  EXPECT_EQ(FileMakeDir("m/", "new"), nullptr);
  EXPECT_EQ(FileMakeDir("m/", "sub"), ERR_ALREADYEXISTS);  // stops at a/
  // Operations this service does not forward end with the base's word.
  EXPECT_EQ(FileSetInfo("m/x", 1, 0), ERR_NOTIMPLEMENTED);
}

// A folder that cannot be made is reported with the word of the service that
// tried, not that of a pack after it that makes no folders at all.
TEST_F(MountTable, AFolderThatCannotBeMadeGivesTheWordOfTheServiceThatTried) {
  TempDir dir;
  ASSERT_EQ(RegisterFileService("d/", new TFolderService(dir.Path())), nullptr);
  ASSERT_EQ(RegisterFileService("p/", new CFileService()), nullptr);
  ASSERT_EQ(RegisterFileService("m/", MergedServices({"d/", "p/"})), nullptr);
  const TErrorId err = FileMakeDir("m/missing", "new");
  EXPECT_NE(err, nullptr);
  EXPECT_NE(err, ERR_NOTIMPLEMENTED);
  // Asking d/ directly supplies the expected error, so the test does not depend on which one the
  // platform gives for a missing parent.
  EXPECT_EQ(err, FileMakeDir("d/missing", "new"));
  EXPECT_EQ(FileMakeDir("m/", "made"), nullptr);
}

TEST(CMountFS, EmptyListAnswersUnknownError) {
  CMountFS empty(nullptr, false);
  // Starts as success, so the ERR_UNKNOWN checked below must have been written by Open.
  TErrorId err = nullptr;
  EXPECT_EQ(empty.Open("x", FILE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_UNKNOWN);
  EXPECT_EQ(empty.Exists("x"), 0);
  EXPECT_EQ(empty.Delete("x"), ERR_UNKNOWN);
  EXPECT_EQ(empty.MakeDir("", "x"), ERR_UNKNOWN);
  TFindData find;
  EXPECT_EQ(empty.FindFirst(find, ""), ERR_UNKNOWN);
  // Closing succeeds even though no search was ever opened.
  EXPECT_EQ(empty.FindClose(find), nullptr);
  // A nonzero start shows that the call clears the offset while reporting success.
  u32 offset = 3;
  EXPECT_EQ(empty.GetEntryOffset("x", &offset), nullptr);
  EXPECT_EQ(offset, 0u);
}

}  // namespace
