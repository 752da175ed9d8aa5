/*
 * Mounts file services from the lines of an INI section, reads files through the new prefixes and
 * unmounts them again. Each line gives a prefix, a kind and a target, and a target may itself be a
 * prefix mounted by an earlier line, so line order matters. One test works on real containers in a
 * temporary folder, the other on a container in memory with no disk service. The mount table is
 * shared by the whole process, so a test must undo what it registers.
 */
#include "zovm/file/MountIni.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/ContainerTestSupport.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/file/CPoolFile.h"
#include "zovm/file/CZPFS.h"
#include "zovm/os/DebugOutput.h"

namespace {

// The memory file dies on return, so the INI object has to hold all it needs once Read is done.
// EXPECT is used because ASSERT cannot return from a function with a result.
std::unique_ptr<CHashIni> MakeIni(const std::string& text) {
  auto ini = std::make_unique<CHashIni>(16, 64);
  TMemFile file(text);
  EXPECT_EQ(ini->Read(&file), nullptr);
  return ini;
}

// A failed open comes back as text, such as "<PATHNOTFOUND>", so one comparison covers both
// content and error.
std::string ReadMountedText(const char* path) {
  TErrorId error = nullptr;
  TFilePtr file(FileOpen(path, FILE_READ | FILE_SHARE_READ, &error));
  if (!file) return std::string("<") + (error ? error : "null") + ">";
  std::string text(file->GetSize(), '\0');
  u32 done = 0;
  (void)file->Read(text.data(), static_cast<u32>(text.size()), &done);
  return text.substr(0, done);
}

// Collects what reaches the debugger output while it lives.
class TOutputCapture {
 public:
  // Passes its own address as the sink's context, so the object must stay in place until the
  // destructor puts the previous sink back.
  TOutputCapture() { previous = OsSetDebugOutputSink(&Capture, this, &previousContext); }
  ~TOutputCapture() { OsSetDebugOutputSink(previous, previousContext); }
  std::string text;

 private:
  static void Capture(const char* piece, void* context) { static_cast<TOutputCapture*>(context)->text += piece; }
  TDebugOutputSink previous = nullptr;
  void* previousContext = nullptr;
};

}  // namespace

TEST_F(FileSystemTest, MountSectionMountsPacksAndFolderTrees) {
  TempDir dir;
  dir.Write("src/Hello.txt", "from the pack");
  ASSERT_EQ(PackCreate((dir / "x.pak").c_str(), (dir / "src").c_str(), EPackCompression::NONE), nullptr);
  {
    // The inner scope closes the file first and then the file system, so the container is complete
    // on disk before the INI line opens it.
    auto* pool = new CBFZP();
    ASSERT_EQ(pool->Create((dir / "save.bfzp").c_str(), 4096, CBFZP::NO_LIMIT), nullptr);
    CZPFS fs(pool);
    TFilePtr file(fs.Open("note.txt", FILE_WRITE | FILE_CREATE, nullptr));
    ASSERT_EQ(file->Write("block file", 10, nullptr), nullptr);
  }
  {
    auto* file = new CFileHandlePool();
    ASSERT_EQ(file->CreatePath((dir / "store.pool").c_str(), 16), nullptr);
    CZPFS fs(new CIndexedHandlePool(file));
    TFilePtr note(fs.Open("note.txt", FILE_WRITE | FILE_CREATE, nullptr));
    ASSERT_EQ(note->Write("pool file", 9, nullptr), nullptr);
  }
  dir.Write("plain.bin", "neither kind");
  const std::string d = dir.Path();
  // The lines vary the case of the kind and the separator before the target: comma, blank or tab.
  // both/ and alias/ come last because they build on zp/ and pl/. A file of neither kind and an
  // unknown kind are passed over without an error.
  const std::string text = "[mount]\n"
                           "pk/ = pack , " + d + "/x.pak\n"
                           "broken/ = Pack " + d + "/missing.pak\n"
                           "zp/ = ZPFS " + d + "/save.bfzp\n"
                           "pl/=\tzpfs," + d + "/store.pool\n"
                           "skip/ = ZPFS " + d + "/plain.bin\n"
                           "other/ = Elsewhere " + d + "\n"
                           "both/ = Multi zp/,pl/\n"
                           "alias/ = Trans zp/\n";
  auto ini = MakeIni(text);
  // The log must be on and the capture in place before mounting, since the failure message is
  // looked for in the captured text.
  GetLog().enabled = 1;
  TOutputCapture output;
  // Only the missing pack fails.
  EXPECT_EQ(MountFromIni(ini.get(), "Mount"), ERR_UNKNOWN);
  // The message rebuilds the line without blanks around the equals sign.
  EXPECT_NE(output.text.find("\"broken/=Pack " + d + "/missing.pak\" failed: \"Unknown error\""), std::string::npos)
      << output.text;
  EXPECT_EQ(output.text.find("alias/=Trans zp/"), std::string::npos);
  EXPECT_EQ(ReadMountedText("alias/NOTE.txt"), "block file");
  EXPECT_EQ(ReadMountedText("pk/HELLO.TXT"), "from the pack");
  EXPECT_EQ(ReadMountedText("zp/Note.txt"), "block file");
  EXPECT_EQ(ReadMountedText("pl/note.TXT"), "pool file");
  // Both containers hold note.txt; zp/ is named first in the Multi line, so its copy wins.
  EXPECT_EQ(ReadMountedText("both/note.txt"), "block file");
  // Were skip/ mounted, "skip/x" would find a service of its own. Getting the same one as plain
  // "x" shows it falls through to the empty prefix.
  const char* rest = "skip/x";
  u16 limit = 0xFFFF, index = 0;
  EXPECT_EQ(FindFileService(&rest, &limit, &index), FindFileService(&(rest = "x"), &limit, &index));

  // Changes through a mounted tree reach the file when it is unmounted.
  {
    TFilePtr out(FileOpen("zp/second.txt", FILE_WRITE | FILE_CREATE, nullptr));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->Write("later", 5, nullptr), nullptr);
  }
  // The unmounted lines that never mounted answer NOTFOUND.
  EXPECT_EQ(UnmountFromIni(ini.get(), "mount"), ERR_NOTFOUND);
  EXPECT_EQ(ReadMountedText("pk/HELLO.TXT"), "<PATHNOTFOUND>");  // now a disk path
  // Opens the container afresh, so the 5 bytes of "later" can only come from the disk.
  auto* pool = new CBFZP();
  ASSERT_EQ(pool->Open((dir / "save.bfzp").c_str()), nullptr);
  CZPFS reopened(pool);
  TFilePtr second(reopened.Open("second.txt", FILE_READ, nullptr));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetSize(), 5u);
  EXPECT_EQ(MountFromIni(nullptr, "mount"), ERR_BADPARAMS);
  // A section that does not exist is no error, unlike a null INI.
  EXPECT_EQ(MountFromIni(ini.get(), "absent"), nullptr);
}

// Without a disk service under the empty prefix, targets can be missing.
TEST(MountIni, MissingTargetsAreNotFoundAndLaterLinesStillMount) {
  // A plain TEST has no fixture to set up the mount table, so it is initialised here and shut down
  // at the end.
  ASSERT_EQ(FileSystemInit(32), nullptr);
  TMemFile bytes;
  auto* pool = new CBFZP();
  // The container only borrows bytes, which is declared first and so outlives it.
  ASSERT_EQ(pool->CreateOn(std::make_unique<TBorrowedFile>(bytes), 256, CBFZP::NO_LIMIT), nullptr);
  auto* memory = new CZPFS(pool);
  static char prefix[] = "mem/";
  ASSERT_EQ(RegisterFileService(prefix, memory), nullptr);
  {
    TFilePtr file(FileOpen("mem/a.txt", FILE_WRITE | FILE_CREATE, nullptr));
    ASSERT_EQ(file->Write("A", 1, nullptr), nullptr);
  }
  auto ini = MakeIni("[mount]\n"
                     "a/ = Trans nowhere/x\n"
                     "b/ = Multi mem/,nowhere/\n"
                     "c/ = Multi mem/\n");
  EXPECT_EQ(MountFromIni(ini.get(), "mount"), ERR_NOTFOUND);
  EXPECT_EQ(ReadMountedText("b/a.txt"), "A");  // the services found before the missing one
  EXPECT_EQ(ReadMountedText("c/A.TXT"), "A");
  EXPECT_EQ(UnmountFromIni(ini.get(), "mount"), ERR_NOTFOUND);  // a/ never mounted
  // Unregistering hands the service back and the test deletes it. b/ and c/ lead to it, so they
  // are unmounted before.
  EXPECT_EQ(UnregisterFileService(prefix), memory);
  delete memory;
  (void)FileSystemShutdown();
}
